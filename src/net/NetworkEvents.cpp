// Filling the networking event's map and performing the event on every instance
// that has it.
#include "NetworkEvents.h"

#include "CDS_Map.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "EventDispatch.h"
#include "EventStamp.h"
#include "ObjectLists.h"
#include "RunnerState.h"

#include <cctype>
#include <cstdio>

bool Network_PacketLogging = false;

namespace {

constexpr int32_t kNetworkingEvent = 68;

// Stays -1 until the first event is prepared; Network_PrepareEventMap sets it together with
// KeptMap.
int32_t EventMapHandle = -1;
// The map behind the handle: a script may destroy it and the slot go to a map
// of its own, which must not be emptied.
CDS_Map* KeptMap = nullptr;

// The data event keeps the instance's own object index; the others do not.
void Perform(bool dataEvent)
{
    // Scripts see the map through this field only while the event is being performed; it goes back
    // to -1 after the last instance.
    Runner.asyncLoadMap = EventMapHandle;
    EventStage stage;
    // The count is asked for again on each pass, since an event's script can change what the lists
    // hold.
    for (int32_t i = 0; i < ObjectLists_Count(kEventOther, kNetworkingEvent); ++i) {
        CObjectType* type = ObjectType_Find(ObjectLists_Entry(kEventOther, kNetworkingEvent, i));
        if (!type)
            continue;
        for (auto* node = type->ownInstances.Head(); node;) {
            // Taken before the event runs, so that the walk does not read this node again after a
            // script may have removed its instance.
            auto* next = node->next;
            CInstance* instance = node->element;
            // Tested just before each instance's turn, so one that an earlier instance's event
            // marked or deactivated gets no event.
            if (!instance->IsMarked() && !instance->IsDeactivated() && !stage.Skips(instance)) {
                if (dataEvent)
                    PerformEvent(instance, instance, instance->objectIndex, kEventOther, kNetworkingEvent);
                else
                    PerformInstanceEvent(instance, instance, kEventOther, kNetworkingEvent);
            }
            node = next;
        }
    }
    Runner.asyncLoadMap = -1;
}

} // namespace

// Each raise function calls this before adding its keys, so none from the previous event remain: a
// connect event after a data event has no "buffer" or "size".
int32_t Network_PrepareEventMap()
{
    DsMutexLock ds;
    if (EventMapHandle >= 0 && KeptMap != nullptr && DsMap_Lookup(EventMapHandle) == KeptMap) {
        DsMap_Clear(EventMapHandle);
        return EventMapHandle;
    }
    EventMapHandle = DsMap_Create();
    KeptMap = DsMap_Lookup(EventMapHandle);
    return EventMapHandle;
}

// Neither makes nor checks a map: the answer is the handle last prepared, or -1 before the first
// event.
int32_t Network_EventMap()
{
    return EventMapHandle;
}

void Network_RaiseConnectEvent(int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort,
                               const char* ip, bool connected)
{
    const int32_t map = Network_PrepareEventMap();
    DsMap_AddRealDirect(map, "type", connected ? 1 : 2);
    DsMap_AddRealDirect(map, "id", serverId);
    DsMap_AddRealDirect(map, "socket", clientId);
    DsMap_AddRealDirect(map, "port", port);
    DsMap_AddRealDirect(map, "other_port", otherPort);
    DsMap_AddStringDirect(map, "ip", ip);
    Perform(false);
}

// The map carries the buffer's handle and the size, not the bytes themselves.
void Network_RaiseDataEvent(int32_t socketId, int32_t buffer, int32_t size, const char* ip, int32_t port)
{
    const int32_t map = Network_PrepareEventMap();
    DsMap_AddRealDirect(map, "type", 3);
    DsMap_AddRealDirect(map, "id", socketId);
    DsMap_AddRealDirect(map, "buffer", buffer);
    DsMap_AddRealDirect(map, "size", size);
    DsMap_AddStringDirect(map, "ip", ip);
    DsMap_AddRealDirect(map, "port", port);
    Perform(true);
}

// The same socket goes in under both "socket" and "id", unlike a connect event, where "id" is the
// server.
void Network_RaiseConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port)
{
    const int32_t map = Network_PrepareEventMap();
    DsMap_AddRealDirect(map, "type", 4);
    DsMap_AddRealDirect(map, "socket", socketId);
    DsMap_AddRealDirect(map, "id", socketId);
    DsMap_AddRealDirect(map, "succeeded", succeeded ? 1 : 0);
    DsMap_AddStringDirect(map, "ip", ip);
    DsMap_AddRealDirect(map, "port", port);
    Perform(false);
}

// A length of 20 gives two lines, 00000000 with 16 bytes and 00000010 with 4; a length of zero or
// less gives none.
void Socket_HexDump(const uint8_t* bytes, int64_t length)
{
    for (int64_t row = 0; row < length; row += 16) {
        const int64_t end = row + 16 < length ? row + 16 : length;
        // A full row takes 12 characters of offset, 48 of hex, a tab and 32 of text: 93 and the
        // terminator, so it fits.
        char line[128];
        int used = std::snprintf(line, sizeof line, "%08x :: ", static_cast<unsigned>(row));
        for (int64_t i = row; i < end; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02x", bytes[i]);
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "\t");
        for (int64_t i = row; i < end; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %c",
                                  std::isalnum(bytes[i]) ? bytes[i] : '.');
        DebugConsole->Output("%s\n", line);
    }
}
