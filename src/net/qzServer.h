// qzServer: a listening or bound socket, its clients, their login and upgrade,
// read once a frame without waiting.
#pragma once

#include "NetWire.h"
#include "qzSocket.h"

#include <cstdint>

constexpr int32_t kSocketSetCapacity = 1024;

// The sockets a server watches; slots are null when free.
struct SocketSet {
    int32_t count = 0;
    qzSocket* slots[kSocketSetCapacity] = {};
};
// 0, or -1 when full.
int32_t SocketSet_Add(SocketSet& set, qzSocket* socket);
// False when the socket is not in the set.
bool SocketSet_Remove(SocketSet& set, qzSocket* socket);

class qzServer {
public:
    explicit qzServer(bool raw);
    ~qzServer();
    qzServer(const qzServer&) = delete;
    qzServer& operator=(const qzServer&) = delete;

    // 0, or a negative value with nothing left open.
    int32_t Init(int32_t type, int32_t port, int32_t maxClients, bool debuggerLink);
    void SetId(int32_t id);
    void Process();
    void HandlePacket(qzSocket* client, const uint8_t* bytes, int64_t length);
    bool RemoveClient(qzSocket* socket);

    bool IsStreamType() const { return type == 0 || type == 3 || type == 6; }

    qzSocket* mainSocket = nullptr;
    SocketSet* master = nullptr;
    SocketSet* working = nullptr;
    uint8_t* receiveBuffer = nullptr;
    int32_t receiveSize = 65536;
    int32_t debuggerBufferSize = 131072;
    int32_t id = 0;
    bool raw = false;
    int32_t type = 0;
    int32_t maxClients = 1014;
    int32_t clientCount = 0;
    // The login's proof words: client 1, client 2, server 1, server 2.
    uint32_t loginWords[4] = {kClientProofWord1, kClientProofWord2, kServerProofWord1, kServerProofWord2};
    // Bound to 127.0.0.1 instead of every address.
    bool loopbackOnly = false;
    // Out of the table while it was being read; freed after the read.
    bool destroyed = false;

private:
    void ProcessStream();
    void ProcessDatagram();
    // False when no connection waited.
    bool AcceptClient();
    void RefuseClient(qzSocket* client);
    void ClientGone(qzSocket* client);
    void DropClient(qzSocket* client);
    void Login(qzSocket* client, const uint8_t* bytes, int64_t length);
    void WebSocketHandshake(qzSocket* client, const uint8_t* bytes, int64_t length);
    void DestroyMain();
};
