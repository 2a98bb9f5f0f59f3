// The client's side of an engine connection: the login handshake after a
// connect, waited for in place or stepped each frame.
#include "qzSocket.h"

#include "Base64.h"
#include "Console.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "SocketTable.h"
#include "Timing.h"
#include "qzServer.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/random.h>

namespace {

// Each blocking step gets this long for itself, so a WebSocket login can hold its caller for about
// 15 seconds: upgrade, greeting and reply at 5000 ms each.
constexpr uint32_t kSyncStepTimeoutMs = 5000;

} // namespace

// The blocking waits below call this on passes that find nothing to read. Each slot is looked at
// afresh, so one freed by an earlier server's Process is skipped.
void Network_ProcessServers()
{
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        const NetworkSlot& slot = NetworkSockets[i];
        if (slot.inUse && slot.server)
            slot.server->Process();
    }
}

// Returns the bytes gathered, which may be fewer than count, so callers must compare the length
// before they read the data. outData points into receiveBuffer, or into syncMessage for a
// WebSocket message, and holds only until the next read.
int64_t qzSocket::ReadSync(uint32_t timeoutMs, int64_t count, uint8_t** outData)
{
    *outData = receiveBuffer;
    if (count < 1 || osSocket == kNoSocket)
        return 0;
    if (receiveCapacity < count) {
        MemoryManager::ReAllocPtr(receiveBuffer, static_cast<size_t>(count), __FILE__, __LINE__);
        receiveCapacity = count;
        *outData = receiveBuffer;
    }
    const int64_t start = Timing_Time();
    // Step 4 is the HTTP upgrade, whose bytes are not frames yet. At any other step a type 6
    // socket is read one whole message at a time.
    if (type == 6 && handshakeStep != 4)
        return ReadSyncMessage(timeoutMs, count, outData, start);
    // A greeting or reply may come in pieces: gather the whole count within the
    // time-out rather than judging the first piece.
    int64_t have = 0;
    for (;;) {
        bool ready = false;
        const SocketHandle handle = osSocket;
        if (SocketOS.pollReadable(&handle, &ready, 1, 1) > 0 && ready) {
            const int64_t got = Recv(receiveBuffer + have, count - have);
            if (got < 1)
                break; // the peer went or failed: what came is all there is
            have += got;
            if (have >= count)
                return have;
        } else {
            // A game may be connecting to a server it runs itself.
            Network_ProcessServers();
        }
        // The clock counts microseconds, so 5000 ms allow 5,000,000. Without the widening, the
        // 32-bit product would wrap beyond 4,294,967 ms. The test follows the poll, so a time-out
        // of 0 still gets one look at the socket.
        if (Timing_Time() - start > static_cast<int64_t>(timeoutMs) * 1000)
            break;
        if (osSocket == kNoSocket)
            break;
    }
    if (timeoutMs >= 1 && have < count)
        DebugConsole->Output("Socket(%d): Synchronous read timed out.\n", id);
    return have;
}

// Returns the length of the first whole message, whatever count asked for, or 0 when none came;
// the callers' exact length tests turn away a wrong size. start comes from ReadSync, so both share
// one time budget.
int64_t qzSocket::ReadSyncMessage(uint32_t timeoutMs, int64_t count, uint8_t** outData, int64_t start)
{
    // The frame header's room on top of the count.
    const int64_t want = count + (count < 126 ? 2 : count < 65536 ? 4 : 10);
    if (receiveCapacity < want) {
        MemoryManager::ReAllocPtr(receiveBuffer, static_cast<size_t>(want), __FILE__, __LINE__);
        receiveCapacity = want;
    }
    for (;;) {
        bool ready = false;
        const SocketHandle handle = osSocket;
        if (SocketOS.pollReadable(&handle, &ready, 1, 1) > 0 && ready) {
            // Asks for one message's worth less what the carry-over holds, to leave later messages
            // in the OS socket. With count 20, want is 22, and 5 carried bytes leave 17 to read.
            // The 1 keeps the request positive when the carry-over already holds that much.
            const int64_t got = Recv(receiveBuffer, want - webSocketCarry.length > 0 ? want - webSocketCarry.length : 1);
            if (got < 1)
                break;
            uint8_t* cursor = receiveBuffer;
            uint8_t* end = receiveBuffer + got;
            uint8_t* data = nullptr;
            int64_t length = 0;
            const SplitResult result = NextWebSocketMessage(&cursor, &end, &data, &length);
            if (result == SplitResult::Refused)
                break;
            if (result == SplitResult::Packet) {
                // Copied out because the next Recv writes over receiveBuffer; the pointer handed
                // out stays good until syncMessage changes again.
                syncMessage.assign(data, data + length);
                if (end > cursor)
                    CarryOver_Keep(webSocketCarry, cursor, end - cursor);
                *outData = syncMessage.data();
                return length;
            }
        } else {
            Network_ProcessServers();
        }
        if (Timing_Time() - start > static_cast<int64_t>(timeoutMs) * 1000 || osSocket == kNoSocket)
            break;
    }
    if (timeoutMs >= 1)
        DebugConsole->Output("Socket(%d): Synchronous read timed out.\n", id);
    return 0;
}

// Returns Send's result, negative on failure. hostText must be filled beforehand, and webSocketKey
// must stay unchanged until CheckWebSocketResponse has derived the expected answer from it.
int64_t qzSocket::SendWebSocketUpgrade()
{
    uint8_t key[16];
    // The key only has to differ between connects; the clock serves when the
    // system has no randomness to give.
    if (getrandom(key, sizeof key, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof key)) {
        const int64_t now = Timing_Time();
        std::memcpy(key, &now, sizeof now);
        std::memcpy(key + 8, &now, sizeof now);
    }
    Base64Encode(key, sizeof key, webSocketKey);
    std::string request = "GET / HTTP/1.1\r\nHost: ";
    request += hostText;
    request += ":" + std::to_string(port);
    request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    request += webSocketKey;
    request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // Text left from an earlier attempt would otherwise be taken for the start of this answer.
    upgradeAnswer.clear();
    return Send(reinterpret_cast<const uint8_t*>(request.data()), static_cast<int64_t>(request.size()));
}

namespace {

// Tested before each read, not after, so with 4096-byte chunks the text can reach 8191 + 4096 =
// 12287 bytes. An answer with no blank line by then is refused.
constexpr size_t kMaxUpgradeAnswer = 8192;

// The value of the header (name matched without regard to case), or empty.
std::string HeaderValue(const std::string& head, const char* name)
{
    const size_t nameLength = std::strlen(name);
    size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
        const size_t start = line + 2;
        const size_t next = head.find("\r\n", start);
        const size_t stop = next == std::string::npos ? head.size() : next;
        // The length test keeps the colon look-up inside this line. The colon must follow the name
        // directly, so a longer header that merely begins with the name does not match.
        if (stop - start > nameLength && head[start + nameLength] == ':' &&
            strncasecmp(head.c_str() + start, name, nameLength) == 0) {
            size_t value = start + nameLength + 1;
            while (value < stop && (head[value] == ' ' || head[value] == '\t'))
                ++value;
            size_t valueEnd = stop;
            while (valueEnd > value && (head[valueEnd - 1] == ' ' || head[valueEnd - 1] == '\t'))
                --valueEnd;
            return head.substr(value, valueEnd - value);
        }
        line = next;
    }
    return {};
}

} // namespace

// Returns 0 when refused and closed, 1 when upgraded, 2 when upgraded with the login greeting
// already answered, and 3 when the answer is still incomplete, which happens only with a time-out
// of 0.
int32_t qzSocket::CheckWebSocketResponse(uint32_t timeoutMs, int32_t mode)
{
    const int64_t start = Timing_Time();
    size_t blank = upgradeAnswer.find("\r\n\r\n");
    // The answer may come in pieces: gather it up to its blank line.
    while (blank == std::string::npos && upgradeAnswer.size() < kMaxUpgradeAnswer && osSocket != kNoSocket) {
        bool ready = false;
        const SocketHandle handle = osSocket;
        if (SocketOS.pollReadable(&handle, &ready, 1, timeoutMs > 0 ? 1 : 0) > 0 && ready) {
            uint8_t chunk[4096];
            const int64_t got = Recv(chunk, sizeof chunk);
            if (got < 1)
                break;
            upgradeAnswer.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
            blank = upgradeAnswer.find("\r\n\r\n");
            continue;
        }
        // The pieces stay in upgradeAnswer for the next call, and the caller keeps track of the
        // time.
        if (timeoutMs == 0)
            return 3;
        Network_ProcessServers();
        if (Timing_Time() - start > static_cast<int64_t>(timeoutMs) * 1000)
            break;
    }
    char expected[32];
    WebSocket_AcceptFor(webSocketKey, std::strlen(webSocketKey), expected);
    // A time-out, a lost peer and an oversized answer all end here with no blank line found.
    // Otherwise the status must be 101 and the accept value must match the key that was sent.
    // Cutting at blank + 2 keeps the last header's line break and leaves out any frames.
    if (blank == std::string::npos || upgradeAnswer.compare(0, 12, "HTTP/1.1 101") != 0 ||
        HeaderValue(upgradeAnswer.substr(0, blank + 2), "Sec-WebSocket-Accept") != expected) {
        upgradeAnswer.clear();
        Close();
        return 0;
    }
    // The server's first frames may arrive in the same read as the answer. With the blank line
    // found at 150 they start at 154.
    std::vector<uint8_t> rest(upgradeAnswer.begin() + static_cast<std::ptrdiff_t>(blank + 4), upgradeAnswer.end());
    upgradeAnswer.clear();
    state = kSocketStateConnected;
    if (rest.empty())
        return 1;
    uint8_t* cursor = rest.data();
    uint8_t* end = rest.data() + rest.size();
    // The guard caps the passes at rest.size() + 1, so the loop ends even if a message uses up no
    // bytes.
    for (size_t guard = 0; guard <= rest.size(); ++guard) {
        uint8_t* data = nullptr;
        int64_t length = 0;
        if (NextWebSocketMessage(&cursor, &end, &data, &length) != SplitResult::Packet)
            return 1;
        // With login, the first message is judged as the greeting instead of being delivered as
        // data; 2 tells the caller to go straight on to the reply.
        if (mode == 1)
            return CheckGreeting(0, data, length) ? 2 : 1;
        DeliverData(length, data);
        if (destroyed)
            return 1;
    }
    return 1;
}

// With data null the greeting is read from the socket; otherwise the given message is judged, as
// when it came together with the upgrade answer. True means that it matched and the client's
// answer was sent.
bool qzSocket::CheckGreeting(uint32_t timeoutMs, const uint8_t* data, int64_t length)
{
    if (!data) {
        uint8_t* read = nullptr;
        length = ReadSync(timeoutMs, kLoginGreetingSize, &read);
        data = read;
    }
    // The order counts: once the length and the final zero are known to be right, strcmp is sure
    // to stop inside the message.
    if (length != kLoginGreetingSize || data[kLoginGreetingSize - 1] != 0 ||
        std::strcmp(reinterpret_cast<const char*>(data), kLoginGreeting) != 0)
        return false;
    uint8_t answer[kLoginAnswerSize];
    Wire_WriteU32(answer, kClientProofWord1);
    Wire_WriteU32(answer + 4, kClientProofWord2);
    Wire_WriteU32(answer + 8, kLoginAnswerSize);
    Wire_WriteU32(answer + 12, 0);
    const int64_t sent = type == 6 ? SendWebSocketFrame(answer, sizeof answer, false) : Send(answer, sizeof answer);
    return sent >= 0;
}

bool qzSocket::CheckHandshakeReply(uint32_t timeoutMs)
{
    uint8_t* data = nullptr;
    const int64_t length = ReadSync(timeoutMs, kLoginReplySize, &data);
    // Testing the length first shields the reads at 0, 4 and 8 from a short or empty result. The
    // third word must repeat the reply's own size.
    return length == kLoginReplySize && Wire_ReadU32(data) == kServerProofWord1 &&
           Wire_ReadU32(data + 4) == kServerProofWord2 && Wire_ReadU32(data + 8) == kLoginReplySize;
}

// Returns 0 both for a finished handshake and for a connect still under way, a nonzero Connect
// result unchanged, and -1 for a failed handshake. Mode 1 adds the login; in other modes only a
// type 6 socket has anything to exchange.
int32_t qzSocket::ConnectAndHandshake(const char* host, int32_t port_, int32_t mode)
{
    std::snprintf(hostText, sizeof hostText, "%s", host ? host : "");
    const int32_t connected = Connect(host, port_);
    if (connected != 0)
        return connected;
    handshakeLogin = mode == 1;
    // Update finishes such a connect and then steps the handshake, going by the handshakeLogin set
    // above.
    if (connecting) {
        handshakePending = true;
        return 0;
    }
    NetworkReadScope reading;
    bool needGreeting = true;
    if (type == 6) {
        handshakeStep = 4;
        int32_t upgraded = SendWebSocketUpgrade() < 0 ? 0 : CheckWebSocketResponse(kSyncStepTimeoutMs, mode);
        // Must leave 4 before the greeting is read, or ReadSync would hand back raw frame bytes.
        handshakeStep = 0;
        if (upgraded == 0) {
            DebugConsole->Output("Socket(%d): synchronous WebSocket handshake failed.\n", id);
            Close();
            return -1;
        }
        DebugConsole->Output("Socket(%d): synchronous WebSocket handshake completed.\n", id);
        // After a 2 the greeting is already used up, and waiting for another would run into the
        // time-out.
        needGreeting = upgraded == 1;
    }
    if (mode != 1)
        return 0;
    if (needGreeting && !CheckGreeting(kSyncStepTimeoutMs, nullptr, 0)) {
        DebugConsole->Output("Socket(%d): synchronous handshake step 1 failed.\n", id);
        Close();
        return -1;
    }
    DebugConsole->Output("Socket(%d): synchronous handshake step 1 completed.\n", id);
    if (!CheckHandshakeReply(kSyncStepTimeoutMs)) {
        DebugConsole->Output("Socket(%d): synchronous handshake step 2 failed.\n", id);
        Close();
        return -1;
    }
    DebugConsole->Output("Socket(%d): synchronous handshake step 2 completed.\n", id);
    state = kSocketStateConnected;
    return 0;
}

namespace {

bool StepExpired(int64_t since)
{
    return Timing_Time() - since > static_cast<int64_t>(Socket_ConnectTimeoutMs) * 1000;
}

} // namespace

// Takes one step without waiting: 0 means failed and closed, 1 call again, 2 finished. A plain
// login passes through steps 0, 1 and 3. A WebSocket goes from 0 to 4, then with login through 1
// and 3, or straight to 3 when the greeting came with the upgrade.
int32_t qzSocket::StepHandshake()
{
    switch (handshakeStep) {
    case 0:
        stepStartTime = Timing_Time();
        if (type == 6) {
            DebugConsole->Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", id,
                                 static_cast<long long>(stepStartTime));
            handshakeStep = 4;
            if (SendWebSocketUpgrade() < 0) {
                Close();
                return 0;
            }
            return 1;
        }
        if (!handshakeLogin)
            return 2;
        DebugConsole->Output("Starting KZS handshake for socket(%d) at t=%lld\n", id,
                             static_cast<long long>(stepStartTime));
        handshakeStep = 1;
        return 1;
    case 1:
    case 3: {
        const bool greeting = handshakeStep == 1;
        const int32_t need = greeting ? kLoginGreetingSize : kLoginReplySize;
        const int32_t number = greeting ? 1 : 2;
        const int64_t have = BytesAvailable();
        DebugConsole->Output("Socket(%d): Waiting for handshake step %d (have %d, need %d)\n", id, number,
                             static_cast<int>(have), need);
        // Pieces wait in the OS socket until the whole message is there.
        if (have < need) {
            if (!StepExpired(stepStartTime))
                return 1;
            DebugConsole->Output("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n", id, number,
                                 static_cast<long long>(stepStartTime), static_cast<long long>(Timing_Time()));
            Close();
            return 0;
        }
        const bool right = greeting ? CheckGreeting(0, nullptr, 0) : CheckHandshakeReply(0);
        if (!right) {
            DebugConsole->Output("Socket(%d): Handshake step %d failed (format mismatch).\n", id, number);
            Close();
            return 0;
        }
        if (!greeting) {
            DebugConsole->Output("Socket(%d): Handshake completed.\n", id);
            state = kSocketStateConnected;
            return 2;
        }
        DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", id);
        // The reply gets a full time-out of its own, not what the greeting left over.
        stepStartTime = Timing_Time();
        handshakeStep = 3;
        return 1;
    }
    case 4: {
        const int32_t upgraded = CheckWebSocketResponse(0, handshakeLogin ? 1 : 0);
        if (upgraded == 3) {
            // The 13 is only printed; the blank line sought by CheckWebSocketResponse decides when
            // the answer is complete.
            DebugConsole->Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", id,
                                 static_cast<int>(upgradeAnswer.size()), 13);
            if (!StepExpired(stepStartTime))
                return 1;
            DebugConsole->Output("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n", id,
                                 static_cast<long long>(stepStartTime), static_cast<long long>(Timing_Time()));
            upgradeAnswer.clear();
            Close();
            return 0;
        }
        if (upgraded == 0)
            return 0;
        DebugConsole->Output("Socket(%d): WebSocket handshake completed.\n", id);
        if (!handshakeLogin)
            return 2;
        stepStartTime = Timing_Time();
        if (upgraded == 2) {
            DebugConsole->Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", id);
            handshakeStep = 3;
        } else {
            handshakeStep = 1;
        }
        return 1;
    }
    default:
        return 1;
    }
}

// Moves a connect under way one step on: first the OS connect, then the handshake if one is
// pending. With a handshake pending, a successful OS connect raises no event yet; the result is
// reported when the handshake ends.
void qzSocket::Update()
{
    if (connecting) {
        const int32_t connected = SocketOS.waitConnected(osSocket, 0);
        // A refused connect fails at once rather than after the whole time-out.
        if (connected < 0 || (connected == 0 && StepExpired(connectStartTime))) {
            connectStartTime = 0;
            connecting = false;
            handshakePending = false;
            Close();
            Network_RaiseConnectResultEvent(id, false, ipText, port);
            return;
        }
        if (connected == 0)
            return;
        connectStartTime = 0;
        connecting = false;
        if (handshakePending) {
            handshakePending = false;
            handshakeStep = 0;
            handshakeRunning = true;
        } else {
            state = kSocketStateConnected;
            Network_RaiseConnectResultEvent(id, true, ipText, port);
            return;
        }
    }
    if (!handshakeRunning)
        return;
    const int32_t result = StepHandshake();
    if (result == 1)
        return;
    // Cleared before the event is raised, so a later Update neither steps a finished handshake nor
    // reports it twice.
    handshakeRunning = false;
    if (result == 2)
        state = kSocketStateConnected;
    if (result == 0) {
        connectStartTime = 0;
        connecting = false;
        Close();
    }
    Network_RaiseConnectResultEvent(id, result == 2, ipText, port);
}
