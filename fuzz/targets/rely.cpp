// Reliable datagrams (Rely.h) on a datagram socket switched to them, from
// several peer addresses (FakeNet.h), on the target's own clock.
//
// Input: records of a control byte, a time step, a length byte and the bytes.
// Control bits 0-2 name the peer (10.0.0.1-4, ports 7000 and 7001); bits 3-4 the
// kind: 0 the bytes as a datagram, 1 the same with its CRC made right, 2 an
// acknowledgement from the peer whose number is the bytes' first word and whose
// numbers are those the engine sent it, picked by the other bytes (past the
// count: a number never sent), 3 the engine sends the bytes to the peer. The
// step moves the clock on by that many 25 ms before the frame that follows
// each record.
#include "Builtins.h"
#include "FakeNet.h"

#include "Crc32.h"
#include "NetWire.h"
#include "NetworkService.h"
#include "Rely.h"
#include "SocketTable.h"

#include <string>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    static const Calls calls;
    fuzz::net::Begin();
    Rely_Reset();
    const double socket = calls.createSocketExt.Number({1.0, double(kPort)});
    calls.setConfig.Number({2.0, socket});
    size_t at = 0;
    for (int frame = 0; frame < 256 && at + 3 <= size; ++frame) {
        const uint8_t control = data[at];
        const uint8_t step = data[at + 1];
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        std::string bytes(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        const uint8_t peer = static_cast<uint8_t>(1 + (control & 3));
        const uint16_t port = static_cast<uint16_t>(7000 + (control >> 2 & 1));
        switch (control >> 3 & 3) {
        case 0:
            fuzz::net::Datagram(kPort, peer, port, std::move(bytes));
            break;
        case 1:
            FixCrc(bytes);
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
        Network_Update();
    }
    Network_DestroyAll();
    Rely_Reset();
    return 0;
}
