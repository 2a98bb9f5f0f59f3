// The socket table and the destruction of its entries.
#include "SocketTable.h"

#include "Rely.h"
#include "qzServer.h"

#include <vector>

// Gives out table entries, tells a current occupant from an earlier one by counting how often each
// entry was taken, and takes entries apart again. Network_Destroy empties an entry and passes its
// socket or server to the free functions. These delete at once when no NetworkReadScope is alive;
// otherwise they mark the object destroyed and queue it for the end of the outermost scope.
NetworkSlot NetworkSockets[kNetworkSlots];

namespace {

// Times each entry was taken; 0 only before its first.
uint32_t Generations[kNetworkSlots];
int32_t ReadDepth = 0;
std::vector<qzSocket*> DeferredSockets;
std::vector<qzServer*> DeferredServers;

} // namespace

NetworkReadScope::NetworkReadScope()
{
    ++ReadDepth;
}

NetworkReadScope::~NetworkReadScope()
{
    if (--ReadDepth > 0)
        return;
    std::vector<qzServer*> servers;
    // Swapping empties the queue before a destructor runs, so nothing called from a delete can
    // change the list being walked. Servers go first because their destructor still looks at the
    // sockets in their master set.
    servers.swap(DeferredServers);
    for (qzServer* server : servers)
        delete server;
    std::vector<qzSocket*> sockets;
    sockets.swap(DeferredSockets);
    for (qzSocket* socket : sockets)
        delete socket;
}

void Network_FreeSocket(qzSocket* socket)
{
    if (ReadDepth == 0) {
        delete socket;
        return;
    }
    socket->destroyed = true;
    DeferredSockets.push_back(socket);
}

void Network_FreeServer(qzServer* server)
{
    if (ReadDepth == 0) {
        delete server;
        return;
    }
    server->destroyed = true;
    DeferredServers.push_back(server);
}

int32_t Network_AllocSocketSlot()
{
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        if (!NetworkSockets[i].inUse) {
            NetworkSockets[i] = NetworkSlot{};
            NetworkSockets[i].inUse = true;
            // Generation 0 means no occupant, so a counter that wraps from 4294967295 goes on to
            // 1.
            if (++Generations[i] == 0)
                Generations[i] = 1;
            return i;
        }
    }
    return -1;
}

void Network_Destroy(int32_t index)
{
    if (index < 0 || index >= kNetworkSlots || !NetworkSockets[index].inUse)
        return;
    // Reliable records and acknowledgements due go with it, the acknowledgements
    // sent first while its socket is still open.
    Rely_ForgetSocket(index);
    NetworkSlot& slot = NetworkSockets[index];
    slot.inUse = false;
    slot.acceptedClient = false;
    if (qzServer* server = slot.server) {
        // Its clients live on as sockets of their own.
        for (NetworkSlot& other : NetworkSockets)
            if (other.acceptedClient && other.socket && server->RemoveClient(other.socket))
                other.acceptedClient = false;
        Network_FreeServer(server);
    }
    if (qzSocket* socket = slot.socket) {
        for (NetworkSlot& other : NetworkSockets)
            if (other.inUse && other.server)
                other.server->RemoveClient(socket);
        // Closed right away, even when the memory has to wait for the read to end.
        socket->Close();
        socket->state = kSocketStateClosed;
        Network_FreeSocket(socket);
    }
    slot.socket = nullptr;
    slot.server = nullptr;
}

int32_t Network_DestroyBySocket(qzSocket* socket)
{
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        if (NetworkSockets[i].inUse && NetworkSockets[i].socket == socket) {
            Network_Destroy(i);
            return i;
        }
    }
    return -1;
}

void Network_DestroyAll()
{
    for (int32_t i = 0; i < kNetworkSlots; ++i)
        Network_Destroy(i);
}

NetworkRef Network_RefOf(int32_t index)
{
    if (index < 0 || index >= kNetworkSlots || !NetworkSockets[index].inUse)
        return NetworkRef{index, 0};
    return NetworkRef{index, Generations[index]};
}

bool Network_Holds(NetworkRef ref)
{
    // A free entry also yields generation 0, so without the first test an empty ref would compare
    // equal to it.
    return ref.generation != 0 && Network_RefOf(ref.index) == ref;
}
