// The contract between the engine's sockets and the back end that owns the OS
// sockets: IPv4 only, main thread only. A back end validates nothing beyond its
// arguments' handles; every failing call answers a negative value and leaves the
// failure's code, in the table below, for lastError.
#pragma once

#include <cstddef>
#include <cstdint>

using SocketHandle = int32_t;
constexpr SocketHandle kNoSocket = -1;
constexpr int32_t kSocketSystemBacklog = -1;

// The failure codes the engine reports and compares (Socket_ReportLastError).
enum SocketError : int32_t {
    kSockNoError = 0,
    kSockInterrupted = 10004,
    kSockBadHandle = 10009,
    kSockAccess = 10013,
    kSockFault = 10014,
    kSockInvalid = 10022,
    kSockTooManyFiles = 10024,
    kSockWouldBlock = 10035,
    kSockInProgress = 10036,
    kSockAlready = 10037,
    kSockNotSocket = 10038,
    kSockNoDestination = 10039,
    kSockMessageSize = 10040,
    kSockWrongProtocol = 10041,
    kSockNoProtocolOption = 10042,
    kSockNoProtocol = 10043,
    kSockNotSupported = 10045,
    kSockAddressInUse = 10048,
    kSockAddressNotAvailable = 10049,
    kSockNetworkUnreachable = 10051,
    kSockReset = 10054,
    kSockNotConnected = 10057,
    kSockShutDown = 10058,
    kSockTimedOut = 10060,
    kSockRefused = 10061,
    kSockHostUnreachable = 10065,
    kSockServiceNotFound = 10108,
};

// An IPv4 address in network byte order, and a port in host order.
struct SocketAddress {
    uint8_t bytes[4] = {};
    uint16_t port = 0;
};

enum class SocketKind : int32_t { Stream, Datagram };

struct SocketHookTable {
    // Process-wide start-up: 0, or an error code.
    int32_t (*startup)() = nullptr;
    // A new socket, not inherited by started programs; kNoSocket on failure.
    SocketHandle (*open)(SocketKind kind) = nullptr;
    // Shuts both directions down, then closes.
    void (*close)(SocketHandle socket) = nullptr;
    int32_t (*setNoDelay)(SocketHandle socket, bool on) = nullptr;
    int32_t (*setLinger)(SocketHandle socket, bool on, int32_t seconds) = nullptr;
    int32_t (*setReuseAddress)(SocketHandle socket, bool on) = nullptr;
    int32_t (*setBroadcast)(SocketHandle socket, bool on) = nullptr;
    int32_t (*setNonBlocking)(SocketHandle socket, bool on) = nullptr;
    // SO_RCVTIMEO or SO_SNDTIMEO in milliseconds.
    int32_t (*setReceiveTimeout)(SocketHandle socket, uint32_t milliseconds) = nullptr;
    int32_t (*setSendTimeout)(SocketHandle socket, uint32_t milliseconds) = nullptr;
    int32_t (*bind)(SocketHandle socket, const SocketAddress& address) = nullptr;
    // backlog kSocketSystemBacklog: the system's usual queue length.
    int32_t (*listen)(SocketHandle socket, int32_t backlog) = nullptr;
    // The new non-blocking socket and its peer, or kNoSocket.
    SocketHandle (*accept)(SocketHandle socket, SocketAddress* peer) = nullptr;
    // 0 when connected at once; -1 otherwise, kSockWouldBlock while a
    // non-blocking connect goes on.
    int32_t (*connect)(SocketHandle socket, const SocketAddress& address) = nullptr;
    // Waits up to the time for a connect under way: 1 connected, 0 timed out,
    // -1 failed (the connect's own error is left for lastError).
    int32_t (*waitConnected)(SocketHandle socket, uint32_t milliseconds) = nullptr;
    // Sends everything, waiting for room up to the time; the count sent (the
    // length), or -1. Never raises a signal when the peer went away.
    int64_t (*send)(SocketHandle socket, const uint8_t* bytes, size_t length,
                    uint32_t milliseconds) = nullptr;
    int64_t (*sendTo)(SocketHandle socket, const SocketAddress& to, const uint8_t* bytes,
                      size_t length) = nullptr;
    // One receive; 0 at the end of a stream, -1 on failure (kSockWouldBlock
    // when nothing waits).
    int64_t (*recv)(SocketHandle socket, uint8_t* buffer, size_t length) = nullptr;
    // One datagram without waiting.
    int64_t (*recvFrom)(SocketHandle socket, uint8_t* buffer, size_t length,
                        SocketAddress* from) = nullptr;
    // Bytes waiting on a stream; the size of the next datagram on a datagram
    // socket (0 when none waits).
    int64_t (*bytesAvailable)(SocketHandle socket) = nullptr;
    int32_t (*peerName)(SocketHandle socket, SocketAddress* peer) = nullptr;
    // A dotted address or a name looked up for an IPv4 address.
    bool (*resolve)(const char* host, SocketAddress* address) = nullptr;
    // Marks each of the sockets readable (or closed or failed) within the time.
    // The count ready, or -1.
    int32_t (*pollReadable)(const SocketHandle* sockets, bool* ready, int32_t count,
                            uint32_t milliseconds) = nullptr;
    int32_t (*lastError)() = nullptr;
};
extern SocketHookTable SocketOS;

// Start-up once for the program; later calls do nothing.
void Socket_StartWinsock();
bool Socket_Started();
// Writes the text of the last failure's code to the debug console.
void Socket_ReportLastError();
const char* Socket_ErrorText(int32_t code);
// "localhost" stands for 127.0.0.1; false when the host does not resolve.
bool Socket_ResolveAddress(const char* host, SocketAddress* address);
// The resolved "%d.%d.%d.%d" text in a new memory-manager block, or null.
char* Socket_ResolveToText(const char* host);
void Socket_FormatAddress(const SocketAddress& address, char (&text)[16]);
