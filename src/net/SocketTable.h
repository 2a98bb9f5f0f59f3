// The table through which scripts address sockets and servers by a small
// integer, 0 to 1023.
#pragma once

#include <cstdint>

class qzServer;
class qzSocket;

constexpr int32_t kNetworkSlots = 1024;

struct NetworkSlot {
    bool inUse = false;
    bool acceptedClient = false; // the socket belongs to a server's clients
    qzSocket* socket = nullptr;
    qzServer* server = nullptr;
};
extern NetworkSlot NetworkSockets[kNetworkSlots];

// One occupant of an entry: its index and how many times the entry had been
// taken when it came. Work that finishes later keeps this, not the bare index,
// so that a socket or server taking the entry afterwards is never acted on.
struct NetworkRef {
    int32_t index = -1;
    uint32_t generation = 0;
    bool operator==(const NetworkRef&) const = default;
};
// The entry's occupant now (generation 0 when the entry is free or out of range).
NetworkRef Network_RefOf(int32_t index);
// True while the entry still holds that occupant.
bool Network_Holds(NetworkRef ref);

// The first free entry, marked in use and empty; -1 when all are used.
int32_t Network_AllocSocketSlot();
// Frees the entry's socket or server (a server's clients live on as sockets
// of their own); anything but an in-use entry is ignored.
void Network_Destroy(int32_t index);
// Destroys the first in-use entry holding the socket: its index, or -1.
int32_t Network_DestroyBySocket(qzSocket* socket);
// Destroys every entry.
void Network_DestroyAll();

// Scripts run inside a read (its events): while one is under way a destroyed
// socket or server leaves the table and is closed at once, but is freed only
// when the outermost read is over.
class NetworkReadScope {
public:
    NetworkReadScope();
    ~NetworkReadScope();
    NetworkReadScope(const NetworkReadScope&) = delete;
    NetworkReadScope& operator=(const NetworkReadScope&) = delete;
};
// Frees now, or after the read under way.
void Network_FreeSocket(qzSocket* socket);
void Network_FreeServer(qzServer* server);
