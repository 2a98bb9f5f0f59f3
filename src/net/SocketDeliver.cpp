// A received packet becomes a data event with a buffer that lives for the event.
#include "qzSocket.h"

#include "BufferTable.h"
#include "Console.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "NetworkEvents.h"

#include <cstring>

void qzSocket::DeliverData(int64_t length, const uint8_t* bytes)
{
    if (bytes == nullptr)
        bytes = receiveBuffer;
    if (length <= 0 || bytes == nullptr)
        return;
    if (Network_PacketLogging) {
        DebugConsole->Output("RCV : ");
        Socket_HexDump(bytes, length);
    }
    // A copy: the event's scripts may read this socket again.
    if (scratchCapacity < length) {
        MemoryManager::ReAllocPtr(scratchBuffer, static_cast<size_t>(length), __FILE__, __LINE__);
        scratchCapacity = length;
    }
    std::memcpy(scratchBuffer, bytes, static_cast<size_t>(length));
    const uint8_t* payload = scratchBuffer;
    int64_t size = length;
    if (Wire_IsPacketHeader(scratchBuffer, length)) {
        payload += kPacketHeaderSize;
        // A header claiming more than arrived is held to what arrived.
        const int64_t claimed = Wire_ReadU32(scratchBuffer + 8);
        size = claimed < length - kPacketHeaderSize ? claimed : length - kPacketHeaderSize;
    }
    if (size > INT32_MAX)
        return;
    const int32_t buffer = Buffer_Create(static_cast<int32_t>(size), 0, 1);
    if (buffer < 0)
        return;
    const BufferRef made = Buffer_RefOf(buffer);
    Buffer_WriteArrayByIndex(buffer, payload, static_cast<int32_t>(size));
    Network_RaiseDataEvent(id, buffer, static_cast<int32_t>(size), ipText, port);
    // A script may have deleted it already; a new buffer in its slot is not ours,
    // even at the same address.
    if (Buffer_GetByRef(made))
        Buffer_Destroy(buffer);
}
