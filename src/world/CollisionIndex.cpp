// The collision index and its upkeep.
#include "CollisionIndex.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "GlobalTables.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "RunnerState.h"
#include "SkeletonBoxMark.h"
#include "WaitingSelection.h"
#include "WaitingWalk.h"
#include "WorldHooks.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

int32_t CollisionPassNumber = 1;

namespace {

InstanceTree* g_tree = nullptr;
bool g_allFiled = false;
bool g_installed = false;
// Some object type may carry the filed bit: clearing them walks every type, which a
// game with many rooms and objects must not do at each room clear for nothing.
bool g_filedMarks = false;
bool g_querying = false;

// While the index is installed and does not keep every instance, it hears only of
// the moves of instances it would file.
void SetAllFiled(bool value)
{
    g_allFiled = value;
    CollisionOptions.marksFiltered = g_installed && !value;
}

struct IndexList {
    CInstance* first = nullptr;
    InstanceIndexLink CInstance::*link;
};

IndexList g_dirty{nullptr, &CInstance::treeDirtyLink};
// Bumped at every queuing: a pose whose events queued nothing cannot keep the
// flush going, so it is not counted against its instance.
uint64_t g_queuings = 0;
IndexList g_collision{nullptr, &CInstance::treeCollisionLink};

void Unlink(IndexList& list, CInstance* instance)
{
    InstanceIndexLink& link = instance->*list.link;
    if (!link.linked)
        return;
    (link.prev ? (link.prev->*list.link).next : list.first) = link.next;
    if (link.next)
        (link.next->*list.link).prev = link.prev;
    link.next = link.prev = nullptr;
    link.linked = false;
}

void LinkFront(IndexList& list, CInstance* instance)
{
    Unlink(list, instance);
    InstanceIndexLink& link = instance->*list.link;
    link.next = list.first;
    link.prev = nullptr;
    link.linked = true;
    if (list.first)
        (list.first->*list.link).prev = instance;
    list.first = instance;
}

void Empty(IndexList& list)
{
    for (CInstance* instance = list.first; instance;) {
        CInstance* next = (instance->*list.link).next;
        instance->*list.link = InstanceIndexLink{};
        instance = next;
    }
    list.first = nullptr;
}

InstanceTree* Tree()
{
    if (!g_tree)
        g_tree = new InstanceTree(kTreeNodesPerBlock);
    return g_tree;
}

// The new index is made when first needed: a room change that files nothing does
// not allocate a block of nodes.
void NewTree()
{
    delete g_tree;
    g_tree = nullptr;
}

void ClearFiledMarks()
{
    if (!g_filedMarks)
        return;
    HashTableBase::Cursor cursor;
    while (CObjectType* type = ObjectTypeTable.IteratorNext(cursor))
        type->flags &= ~kObjectTypeFiled;
    g_filedMarks = false;
}

TreeRect Sorted(const InstanceBBox& box)
{
    return TreeRect_Sorted(box.left, box.top, box.right, box.bottom);
}

bool Interested(const CInstance* instance)
{
    return (instance->objectType->flags & kObjectTypeCollisionInterest) || (instance->instanceFlags & kInstanceSolid);
}

// Out of the index, falling back to the root's cover when the filed rectangle does
// not find it.
void RemoveFiled(CInstance* instance, const TreeRect& filed)
{
    if (g_tree->Remove(filed, instance))
        g_tree->Remove(g_tree->Cover(g_tree->Root()), instance);
}

// The index remembers the box each instance is filed under: a box recomputed by a
// reader while the index did not file it (its type had collisions off, or the
// index was off) still finds and replaces the right entry.
void File(CInstance* instance, const TreeRect& rect)
{
    g_tree->Insert(rect, instance);
    instance->treeFiledBox = InstanceBBox{rect.minX, rect.minY, rect.maxX, rect.maxY};
    instance->instanceFlags |= kInstanceInCollisionTree;
}

// Filed without the collisions-enabled check (the lazy filing of a query).
void FileDirectly(CInstance* instance)
{
    Tree();
    if (instance->instanceFlags & kInstanceBBoxDirty)
        Compute_BoundingBox(instance, false);
    File(instance, Sorted(instance->bbox));
}

bool Live(const CInstance* instance)
{
    return !instance->IsMarked() && !instance->IsDeactivated();
}

// Bit 5 on the type and every descendant not already carrying bit 3 or 5.
void MarkFiledDown(CObjectType* type)
{
    if (type->flags & kObjectTypeCollisionInterest)
        return;
    type->flags |= kObjectTypeFiled;
    g_filedMarks = true;
    ObjectTypeChildren::Cursor cursor;
    while (CObjectType* child = type->children.Next(cursor, nullptr))
        MarkFiledDown(child);
}

// The hooks the core's instances call.
void HookMarkDirty(CInstance* instance)
{
    CollisionTree_QueueDirty(instance);
}

void HookRemove(CInstance* instance)
{
    CollisionTree_Take(instance);
}

void HookUpdate(CInstance* instance, const InstanceBBox& filedBox)
{
    CollisionTree_Refile(instance, filedBox);
}

bool HookKeepsAll()
{
    return g_allFiled;
}

bool IndexInUse()
{
    return CollisionTree_On();
}

void DropIndex()
{
    delete g_tree;
    g_tree = nullptr;
}

void RebuildForRoom(CRoom*)
{
    CollisionTree_Rebuild(false);
}

void RoomCleared()
{
    CollisionTree_Reset();
    ClearFiledMarks();
    SetAllFiled(false);
}

} // namespace

bool CollisionTree_On()
{
    return CollisionOptions.collisionTree;
}

InstanceTree* CollisionTree_Get()
{
    return g_tree;
}

bool CollisionTree_AllFiled()
{
    return g_allFiled;
}

void CollisionTree_Insert(CInstance* instance)
{
    if (!CollisionTree_On())
        return;
    // The room code gives a new instance's type the filed bit of an ancestor.
    if (instance->objectType && (instance->objectType->flags & kObjectTypeFiled))
        g_filedMarks = true;
    Compute_BoundingBox(instance, true);
    CollisionList_Add(instance);
}

void CollisionTree_Refile(CInstance* instance, const InstanceBBox&)
{
    if (!CollisionTree_On() || !instance->objectType)
        return;
    const bool inIndex = (instance->instanceFlags & kInstanceInCollisionTree) != 0;
    if (!inIndex && !Live(instance))
        return;
    if (!(instance->objectType->flags & kObjectTypeCollisionsEnabled))
        return;
    if (!g_allFiled && !Interested(instance))
        return;
    Tree();
    const TreeRect now = Sorted(instance->bbox);
    const TreeRect filed = Sorted(instance->treeFiledBox);
    if (inIndex && now == filed)
        return;
    if (inIndex)
        RemoveFiled(instance, filed);
    File(instance, now);
}

void CollisionTree_QueueDirty(CInstance* instance)
{
    // With every type filed, a type made later (object_add) is filed too, so its
    // moves must be re-filed as well.
    if (!CollisionTree_On() || !instance->objectType || (!Interested(instance) && !g_allFiled))
        return;
    LinkFront(g_dirty, instance);
    ++g_queuings;
    CollisionList_Add(instance);
}

void CollisionTree_Take(CInstance* instance)
{
    if (CollisionTree_On()) {
        if (g_tree && (instance->instanceFlags & kInstanceInCollisionTree))
            RemoveFiled(instance, Sorted(instance->treeFiledBox));
        instance->instanceFlags &= ~kInstanceInCollisionTree;
    }
    Unlink(g_dirty, instance);
    Unlink(g_collision, instance);
}

void CollisionList_Add(CInstance* instance)
{
    if (instance->objectType && (instance->objectType->flags & kObjectTypeHasCollisionEvents))
        LinkFront(g_collision, instance);
}

namespace {

// The flush under way (the flushes it holds share it: a skeleton's animation
// events run while its box is made, and may ask the index). Its number steps by
// kPoseSlots: an instance's refiledIn holds the number and, in the low bits, how
// many of this flush's poses of it queued anything.
constexpr uint32_t kPoseSlots = 4;
// A skeleton's animation events run each time its box is made, and may move it or
// change its frame or animation, which the pose under way has already taken in: it
// is posed once more, as a shape test poses a skeleton its events marked. One that
// changes at every pose (a move in its animation update) keeps its last change for
// the next flush rather than being posed, and queued, for ever.
constexpr uint32_t kPosesPerFlush = 2;
static_assert(kPosesPerFlush < kPoseSlots);
uint32_t g_flushNumber = 0;
int32_t g_refileDepth = 0;

uint32_t PosesThisFlush(const InstanceIndexLink& link)
{
    return (link.refiledIn & ~(kPoseSlots - 1)) == g_flushNumber ? link.refiledIn & (kPoseSlots - 1) : 0;
}

// Every instance queued is refiled, however often the events of the flush's poses
// move it: a query sees each box as it stands. Only poses are bounded. An instance
// whose own pose is under way further out (its events asked) is filed under the box
// it has, which is what its shape tests use, and stays queued for after its pose.
[[gnu::noinline]] void RefileDirty()
{
    struct Depth {
        Depth()
        {
            if (g_refileDepth++ == 0 && (g_flushNumber += kPoseSlots) == 0)
                g_flushNumber = kPoseSlots;
        }
        ~Depth() { --g_refileDepth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth;
    CInstance* instance = g_dirty.first;
    while (instance) {
        InstanceIndexLink& link = instance->treeDirtyLink;
        CInstance* const next = link.next;
        if (SkeletonPosingScope::Holds(instance)) {
            if (Live(instance))
                CollisionTree_Refile(instance, instance->bbox);
            instance = next;
            continue;
        }
        const uint32_t poses = PosesThisFlush(link);
        if (poses >= kPosesPerFlush) {
            instance = next;
            continue;
        }
        Unlink(g_dirty, instance);
        link.refiledIn = g_flushNumber | poses;
        if (!Live(instance)) {
            instance = next;
            continue;
        }
        // Re-filed here even when the box has no sprite to come from. A skeleton is
        // posed (its first pose may make it here).
        const bool skeletal = (instance->instanceFlags & kInstanceHasSkeleton) != 0;
        const uint64_t queuings = g_queuings;
        Compute_BoundingBox(instance, false);
        CollisionTree_Refile(instance, instance->bbox);
        if (!skeletal && !(instance->instanceFlags & kInstanceHasSkeleton)) {
            instance = next;
            continue;
        }
        if (g_queuings != queuings)
            link.refiledIn = g_flushNumber | (poses + 1);
        // Its events may have changed the queue: from its head again.
        instance = g_dirty.first;
    }
}

} // namespace

// Every query flushes; most find nothing queued, and then return before any call.
void CollisionTree_Flush()
{
    if (g_dirty.first)
        RefileDirty();
}

void CollisionTree_Rebuild(bool clearObjectMarks)
{
    NewTree();
    RoomInstanceLists* room = CurrentRoomInstances;
    if (!room)
        return;
    if (clearObjectMarks)
        ClearFiledMarks();
    for (CInstance* instance = room->active.first; instance; instance = instance->next) {
        instance->instanceFlags = (instance->instanceFlags & ~kInstanceInCollisionTree) | kInstanceBBoxDirty;
        CollisionTree_QueueDirty(instance);
        if (Live(instance) && instance->objectType && (instance->objectType->flags & kObjectTypeCollisionsEnabled))
            Compute_BoundingBox(instance, true);
    }
    for (CInstance* instance = room->inactive.first; instance; instance = instance->next)
        instance->instanceFlags &= ~kInstanceInCollisionTree;
}

void CollisionTree_Reset()
{
    NewTree();
    Empty(g_collision);
    Empty(g_dirty);
}

namespace {

// A game asks about the same few types over and over: the last one found is kept
// until the types change.
struct RecentTypeFound {
    int32_t selector = -1;
    uint32_t changes = 0;
    CObjectType* type = nullptr;
};
RecentTypeFound g_recentType;

bool IsRecentType(int32_t selector)
{
    return selector == g_recentType.selector && g_recentType.changes == ObjectTypes_Changes && g_recentType.type;
}

// Instances brought back since the lists were updated are in no type's lists: those
// of a type filed just now are filed from the activation list.
void FileBroughtBack()
{
    for (int32_t i = 0; i < ActivationChangeList.Count(); ++i) {
        CInstance* instance = ActivationChangeList.At(i);
        if ((instance->instanceFlags & (kInstanceInCollisionTree | kInstanceListedInactive)) == kInstanceListedInactive
            && Live(instance) && instance->objectType
            && (g_allFiled || (instance->objectType->flags & kObjectTypeCollisionInterest)))
            FileDirectly(instance);
    }
}

// The first query for a type that asked for no collisions files its instances.
[[gnu::noinline]] int32_t FileTypeDown(CObjectType* type)
{
    MarkFiledDown(type);
    for (auto* node = type->allInstances.Head(); node; node = node->next) {
        CInstance* instance = node->element;
        if (instance && !(instance->instanceFlags & kInstanceInCollisionTree) && Live(instance))
            FileDirectly(instance);
    }
    if (ActivationChangeList.Count() != 0)
        FileBroughtBack();
    return kPrepareUseIndex;
}

[[gnu::always_inline]] inline int32_t PrepareType(CObjectType* type, CObjectType** objectOut)
{
    *objectOut = type;
    if (!type || type->allInstances.Count() == 0)
        return kPrepareNothing;
    if (g_tree && type->allInstances.Count() < g_tree->Root()->level)
        return kPrepareWalkLists;
    if ((type->flags & kObjectTypeCollisionInterest) || g_allFiled)
        return kPrepareUseIndex;
    return FileTypeDown(type);
}

[[gnu::noinline]] int32_t PrepareNewType(int32_t selector, CObjectType** objectOut)
{
    g_recentType = {selector, ObjectTypes_Changes, ObjectType_Find(selector)};
    return PrepareType(g_recentType.type, objectOut);
}

[[gnu::noinline]] int32_t PrepareAll();

} // namespace

namespace {

// A changed instance is taken by its exact object only, and may not be filed: the
// walk answers for the whole selection.
[[gnu::noinline]] int32_t PreparePending(int32_t selector, CObjectType** objectOut)
{
    *objectOut = selector >= 0 ? ObjectType_Find(selector) : nullptr;
    return kPrepareWalkLists;
}

// Instances of the object were brought back: they are in none of its lists yet, but
// the index has them once the type is filed (the query's filter takes them by their
// exact object only, as with() does).
[[gnu::noinline]] int32_t PrepareBroughtBack(int32_t selector, CObjectType** objectOut)
{
    CObjectType* type = ObjectType_Find(selector);
    *objectOut = type;
    if (!type)
        return kPrepareNothing;
    if ((type->flags & kObjectTypeCollisionInterest) || g_allFiled)
        return kPrepareUseIndex;
    return FileTypeDown(type);
}

} // namespace

#ifdef ENGINE_FUZZ_CHECKS
namespace {

// An instance changed this step is still in its earlier type's lists; the index
// takes it by its new type and that type's ancestors.
bool MayBeSelected(const CInstance* instance, int32_t selector)
{
    if (instance->objectIndex == selector || (instance->objectType && instance->objectType->IsChildOf(selector)))
        return true;
    const CObjectType* listed = instance->earlierObjectType;
    return listed && (listed->objectIndex == selector || listed->IsChildOf(selector));
}

// The exact answer, from the entries themselves.
bool ScanPending(int32_t selector)
{
    if (selector >= 100000 || selector < 0)
        return false;
    for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i) {
        const CInstance* instance = ChangedInstancesList.At(i);
        if (instance && Live(instance) && MayBeSelected(instance, selector))
            return true;
    }
    return false;
}

} // namespace
#endif

uint64_t CollisionPendingSteps = 0;
uint64_t CollisionActiveSteps = 0;

bool CollisionTree_PendingSelects(int32_t selector)
{
    const bool may = WaitingSelection_MayTake(selector);
#ifdef ENGINE_FUZZ_CHECKS
    if (!may && ScanPending(selector)) {
        std::fprintf(stderr, "fuzz: the waiting lists' summary misses an instance selector %d takes\n", selector);
        std::abort();
    }
#endif
    return may;
}

// The look-up and the filing walks are out of line: a query for the type asked for
// last, already filed (nearly every query), then saves no registers.
int32_t CollisionTree_Prepare(int32_t selector, CObjectType** objectOut)
{
    if (selector >= 100000 || !CollisionTree_On())
        return kPrepareWalkLists;
    if ((ChangedInstancesList.Count() | ActivationChangeList.Count()) != 0) [[unlikely]] {
        if (CollisionTree_PendingSelects(selector))
            return PreparePending(selector, objectOut);
        if (ActivationChangeList.Count() != 0 && WaitingSelection_BroughtBackAs(selector))
            return PrepareBroughtBack(selector, objectOut);
    }
    if (selector < 0)
        return PrepareAll();
    if (!IsRecentType(selector))
        return PrepareNewType(selector, objectOut);
    return PrepareType(g_recentType.type, objectOut);
}

namespace {

// Every instance of every type without collisions of its own, once.
int32_t PrepareAll()
{
    if (g_allFiled)
        return kPrepareUseIndex;
    SetAllFiled(true);
    g_filedMarks = true;
    HashTableBase::Cursor cursor;
    while (CObjectType* type = ObjectTypeTable.IteratorNext(cursor)) {
        if (type->flags & kObjectTypeCollisionInterest)
            continue;
        type->flags |= kObjectTypeFiled;
        for (auto* node = type->ownInstances.Head(); node; node = node->next) {
            CInstance* instance = node->element;
            CollisionSprite sprite;
            if (instance && !(instance->instanceFlags & kInstanceInCollisionTree) && Live(instance)
                && instance->GetCollisionSprite(&sprite))
                FileDirectly(instance);
        }
    }
    if (ActivationChangeList.Count() != 0)
        FileBroughtBack();
    return kPrepareUseIndex;
}

} // namespace

void CollisionTree_Free()
{
    DropIndex();
    WaitingWalk_Free();
    Empty(g_collision);
    Empty(g_dirty);
    SetAllFiled(false);
    g_filedMarks = false;
    CollisionPassNumber = 1;
}

CInstance* CollisionList_First()
{
    return g_collision.first;
}

CInstance* CollisionList_Next(CInstance* instance)
{
    return instance->treeCollisionLink.next;
}

void CollisionList_Unlink(CInstance* instance)
{
    Unlink(g_collision, instance);
}

bool CollisionList_Contains(const CInstance* instance)
{
    return instance->treeCollisionLink.linked;
}

bool DirtyList_Contains(const CInstance* instance)
{
    return instance->treeDirtyLink.linked;
}

IndexQueryScope::IndexQueryScope()
{
    assert(!g_querying && "collision index queries never nest");
    g_querying = true;
}

IndexQueryScope::~IndexQueryScope()
{
    g_querying = false;
}

void CollisionIndex_Install()
{
    InstanceServices.treeMarkDirty = &HookMarkDirty;
    g_installed = true;
    SetAllFiled(g_allFiled);
    InstanceServices.treeRemove = &HookRemove;
    InstanceServices.treeUpdate = &HookUpdate;
    InstanceServices.treeKeepsAll = &HookKeepsAll;
    WorldHooks.collisionIndexInUse = &IndexInUse;
    WorldHooks.collisionIndexDrop = &DropIndex;
    WorldHooks.collisionIndexRebuild = &RebuildForRoom;
    WorldHooks.collisionIndexRoomCleared = &RoomCleared;
}

void CollisionIndex_Remove()
{
    CollisionTree_Free();
    InstanceServices.treeMarkDirty = nullptr;
    g_installed = false;
    SetAllFiled(false);
    InstanceServices.treeRemove = nullptr;
    InstanceServices.treeUpdate = nullptr;
    InstanceServices.treeKeepsAll = nullptr;
    WorldHooks.collisionIndexInUse = nullptr;
    WorldHooks.collisionIndexDrop = nullptr;
    WorldHooks.collisionIndexRebuild = nullptr;
    WorldHooks.collisionIndexRoomCleared = nullptr;
}
