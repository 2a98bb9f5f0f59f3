// Framed sends: the packet header, WebSocket frames and datagrams, each
// assembled in the send buffer and sent whole.
#include "qzSocket.h"

#include "Console.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "Timing.h"

#include <cstring>
#include <sys/random.h>

namespace {

// Called before a header or mask is added, so the log shows the caller's own bytes.
void LogWrite(const uint8_t* bytes, int64_t length)
{
    if (!Network_PacketLogging)
        return;
    DebugConsole->Output("WRI : ");
    Socket_HexDump(bytes, length);
}

} // namespace

// The buffer only grows and is shared by all the framed sends: each overwrites the last one's
// bytes, and growing may move it. A payload must therefore not point into it.
uint8_t* qzSocket::SendSpace(int64_t length)
{
    if (sendCapacity < length) {
        MemoryManager::ReAllocPtr(sendBuffer, static_cast<size_t>(length), __FILE__, __LINE__);
        sendCapacity = length;
    }
    return sendBuffer;
}

// Puts three 32-bit words before the payload: the magic, the header's size and the payload's
// length. The limit keeps header and payload together within 32 bits. An empty payload is allowed
// and sends the header alone.
int64_t qzSocket::SendPacket(const uint8_t* bytes, int64_t length)
{
    if (length < 0 || static_cast<uint64_t>(length) > UINT32_MAX - kPacketHeaderSize)
        return -1;
    LogWrite(bytes, length);
    uint8_t* out = SendSpace(length + kPacketHeaderSize);
    Wire_WriteU32(out, kPacketMagic);
    Wire_WriteU32(out + 4, kPacketHeaderSize);
    Wire_WriteU32(out + 8, static_cast<uint32_t>(length));
    if (length > 0)
        std::memcpy(out + kPacketHeaderSize, bytes, static_cast<size_t>(length));
    return Send(out, length + kPacketHeaderSize);
}

int64_t qzSocket::SendWebSocketFrame(const uint8_t* bytes, int64_t length, bool framed)
{
    if (length < 0 || (framed && static_cast<uint64_t>(length) > UINT32_MAX - kPacketHeaderSize))
        return -1;
    LogWrite(bytes, length);
    // 0x82 is the final-fragment bit 0x80 with opcode 2, a binary message.
    return SendFrame(0x82, bytes, length, framed);
}

int64_t qzSocket::SendControlFrame(int32_t opcode, const uint8_t* bytes, int64_t length)
{
    return SendFrame(static_cast<uint8_t>(0x80 | opcode), bytes, length, false);
}

int64_t qzSocket::SendFrame(uint8_t firstByte, const uint8_t* bytes, int64_t length, bool framed)
{
    const uint64_t payload = static_cast<uint64_t>(length) + (framed ? kPacketHeaderSize : 0);
    // A socket without an owner server is the client's end, and WebSocket clients must mask their
    // frames while servers must not.
    const bool masked = owner == nullptr;
    // 14 is the largest frame header: 2 bytes, 8 of extended length and 4 of mask key.
    uint8_t* out = SendSpace(static_cast<int64_t>(payload) + 14);
    int64_t at = 0;
    out[at++] = firstByte;
    const uint8_t maskBit = masked ? 0x80 : 0;
    // The shortest length form that fits is used, high byte first: 125 goes into the second byte
    // itself, 300 becomes 126, 0x01, 0x2C, and 65536 or more becomes 127 and eight bytes.
    if (payload <= 125) {
        out[at++] = static_cast<uint8_t>(maskBit | payload);
    } else if (payload < 65536) {
        out[at++] = maskBit | 126;
        out[at++] = static_cast<uint8_t>(payload >> 8);
        out[at++] = static_cast<uint8_t>(payload);
    } else {
        out[at++] = maskBit | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            out[at++] = static_cast<uint8_t>(payload >> shift);
    }
    uint8_t key[4] = {};
    if (masked) {
        // A mask a proxy cannot foresee; the clock when no randomness is to be had.
        if (getrandom(key, sizeof key, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof key))
            Wire_WriteU32(key, static_cast<uint32_t>(Timing_Time()));
        std::memcpy(out + at, key, 4);
        at += 4;
    }
    // The mask covers everything after the key, the packet header included, and its four bytes are
    // counted from here rather than from the frame's start.
    const int64_t body = at;
    if (framed) {
        Wire_WriteU32(out + at, kPacketMagic);
        Wire_WriteU32(out + at + 4, kPacketHeaderSize);
        Wire_WriteU32(out + at + 8, static_cast<uint32_t>(length));
        at += kPacketHeaderSize;
    }
    if (length > 0)
        std::memcpy(out + at, bytes, static_cast<size_t>(length));
    at += length;
    if (masked)
        for (int64_t i = body; i < at; ++i)
            out[i] ^= key[(i - body) & 3];
    return Send(out, at);
}

// Returns the unframed length or, when framed, the length with the header; a negative SendTo
// result passes through, and -2 marks a length that cannot be sent.
int64_t qzSocket::SendUDP(const char* host, int32_t port_, const uint8_t* bytes, int64_t length, bool framed)
{
    if (!framed) {
        const int32_t result = length < 0 ? -2 : SendTo(host, port_, bytes, length);
        return result < 0 ? result : length;
    }
    if (length < 0 || static_cast<uint64_t>(length) > UINT32_MAX - kPacketHeaderSize)
        return -2;
    const int64_t total = length + kPacketHeaderSize;
    uint8_t* out = SendSpace(total);
    Wire_WriteU32(out, kPacketMagic);
    Wire_WriteU32(out + 4, kPacketHeaderSize);
    Wire_WriteU32(out + 8, static_cast<uint32_t>(length));
    if (length > 0)
        std::memcpy(out + kPacketHeaderSize, bytes, static_cast<size_t>(length));
    const int32_t result = SendTo(host, port_, out, total);
    return result < 0 ? result : total;
}
