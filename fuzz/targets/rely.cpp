// Reliable datagrams (Rely.h) on a datagram socket switched to them, from
// several peer addresses (FakeNet.h), on the target's own clock.
//
// Input: records of a control byte, a time step, a length byte and the bytes.
// Control bits 0-2 name the peer (10.0.0.1-4, ports 7000 and 7001); bits 3-4 the
// kind: 0 the bytes as a datagram, 1 the same with its CRC made right, 2 an
// acknowledgement from the peer whose number is the bytes' first word and whose
// numbers are those the engine sent it, picked by the other bytes (past the
// count: a number never sent), 3 the engine sends the bytes to the peer. Bit 5
// on kinds 0 and 1: numbered data whose number is the first byte as a signed
// one (-128 to 127: both sides of 0, where the 32-bit counter wraps) and whose
// payload is the rest. The step moves the clock on by that many 25 ms before
// the frame that follows each record.
//
// Each number a peer sends is checked against what it sent before: a number new
// from that peer is delivered, and one it sent within the last 30 s (the engine
// keeps them longer) is not; past that either may happen.
#include "Builtins.h"
#include "FakeNet.h"

#include "CDS_Map.h"
#include "Crc32.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "NetworkService.h"
#include "RefString.h"
#include "Rely.h"
#include "SocketTable.h"
#include "Timing.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kPort = 6530;

struct Calls {
    fuzz::Builtin createSocketExt{"network_create_socket_ext"};
    fuzz::Builtin setConfig{"network_set_config"};
    fuzz::Builtin sendUdp{"network_send_udp"};
    fuzz::Builtin bufferCreate{"buffer_create"};
    fuzz::Builtin bufferDelete{"buffer_delete"};
    fuzz::Builtin bufferPoke{"buffer_poke"};
};

std::string Word(uint32_t value)
{
    std::string word(4, '\0');
    Wire_WriteU32(reinterpret_cast<uint8_t*>(word.data()), value);
    return word;
}

// The numbers of the datagrams the engine sent to the peer, oldest first.
std::vector<uint32_t> NumbersSentTo(uint8_t peer, uint16_t port)
{
    std::vector<uint32_t> numbers;
    for (const fuzz::net::SentDatagram& sent : fuzz::net::SentDatagrams())
        if (sent.to.bytes[3] == peer && sent.to.port == port && sent.bytes.size() >= kRelyHeaderSize)
            numbers.push_back(Wire_ReadU32(reinterpret_cast<const uint8_t*>(sent.bytes.data()) + 8));
    return numbers;
}

void FixCrc(std::string& datagram)
{
    if (datagram.size() < 4)
        return;
    const uint32_t crc = Crc32_Bytes(datagram.data() + 4, static_cast<int64_t>(datagram.size()) - 4);
    datagram.replace(0, 4, Word(crc));
}

// Numbered data from the first byte as a signed number and the rest as payload
// (one byte put in front, so that it is never empty).
std::string NearTheWrap(const std::string& bytes)
{
    const auto number = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes.empty() ? 0 : bytes[0])));
    std::string datagram = Word(0) + Word(1) + Word(number) + "n" + (bytes.empty() ? "" : bytes.substr(1));
    FixCrc(datagram);
    return datagram;
}

double EventMapNumber(const char* key)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    CDS_Map* map = DsMap_Lookup(Network_EventMap());
    const DsMapPair* pair = map ? map->Find(&name) : nullptr;
    FreeValuePayload(&name);
    return pair ? pair->value.real : -1;
}

// What a peer sent is checked against: numbers it sent, when first heard, or
// heard long enough ago that the engine may have let them go.
constexpr int64_t kSurelyKept = 30 * int64_t{1000000};
struct Heard {
    int64_t at = 0;
    bool unsure = false;
};
using Peer = std::pair<uint8_t, uint16_t>;

[[noreturn]] void Fail(const char* what, uint32_t number, const Peer& peer)
{
    std::fprintf(stderr, "rely: %s: number %u from 10.0.0.%d:%d\n", what, static_cast<unsigned>(number), peer.first,
                 peer.second);
    std::abort();
}

// The datagram the peer sent, and whether the frame delivered something of it.
void Check(std::map<Peer, std::map<uint32_t, Heard>>& heard, const Peer& peer, const std::string& datagram,
           bool delivered)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.data());
    const auto length = static_cast<int64_t>(datagram.size());
    if (length < kRelyHeaderSize || Crc32_Bytes(bytes + 4, length - 4) != Wire_ReadU32(bytes))
        return;
    const uint8_t type = bytes[4];
    if (type != 1 && type != 2)
        return;
    const uint32_t number = Wire_ReadU32(bytes + 8);
    // Data whose delivery shows in the frame's event: a short payload (one that
    // looks like a packet header may lose its length to it).
    const bool seen = type == 1 && length > kRelyHeaderSize && length < 2 * kRelyHeaderSize;
    const int64_t now = Timing_Time();
    std::map<uint32_t, Heard>& numbers = heard[peer];
    const auto found = numbers.find(number);
    if (found == numbers.end()) {
        if (seen && !delivered)
            Fail("a new number was not delivered", number, peer);
        numbers[number] = Heard{now, false};
    } else if (!found->second.unsure && now - found->second.at < kSurelyKept) {
        if (seen && delivered)
            Fail("a repeat was delivered", number, peer);
    } else {
        found->second.unsure = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    static const Calls calls;
    fuzz::net::Begin();
    Rely_Reset();
    const double socket = calls.createSocketExt.Number({1.0, double(kPort)});
    calls.setConfig.Number({2.0, socket});
    std::map<Peer, std::map<uint32_t, Heard>> heard;
    size_t at = 0;
    for (int frame = 0; frame < 256 && at + 3 <= size; ++frame) {
        const uint8_t control = data[at];
        const uint8_t step = data[at + 1];
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        std::string bytes(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        const uint8_t peer = static_cast<uint8_t>(1 + (control & 3));
        const uint16_t port = static_cast<uint16_t>(7000 + (control >> 2 & 1));
        const uint8_t kind = control >> 3 & 3;
        std::string from; // the datagram the peer sent
        if (kind <= 1 && (control & 0x20))
            bytes = NearTheWrap(bytes);
        else if (kind == 1)
            FixCrc(bytes);
        switch (kind) {
        case 0:
        case 1:
            from = bytes;
            fuzz::net::Datagram(kPort, peer, port, std::move(bytes));
            break;
        case 2: {
            const std::vector<uint32_t> sent = NumbersSentTo(peer, port);
            std::string ack = Word(0) + Word(2) + (bytes.size() >= 4 ? bytes.substr(0, 4) : Word(0x80000000u + at));
            for (size_t i = 4; i < bytes.size(); ++i) {
                const uint8_t pick = static_cast<uint8_t>(bytes[i]);
                ack += Word(pick < sent.size() ? sent[pick] : 0x7FFFFF00u + pick);
            }
            FixCrc(ack);
            from = ack;
            fuzz::net::Datagram(kPort, peer, port, std::move(ack));
            break;
        }
        default: {
            const double buffer = calls.bufferCreate.Number({double(bytes.size() + 1), 0.0, 1.0});
            for (size_t i = 0; i < bytes.size(); ++i)
                calls.bufferPoke.Number({buffer, double(i), 1.0, double(static_cast<uint8_t>(bytes[i]))});
            const std::string ip = "10.0.0." + std::to_string(peer);
            calls.sendUdp.Number({socket, ip, double(port), buffer, double(bytes.size())});
            calls.bufferDelete.Number({buffer});
            break;
        }
        }
        fuzz::net::Advance(25 * step);
        Network_PrepareEventMap();
        Network_Update();
        if (!from.empty())
            Check(heard, {peer, port}, from, EventMapNumber("type") == 3);
    }
    Network_DestroyAll();
    Rely_Reset();
    return 0;
}
