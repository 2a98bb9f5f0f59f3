// Cutting received bytes into packets, with what a read leaves incomplete kept
// for the next one.
#include "qzSocket.h"

#include "Console.h"
#include "MemoryManager.h"
#include "NetWire.h"

#include <cstring>

// Turns received bytes into packets without copying unless a read ended in the middle of one.
// NextPacket puts the bytes kept from the last read in front of the new ones, works out from the
// header how many the packet at the cursor needs, and then either hands out a pointer to it or
// keeps the incomplete tail in packetCarry. A packet may therefore lie in the caller's buffer or
// in the carry block, and has to be used before that block is written again.
const uint8_t* CarryOver_Prepend(SocketCarryOver& carry, const uint8_t* bytes, int64_t length, int64_t* outLength)
{
    if (carry.length == 0) {
        *outLength = length;
        return bytes;
    }
    const int64_t total = carry.length + length;
    if (carry.capacity < total) {
        MemoryManager::ReAllocPtr(carry.data, static_cast<size_t>(total), __FILE__, __LINE__);
        carry.capacity = total;
    }
    if (length > 0)
        std::memmove(carry.data + carry.length, bytes, static_cast<size_t>(length));
    // The bytes stay in the block but count as handed out, or the next call would put them in
    // front a second time. What the caller can't use yet has to come back through CarryOver_Keep.
    carry.length = 0;
    *outLength = total;
    return carry.data;
}

void CarryOver_Keep(SocketCarryOver& carry, const uint8_t* bytes, int64_t length)
{
    if (carry.capacity < length) {
        // The bytes may lie in the block being grown.
        uint8_t* grown = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(length)));
        std::memcpy(grown, bytes, static_cast<size_t>(length));
        MemoryManager::Free(carry.data);
        carry.data = grown;
        carry.capacity = length;
    } else if (length > 0) {
        // A tail of the joined block can overlap its destination: 20 bytes at offset 12 move down
        // to offset 0, hence memmove.
        std::memmove(carry.data, bytes, static_cast<size_t>(length));
    }
    // Replaces what the carry held and appends nothing, so older bytes must have been prepended
    // first.
    carry.length = length;
}

namespace {

bool StartsLike(const uint8_t* bytes, int64_t length, uint32_t magic, uint32_t second)
{
    uint8_t header[8];
    Wire_WriteU32(header, magic);
    Wire_WriteU32(header + 4, second);
    // With 3 bytes at hand only 3 are compared, so a cut header still matches; from 8 bytes on
    // both words must agree.
    const int64_t compared = length < 8 ? length : 8;
    return std::memcmp(bytes, header, static_cast<size_t>(compared)) == 0;
}

// True when the bytes could be the start of a packet or debugger header cut by
// the read.
bool IsHeaderPrefix(const uint8_t* bytes, int64_t length)
{
    return length < kPacketHeaderSize && (StartsLike(bytes, length, kPacketMagic, kPacketHeaderSize) ||
                                          StartsLike(bytes, length, kDebuggerMagic, kDebuggerHeaderSize));
}

} // namespace

SplitResult qzSocket::NextPacket(const uint8_t** cursor, const uint8_t** end, const uint8_t** data,
                                 int64_t* length)
{
    int64_t available = 0;
    const uint8_t* at = CarryOver_Prepend(packetCarry, *cursor, *end - *cursor, &available);
    *cursor = at;
    *end = at + available;
    if (available <= 0)
        return SplitResult::Done;

    // Bytes that match no header go out whole, as one packet.
    int64_t needed = available;
    if (Wire_IsPacketHeader(at, available)) {
        const uint64_t payload = Wire_ReadU32(at + 8);
        if (payload > kMaxNetworkMessage) {
            DebugConsole->Output("Socket(%d): packet of %llu bytes refused, dropping the peer\n", id,
                                 static_cast<unsigned long long>(payload));
            return SplitResult::Refused;
        }
        // This length word counts the payload alone, while the debugger branch below reads a total
        // that includes its header.
        needed = kPacketHeaderSize + static_cast<int64_t>(payload);
    } else if (available >= kPacketHeaderSize && Wire_ReadU32(at) == kDebuggerMagic &&
               Wire_ReadU32(at + 4) == kDebuggerHeaderSize) {
        const uint64_t total = Wire_ReadU32(at + 8);
        // A total below the request's own words would never move the cursor on,
        // or leave its handler reading past it.
        if (total < kDebuggerMinimumPacket || total > kMaxNetworkMessage) {
            DebugConsole->Output("Socket(%d): debugger packet of %llu bytes refused, dropping the peer\n", id,
                                 static_cast<unsigned long long>(total));
            return SplitResult::Refused;
        }
        needed = static_cast<int64_t>(total);
    } else if (IsHeaderPrefix(at, available)) {
        // IsHeaderPrefix holds only below kPacketHeaderSize, so this makes the test below keep the
        // bytes.
        needed = kPacketHeaderSize;
    }
    if (available < needed) {
        CarryOver_Keep(packetCarry, at, available);
        *cursor = *end;
        return SplitResult::Done;
    }
    *data = at;
    *length = needed;
    *cursor = at + needed;
    return SplitResult::Packet;
}
