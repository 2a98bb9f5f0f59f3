// The server: start, the per-frame read of its sockets, accepting and refusing
// clients, and the login of engine clients.
#include "qzServer.h"

#include "Buffer.h"
#include "Console.h"
#include "DebugLinkHooks.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "SocketTable.h"
#include "Timing.h"

#include <cstring>
#include <memory>
#include <vector>

// Runs a server once a frame through Process, which holds a NetworkReadScope so that sockets and
// servers destroyed by scripts stay in memory until the pass is over. Stream servers accept
// clients, read the ready ones and pass their packets through HandlePacket, where the client's
// state decides between upgrade, login and delivery. Datagram servers have no clients and read
// their main socket until it is empty. Ordinary clients are held both by the master set and by a
// table entry; debugger clients are in the set alone, so this code frees them itself.
DebugLinkHookTable DebugLinkHooks;

int32_t SocketSet_Add(SocketSet& set, qzSocket* socket)
{
    for (qzSocket*& slot : set.slots) {
        if (slot == nullptr) {
            slot = socket;
            ++set.count;
            return 0;
        }
    }
    return -1;
}

bool SocketSet_Remove(SocketSet& set, qzSocket* socket)
{
    for (qzSocket*& slot : set.slots) {
        // Without the null test, removing a null socket would match a free slot and lower the
        // count.
        if (slot == socket && socket != nullptr) {
            slot = nullptr;
            --set.count;
            return true;
        }
    }
    return false;
}

qzServer::qzServer(bool raw_) : raw(raw_)
{
    receiveBuffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(receiveSize)));
    Socket_StartWinsock();
}

// The main socket sits in the master set too, so the loop skips it and DestroyMain deletes it
// once. Ordinary clients are left alone, as their table entries hold them.
qzServer::~qzServer()
{
    // Debugger clients have no table entry that would free them.
    if (master)
        for (qzSocket* socket : master->slots)
            if (socket && socket != mainSocket && socket->debuggerLink)
                Network_FreeSocket(socket);
    DestroyMain();
    delete master;
    delete working;
    MemoryManager::Free(receiveBuffer);
}

void qzServer::DestroyMain()
{
    delete mainSocket;
    mainSocket = nullptr;
}

int32_t qzServer::Init(int32_t type_, int32_t port, int32_t maxClients_, bool debuggerLink)
{
    type = type_;
    maxClients = maxClients_;
    const bool stream = IsStreamType();
    if (!stream && type != 1 && type != 4 && type != 5)
        return -1;
    // Init may be called again: the earlier main socket goes first, and the sets are rebuilt only
    // after the new one is bound.
    DestroyMain();
    mainSocket = new qzSocket(type);
    mainSocket->debuggerLink = debuggerLink;
    mainSocket->CreateSocket();
    if (mainSocket->osSocket == kNoSocket) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        DestroyMain();
        return -1;
    }
    SocketAddress any;
    any.port = static_cast<uint16_t>(port);
    if (loopbackOnly) {
        any.bytes[0] = 127;
        any.bytes[3] = 1;
    }
    const int32_t bound = mainSocket->Bind(any);
    if (bound != 0) {
        DebugConsole->Output("cannot bind port ");
        DestroyMain();
        return bound;
    }
    if (stream) {
        const int32_t listening = mainSocket->Listen(kSocketSystemBacklog);
        if (listening != 0) {
            DebugConsole->Output("cannot listen on selected port");
            DestroyMain();
            return listening;
        }
    } else {
        // No client is accepted on a datagram server, so the main socket itself carries the reply
        // buffer that AcceptClient gives to stream debugger clients.
        mainSocket->debuggerReplyBuffer = new Buffer_Standard(debuggerBufferSize, buffer_grow, 1);
    }
    mainSocket->owner = this;
    mainSocket->port = port;
    delete master;
    delete working;
    master = new SocketSet;
    working = new SocketSet;
    SocketSet_Add(*master, mainSocket);
    return 0;
}

void qzServer::SetId(int32_t id_)
{
    id = id_;
    if (mainSocket)
        mainSocket->id = id_;
}

bool qzServer::RemoveClient(qzSocket* socket)
{
    // The count falls only when the socket really was in the set, so a second call for the same
    // client returns false and changes nothing. The main socket can't be removed this way.
    if (master == nullptr || socket == mainSocket || !SocketSet_Remove(*master, socket))
        return false;
    --clientCount;
    return true;
}

void qzServer::Process()
{
    if (mainSocket == nullptr || destroyed)
        return;
    NetworkReadScope reading;
    if (IsStreamType())
        ProcessStream();
    else
        ProcessDatagram();
}

namespace {

// The sockets of the set ready to read now: poll over the set's own list, so
// descriptors of any number work.
std::vector<qzSocket*> ReadySockets(const SocketSet& set)
{
    // Both lists grow together, so flag i of the poll belongs to sockets[i].
    std::vector<qzSocket*> sockets;
    std::vector<SocketHandle> handles;
    for (qzSocket* socket : set.slots) {
        if (socket && socket->osSocket != kNoSocket) {
            sockets.push_back(socket);
            handles.push_back(socket->osSocket);
        }
    }
    std::vector<qzSocket*> ready;
    if (handles.empty())
        return ready;
    std::unique_ptr<bool[]> flags(new bool[handles.size()]());
    if (SocketOS.pollReadable(handles.data(), flags.get(), static_cast<int32_t>(handles.size()), 0) < 0) {
        Socket_ReportLastError();
        return ready;
    }
    for (size_t i = 0; i < handles.size(); ++i)
        if (flags[i])
            ready.push_back(sockets[i]);
    return ready;
}

} // namespace

// Reads from a snapshot of the master set, because accepting, dropping and scripts change the set
// during the pass. Two sweeps over the live set follow, first for clients closed outside their own
// read, then for those that took too long to log in or upgrade.
void qzServer::ProcessStream()
{
    *working = *master;
    for (qzSocket* socket : ReadySockets(*working)) {
        // Every event may run a script that destroys this server.
        if (destroyed)
            return;
        // AcceptClient also returns true for a refused client, so refusals count towards the limit
        // of maxClients per pass.
        if (socket == mainSocket) {
            // Everyone waiting, not one a frame: a crowd connecting at once would
            // otherwise overflow the queue and wait on the system's retries.
            for (int32_t taken = 0; taken < maxClients && !destroyed && AcceptClient(); ++taken) {
            }
            continue;
        }
        // Clients dropped earlier in this pass are no longer in the master set.
        bool live = false;
        // Comparing pointers is sound here because the read scope delays the freeing, so no new
        // client can reuse a dropped one's address during the pass.
        for (qzSocket* slot : master->slots)
            live = live || slot == socket;
        if (!live)
            continue;
        const bool read = socket->ReadStream(this);
        if (socket->destroyed)
            continue;
        // Login only sets dropPending; the client is removed here, once ReadStream has returned
        // and no longer uses it. DropClient raises no disconnect event, unlike ClientGone.
        if (socket->dropPending)
            DropClient(socket);
        else if (!read || socket->osSocket == kNoSocket)
            ClientGone(socket);
    }
    // A failed send (in an event, or from a script) closed its client, which is
    // then never ready again: it has gone all the same.
    for (qzSocket* socket : master->slots)
        if (!destroyed && socket && socket != mainSocket && socket->osSocket == kNoSocket)
            ClientGone(socket);
    if (destroyed)
        return;
    // A client that never answers the greeting, or never finishes its upgrade
    // request, is not waited for past the connect time-out.
    const int64_t now = Timing_Time();
    // The clock runs in microseconds and the time-out is in milliseconds, hence the factor: 3000
    // ms become 3000000. Clients in other states have no deadline here.
    for (qzSocket* socket : master->slots) {
        if (!socket || socket == mainSocket ||
            now - socket->stepStartTime <= static_cast<int64_t>(Socket_ConnectTimeoutMs) * 1000)
            continue;
        if (socket->state == kSocketStateAwaitingAnswer) {
            DebugConsole->Output("ERROR: login failed\n");
            DropClient(socket);
        } else if (socket->state == kSocketStateAwaitingUpgrade) {
            DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", socket->id, "no request in time");
            DropClient(socket);
        }
    }
}

// The client is not yet in the set, the table or the count, so it can be deleted directly even
// during a read.
void qzServer::RefuseClient(qzSocket* client)
{
    client->ReadPeerName();
    DebugConsole->Output("Client Refused: %s\n", client->ipText);
    if (client->Send(reinterpret_cast<const uint8_t*>(kLoginBye), kLoginByeSize) != kLoginByeSize)
        DebugConsole->Output("send error");
    client->Close();
    delete client;
}

bool qzServer::AcceptClient()
{
    const SocketHandle accepted = mainSocket->Accept();
    if (accepted == kNoSocket)
        return false;
    auto* client = new qzSocket(accepted, type, true);
    client->owner = this;
    client->SetTimeouts(client->receiveTimeoutMs, client->sendTimeoutMs);
    // Tested before an entry is taken, so a refused client uses no table slot.
    if (clientCount >= maxClients) {
        RefuseClient(client);
        return true;
    }
    // Debugger clients keep -1 as their id, since they get no table entry.
    int32_t index = -1;
    if (mainSocket->debuggerLink) {
        client->debuggerLink = true;
    } else {
        index = Network_AllocSocketSlot();
        if (index < 0) {
            RefuseClient(client);
            return true;
        }
        NetworkSockets[index].socket = client;
        NetworkSockets[index].acceptedClient = true;
    }
    // Counted and added before the greeting is sent, because a failed send goes through
    // DropClient, which takes the client out and lowers the count again.
    ++clientCount;
    SocketSet_Add(*master, client);
    client->ReadPeerName();
    DebugConsole->Output("Client(%d) Connected: %s\n", index, client->ipText);
    client->port = mainSocket->port;
    client->id = index;
    if (client->debuggerLink)
        client->debuggerReplyBuffer = new Buffer_Standard(debuggerBufferSize, buffer_grow, 1);
    // Raw servers skip the greeting and are connected at once, while type 6 waits for the upgrade
    // request first, raw or not.
    if (!raw && type != 6) {
        client->state = kSocketStateAwaitingAnswer;
        client->stepStartTime = Timing_Time();
        if (client->Send(reinterpret_cast<const uint8_t*>(kLoginGreeting), kLoginGreetingSize) != kLoginGreetingSize) {
            DebugConsole->Output("send error");
            DropClient(client);
        }
        return true;
    }
    if (type == 6) {
        client->state = kSocketStateAwaitingUpgrade;
        client->stepStartTime = Timing_Time();
        return true;
    }
    client->state = kSocketStateConnected;
    Network_RaiseConnectEvent(id, client->id, client->port, client->otherPort, client->ipText, true);
    return true;
}

void qzServer::ClientGone(qzSocket* client)
{
    DebugConsole->Output("Client(%d) Disconnected: %s\n", client->id, client->ipText);
    // Copied now because the client may be deleted below, before the event that needs these values
    // is raised.
    const int32_t savedState = client->state;
    const int32_t port = client->port;
    const int32_t otherPort = client->otherPort;
    char ip[64];
    std::memcpy(ip, client->ipText, sizeof ip);
    if (client->debuggerLink && DebugLinkHooks.disconnected)
        DebugLinkHooks.disconnected();
    // Done before the table entry goes: Network_Destroy asks the servers to remove the socket as
    // well, finds it gone, and the count falls once.
    RemoveClient(client);
    client->Close();
    client->state = kSocketStateClosed;
    if (client->debuggerLink) {
        Network_FreeSocket(client);
        return;
    }
    const int32_t index = Network_DestroyBySocket(client);
    // Relies on the order of the state constants: a client that had not got past
    // kSocketStateAwaitingAnswer raised no connect event, so it gets no disconnect event either.
    if (savedState > kSocketStateAwaitingAnswer)
        Network_RaiseConnectEvent(id, index, port, otherPort, ip, false);
}

void qzServer::DropClient(qzSocket* client)
{
    RemoveClient(client);
    // Destroying the table entry already frees the socket, so it is freed here only when there was
    // no entry.
    if (client->debuggerLink || Network_DestroyBySocket(client) < 0)
        Network_FreeSocket(client);
}

// Later packets of a client marked for dropping are ignored, as it stays in the set until its read
// returns.
void qzServer::HandlePacket(qzSocket* client, const uint8_t* bytes, int64_t length)
{
    if (client->dropPending)
        return;
    if (client->state == kSocketStateAwaitingUpgrade) {
        WebSocketHandshake(client, bytes, length);
        return;
    }
    if (client->state == kSocketStateAwaitingAnswer) {
        Login(client, bytes, length);
        return;
    }
    // Datagram sockets go through neither accept nor login, so only stream types have to be
    // connected before data is delivered.
    if (client->state != kSocketStateConnected && IsStreamType())
        return;
    if (client->debuggerLink && length >= kPacketHeaderSize && Wire_ReadU32(bytes) == kDebuggerMagic &&
        Wire_ReadU32(bytes + 4) == kDebuggerHeaderSize) {
        // Rewound for each request, so that its reply is written from the start of the buffer.
        if (client->debuggerReplyBuffer)
            client->debuggerReplyBuffer->Seek(buffer_seek_start, 0);
        if (DebugLinkHooks.processPacket)
            DebugLinkHooks.processPacket(client, client->debuggerReplyBuffer, bytes, length);
        return;
    }
    client->DeliverData(length, bytes);
}

void qzServer::Login(qzSocket* client, const uint8_t* bytes, int64_t length)
{
    uint8_t expected[12];
    Wire_WriteU32(expected, loginWords[0]);
    Wire_WriteU32(expected + 4, loginWords[1]);
    Wire_WriteU32(expected + 8, kLoginAnswerSize);
    // Compares as much as has arrived: 6 bytes match when they equal the first 6 expected, and the
    // login then waits for the rest.
    const int64_t compared = length < 12 ? length : 12;
    const bool matches = std::memcmp(bytes, expected, static_cast<size_t>(compared)) == 0;
    const bool inTime = Timing_Time() - client->stepStartTime <= static_cast<int64_t>(Socket_ConnectTimeoutMs) * 1000;
    if (matches && length < kLoginAnswerSize && inTime) {
        // The rest of the answer is still on its way: its last word too, or it
        // would arrive as a packet of its own.
        CarryOver_Keep(client->packetCarry, bytes, length);
        return;
    }
    // Under 12 bytes gets here only on a mismatch or after the time-out, and fails in both cases.
    // The client is marked, not freed, because its read is still running.
    if (!matches || length < 12) {
        DebugConsole->Output("ERROR: login failed\n");
        client->dropPending = true;
        return;
    }
    // Bytes after the answer are the client's first packets.
    const int64_t answer = length < kLoginAnswerSize ? length : kLoginAnswerSize;
    // NextPacket will put these bytes in front of whatever is read next.
    if (length > answer)
        CarryOver_Keep(client->packetCarry, bytes + answer, length - answer);
    uint8_t reply[kLoginReplySize];
    Wire_WriteU32(reply, loginWords[2]);
    Wire_WriteU32(reply + 4, loginWords[3]);
    Wire_WriteU32(reply + 8, kLoginReplySize);
    const int64_t sent = type == 6 ? client->SendWebSocketFrame(reply, sizeof reply, false)
                                   : client->Send(reply, sizeof reply);
    if (sent < 0) {
        client->dropPending = true;
        return;
    }
    // Set before the hook or event runs, so code called from there finds the client connected.
    client->state = kSocketStateConnected;
    if (client->debuggerLink) {
        if (DebugLinkHooks.connected)
            DebugLinkHooks.connected();
        return;
    }
    Network_RaiseConnectEvent(id, client->id, client->port, client->otherPort, client->ipText, true);
}

void qzServer::ProcessDatagram()
{
    *working = *master;
    for (qzSocket* socket : ReadySockets(*working)) {
        // The guard caps one socket at 4096 datagrams a pass, so a steady flood can't hold up the
        // frame for good.
        for (int guard = 0; guard < 4096 && !destroyed; ++guard) {
            // Read until nothing waits: an empty datagram answers a size of 0
            // too, and left unread would hold up every one behind it.
            const int64_t waiting = socket->BytesAvailable();
            if (waiting > receiveSize) {
                // Grows by 32768, or to 32768 above the waiting size if that is not enough: from
                // 65536, 70000 waiting bytes give 98304 and 200000 give 232768.
                const int64_t grown = static_cast<int64_t>(receiveSize) + 32768 > waiting
                                          ? static_cast<int64_t>(receiveSize) + 32768
                                          : waiting + 32768;
                MemoryManager::ReAllocPtr(receiveBuffer, static_cast<size_t>(grown), __FILE__, __LINE__);
                receiveSize = static_cast<int32_t>(grown);
            }
            char sender[16];
            int32_t senderPort = 0;
            const int64_t got = socket->RecvFrom(receiveBuffer, receiveSize, sender, &senderPort);
            if (got < 0)
                break;
            if (got == 0)
                continue;
            // One socket serves every sender, so the address is stored anew for each datagram
            // before it is handled. This also replaces the bound port that Init put in port.
            std::memcpy(socket->ipText, sender, sizeof sender);
            socket->port = senderPort;
            socket->otherPort = senderPort;
            HandlePacket(socket, receiveBuffer, got);
        }
    }
}
