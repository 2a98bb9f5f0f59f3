// A room's list of instances {first, last, count}, linked through the instances'
// own next and previous fields: the active list kept in depth order and the list
// of deactivated instances.
#pragma once

#include <cstdint>

class CInstance;

struct InstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;
};

// The two lists of a room.
struct RoomInstanceLists {
    InstanceList active;
    InstanceList inactive;
};

// The current room's lists; the room code points it at the room it makes current
// (null while there is none).
extern RoomInstanceLists* CurrentRoomInstances;

// Unlinks the instance, clears its links and lowers the count; an instance that
// is not in the list is left alone. Always true.
bool InstanceList_Remove(InstanceList* list, CInstance* instance);
// Searches the list for the instance by identity.
bool InstanceList_Contains(const InstanceList* list, CInstance* instance);
// Takes the instance out of whichever of the two lists holds it (searched by
// identity, the deactivated list first); false when neither does.
bool RoomInstanceLists_Unlink(RoomInstanceLists* lists, CInstance* instance);
// Every entry of the instance out of the deferred lists (the instance destructor).
// While activation changes are pending it is also unlinked from the current
// room's lists, so an instance deleted among them leaves no link behind.
void RemoveFromDeferredLists(CInstance* instance);
void InstanceList_Append(InstanceList* list, CInstance* instance);
// Files the instance after the last one whose sort depth is not above its depth
// (so equal depths keep their filing order) and records that depth.
void InstanceDepthList_Insert(InstanceList* list, CInstance* instance);
// Files each of the unlinked instances in turn exactly as InstanceDepthList_Insert
// would, in time that grows with the list and the count rather than their product.
void InstanceDepthList_InsertAll(InstanceList* list, CInstance* const* instances, int32_t count);
