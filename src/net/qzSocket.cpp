// The socket object: creation, options, connect, sends and receives.
#include "qzSocket.h"

#include "Buffer.h"
#include "Console.h"
#include "MemoryManager.h"
#include "Timing.h"

#include <cstdio>
#include <cstring>

// Wraps one OS socket, and a second one for broadcasts, behind calls that go through the SocketOS
// function table. A listening socket goes through CreateSocket, Bind, Listen and Accept; an
// outgoing one can go straight to Connect, which opens a stream socket if there is none. Most
// calls lean on osSocket: kNoSocket marks the object as closed, and Close puts that mark back
// after a failed connect or a short send. Failures come back as result codes, often with a line on
// the debug console.
uint32_t Socket_ConnectTimeoutMs = 50000;
// When true, Connect returns 0 as soon as the attempt has started, so 0 then does not mean
// connected.
bool Socket_AsyncConnect = false;

namespace {

// The fresh struct clears pointer, length and capacity together, so no old capacity can describe a
// freed block.
void FreeCarry(SocketCarryOver& carry)
{
    MemoryManager::Free(carry.data);
    carry = SocketCarryOver{};
}

} // namespace

qzSocket::qzSocket(int32_t type_)
{
    Reset();
    type = type_;
}

qzSocket::qzSocket(SocketHandle socket, int32_t type_, bool withBuffer)
{
    // Must come before the handle is stored, because Reset sets osSocket to kNoSocket.
    Reset();
    type = type_;
    osSocket = socket;
    if (withBuffer)
        AllocReceiveBuffer(4096);
}

qzSocket::~qzSocket()
{
    FreeBuffers();
    Close();
    // Close looks after osSocket only, so the broadcast socket is released here. A table without a
    // close function is tolerated.
    if (broadcastSocket != kNoSocket && SocketOS.close != nullptr)
        SocketOS.close(broadcastSocket);
    broadcastSocket = kNoSocket;
}

void qzSocket::FreeBuffers()
{
    MemoryManager::Free(receiveBuffer);
    MemoryManager::Free(sendBuffer);
    MemoryManager::Free(scratchBuffer);
    MemoryManager::Free(fragmentBuffer);
    FreeCarry(packetCarry);
    FreeCarry(webSocketCarry);
    // This one is a class object, so it needs delete; the raw blocks above go back to the
    // MemoryManager.
    delete debuggerReplyBuffer;
    debuggerReplyBuffer = nullptr;
}

// Overwrites handles and pointers without closing or freeing anything, so it suits an object that
// owns nothing yet, as in the constructors. The type is left alone, which is why both constructors
// set it themselves.
void qzSocket::Reset()
{
    osSocket = kNoSocket;
    broadcastSocket = kNoSocket;
    socketFlags = 0;
    peerAddress = SocketAddress{};
    state = kSocketStateNone;
    debuggerLink = connecting = handshakePending = handshakeLogin = false;
    handshakeRunning = reliable = false;
    handshakeStep = 0;
    stepStartTime = connectStartTime = 0;
    debuggerReplyBuffer = nullptr;
    receiveBuffer = sendBuffer = scratchBuffer = fragmentBuffer = nullptr;
    receiveCapacity = sendCapacity = scratchCapacity = 0;
    fragmentCapacity = fragmentLength = 0;
    packetCarry = SocketCarryOver{};
    webSocketCarry = SocketCarryOver{};
    id = port = otherPort = 0;
    ipText[0] = '\0';
    receiveTimeoutMs = sendTimeoutMs = 120;
    owner = nullptr;
}

// Replaces the buffer: the old contents are dropped, not copied over.
void qzSocket::AllocReceiveBuffer(int32_t size)
{
    MemoryManager::Free(receiveBuffer);
    receiveBuffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size)));
    receiveCapacity = size;
}

// Type 1 gets a datagram socket and any other type a stream. No options are set here; Connect sets
// its own.
int32_t qzSocket::CreateClientSocket()
{
    osSocket = SocketOS.open(type == 1 ? SocketKind::Datagram : SocketKind::Stream);
    return osSocket == kNoSocket ? -1 : 0;
}

// Accepts types 0 and 6 (streams) and 1 (datagrams). A no-delay failure ends it early with the
// handle still held in osSocket, while linger and non-blocking failures are only logged. Otherwise
// the result is that of SetTimeouts.
int32_t qzSocket::CreateSocket()
{
    if (type != 0 && type != 6 && type != 1)
        return -1;
    const bool stream = type != 1;
    osSocket = SocketOS.open(stream ? SocketKind::Stream : SocketKind::Datagram);
    if (osSocket == kNoSocket) {
        DebugConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (stream) {
        int32_t result = SocketOS.setNoDelay(osSocket, true);
        if (result != 0) {
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n",
                                 static_cast<unsigned>(SocketOS.lastError()));
            return result;
        }
        // debuggerLink decides whether closing is abrupt (see SetHardClose), so it has to be set
        // before this call.
        result = SocketOS.setLinger(osSocket, debuggerLink, 0);
        if (result != 0)
            DebugConsole->Output("Error (0x%08x): Could not set socket option\n",
                                 static_cast<unsigned>(SocketOS.lastError()));
    }
    // Accept relies on this: with nobody waiting it returns at once with the would-block error.
    if (SocketOS.setNonBlocking(osSocket, true) != 0)
        DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    return SetTimeouts(receiveTimeoutMs, sendTimeoutMs);
}

// Tries a plain bind first and turns address reuse on only after that fails. The result is 0 or
// that of the second attempt.
int32_t qzSocket::Bind(const SocketAddress& address)
{
    int32_t result = SocketOS.bind(osSocket, address);
    if (result == 0)
        return 0;
    DebugConsole->Output("Error (0x%8x): Can't bind port\n", static_cast<unsigned>(SocketOS.lastError()));
    DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
    SocketOS.setReuseAddress(osSocket, true);
    result = SocketOS.bind(osSocket, address);
    if (result != 0)
        DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n",
                             static_cast<unsigned>(SocketOS.lastError()));
    return result;
}

int32_t qzSocket::Listen(int32_t backlog)
{
    const int32_t result = SocketOS.listen(osSocket, backlog);
    if (result != 0)
        DebugConsole->Output("Error: Can't listen to socket\n");
    return result;
}

// peerAddress is overwritten by the next accept, so read it before accepting again.
SocketHandle qzSocket::Accept()
{
    const SocketHandle accepted = SocketOS.accept(osSocket, &peerAddress);
    // Nothing left waiting is no error: every accept pass ends that way.
    if (accepted == kNoSocket && SocketOS.lastError() != kSockWouldBlock)
        Socket_ReportLastError();
    return accepted;
}

// Returns 0 when connected, or when an asynchronous attempt is under way. ipText and port are
// filled in before the attempt, so they name the target even if it fails.
int32_t qzSocket::Connect(const char* host, int32_t port_)
{
    SocketAddress address;
    if (!Socket_ResolveAddress(host, &address))
        return -1;
    address.port = static_cast<uint16_t>(port_);
    char text[16];
    Socket_FormatAddress(address, text);
    std::snprintf(ipText, sizeof ipText, "%s", text);
    port = port_;

    if (osSocket == kNoSocket && (osSocket = SocketOS.open(SocketKind::Stream)) == kNoSocket)
        return -1;
    SocketOS.setNoDelay(osSocket, true);
    // Non-blocking lets connect return at once, so the wait below is bounded by
    // Socket_ConnectTimeoutMs and not by the system's own limit.
    const int32_t nonBlocking = SocketOS.setNonBlocking(osSocket, true);
    if (nonBlocking != 0)
        DebugConsole->Output("ioctlsocket failed with error: %ld\n", static_cast<long>(nonBlocking));

    const int32_t result = SocketOS.connect(osSocket, address);
    // Would-block means the connect is still in progress, not that it failed.
    if (result != 0 && SocketOS.lastError() != kSockWouldBlock) {
        DebugConsole->Output("Error (0x%8x): Could not set socket option\n",
                             static_cast<unsigned>(SocketOS.lastError()));
        Close();
        return result;
    }
    // The socket stays non-blocking here, and the flag and start time let the attempt be followed
    // later.
    if (Socket_AsyncConnect) {
        connecting = true;
        connectStartTime = Timing_Time();
        return 0;
    }
    // A refused connect is writable too: only the pending error tells them apart.
    const int32_t waited = result == 0 ? 1 : SocketOS.waitConnected(osSocket, Socket_ConnectTimeoutMs);
    if (waited == 0) {
        DebugConsole->Output("Socket timeout connecting\n");
        Close();
        return -1;
    }
    if (waited < 0) {
        Socket_ReportLastError();
        Close();
        return -1;
    }
    // Only the synchronous path hands back a blocking socket.
    SocketOS.setNonBlocking(osSocket, false);
    return 0;
}

// Both options are tried even if the first fails, and the first failure is the one returned. The
// values are stored either way, and Send passes sendTimeoutMs on itself.
int32_t qzSocket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs)
{
    receiveTimeoutMs = receiveMs;
    sendTimeoutMs = sendMs;
    const int32_t first = SocketOS.setReceiveTimeout(osSocket, receiveMs);
    const int32_t second = SocketOS.setSendTimeout(osSocket, sendMs);
    return first != 0 ? first : second;
}

// Linger switched on with zero seconds makes a later close drop unsent data and reset the
// connection instead of ending it in order.
int32_t qzSocket::SetHardClose()
{
    const int32_t result = SocketOS.setLinger(osSocket, true, 0);
    if (result != 0)
        DebugConsole->Output("Error (0x%08x): Could not set socket option\n",
                             static_cast<unsigned>(SocketOS.lastError()));
    return result;
}

int64_t qzSocket::BytesAvailable()
{
    if (osSocket == kNoSocket)
        return 0;
    return SocketOS.bytesAvailable(osSocket);
}

// Can be called repeatedly. Clearing the handle matters because the system may give the same
// number to another socket, which a second close would then hit.
void qzSocket::Close()
{
    if (osSocket == kNoSocket || SocketOS.close == nullptr)
        return;
    SocketOS.close(osSocket);
    osSocket = kNoSocket;
}

int64_t qzSocket::Send(const uint8_t* bytes, int64_t length)
{
    if (osSocket == kNoSocket || length < 0)
        return -1;
    const int64_t sent = SocketOS.send(osSocket, bytes, static_cast<size_t>(length), sendTimeoutMs);
    // A partial send counts as failure: 60 bytes sent of 100 gives -1, not 60.
    if (sent != length) {
        Close();
        return -1;
    }
    return sent;
}

// Unlike Send, a failure leaves the socket open and the OS result is passed on for the caller to
// judge.
int64_t qzSocket::Recv(uint8_t* buffer, int64_t length)
{
    if (osSocket == kNoSocket || length < 0)
        return -1;
    return SocketOS.recv(osSocket, buffer, static_cast<size_t>(length));
}

// The sender's text and port are written only when the result is 0 or more; an empty datagram
// still has a sender.
int64_t qzSocket::RecvFrom(uint8_t* buffer, int64_t length, char (&senderText)[16], int32_t* senderPort)
{
    if (osSocket == kNoSocket || length < 0)
        return -1;
    SocketAddress from;
    const int64_t result = SocketOS.recvFrom(osSocket, buffer, static_cast<size_t>(length), &from);
    if (result >= 0) {
        Socket_FormatAddress(from, senderText);
        *senderPort = from.port;
    }
    return result;
}

namespace {

// Gives 0 when all went out, -2 when the OS refused and -3 when less was taken, such as 80 bytes
// of 100.
int32_t SendDatagram(SocketHandle socket, const SocketAddress& to, const uint8_t* bytes, int64_t length)
{
    const int64_t sent = SocketOS.sendTo(socket, to, bytes, static_cast<size_t>(length));
    if (sent < 0)
        return -2;
    return sent < length ? -3 : 0;
}

} // namespace

// The host is resolved first, so a bad name gives -1 even when there is no socket; a missing
// socket gives -2.
int32_t qzSocket::SendTo(const char* host, int32_t port_, const uint8_t* bytes, int64_t length)
{
    SocketAddress to;
    if (!Socket_ResolveAddress(host, &to))
        return -1;
    to.port = static_cast<uint16_t>(port_);
    if (osSocket == kNoSocket)
        return -2;
    return SendDatagram(osSocket, to, bytes, length);
}

int32_t qzSocket::SendBroadcast(int32_t port_, const uint8_t* bytes, int64_t length)
{
    // Opened on first use and kept for later broadcasts. Being separate, it leaves osSocket's
    // options alone and outlives Close.
    if (broadcastSocket == kNoSocket) {
        broadcastSocket = SocketOS.open(SocketKind::Datagram);
        if (broadcastSocket == kNoSocket)
            return -2;
        SocketOS.setBroadcast(broadcastSocket, true);
    }
    SocketAddress to;
    std::memset(to.bytes, 255, sizeof to.bytes);
    to.port = static_cast<uint16_t>(port_);
    return SendDatagram(broadcastSocket, to, bytes, length);
}

// Leaves ipText and otherPort as they were when there is no socket or the OS can't name the peer.
// The remote port goes to otherPort, not to port.
void qzSocket::ReadPeerName()
{
    SocketAddress peer;
    if (osSocket == kNoSocket || SocketOS.peerName(osSocket, &peer) != 0)
        return;
    char text[16];
    Socket_FormatAddress(peer, text);
    std::snprintf(ipText, sizeof ipText, "%s", text);
    otherPort = peer.port;
}
