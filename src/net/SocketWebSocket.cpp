// Received WebSocket frames joined into messages; pings answered on the way.
#include "qzSocket.h"

#include "Console.h"
#include "MemoryManager.h"
#include "NetWire.h"

#include <cstring>

namespace {

// Reads frames one after another from the joined carry-over and new bytes, until a message is
// complete or the bytes run out. Pings, pongs and close frames are dealt with inside the loop, and
// data frames either go out in place or are collected in fragmentBuffer until one arrives with fin
// set. An incomplete frame is kept whole in webSocketCarry, and the fragment state lives in the
// socket, so a message may span many calls.
struct FrameHeader {
    bool fin = false;
    int32_t opcode = 0;
    int64_t headerLength = 0;
    uint64_t payloadLength = 0;
    uint8_t key[4] = {};
    bool masked = false;
};

// False while the header is not all at hand.
bool ReadHeader(const uint8_t* at, int64_t available, FrameHeader* header)
{
    if (available < 2)
        return false;
    header->fin = (at[0] & 0x80) != 0;
    header->opcode = at[0] & 0x0F;
    header->masked = (at[1] & 0x80) != 0;
    uint64_t length = at[1] & 0x7F;
    int64_t used = 2;
    const int64_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    // Tests for the whole header at once, so the reads below stay in range: a masked frame with
    // length mark 126 needs 2 + 2 + 4 = 8 bytes.
    if (available < used + extra + (header->masked ? 4 : 0))
        return false;
    if (extra > 0) {
        // The 7-bit value was only a mark for the wider field, which comes high byte first: 0x01
        // 0x00 gives 256.
        length = 0;
        for (int64_t i = 0; i < extra; ++i)
            length = length << 8 | at[used + i];
        used += extra;
    }
    if (header->masked) {
        std::memcpy(header->key, at + used, 4);
        used += 4;
    }
    header->headerLength = used;
    header->payloadLength = length;
    return true;
}

bool IsKnownOpcode(int32_t opcode)
{
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

} // namespace

SplitResult qzSocket::NextWebSocketMessage(uint8_t** cursor, uint8_t** end, uint8_t** data, int64_t* length)
{
    int64_t available = 0;
    // The bytes are this socket's own (its receive buffer or its carry-over).
    uint8_t* at = const_cast<uint8_t*>(CarryOver_Prepend(webSocketCarry, *cursor, *end - *cursor, &available));
    *end = at + available;
    for (;;) {
        *cursor = at;
        available = *end - at;
        if (available <= 0)
            return SplitResult::Done;
        const int32_t opcode = at[0] & 0x0F;
        if (!IsKnownOpcode(opcode)) {
            DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id,
                                 opcode, at[0], static_cast<int>(available));
            *cursor = *end;
            return SplitResult::Done;
        }
        FrameHeader header;
        if (!ReadHeader(at, available, &header)) {
            CarryOver_Keep(webSocketCarry, at, available);
            *cursor = *end;
            return SplitResult::Done;
        }
        // Has to come before the cast and the sum below, as a 64-bit length could turn negative in
        // int64_t.
        if (header.payloadLength > kMaxNetworkMessage) {
            DebugConsole->Output("Socket(%d): WebSocket frame of %llu bytes refused, dropping the peer\n", id,
                                 static_cast<unsigned long long>(header.payloadLength));
            return SplitResult::Refused;
        }
        const int64_t payloadLength = static_cast<int64_t>(header.payloadLength);
        if (available - header.headerLength < payloadLength) {
            // Kept from the first header byte and still masked, since the next call parses the
            // frame from its start.
            CarryOver_Keep(webSocketCarry, at, available);
            *cursor = *end;
            return SplitResult::Done;
        }
        uint8_t* payload = at + header.headerLength;
        // Unmasks in place, and only once the frame is complete: a second pass with the same key
        // would mask the bytes again.
        if (header.masked)
            for (int64_t i = 0; i < payloadLength; ++i)
                payload[i] ^= header.key[i & 3];
        // Moved on before the frame is handled, so that each continue below starts at the next
        // frame.
        at = payload + payloadLength;

        // The first two payload bytes form the code, high byte first: 0x03 0xE8 reads as 1000.
        // Bytes after a close frame are discarded.
        if (opcode == 8) {
            if (payloadLength < 2)
                DebugConsole->Output("Socket(%d): Connection closed, no error.\n", id);
            else
                DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", id,
                                     payload[0] << 8 | payload[1]);
            *cursor = *end;
            return SplitResult::Done;
        }
        if (opcode == 9) {
            // The ping's payload goes back as a pong. The fragment fields stay untouched, so a
            // ping between two fragments does not break the message.
            SendControlFrame(10, payload, payloadLength);
            continue;
        }
        if (opcode == 10)
            continue;
        if (header.fin && opcode != 0) {
            *cursor = at;
            *data = payload;
            *length = payloadLength;
            return SplitResult::Packet;
        }
        // A first fragment starts a new message and drops an unfinished one; opcode 0 appends to
        // what is there.
        if (opcode != 0)
            fragmentLength = 0;
        // Each frame passed its own limit above, but many small ones could still add up past it.
        if (static_cast<uint64_t>(fragmentLength + payloadLength) > kMaxNetworkMessage) {
            DebugConsole->Output("Socket(%d): WebSocket message over %llu bytes refused, dropping the peer\n", id,
                                 static_cast<unsigned long long>(kMaxNetworkMessage));
            fragmentLength = 0;
            return SplitResult::Refused;
        }
        if (fragmentCapacity < fragmentLength + payloadLength) {
            MemoryManager::ReAllocPtr(fragmentBuffer, static_cast<size_t>(fragmentLength + payloadLength), __FILE__,
                                      __LINE__);
            fragmentCapacity = fragmentLength + payloadLength;
        }
        if (payloadLength > 0)
            std::memcpy(fragmentBuffer + fragmentLength, payload, static_cast<size_t>(payloadLength));
        fragmentLength += payloadLength;
        if (header.fin) {
            *cursor = at;
            *data = fragmentBuffer;
            *length = fragmentLength;
            // Only the length is reset: the caller still reads the message from fragmentBuffer,
            // which stays intact until the next fragment is joined.
            fragmentLength = 0;
            return SplitResult::Packet;
        }
    }
}
