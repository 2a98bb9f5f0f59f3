// WebSocket as a game's sockets receive it from in-memory peers (FakeNet.h):
// the server's side (the upgrade request, then frames: fragments, control
// frames, masks, lengths, and the login inside frames) and the client's (the
// upgrade answer, then frames), read by the per-frame network service.
//
// Input: as fuzz::net::PlayStreams reads it (FakeNet.h); raw means no login after
// the upgrade. In a piece, the text "{accept}" becomes the
// accept value for the key of the engine's upgrade request, so that an answer
// can be right although the key is random.
#include "FakeNet.h"
#include "FuzzSupport.h"

#include "SocketTable.h"
#include "qzSocket.h"

#include <string>

namespace {

constexpr double kPort = 6520;
constexpr double kWebSocket = 6;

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
    fuzz::net::Begin();
    fuzz::net::BeforeDelivery = PutAccept;
    fuzz::net::PlayStreams(data, size, kWebSocket, kPort);
    return 0;
}
