// The collision index: an R-tree of the current room's instances by their
// bounding boxes, with its two lists (instances whose boxes must be filed again,
// and instances the collision pass must look at) and the lazy filing that decides
// which object types it keeps. Everything here does nothing while the game's
// option leaves the index off.
#pragma once

#include "InstanceServices.h"
#include "RTree.h"

#include <cstdint>

class CInstance;
class CObjectType;

using InstanceTree = RTree<CInstance*, 6, 2>;

// The fuzz build's small rooms fill a block of a few nodes, so that the tree's
// pool grows there too.
#ifdef ENGINE_FUZZ_CHECKS
constexpr int32_t kTreeNodesPerBlock = 4;
#else
constexpr int32_t kTreeNodesPerBlock = 1024;
#endif

// Query answers of CollisionTree_Prepare.
constexpr int32_t kPrepareNothing = -1;
constexpr int32_t kPrepareUseIndex = 1;
constexpr int32_t kPrepareWalkLists = 2;

// The index option is on (always in a second-format game).
bool CollisionTree_On();
// The index, null while it is not built.
InstanceTree* CollisionTree_Get();
// Every object type is filed (a query asked for all instances).
bool CollisionTree_AllFiled();

// A new instance in the room: its box computed and filed, and it goes on the
// collision list.
void CollisionTree_Insert(CInstance* instance);
// Files the instance again under its current box, when the index keeps it. The
// index remembers where it filed each instance, so the box it was filed under
// (what the core hands over) is not needed.
void CollisionTree_Refile(CInstance* instance, const InstanceBBox& filedBox);
void CollisionTree_QueueDirty(CInstance* instance);
void CollisionTree_Take(CInstance* instance);
// At the front of the collision list, when its object type has collision events.
void CollisionList_Add(CInstance* instance);
// Re-files every instance of the dirty list.
void CollisionTree_Flush();
// A new index for the current room.
void CollisionTree_Rebuild(bool clearObjectMarks);
// A new empty index; both lists emptied.
void CollisionTree_Reset();
// How a query for an object index, an instance id or all (-3) is answered:
// kPrepareNothing, kPrepareUseIndex (what it needs is filed) or kPrepareWalkLists.
int32_t CollisionTree_Prepare(int32_t selector, CObjectType** objectOut);
// Entries of the two waiting lists stepped over to answer collision queries (read by
// tests: a query's cost must not grow with the lists).
extern uint64_t CollisionPendingSteps;
// Entries of the room's active list stepped over to answer "all" queries (read by
// tests, as above).
extern uint64_t CollisionActiveSteps;
// True when a live instance waiting in the object-change or activation list (until
// the lists are next brought up to date) may be taken by the selector, or would be
// by the index or the type's lists on their own: only the selection walk (the
// type's lists, then those two lists by exact object) answers right for it then.
bool CollisionTree_PendingSelects(int32_t selector);
// Frees the index (shutdown, game end).
void CollisionTree_Free();

// The collision list and the pass number, for the collision pass.
CInstance* CollisionList_First();
CInstance* CollisionList_Next(CInstance* instance);
void CollisionList_Unlink(CInstance* instance);
bool CollisionList_Contains(const CInstance* instance);
bool DirtyList_Contains(const CInstance* instance);
extern int32_t CollisionPassNumber;

// Index searches share one query state: a search must not start another from
// inside its callback. QueryScope asserts it in the test build.
class IndexQueryScope {
public:
    IndexQueryScope();
    ~IndexQueryScope();
    IndexQueryScope(const IndexQueryScope&) = delete;
    IndexQueryScope& operator=(const IndexQueryScope&) = delete;
};

void CollisionIndex_Install();
void CollisionIndex_Remove();
