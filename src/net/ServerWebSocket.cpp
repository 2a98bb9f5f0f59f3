// The server's side of the WebSocket upgrade: the request gathered to its blank
// line, its headers checked and the accept key answered.
#include "qzServer.h"

#include "Base64.h"
#include "Console.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "SHA1.h"
#include "Timing.h"

#include <cstring>
#include <string_view>

namespace {

// Checked only while the blank line is missing: 8192 bytes still wait for more, 8193 get the
// client dropped.
constexpr int64_t kMaxUpgradeRequest = 8192;
// Hashed straight after the client's key. The client does the same sum on its side, so a single
// changed character makes it refuse the answer.
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The value after "Name:", blanks around it left out.
std::string_view HeaderValue(std::string_view line, size_t colon)
{
    // A colon that ends the line gives an empty value, since substr may start at the very end. The
    // empty() tests below guard front() and back() when the value is nothing but blanks.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// Only writes to the console; marking the client for dropping is left to the caller. The bytes
// "PO" and a carriage return come out as " P O 0d".
void LogRequest(int32_t id, const uint8_t* bytes, int64_t length)
{
    DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", id, "first packet isn't a HTTP request");
    DebugConsole->Output("Request data:");
    for (int64_t i = 0; i < length; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7F)
            DebugConsole->Output(" %c", bytes[i]);
        else
            DebugConsole->Output(" %02x", bytes[i]);
    }
    DebugConsole->Output("\n");
}

// Null when the request upgrades; the reason otherwise. key receives the key.
const char* CheckRequest(std::string_view request, std::string_view* key)
{
    bool upgrade = false, connection = false, haveKey = false;
    while (!request.empty()) {
        const size_t end = request.find_first_of("\r\n");
        const std::string_view line = request.substr(0, end);
        // Only one line-end character goes with the line. After "A: b\r\n" the "\n" is left over
        // and yields an empty line next round, which has no colon and is skipped. The last line
        // has no line end, so the rest is removed whole and the loop stops.
        request.remove_prefix(end == std::string_view::npos ? request.size() : end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = HeaderValue(line, colon);
        if (name == "Upgrade") {
            if (value.substr(0, 9) != "websocket")
                return "'Upgrade' is not 'websocket'";
            upgrade = true;
        } else if (name == "Connection") {
            // Searched rather than compared, as the header may hold a list such as "keep-alive,
            // Upgrade".
            if (value.find("Upgrade") == std::string_view::npos)
                return "'Connection' does not contain 'Upgrade'";
            connection = true;
        } else if (name == "Sec-WebSocket-Key") {
            *key = value;
            haveKey = true;
        }
    }
    // A wrong value is reported as soon as its line is read; missing headers only here, once every
    // line has been seen.
    if (!haveKey)
        return "'Sec-WebSocket-Key' was not sent";
    if (!connection)
        return "'Connection' was not sent";
    if (!upgrade)
        return "'Upgrade' was not sent";
    return nullptr;
}

} // namespace

// The bytes must begin at the request's first byte on each call, those kept earlier included,
// because the method check and the search for the blank line both start from the front.
void qzServer::WebSocketHandshake(qzSocket* client, const uint8_t* bytes, int64_t length)
{
    const std::string_view request(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    // A request cut short after "G" or "GE" waits like any other.
    const size_t compared = length < 3 ? static_cast<size_t>(length) : 3;
    // "PO" is refused after two bytes, while an empty read compares equal and waits.
    if (request.substr(0, compared) != std::string_view("GET").substr(0, compared)) {
        LogRequest(client->id, bytes, length);
        client->dropPending = true;
        return;
    }
    const size_t blank = request.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        if (length > kMaxUpgradeRequest) {
            DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->id, "request over 8 KiB");
            client->dropPending = true;
        } else {
            // The rest of the request is still on its way.
            CarryOver_Keep(client->packetCarry, bytes, length);
        }
        return;
    }
    // A view into bytes, not a copy: it is good only as long as they are.
    std::string_view key;
    if (const char* reason = CheckRequest(request.substr(0, blank), &key)) {
        DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason);
        client->dropPending = true;
        return;
    }
    char accept[32] = {};
    WebSocket_AcceptFor(key.data(), key.size(), accept);
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: ";
    answer += accept;
    answer += "\r\n\r\n";
    // Frames sent right behind the request wait for the next read.
    const int64_t after = static_cast<int64_t>(blank + 4);
    // With the blank line found at 150 in 200 bytes, after is 154 and 46 bytes are kept.
    if (length > after)
        CarryOver_Keep(client->webSocketCarry, bytes + after, length - after);
    // The answer has to go out before any frame, so the state changes and the greeting come only
    // once it was sent.
    if (client->Send(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<int64_t>(answer.size())) < 0) {
        client->dropPending = true;
        return;
    }
    DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    // Unless the server is raw, the upgrade isn't yet a connection: the greeting goes out as a
    // frame, the step's clock starts, and no connect event is raised here.
    if (!raw) {
        client->state = kSocketStateAwaitingAnswer;
        client->stepStartTime = Timing_Time();
        if (client->SendWebSocketFrame(reinterpret_cast<const uint8_t*>(kLoginGreeting), kLoginGreetingSize, false) < 0)
            client->dropPending = true;
        return;
    }
    client->state = kSocketStateConnected;
    Network_RaiseConnectEvent(id, client->id, client->port, client->otherPort, client->ipText, true);
}

void WebSocket_AcceptFor(const char* key, size_t length, char (&accept)[32])
{
    SHA1Context sha;
    SHA1Reset(&sha);
    SHA1Input(&sha, key, static_cast<uint32_t>(length));
    // The terminating zero is left out of the hash.
    SHA1Input(&sha, kWebSocketGuid, sizeof kWebSocketGuid - 1);
    SHA1Result(&sha);
    uint8_t digest[20];
    // Each hash word is laid out highest byte first whatever the machine's byte order: 0x01020304
    // becomes 01 02 03 04.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            digest[i * 4 + b] = static_cast<uint8_t>(sha.hash[i] >> (24 - 8 * b));
    // 20 digest bytes make 28 Base64 characters, so zeros remain behind them and the caller can
    // append accept as a C string.
    std::memset(accept, 0, sizeof accept);
    Base64Encode(digest, sizeof digest, accept);
}
