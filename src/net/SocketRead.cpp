// Reading a stream socket: the bytes waiting, cut into messages and packets and
// handed to the owner server or raised as data events.
#include "qzSocket.h"

#include "MemoryManager.h"
#include "SocketTable.h"
#include "qzServer.h"

int64_t qzSocket::ReceiveAvailable(int64_t count)
{
    int64_t received = 0;
    while (received < count) {
        const int64_t room = receiveCapacity - received;
        const int64_t waiting = count - received;
        if (waiting > room) {
            const int64_t grown = receiveCapacity + (waiting - room) + 16384;
            MemoryManager::ReAllocPtr(receiveBuffer, static_cast<size_t>(grown), __FILE__, __LINE__);
            receiveCapacity = grown;
        }
        const int64_t got = Recv(receiveBuffer + received, waiting);
        if (got < 1)
            break;
        received += got;
    }
    return received;
}

bool qzSocket::ReadStream(qzServer* server)
{
    NetworkReadScope reading;
    const int64_t waiting = BytesAvailable();
    if (waiting < 1)
        return false;
    const int64_t received = ReceiveAvailable(waiting);
    if (received < 1)
        return false;
    uint8_t* cursor = receiveBuffer;
    uint8_t* end = receiveBuffer + received;
    const bool webSocket = type == 6 && state != kSocketStateAwaitingUpgrade;
    for (int64_t guard = 0; guard <= received + 1; ++guard) {
        uint8_t* message = cursor;
        int64_t messageLength = end - cursor;
        if (webSocket) {
            const SplitResult result = NextWebSocketMessage(&cursor, &end, &message, &messageLength);
            if (result == SplitResult::Refused)
                return false;
            if (result == SplitResult::Done)
                return true;
        } else {
            if (messageLength <= 0 && packetCarry.length == 0)
                return true;
            cursor = end;
        }
        const uint8_t* at = message;
        const uint8_t* messageEnd = message + messageLength;
        for (int64_t inner = 0; inner <= messageLength + 1; ++inner) {
            const uint8_t* packet = nullptr;
            int64_t packetLength = 0;
            const int32_t stateBefore = state;
            const SplitResult result = NextPacket(&at, &messageEnd, &packet, &packetLength);
            if (result == SplitResult::Refused)
                return false;
            if (result == SplitResult::Done)
                break;
            if (server)
                server->HandlePacket(this, packet, packetLength);
            else
                DeliverData(packetLength, packet);
            // A script destroyed this socket, or its server: the rest of the
            // read goes nowhere, or is this socket's own.
            if (destroyed)
                return true;
            if (server && server->destroyed)
                server = nullptr;
            // A login answer or upgrade request still on its way waits in the
            // carry-over; after the upgrade the rest of the read is frames.
            const bool waiting = state == kSocketStateAwaitingAnswer || state == kSocketStateAwaitingUpgrade;
            if (dropPending || waiting || stateBefore == kSocketStateAwaitingUpgrade)
                return true;
        }
        if (!webSocket)
            return true;
    }
    return true;
}
