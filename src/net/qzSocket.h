// qzSocket: one OS socket the engine handles (a connection, a server's main
// socket or a server's client) with its buffers, state and remote end.
#pragma once

#include "SocketOS.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Buffer_Standard;
class qzServer;

// Incomplete bytes kept from one read for the next.
struct SocketCarryOver {
    uint8_t* data = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;
};

// What the splitter found: one whole packet; nothing more in these bytes (an
// incomplete one is kept for the next read); or a size the peer may not claim.
enum class SplitResult { Packet, Done, Refused };

// The kept bytes in front of the new ones: where the joined bytes start, and
// their count. Empties the carry-over (its block keeps the bytes).
const uint8_t* CarryOver_Prepend(SocketCarryOver& carry, const uint8_t* bytes, int64_t length,
                                 int64_t* outLength);
void CarryOver_Keep(SocketCarryOver& carry, const uint8_t* bytes, int64_t length);

// Connection states.
enum : int32_t {
    kSocketStateNone = 0,
    kSocketStateAwaitingAnswer = 1,
    kSocketStateConnected = 2,
    kSocketStateClosed = 3,
    kSocketStateAwaitingUpgrade = 4,
};

// Milliseconds a blocking connect waits (network_set_config can change it).
extern uint32_t Socket_ConnectTimeoutMs;
extern bool Socket_AsyncConnect;

// The Sec-WebSocket-Accept value for a request's key.
void WebSocket_AcceptFor(const char* key, size_t length, char (&accept)[32]);

// Every server in the table reads its sockets (index order).
void Network_ProcessServers();

class qzSocket {
public:
    explicit qzSocket(int32_t type);
    // Adopts an accepted OS socket; withBuffer gives it a 4096-byte receive buffer.
    qzSocket(SocketHandle socket, int32_t type, bool withBuffer);
    ~qzSocket();
    qzSocket(const qzSocket&) = delete;
    qzSocket& operator=(const qzSocket&) = delete;

    void Reset();
    void AllocReceiveBuffer(int32_t size);
    int32_t CreateClientSocket();
    int32_t CreateSocket();
    int32_t Bind(const SocketAddress& address);
    int32_t Listen(int32_t backlog);
    SocketHandle Accept();
    int32_t Connect(const char* host, int32_t port);
    int32_t SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    int32_t SetHardClose();
    int64_t BytesAvailable();
    void Close();
    // The whole length, or -1 (the socket is then closed: a stream with a
    // piece missing cannot be framed again).
    int64_t Send(const uint8_t* bytes, int64_t length);
    int64_t Recv(uint8_t* buffer, int64_t length);
    int64_t RecvFrom(uint8_t* buffer, int64_t length, char (&senderText)[16], int32_t* senderPort);
    int32_t SendTo(const char* host, int32_t port, const uint8_t* bytes, int64_t length);
    int32_t SendBroadcast(int32_t port, const uint8_t* bytes, int64_t length);
    void ReadPeerName();
    // Raises the data event for one packet (null bytes: the receive buffer),
    // without its packet header when it has one.
    void DeliverData(int64_t length, const uint8_t* bytes);
    // The next packet (header included) of the bytes from cursor to end, the
    // packet carry-over put in front first; both pointers may move into it.
    // Header and payload in one send: the count sent or -1.
    int64_t SendPacket(const uint8_t* bytes, int64_t length);
    // One binary frame, masked from a client (no owner server); framed puts the
    // packet header in front of the payload inside the frame.
    int64_t SendWebSocketFrame(const uint8_t* bytes, int64_t length, bool framed);
    // A SendTo code below 0, or the bytes handed to it.
    int64_t SendUDP(const char* host, int32_t port, const uint8_t* bytes, int64_t length, bool framed);
    // The next whole message of the WebSocket frames from cursor to end (the
    // WebSocket carry-over in front); fragments are joined, pings answered.
    SplitResult NextWebSocketMessage(uint8_t** cursor, uint8_t** end, uint8_t** data, int64_t* length);
    // Receives count bytes (fewer when the socket runs dry) to the receive
    // buffer's start, growing it by the shortage and 16384.
    int64_t ReceiveAvailable(int64_t count);
    // False when nothing could be read (the peer went) or the peer broke a
    // size rule; true after every whole packet was handed on.
    bool ReadStream(qzServer* server);
    SplitResult NextPacket(const uint8_t** cursor, const uint8_t** end, const uint8_t** data,
                           int64_t* length);
    // Connects, then runs the login handshake (mode 1) in place, each step
    // waiting up to 5 s; asynchronous connects leave it to Update.
    int32_t ConnectAndHandshake(const char* host, int32_t port, int32_t mode);
    // True when the 18-byte greeting (read now when data is null) was right
    // and the answer went out.
    bool CheckGreeting(uint32_t timeoutMs, const uint8_t* data, int64_t length);
    bool CheckHandshakeReply(uint32_t timeoutMs);
    // Gathers count bytes into the receive buffer within the time-out, running
    // the game's own servers while nothing comes; the count obtained.
    int64_t ReadSync(uint32_t timeoutMs, int64_t count, uint8_t** outData);
    // One step of an asynchronous handshake: 0 failed (closed), 1 going on, 2 done.
    int32_t StepHandshake();
    // The frame's work on a connect or handshake under way; ends it with the
    // connect-result event.
    void Update();
    // Every datagram waiting, raised as data events (through the reliable
    // layer when the socket is switched to it).
    void ReadDatagrams();
    // The upgrade request with a random key and a Host line: the send's result.
    int64_t SendWebSocketUpgrade();
    // 0 failed (closed), 1 upgraded, 2 upgraded and the greeting that came
    // with the answer answered; 3 (no time-out only) the answer is not whole yet.
    int32_t CheckWebSocketResponse(uint32_t timeoutMs, int32_t mode);

    bool IsStreamType() const { return type == 0 || type == 3 || type == 6; }

    SocketHandle osSocket = kNoSocket;
    SocketHandle broadcastSocket = kNoSocket;
    int32_t type = 0;
    int32_t socketFlags = 0;
    SocketAddress peerAddress;
    int32_t state = kSocketStateNone;
    bool debuggerLink = false;
    bool connecting = false;
    bool handshakePending = false;
    bool handshakeLogin = false;
    bool handshakeRunning = false;
    bool reliable = false;
    int32_t handshakeStep = 0;
    int64_t stepStartTime = 0;
    int64_t connectStartTime = 0;
    // Where replies to the debugger are built (debug server clients, and a
    // datagram server's main socket); owned.
    Buffer_Standard* debuggerReplyBuffer = nullptr;
    uint8_t* receiveBuffer = nullptr;
    int64_t receiveCapacity = 0;
    uint8_t* sendBuffer = nullptr;
    int64_t sendCapacity = 0;
    uint8_t* scratchBuffer = nullptr;
    int64_t scratchCapacity = 0;
    SocketCarryOver packetCarry;
    SocketCarryOver webSocketCarry;
    int32_t id = 0;
    char ipText[64] = {};
    int32_t port = 0;
    int32_t otherPort = 0;
    uint32_t receiveTimeoutMs = 120;
    uint32_t sendTimeoutMs = 120;
    qzServer* owner = nullptr;
    uint8_t* fragmentBuffer = nullptr;
    int64_t fragmentCapacity = 0;
    int64_t fragmentLength = 0;
    char webSocketKey[32] = {};
    char hostText[256] = {};
    // The upgrade answer gathered so far, and a message a synchronous read took.
    std::string upgradeAnswer;
    std::vector<uint8_t> syncMessage;
    // The server drops this client once its read is over (never under it).
    bool dropPending = false;
    // Out of the table and closed while a read was under way; freed after it.
    bool destroyed = false;

private:
    void FreeBuffers();
    int64_t ReadSyncMessage(uint32_t timeoutMs, int64_t count, uint8_t** outData, int64_t start);
    // The send buffer, grown to at least length.
    uint8_t* SendSpace(int64_t length);
    int64_t SendFrame(uint8_t firstByte, const uint8_t* bytes, int64_t length, bool framed);
    int64_t SendControlFrame(int32_t opcode, const uint8_t* bytes, int64_t length);
};
