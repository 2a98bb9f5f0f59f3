/*
 * Gives each socket table entry in use its turn to read, and services the reliable datagrams last,
 * so that acknowledgements and resends take account of what this pass has just read.
 */
#include "NetworkService.h"

#include "Rely.h"
#include "SocketTable.h"
#include "qzServer.h"
#include "qzSocket.h"

void Network_Update()
{
    NetworkReadScope reading;
    // Entries are read afresh each time: an event's script may destroy or make any.
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        const NetworkSlot& slot = NetworkSockets[i];
        if (!slot.inUse)
            continue;
        if (slot.socket)
            slot.socket->Update();
        // The socket's update may have led to this entry being freed, so it is tested again before
        // its server or socket is used.
        if (!NetworkSockets[i].inUse)
            continue;
        if (slot.server) {
            slot.server->Process();
            continue;
        }
        qzSocket* socket = slot.socket;
        if (socket && socket->receiveBuffer && !slot.acceptedClient && !socket->connecting &&
            !socket->handshakeRunning) {
            if (socket->IsStreamType())
                socket->ReadStream(nullptr);
            else
                socket->ReadDatagrams();
        }
    }
    Rely_Service();
}
