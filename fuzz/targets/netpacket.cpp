// Framed packets and the login handshake as a game's sockets receive them, from
// in-memory peers (FakeNet.h), read by the per-frame network service.
//
// Input: a mode byte, then the peers' records (FakeNet.h). Mode bits 0-1: a
// server with the login (framed), a raw server, a client whose connect runs the
// login (framed) or a raw client; bit 2 makes the client's connect
// asynchronous, bit 3 makes the engine send a packet on each of its sockets
// every other frame. A server gets peers 0-3 connecting; a client reaches peer 0.
#include "Builtins.h"
#include "FakeNet.h"

#include "NetworkService.h"
#include "SocketTable.h"
#include "qzSocket.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr double kPort = 6510;

struct Calls {
    fuzz::Builtin createServer{"network_create_server"};
    fuzz::Builtin createServerRaw{"network_create_server_raw"};
    fuzz::Builtin createSocket{"network_create_socket"};
    fuzz::Builtin connect{"network_connect"};
    fuzz::Builtin connectRaw{"network_connect_raw"};
    fuzz::Builtin setConfig{"network_set_config"};
    fuzz::Builtin sendPacket{"network_send_packet"};
    fuzz::Builtin sendRaw{"network_send_raw"};
    double buffer = -1;
};

// A packet out of every socket entry: its own framing, or raw bytes.
void SendFromEverySocket(const Calls& calls, bool raw)
{
    for (int32_t i = 0; i < kNetworkSlots; ++i)
        if (NetworkSockets[i].inUse && NetworkSockets[i].socket)
            (raw ? calls.sendRaw : calls.sendPacket).Number({double(i), calls.buffer, 5.0});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    static const Calls calls = [] {
        Calls made;
        made.buffer = fuzz::CallNumber("buffer_create", {16.0, 0.0, 1.0});
        fuzz::CallNumber("buffer_write", {made.buffer, 11.0, std::string("hello")});
        return made;
    }();
    if (size < 1)
        return 0;
    fuzz::net::Begin();
    const uint8_t mode = data[0];
    const std::vector<fuzz::net::Record> records = fuzz::net::Records(data + 1, size - 1);
    std::vector<fuzz::net::Piece> scripts[4];
    for (const fuzz::net::Record& record : records)
        scripts[record.peer].push_back(record.piece);
    const bool raw = (mode & 1) != 0;
    if ((mode & 2) == 0) {
        (raw ? calls.createServerRaw : calls.createServer).Number({0.0, kPort, 3.0});
        for (auto& script : scripts)
            if (!script.empty())
                fuzz::net::Connect(static_cast<uint16_t>(kPort), std::move(script));
    } else {
        fuzz::net::AnswerNextConnect(std::move(scripts[0]));
        calls.setConfig.Number({1.0, (mode & 4) ? 1.0 : 0.0});
        const double socket = calls.createSocket.Number({0.0});
        (raw ? calls.connectRaw : calls.connect).Number({socket, std::string("10.0.0.9"), kPort});
    }
    const int frames = std::min<int>(static_cast<int>(records.size()) + 3, 64);
    for (int frame = 0; frame < frames; ++frame) {
        Network_Update();
        if ((mode & 8) && frame % 2 == 0)
            SendFromEverySocket(calls, raw);
        fuzz::net::Frame();
    }
    calls.setConfig.Number({1.0, 0.0});
    Network_DestroyAll();
    return 0;
}
