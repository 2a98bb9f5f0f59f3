// The client's side of an engine connection: the login handshake after a
// connect, waited for in place or stepped each frame.
#include "qzSocket.h"

#include "Console.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "SocketTable.h"
#include "Timing.h"
#include "qzServer.h"

#include <cstring>

namespace {

constexpr uint32_t kSyncStepTimeoutMs = 5000;

} // namespace

void Network_ProcessServers()
{
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        const NetworkSlot& slot = NetworkSockets[i];
        if (slot.inUse && slot.server)
            slot.server->Process();
    }
}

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
    // A greeting or reply may come in pieces: gather the whole count within the
    // time-out rather than judging the first piece.
    const int64_t start = Timing_Time();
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
        if (Timing_Time() - start > static_cast<int64_t>(timeoutMs) * 1000)
            break;
        if (osSocket == kNoSocket)
            break;
    }
    if (timeoutMs >= 1 && have < count)
        DebugConsole->Output("Socket(%d): Synchronous read timed out.\n", id);
    return have;
}

bool qzSocket::CheckGreeting(uint32_t timeoutMs, const uint8_t* data, int64_t length)
{
    if (!data) {
        uint8_t* read = nullptr;
        length = ReadSync(timeoutMs, kLoginGreetingSize, &read);
        data = read;
    }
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
    return length == kLoginReplySize && Wire_ReadU32(data) == kServerProofWord1 &&
           Wire_ReadU32(data + 4) == kServerProofWord2 && Wire_ReadU32(data + 8) == kLoginReplySize;
}

int32_t qzSocket::ConnectAndHandshake(const char* host, int32_t port_, int32_t mode)
{
    const int32_t connected = Connect(host, port_);
    if (connected != 0)
        return connected;
    handshakeLogin = mode == 1;
    if (connecting) {
        handshakePending = true;
        return 0;
    }
    NetworkReadScope reading;
    if (mode != 1)
        return 0;
    if (!CheckGreeting(kSyncStepTimeoutMs, nullptr, 0)) {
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

int32_t qzSocket::StepHandshake()
{
    switch (handshakeStep) {
    case 0:
        stepStartTime = Timing_Time();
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
        stepStartTime = Timing_Time();
        handshakeStep = 3;
        return 1;
    }
    default:
        return 1;
    }
}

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
