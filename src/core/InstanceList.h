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
    // Since the list was last empty (or last walked whole): a link other than at
    // the tail, so link stamps may not rise head to tail.
    bool stampOrderBroken = false;
    // May hold an instance whose deactivated mark names the other list and that no
    // activation change records: the next update walks the whole room.
    bool unsettled = false;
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
// Whether a comes before b in a list filed by depth (InstanceDepthList_Insert).
bool InstanceDepthList_Before(const CInstance* a, const CInstance* b);
// Searches the list for the instance by identity.
bool InstanceList_Contains(const InstanceList* list, CInstance* instance);
// Whether the instance is in the room's active list, told by the list it records
// rather than by a search (another room's list too is told apart).
bool RoomInstanceLists_InActive(const RoomInstanceLists* lists, const CInstance* instance);
// False only for an instance in neither list: only a list's head has no previous
// node.
bool InstanceList_Linked(const RoomInstanceLists* lists, const CInstance* instance);
// Takes the instance out of whichever of the two lists holds it (searched by
// identity, the deactivated list first); false when neither does, at once for one
// that is linked nowhere.
bool RoomInstanceLists_Unlink(RoomInstanceLists* lists, CInstance* instance);
// Every entry of the instance out of the deferred lists (the instance destructor).
// While activation changes are pending it is also unlinked from the current
// room's lists, so an instance deleted among them leaves no link behind.
void RemoveFromDeferredLists(CInstance* instance);
void InstanceList_Append(InstanceList* list, CInstance* instance);
// Files the instance after the last one whose sort depth is not above its depth
// (so equal depths keep their filing order) and records that depth. Filings into
// one list in a row cost the logarithm of the list each, not the list.
void InstanceDepthList_Insert(InstanceList* list, CInstance* instance);
// Files each of the unlinked instances in turn with InstanceDepthList_Insert.
void InstanceDepthList_InsertAll(InstanceList* list, CInstance* const* instances, int32_t count);
