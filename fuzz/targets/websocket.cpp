// WebSocket as a game's sockets receive it from in-memory peers (FakeNet.h):
// the server's side (the upgrade request, then frames: fragments, control
// frames, masks, lengths, and the login inside frames) and the client's (the
// upgrade answer, then frames), read by the per-frame network service.
//
// Input: a mode byte, then the peers' records (FakeNet.h). Mode bit 0: raw (no
// login after the upgrade); bit 1: the engine is the client and reaches peer 0;
// bit 2: its connect is asynchronous; bit 3: the engine sends a packet on each of
// its sockets every other frame. In a piece, the text "{accept}" becomes the
// accept value for the key of the engine's upgrade request, so that an answer
// can be right although the key is random.
#include "Builtins.h"
#include "FakeNet.h"

#include "NetworkService.h"
#include "SocketTable.h"
#include "qzSocket.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr double kPort = 6520;
constexpr double kWebSocket = 6;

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

void PutAccept(int peer, std::string& piece)
{
    static const std::string kMarker = "{accept}";
    const size_t marker = piece.find(kMarker);
    if (marker == std::string::npos)
        return;
    const std::string& request = fuzz::net::SentTo(peer);
    static const std::string kKey = "Sec-WebSocket-Key: ";
    const size_t key = request.find(kKey);
    const size_t end = key == std::string::npos ? key : request.find("\r\n", key);
    char accept[32] = {};
    if (end != std::string::npos)
        WebSocket_AcceptFor(request.c_str() + key + kKey.size(), end - key - kKey.size(), accept);
    piece.replace(marker, kMarker.size(), accept);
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
    fuzz::net::BeforeDelivery = PutAccept;
    const uint8_t mode = data[0];
    const std::vector<fuzz::net::Record> records = fuzz::net::Records(data + 1, size - 1);
    std::vector<fuzz::net::Piece> scripts[4];
    for (const fuzz::net::Record& record : records)
        scripts[record.peer].push_back(record.piece);
    const bool raw = (mode & 1) != 0;
    if ((mode & 2) == 0) {
        (raw ? calls.createServerRaw : calls.createServer).Number({kWebSocket, kPort, 3.0});
        for (auto& script : scripts)
            if (!script.empty())
                fuzz::net::Connect(static_cast<uint16_t>(kPort), std::move(script));
    } else {
        fuzz::net::AnswerNextConnect(std::move(scripts[0]));
        calls.setConfig.Number({1.0, (mode & 4) ? 1.0 : 0.0});
        const double socket = calls.createSocket.Number({kWebSocket});
        (raw ? calls.connectRaw : calls.connect).Number({socket, std::string("10.0.0.9"), kPort});
    }
    const int frames = std::min<int>(static_cast<int>(records.size()) + 3, 64);
    for (int frame = 0; frame < frames; ++frame) {
        Network_Update();
        if ((mode & 8) && frame % 2 == 0)
            for (int32_t i = 0; i < kNetworkSlots; ++i)
                if (NetworkSockets[i].inUse && NetworkSockets[i].socket)
                    (raw ? calls.sendRaw : calls.sendPacket).Number({double(i), calls.buffer, 5.0});
        fuzz::net::Frame();
    }
    calls.setConfig.Number({1.0, 0.0});
    Network_DestroyAll();
    return 0;
}
