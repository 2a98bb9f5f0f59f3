// The network_* built-ins: sockets and servers by table index, connects, sends
// and the settings of network_set_config.
#include "NetworkBuiltins.h"

#include "Rely.h"
#include "SocketTable.h"
#include "qzServer.h"
#include "qzSocket.h"

#include "ArgGetters.h"
#include "Buffer.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <cstdio>

namespace {

constexpr int32_t kServerClientLimit = 1014;
constexpr int32_t kWebSocketType = 6;

void Error(const char* message)
{
    ShowRuntimeError(message, false);
}

bool InUse(int32_t index)
{
    // The range is tested before the table is read, since the index comes straight from a script.
    return index >= 0 && index < kNetworkSlots && NetworkSockets[index].inUse;
}

// The entry's own socket, or its server's main socket.
qzSocket* SendingSocket(int32_t index)
{
    if (!InUse(index))
        return nullptr;
    const NetworkSlot& slot = NetworkSockets[index];
    // An entry's own socket wins; a server entry sends through its main socket, which lets the
    // send functions take either kind of index.
    if (slot.socket)
        return slot.socket;
    return slot.server ? slot.server->mainSocket : nullptr;
}

// The buffer's first size bytes; null when there is no buffer or it is shorter
// (bytes past its end are not the script's to send).
const uint8_t* BufferBytes(int32_t bufferIndex, int32_t size)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(bufferIndex);
    // A size equal to the buffer's is accepted, and so is 0. A negative size is refused here,
    // before the senders see it.
    if (!buffer || size < 0 || size > buffer->size)
        return nullptr;
    return buffer->data;
}

bool IsDatagramType(int32_t type)
{
    // NewSocketEntry creates the OS socket at once for these types, even when its caller did not
    // ask for one.
    return type == 1 || type == 4 || type == 5;
}

// A client socket of the type in a new entry: its index, or -1 with the error.
int32_t NewSocketEntry(int32_t type, bool withOsSocket)
{
    Socket_StartWinsock();
    // Refused before an entry is taken, so there is nothing to give back.
    if (type == 2) {
        Error("Error: Bluetooth not yet implemented");
        return -1;
    }
    const int32_t index = Network_AllocSocketSlot();
    if (index < 0) {
        Error("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new qzSocket(type);
    // The socket carries its own table index, so code holding only the socket can name its entry.
    socket->id = index;
    socket->AllocReceiveBuffer(65536);
    NetworkSockets[index].socket = socket;
    // For the remaining types CreateClientSocket is not called here unless the caller asks, as
    // network_create_socket_ext does.
    if (withOsSocket || IsDatagramType(type))
        socket->CreateClientSocket();
    return index;
}

void F_NetworkCreateSocket(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, NewSocketEntry(ArgAsInt32(args, 0), false));
}

void F_NetworkCreateSocketExt(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t type = ArgAsInt32(args, 0);
    const int32_t port = ArgAsInt32(args, 1);
    const int32_t index = NewSocketEntry(type, true);
    ReturnReal(result, index);
    // Type 3 is not bound: its port argument is ignored and the index is returned as it is.
    if (index < 0 || type == 3)
        return;
    SocketAddress any;
    any.port = static_cast<uint16_t>(port);
    if (NetworkSockets[index].socket->Bind(any) != 0) {
        // A failed bind gives the entry back, and the index already stored in the result is
        // replaced by -1.
        Network_Destroy(index);
        ReturnReal(result, -1);
    }
}

void CreateServer(ScriptValue* result, ScriptValue* args, bool raw)
{
    // Set first, so every early return below answers -1; only a server that started replaces it
    // with its index.
    ReturnReal(result, -1);
    Socket_StartWinsock();
    const int32_t type = ArgAsInt32(args, 0);
    const int32_t port = ArgAsInt32(args, 1);
    const int32_t maxClients = ArgAsInt32(args, 2);
    // Both limits are checked before an entry is taken, so a refusal has nothing to undo.
    if (maxClients > kServerClientLimit) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "Maximum number of clients for server must be less than %d on this platform", kServerClientLimit);
        Error(message);
        return;
    }
    if (maxClients < 1) {
        Error("Maximum number of clients for server cannot be less than 1");
        return;
    }
    if (type == 2)
        Error("Error: Bluetooth not yet implemented");
    const int32_t index = Network_AllocSocketSlot();
    if (index < 0) {
        Error("Cannot allocate anymore sockets");
        return;
    }
    auto* server = new qzServer(raw);
    NetworkSockets[index].server = server;
    if (server->Init(type, port, maxClients, false) != 0) {
        // The entry is cleared before the server is deleted, so the table never holds a pointer to
        // a deleted server.
        NetworkSockets[index] = NetworkSlot{};
        delete server;
        return;
    }
    // The server learns its index only after Init succeeded; Init itself must not rely on it.
    server->SetId(index);
    ReturnReal(result, index);
}

void F_NetworkCreateServer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CreateServer(result, args, false);
}

void F_NetworkCreateServerRaw(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CreateServer(result, args, true);
}

// The entry's socket for a connect; null with the error.
qzSocket* ConnectingSocket(int32_t index)
{
    // Only the entry's own socket will do. Unlike SendingSocket, this does not fall back to a
    // server's main socket.
    qzSocket* socket = index >= 0 && index < kNetworkSlots ? NetworkSockets[index].socket : nullptr;
    if (!socket)
        Error("Illegal socket index");
    return socket;
}

void F_NetworkConnect(ScriptValue* result, CInstance*, CInstance*, int32_t argumentCount, ScriptValue* args)
{
    ReturnReal(result, 0);
    // The table row for this function gives -1 instead of a count, so the three arguments are
    // checked here, before any is read.
    if (argumentCount != 3) {
        Error("Illegal argument count");
        return;
    }
    Socket_StartWinsock();
    qzSocket* socket = ConnectingSocket(ArgAsInt32(args, 0));
    if (!socket)
        return;
    const char* host = ArgAsString(args, 1);
    // The last argument is 1 here and 0 in the raw variant. A missing host is passed on as an
    // empty text.
    ReturnReal(result, socket->ConnectAndHandshake(host ? host : "", ArgAsInt32(args, 2), 1));
}

void F_NetworkConnectRaw(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, 0);
    Socket_StartWinsock();
    qzSocket* socket = ConnectingSocket(ArgAsInt32(args, 0));
    if (!socket)
        return;
    const char* host = ArgAsString(args, 1);
    const int32_t port = ArgAsInt32(args, 2);
    // A WebSocket goes through ConnectAndHandshake even when raw; the other types only connect.
    if (socket->type == kWebSocketType)
        ReturnReal(result, socket->ConnectAndHandshake(host ? host : "", port, 0));
    else
        ReturnReal(result, socket->Connect(host ? host : "", port));
}

void Send(ScriptValue* result, ScriptValue* args, bool framed)
{
    ReturnReal(result, -1);
    Socket_StartWinsock();
    qzSocket* socket = SendingSocket(ArgAsInt32(args, 0));
    const int32_t size = ArgAsInt32(args, 2);
    const uint8_t* bytes = BufferBytes(ArgAsInt32(args, 1), size);
    // A bad socket index, a missing buffer and a size past the buffer's end all answer -1 without
    // an error message.
    if (!socket || !bytes)
        return;
    // A WebSocket wraps the bytes in its own frame either way, so framed is handed on to it. For
    // the other types framed chooses between SendPacket and plain Send.
    if (socket->type == kWebSocketType)
        ReturnReal(result, static_cast<double>(socket->SendWebSocketFrame(bytes, size, framed)));
    else if (framed)
        ReturnReal(result, static_cast<double>(socket->SendPacket(bytes, size)));
    else
        ReturnReal(result, static_cast<double>(socket->Send(bytes, size)));
}

void F_NetworkSendPacket(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Send(result, args, true);
}

void F_NetworkSendRaw(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Send(result, args, false);
}

void F_NetworkSendBroadcast(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, -1);
    Socket_StartWinsock();
    const int32_t index = ArgAsInt32(args, 0);
    const int32_t port = ArgAsInt32(args, 1);
    const int32_t bufferIndex = ArgAsInt32(args, 2);
    const int32_t size = ArgAsInt32(args, 3);
    // A missing buffer is reported as an error here, while a size the buffer cannot cover only
    // answers -1 further down.
    if (!Buffer_GetByIndex(bufferIndex)) {
        Error("Illegal Buffer ID");
        return;
    }
    qzSocket* socket = SendingSocket(index);
    const uint8_t* bytes = BufferBytes(bufferIndex, size);
    if (!socket || !bytes)
        return;
    const int32_t sent = socket->SendBroadcast(port, bytes, size);
    // Any result that is not negative counts as the whole size: for 100 bytes the script gets 100
    // or the negative code, never a partial count.
    ReturnReal(result, sent < 0 ? sent : size);
}

void SendUDP(ScriptValue* result, ScriptValue* args, bool framed)
{
    ReturnReal(result, -1);
    Socket_StartWinsock();
    const int32_t index = ArgAsInt32(args, 0);
    const char* host = ArgAsString(args, 1);
    const int32_t port = ArgAsInt32(args, 2);
    const int32_t bufferIndex = ArgAsInt32(args, 3);
    const int32_t size = ArgAsInt32(args, 4);
    qzSocket* socket = SendingSocket(index);
    if (!host)
        host = "";
    // A socket that is not null proves the index is in range, so the table may be read after that
    // test. Only framed sends from an entry's own socket take this path; a server's main socket
    // and raw sends go straight to SendUDP.
    if (framed && socket && NetworkSockets[index].socket && socket->reliable) {
        // Rely_Send is given the table and buffer indexes, not the socket and bytes, so this
        // branch comes before the bytes are looked up.
        ReturnReal(result, Rely_Send(index, host, port, bufferIndex, size));
        return;
    }
    const uint8_t* bytes = BufferBytes(bufferIndex, size);
    if (!socket || !bytes)
        return;
    ReturnReal(result, static_cast<double>(socket->SendUDP(host, port, bytes, size, framed)));
}

void F_NetworkSendUdp(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    SendUDP(result, args, true);
}

void F_NetworkSendUdpRaw(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    SendUDP(result, args, false);
}

void F_NetworkResolve(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Socket_StartWinsock();
    const char* host = ArgAsString(args, 0);
    char* text = host ? Socket_ResolveToText(host) : nullptr;
    // A name that does not resolve gives an empty text rather than nothing.
    ReturnString(result, text ? text : "");
    // The resolved text belongs to this function and is freed only after the result was filled
    // from it.
    MEM_FREE(text);
}

void F_NetworkDestroy(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Network_Destroy(ArgAsInt32(args, 0));
    SetUndefined(result);
}

void F_NetworkSetTimeout(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, 0);
    Socket_StartWinsock();
    qzSocket* socket = SendingSocket(ArgAsInt32(args, 0));
    // An index with no socket leaves the 0 set above. A server's index sets the timeouts of its
    // main socket.
    if (socket)
        ReturnReal(result, socket->SetTimeouts(ArgAsUInt32(args, 1), ArgAsUInt32(args, 2)));
}

void F_NetworkSetConfig(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, 0);
    const int32_t option = ArgAsInt32(args, 0);
    // Options 0 and 1 are settings shared by all sockets, so their second argument is the value;
    // for 2 to 4 it is a socket index.
    if (option == 0) {
        Socket_ConnectTimeoutMs = ArgAsUInt32(args, 1);
        return;
    }
    if (option == 1) {
        Socket_AsyncConnect = ArgAsBool(args, 1);
        return;
    }
    if (option < 2 || option > 4) {
        Error("network_set_config : unknown parameter");
        ReturnReal(result, -1);
        return;
    }
    const int32_t index = ArgAsInt32(args, 1);
    // A server entry without a socket of its own is left alone, and the answer stays 0.
    qzSocket* socket = InUse(index) ? NetworkSockets[index].socket : nullptr;
    if (!socket)
        return;
    // This flag is what sends network_send_udp through Rely_Send. Setting or clearing it answers
    // 0, the same as an index with no socket, so a script cannot tell the two apart.
    if (option == 2)
        socket->reliable = true;
    else if (option == 3)
        socket->reliable = false;
    else
        ReturnReal(result, socket->SetHardClose());
}

// The last column is the argument count. The functions read their arguments by position without
// checking how many came, so a row must match what its function reads; network_connect, with -1,
// does its own check.
const BuiltinTableRow kNetworkBuiltins[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, -1},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, 2},
};

} // namespace

void RegisterNetworkBuiltins()
{
    // Anything a run before left is closed rather than forgotten open.
    Network_DestroyAll();
    // The table is static, so the names and function pointers in it stay valid after this call.
    RegisterBuiltinTable(kNetworkBuiltins);
}

void Network_Shutdown()
{
    Network_DestroyAll();
    // Reset after the entries are gone, when no socket is left that could send through Rely_Send.
    Rely_Reset();
}
