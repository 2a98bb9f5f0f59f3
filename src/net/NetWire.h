// The engine's own wire formats: the packet header, the debugger header the
// splitter recognises, and the login greeting, answer, reply and bye. The proof
// words only recognise an engine peer; they are no login and no secret.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
constexpr uint32_t kDebuggerMagic = 0xBE11C0DE;
constexpr uint32_t kDebuggerHeaderSize = 44; // a fixed word, not the header's length
// The smallest debugger request: its magic, 44, total and command words.
constexpr uint32_t kDebuggerMinimumPacket = 16;

// The largest message (and joined WebSocket message) a peer may announce.
constexpr uint64_t kMaxNetworkMessage = 16u << 20;

constexpr uint32_t kClientProofWord1 = 0x51A7E0C1;
constexpr uint32_t kClientProofWord2 = 0x9D3B62F4;
constexpr uint32_t kServerProofWord1 = 0x6E84C2A7;
constexpr uint32_t kServerProofWord2 = 0xB1F05D39;

constexpr char kLoginGreeting[] = "KZ:Omnira-Connect"; // sent with its zero: 18 bytes
constexpr int32_t kLoginGreetingSize = sizeof kLoginGreeting;
constexpr int32_t kLoginAnswerSize = 16;
constexpr int32_t kLoginReplySize = 12;
constexpr char kLoginBye[] = "KZ:BYE"; // sent without its zero
constexpr int32_t kLoginByeSize = sizeof kLoginBye - 1;

inline uint32_t Wire_ReadU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void Wire_WriteU32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline bool Wire_IsPacketHeader(const uint8_t* bytes, int64_t length)
{
    return length >= kPacketHeaderSize && Wire_ReadU32(bytes) == kPacketMagic &&
           Wire_ReadU32(bytes + 4) == kPacketHeaderSize;
}
