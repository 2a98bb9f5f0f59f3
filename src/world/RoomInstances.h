// Instances in a running room: creation into the room, the move between its active
// and deactivated lists, unlinking and deleting, the Clean Up of persistent
// instances at game end, the sweep of destroyed instances, and the room's live
// instances made from its records or copied from another room.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CLayer;
class CObjectType;
class CRoom;
struct RoomInstanceLists;

// Instances marked destroyed since the last sweep.
extern int32_t DestroyedInstanceCount;
// Above this many destroyed instances the sweep drops the collision index and
// rebuilds it once instead of taking the entries out one by one. The fuzz build's
// inputs make a few dozen instances at most: it rebuilds from far fewer.
#ifdef ENGINE_FUZZ_CHECKS
constexpr int32_t kSweepRebuildAbove = 8;
#else
constexpr int32_t kSweepRebuildAbove = 250;
#endif

// A new instance with the next id at (x, y), filed in the room. Null when the
// object does not exist is not checked here (the commands do).
CInstance* RoomRun_CreateInstance(CRoom* room, float x, float y, int32_t objectIndex);
CInstance* RoomRun_CreateInstanceAtDepth(CRoom* room, float x, float y, float depth, int32_t objectIndex);
// Null (and no id taken) for a null layer.
CInstance* RoomRun_CreateInstanceOnLayer(CRoom* room, float x, float y, CLayer* layer, int32_t objectIndex);
// An instance made elsewhere (instance_copy) put into the room.
void RoomRun_AddInstance(CRoom* room, CInstance* instance);
// Moves the instances the activation list records between the room's active and
// deactivated lists by their flag (every mismatched one while the lists are marked
// unsettled or out of order); a flag flipped unrecorded waits for such a walk.
void RoomRun_UpdateActive(CRoom* room);
void RoomLists_UpdateActive(RoomInstanceLists* lists);
// Out of whichever list holds it, not deleted.
void RoomRun_UnlinkInstance(CRoom* room, CInstance* instance);
// Out of the room, its layer and the id table, then deleted.
void RoomRun_DeleteInstance(CRoom* room, CInstance* instance);
// Tells the collision index of every instance of a type that has just been given
// the filed mark.
void RoomRun_FileEarlierInstances(CObjectType* type);
// A persistent instance deactivated since the room's lists last settled, and the
// instance it followed in the active list then (null for none).
struct PersistentTakenOut {
    CInstance* instance;
    CInstance* after;
};
// Game end: the persistent instances on the room's active list that are
// deactivated, taken before the lists settle.
std::vector<PersistentTakenOut> RoomRun_PersistentTakenOut(CRoom* room);
// Game end: Clean Up of every active persistent instance, and of those taken out
// before the lists settled, each at the place it held in the active list.
void RoomRun_CleanUpPersistent(CRoom* room, const std::vector<PersistentTakenOut>& takenOut);
// Deletes every active instance marked destroyed.
void RoomRun_Sweep(CRoom* room);
// Deletes every active, or every deactivated, instance.
void RoomRun_FreeInstances(CRoom* room);
void RoomRun_FreeDeactivated(CRoom* room);
// Ids of the instances made from the room's records, in record order (the room
// start runs their creation events in this order); null when there are none.
const int32_t* RoomRun_CreationOrder(const CRoom* room, int32_t* count);
// Deletes a running room: version-2 games give its live, not persistent instances
// their Clean Up first (with the room current for the while).
void RoomRun_Delete(CRoom* room);

// The room resource's hooks for live instances (installed by World_Install).
void RoomInstances_Install();
void RoomInstances_Remove();
