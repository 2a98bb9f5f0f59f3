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
// one (-128 to 127: both sides of 0, where the 32-bit counter wraps), plus, when
// three bytes or more, the second as a signed one shifted left by the third's
// low five bits (spans past a window's 262,144 numbers, past 2^24, across the
// wrap), and whose payload is the rest. The step moves the clock on by that many 25 ms before
// the frame that follows each record. Bits 6-7, before the record: 1 the game
// destroys its socket and makes a new one on the same port, which takes the
// same table entry; 2 and 3 the same, but a stream socket (connected raw to a
// peer that sends nothing) or a plain datagram socket takes the entry first and
// the new reliable socket the next one (at most four such kept, oldest
// destroyed first).
//
// Each number a peer sends is checked against what it sent before in the same
// run (the type word's upper bytes): a number past all of them (by less than
// 2^20) is delivered, and one it sent within the last 30 s (the engine keeps
// them longer) is not. A number never sent that lies between the run's first and
// its highest (a resend of one lost) is delivered while the sender may still
// resend it: within 30 s of the first number past it, in a run whose numbers all
// lie within half a window of its first. Otherwise either may happen (a run
// beyond the runs kept, one idle for about the keep time). The engine's clock of
// a run (the last number it let in) is known only between bounds: a number seen
// refused, or unseen and not surely new, may be let in when it comes again.
// A new socket has heard nothing. And no socket writes what its own game did
// not send through it: a reliable socket's data carries only payloads sent
// through that socket, its acknowledgements only numbers that came to it, and
// the other sockets write nothing at all.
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
#include "qzSocket.h"
#include "Timing.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kPort = 6530;

struct Calls {
    fuzz::Builtin createSocketExt{"network_create_socket_ext"};
    fuzz::Builtin createSocket{"network_create_socket"};
    fuzz::Builtin connectRaw{"network_connect_raw"};
    fuzz::Builtin destroy{"network_destroy"};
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
uint32_t Signed(char byte)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
}

std::string NearTheWrap(const std::string& bytes)
{
    uint32_t number = Signed(bytes.empty() ? 0 : bytes[0]);
    size_t used = bytes.empty() ? 0 : 1;
    if (bytes.size() >= 3) {
        number += Signed(bytes[1]) << (static_cast<uint8_t>(bytes[2]) & 31);
        used = 3;
    }
    std::string datagram = Word(0) + Word(1) + Word(number) + "n" + bytes.substr(used);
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

// What a peer sent is checked against: numbers it sent in a run, when first
// heard, or heard long enough ago that the engine may have let them go.
constexpr int64_t kSurelyKept = 30 * int64_t{1000000};
constexpr int64_t kSurelyForgotten = 34 * int64_t{1000000};
struct Heard {
    int64_t at = 0;
    bool unsure = false;
};
using Peer = std::pair<uint8_t, uint16_t>;
struct Run {
    std::map<uint32_t, Heard> numbers;
    uint32_t first = 0;
    // The engine's own time of the run's last number let in lies between these:
    // the last the check is sure of and the last it may have been.
    int64_t surelyLetIn = INT64_MIN / 2;
    int64_t mayHaveLetIn = 0;
    // Past the runs kept, or heard again near the end of the keep time: what is
    // delivered is not sure.
    bool limited = false;
    // Resends of lost numbers are sure only while every number lies within half
    // a window of the first.
    bool close = true;
};
using Runs = std::map<Peer, std::map<uint32_t, Run>>;

[[noreturn]] void Fail(const char* what, uint32_t number, const Peer& peer)
{
    std::fprintf(stderr, "rely: %s: number %u from 10.0.0.%d:%d\n", what, static_cast<unsigned>(number), peer.first,
                 peer.second);
    std::abort();
}

// The datagram the peer sent, and whether the frame delivered something of it.
void Check(Runs& runs, const Peer& peer, const std::string& datagram, bool delivered)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.data());
    const auto length = static_cast<int64_t>(datagram.size());
    if (length < kRelyHeaderSize || Crc32_Bytes(bytes + 4, length - 4) != Wire_ReadU32(bytes))
        return;
    const uint8_t type = bytes[4];
    if (type != 1 && type != 2)
        return;
    const uint32_t tag = Wire_ReadU32(bytes + 4) >> 8;
    const uint32_t number = Wire_ReadU32(bytes + 8);
    // Data whose delivery shows in the frame's event: a short payload (one that
    // looks like a packet header may lose its length to it).
    const bool seen = type == 1 && length > kRelyHeaderSize && length < 2 * kRelyHeaderSize;
    const int64_t now = Timing_Time();
    std::map<uint32_t, Run>& ofPeer = runs[peer];
    auto [found, made] = ofPeer.try_emplace(tag);
    Run& run = found->second;
    if (!made && now - run.mayHaveLetIn > kSurelyForgotten) {
        // The engine started the run's window again.
        run = Run{};
        made = true;
    } else if (!made && now - run.surelyLetIn > kSurelyKept) {
        // The engine may start the window again here.
        run.limited = true;
    }
    if (made) {
        int others = 0;
        for (const auto& [otherTag, other] : ofPeer)
            others += otherTag != tag && now - other.mayHaveLetIn <= kSurelyForgotten;
        run.limited = others >= kRelyRunsKept;
        run.first = number;
    }
    std::map<uint32_t, Heard>& numbers = run.numbers;
    const auto heard = numbers.find(number);
    const uint32_t offset = number - run.first;
    if (heard == numbers.end()) {
        // A sender numbers in order: one past every number the peer sent so far
        // (by less than any game goes in a while) is surely its next; one below may
        // be taken as a repeat.
        bool next = true;
        for (const auto& [other, when] : numbers)
            next = next && number - other - 1 < (uint32_t{1} << 20);
        // One below the highest, never heard: a resend of a lost one, waited for
        // while its sender may resend it (the keep time after the first one past it).
        bool waited = run.close && !numbers.empty();
        bool below = false;
        for (const auto& [other, when] : numbers) {
            if (other - run.first > offset) {
                below = true;
                waited = waited && now - when.at < kSurelyKept;
            }
        }
        const bool surelyNew = !run.limited && (next || (below && waited));
        if (seen && !delivered && surelyNew)
            Fail(next ? "a new number was not delivered" : "a resent missing number was not delivered", number, peer);
        // One the engine may not have let in (past the runs kept, refused, or
        // unseen and not surely new) may be let in when it comes again.
        const bool letIn = seen ? delivered : surelyNew;
        numbers[number] = Heard{now, !letIn};
        if (letIn)
            run.surelyLetIn = now;
        if (offset >= static_cast<uint32_t>(kRelyWindow / 2))
            run.close = false;
    } else if (!heard->second.unsure && now - heard->second.at < kSurelyKept) {
        if (seen && delivered)
            Fail("a repeat was delivered", number, peer);
    } else if (seen && delivered) {
        heard->second = Heard{now, false};
        run.surelyLetIn = now;
    } else {
        heard->second.unsure = true;
    }
    if (!seen || delivered)
        run.mayHaveLetIn = now;
}

SocketHandle HandleOf(double index)
{
    const auto entry = static_cast<int32_t>(index);
    if (entry < 0 || entry >= kNetworkSlots || !NetworkSockets[entry].socket)
        return kNoSocket;
    return NetworkSockets[entry].socket->osSocket;
}

[[noreturn]] void Wrote(const char* what, SocketHandle handle)
{
    std::fprintf(stderr, "rely: socket %d wrote %s\n", static_cast<int>(handle), what);
    std::abort();
}

// What the game sent through each reliable socket, and the numbers that came to
// it; the handles of its other sockets.
struct Owned {
    std::map<SocketHandle, std::set<std::string>> payloads;
    std::map<SocketHandle, std::set<uint32_t>> heard;
    std::set<SocketHandle> others;
    size_t checked = 0; // datagrams sent that were checked
};

// Every datagram sent since the last check was its socket's own to send.
void CheckWrites(Owned& owned)
{
    const std::vector<fuzz::net::SentDatagram>& sent = fuzz::net::SentDatagrams();
    for (; owned.checked < sent.size(); ++owned.checked) {
        const fuzz::net::SentDatagram& datagram = sent[owned.checked];
        const auto payloads = owned.payloads.find(datagram.from);
        if (payloads == owned.payloads.end())
            Wrote("a datagram it was never sent", datagram.from);
        const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.bytes.data());
        const auto length = static_cast<int64_t>(datagram.bytes.size());
        if (length < kRelyHeaderSize || Crc32_Bytes(bytes + 4, length - 4) != Wire_ReadU32(bytes))
            Wrote("a datagram that is no reliable one", datagram.from);
        if (bytes[4] == 1) {
            if (!payloads->second.count(datagram.bytes.substr(kRelyHeaderSize)))
                Wrote("data its game never sent through it", datagram.from);
        } else if (bytes[4] == 2) {
            const std::set<uint32_t>& heard = owned.heard[datagram.from];
            for (int64_t at = kRelyHeaderSize; at + 4 <= length; at += 4)
                if (!heard.count(Wire_ReadU32(bytes + at)))
                    Wrote("an acknowledgement of a number that never came to it", datagram.from);
        } else {
            Wrote("a datagram of an unknown type", datagram.from);
        }
    }
    for (SocketHandle other : owned.others)
        if (!fuzz::net::SentThrough(other).empty())
            Wrote("into its stream", other);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    static const Calls calls;
    fuzz::net::Begin();
    Rely_Reset();
    auto reliableSocket = [&] {
        const double made = calls.createSocketExt.Number({1.0, double(kPort)});
        calls.setConfig.Number({2.0, made});
        return made;
    };
    double socket = reliableSocket();
    Owned owned;
    owned.payloads[HandleOf(socket)];
    std::deque<double> others;
    Runs heard;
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
        if (const uint8_t churn = control >> 6; churn != 0) {
            calls.destroy.Number({socket});
            if (churn >= 2) {
                if (others.size() == 4) {
                    calls.destroy.Number({others.front()});
                    others.pop_front();
                }
                double other = -1;
                if (churn == 2) {
                    fuzz::net::AnswerNextConnect({});
                    other = calls.createSocket.Number({0.0});
                    calls.connectRaw.Number({other, std::string("10.0.0.9"), 9.0});
                } else {
                    other = calls.createSocket.Number({1.0});
                }
                others.push_back(other);
                owned.others.insert(HandleOf(other));
            }
            socket = reliableSocket();
            owned.payloads[HandleOf(socket)];
            heard.clear();
        }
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
            owned.payloads[HandleOf(socket)].insert(bytes);
            calls.sendUdp.Number({socket, ip, double(port), buffer, double(bytes.size())});
            calls.bufferDelete.Number({buffer});
            break;
        }
        }
        // What came to the socket's port: its numbers are its own to acknowledge.
        if (from.size() >= static_cast<size_t>(kRelyHeaderSize))
            owned.heard[HandleOf(socket)].insert(Wire_ReadU32(reinterpret_cast<const uint8_t*>(from.data()) + 8));
        fuzz::net::Advance(25 * step);
        Network_PrepareEventMap();
        Network_Update();
        CheckWrites(owned);
        if (!from.empty())
            Check(heard, {peer, port}, from, EventMapNumber("type") == 3);
    }
    Network_DestroyAll();
    Rely_Reset();
    return 0;
}
