// IPv4 sockets on POSIX calls (the mapping is in PosixSockets.h).
#include "PosixSockets.h"

#include "SocketOS.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Fills the engine's socket table with functions over IPv4 descriptors. Addresses pass through
// ToNative and FromNative, and most failures go through Fail, which keeps the engine's code for
// errno in LastError while the caller gets -1, kNoSocket or zero. That one variable serves all
// sockets and success does not clear it, so it has a meaning only straight after a failure. A
// non-blocking connect takes two steps, Connect and then WaitConnected. Receives do not wait;
// waiting for data is the part of PollReadable.
int32_t LastError = 0;

// A code without a case of its own comes out as kSockInvalid, the same as EINVAL. A connect under
// way (EINPROGRESS) and a call that would have to wait (EAGAIN) share kSockWouldBlock.
int32_t MapErrno(int error)
{
    switch (error) {
    case 0: return kSockNoError;
    case EINTR: return kSockInterrupted;
    case EBADF: return kSockBadHandle;
    case EACCES: case EPERM: return kSockAccess;
    case EFAULT: return kSockFault;
    case EINVAL: return kSockInvalid;
    case EMFILE: case ENFILE: return kSockTooManyFiles;
    case EAGAIN: case EINPROGRESS: return kSockWouldBlock;
    case EALREADY: return kSockAlready;
    case ENOTSOCK: return kSockNotSocket;
    case EDESTADDRREQ: return kSockNoDestination;
    case EMSGSIZE: return kSockMessageSize;
    case EPROTOTYPE: return kSockWrongProtocol;
    case ENOPROTOOPT: return kSockNoProtocolOption;
    case EPROTONOSUPPORT: return kSockNoProtocol;
    case EOPNOTSUPP: return kSockNotSupported;
    case EADDRINUSE: return kSockAddressInUse;
    case EADDRNOTAVAIL: return kSockAddressNotAvailable;
    case ENETUNREACH: return kSockNetworkUnreachable;
    case ECONNRESET: return kSockReset;
    case ENOTCONN: return kSockNotConnected;
    case EPIPE: return kSockShutDown;
    case ETIMEDOUT: return kSockTimedOut;
    case ECONNREFUSED: return kSockRefused;
    case EHOSTUNREACH: return kSockHostUnreachable;
    default: return kSockInvalid;
    }
}

// Must run before any other call that could change errno. Callers return the fixed -1 directly, or
// drop it with the comma operator where they need another value.
int32_t Fail()
{
    LastError = MapErrno(errno);
    return -1;
}

// For calls where a non-negative result only means success; a count or a descriptor would be lost
// here.
int32_t Result(int result)
{
    return result < 0 ? Fail() : 0;
}

sockaddr_in ToNative(const SocketAddress& address)
{
    sockaddr_in native{};
    native.sin_family = AF_INET;
    native.sin_port = htons(address.port);
    // The four bytes are already in network order and are copied as they are. Only the port is
    // converted: 8080 (0x1F90) is stored as the bytes 1F 90.
    std::memcpy(&native.sin_addr, address.bytes, 4);
    return native;
}

void FromNative(const sockaddr_in& native, SocketAddress* address)
{
    std::memcpy(address->bytes, &native.sin_addr, 4);
    address->port = ntohs(native.sin_port);
}

int32_t Startup()
{
    return 0;
}

SocketHandle Open(SocketKind kind)
{
    const int type = kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(), kNoSocket;
    if (kind == SocketKind::Stream) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    return fd;
}

void Close(SocketHandle socket)
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

int32_t SetInt(SocketHandle socket, int level, int option, int value)
{
    return Result(::setsockopt(socket, level, option, &value, sizeof value));
}

int32_t SetNoDelay(SocketHandle socket, bool on)
{
    return SetInt(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int32_t SetLinger(SocketHandle socket, bool on, int32_t seconds)
{
    const linger value{on ? 1 : 0, seconds};
    return Result(::setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value));
}

int32_t SetReuseAddress(SocketHandle socket, bool on)
{
    return SetInt(socket, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int32_t SetBroadcast(SocketHandle socket, bool on)
{
    return SetInt(socket, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int32_t SetNonBlocking(SocketHandle socket, bool on)
{
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return Fail();
    return Result(::fcntl(socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)));
}

int32_t SetTimeout(SocketHandle socket, int option, uint32_t milliseconds)
{
    // Whole seconds and the rest in microseconds, which must stay below a million: 2500 ms gives 2
    // s and 500000 us. To the system, zero means no time limit.
    timeval value{};
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return Result(::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value));
}

int32_t SetReceiveTimeout(SocketHandle socket, uint32_t milliseconds)
{
    return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

int32_t SetSendTimeout(SocketHandle socket, uint32_t milliseconds)
{
    return SetTimeout(socket, SO_SNDTIMEO, milliseconds);
}

int32_t Bind(SocketHandle socket, const SocketAddress& address)
{
    const sockaddr_in native = ToNative(address);
    return Result(::bind(socket, reinterpret_cast<const sockaddr*>(&native), sizeof native));
}

int32_t Listen(SocketHandle socket, int32_t backlog)
{
    return Result(::listen(socket, backlog == kSocketSystemBacklog ? SOMAXCONN : backlog));
}

// The new socket is non-blocking whatever the listener's mode. When a non-blocking listener has no
// connection waiting, the result is kNoSocket with kSockWouldBlock recorded. peer may be null.
SocketHandle Accept(SocketHandle socket, SocketAddress* peer)
{
    sockaddr_in native{};
    socklen_t length = sizeof native;
    const int fd = ::accept4(socket, reinterpret_cast<sockaddr*>(&native), &length,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return Fail(), kNoSocket;
    if (peer != nullptr)
        FromNative(native, peer);
    return fd;
}

// On a non-blocking socket, -1 with kSockWouldBlock recorded means that the connection is under
// way; WaitConnected then tells how it ended.
int32_t Connect(SocketHandle socket, const SocketAddress& address)
{
    const sockaddr_in native = ToNative(address);
    return Result(::connect(socket, reinterpret_cast<const sockaddr*>(&native), sizeof native));
}

// Waits for one event on one socket; the poll result, EINTR retried.
int PollOne(SocketHandle socket, short events, uint32_t milliseconds)
{
    // The cast below makes a wait above INT_MAX negative, which poll takes as no limit: 0xFFFFFFFF
    // becomes -1. An interrupted wait starts again with the full time.
    pollfd entry{socket, events, 0};
    int result;
    do
        result = ::poll(&entry, 1, static_cast<int>(milliseconds));
    while (result < 0 && errno == EINTR);
    return result;
}

// Gives 1 once connected, 0 on a time-out (recorded in LastError as well) and -1 on failure.
int32_t WaitConnected(SocketHandle socket, uint32_t milliseconds)
{
    const int ready = PollOne(socket, POLLOUT, milliseconds);
    if (ready < 0)
        return Fail();
    if (ready == 0) {
        LastError = kSockTimedOut;
        return 0;
    }
    // Writable only means that the attempt has ended. SO_ERROR tells whether it worked, and that
    // code arrives in error rather than errno, so it is mapped here without Fail.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return Fail();
    if (error != 0) {
        LastError = MapErrno(error);
        return -1;
    }
    return 1;
}

// Returns the full length or -1. With 10000 bytes of which 4000 are taken at first, the loop waits
// for room and goes on from offset 4000. The time limit holds for each wait, not for the whole
// call. After -1 a part may already have gone out, so sending the same buffer again can repeat
// bytes.
int64_t Send(SocketHandle socket, const uint8_t* bytes, size_t length, uint32_t milliseconds)
{
    size_t sent = 0;
    while (sent < length) {
        const ssize_t result =
            ::send(socket, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            sent += static_cast<size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = PollOne(socket, POLLOUT, milliseconds);
            if (ready > 0)
                continue;
            if (ready == 0)
                LastError = kSockTimedOut;
            else
                Fail();
            return -1;
        }
        return Fail();
    }
    return static_cast<int64_t>(sent);
}

// A datagram goes out whole or not at all, so there is no loop over partial sends. Without
// MSG_DONTWAIT, a blocking socket may wait here.
int64_t SendTo(SocketHandle socket, const SocketAddress& to, const uint8_t* bytes, size_t length)
{
    const sockaddr_in native = ToNative(to);
    ssize_t result;
    do
        result = ::sendto(socket, bytes, length, MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&native), sizeof native);
    while (result < 0 && errno == EINTR);
    return result < 0 ? Fail() : result;
}

// On a stream, zero for a non-empty buffer means that the peer has finished sending; no data yet
// is -1 with kSockWouldBlock.
int64_t Recv(SocketHandle socket, uint8_t* buffer, size_t length)
{
    ssize_t result;
    do
        result = ::recv(socket, buffer, length, MSG_DONTWAIT);
    while (result < 0 && errno == EINTR);
    return result < 0 ? Fail() : result;
}

int64_t RecvFrom(SocketHandle socket, uint8_t* buffer, size_t length, SocketAddress* from)
{
    sockaddr_in native{};
    socklen_t size = sizeof native;
    ssize_t result;
    do
        result = ::recvfrom(socket, buffer, length, MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&native), &size);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return Fail();
    if (from != nullptr)
        FromNative(native, from);
    return result;
}

// Zero stands both for nothing waiting and for a failure.
int64_t BytesAvailable(SocketHandle socket)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) < 0)
        return Fail(), 0;
    if (type == SOCK_STREAM) {
        int count = 0;
        if (::ioctl(socket, FIONREAD, &count) < 0)
            return Fail(), 0;
        return count;
    }
    // FIONREAD on a datagram socket is not the next datagram's size everywhere.
    uint8_t probe = 0;
    // MSG_TRUNC returns the datagram's full size although the probe holds one byte, and MSG_PEEK
    // leaves it queued: a waiting datagram of 300 bytes gives 300. A failure here, such as an
    // empty queue, counts as 0 and leaves LastError alone.
    const ssize_t size = ::recv(socket, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    return size < 0 ? 0 : size;
}

// Unlike in Accept, peer must not be null.
int32_t PeerName(SocketHandle socket, SocketAddress* peer)
{
    sockaddr_in native{};
    socklen_t length = sizeof native;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&native), &length) < 0)
        return Fail();
    FromNative(native, peer);
    return 0;
}

bool Resolve(const char* host, SocketAddress* address)
{
    // A dotted address needs no name look-up. inet_aton takes short forms too, so "127.1" gives
    // 127.0.0.1.
    in_addr dotted{};
    if (::inet_aton(host, &dotted) != 0) {
        std::memcpy(address->bytes, &dotted, 4);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        // getaddrinfo has its own error codes apart from errno, so one fixed code stands for a
        // failed look-up.
        LastError = kSockServiceNotFound;
        return false;
    }
    // Takes the first result only. No service was asked for, so this writes port 0, while the
    // dotted path leaves the port as it was: set the port after resolving.
    FromNative(*reinterpret_cast<const sockaddr_in*>(found->ai_addr), address);
    ::freeaddrinfo(found);
    return true;
}

// count sizes the vector and must not be negative. ready is written only when poll succeeds; on a
// time-out its entries are false and the result is 0.
int32_t PollReadable(const SocketHandle* sockets, bool* ready, int32_t count, uint32_t milliseconds)
{
    std::vector<pollfd> entries(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        entries[static_cast<size_t>(i)] = pollfd{sockets[i], POLLIN, 0};
    int result;
    do
        result = ::poll(entries.data(), entries.size(), static_cast<int>(milliseconds));
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return Fail();
    // A hang-up or an error counts as readable, so that the caller's next receive meets it instead
    // of waiting on.
    for (int32_t i = 0; i < count; ++i)
        ready[i] = (entries[static_cast<size_t>(i)].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return result;
}

int32_t GetLastError()
{
    return LastError;
}

} // namespace

void PosixSockets_Install()
{
    // Filled by position, so the order must match the table's declaration. Some entries share a
    // signature, such as SetReuseAddress and SetBroadcast, and would still compile if swapped.
    SocketOS = SocketHookTable{Startup, Open, Close, SetNoDelay, SetLinger, SetReuseAddress,
                               SetBroadcast, SetNonBlocking, SetReceiveTimeout, SetSendTimeout,
                               Bind, Listen, Accept, Connect, WaitConnected, Send, SendTo, Recv,
                               RecvFrom, BytesAvailable, PeerName, Resolve, PollReadable,
                               GetLastError};
}

void PosixSockets_Remove()
{
    // Open sockets are not closed here, so they need closing while the table still holds Close.
    SocketOS = SocketHookTable{};
}
