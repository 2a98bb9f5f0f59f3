// Instances in a running room. Every walk that may delete takes the successor first.
#include "RoomInstances.h"


#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CollisionIndex.h"
#include "EventDispatch.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InterfaceHooks.h"
#include "KeptSelection.h"
#include "ResourceServices.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "SelectionStamp.h"
#include "WorldHooks.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

int32_t DestroyedInstanceCount = 0;

namespace {

constexpr int32_t kAncestorWalkLimit = 100000;

std::unordered_map<const CRoom*, std::vector<int32_t>> CreationOrders;

#ifdef ENGINE_FUZZ_CHECKS
// The instances an update moved, in the order it moved them.
std::vector<CInstance*> SettleLog;

struct SettledLists {
    std::vector<CInstance*> active;
    std::vector<CInstance*> inactive;
    std::vector<CInstance*> moved;
};

// What a walk of both whole lists gives: the brought back filed from the tail in the
// deactivated list's order, then the deactivated appended in the active list's order.
SettledLists SettledByWalk(const RoomInstanceLists* lists)
{
    SettledLists out;
    std::vector<float> depths;
    for (CInstance* node = lists->active.first; node; node = node->next) {
        out.active.push_back(node);
        depths.push_back(node->sortDepth);
    }
    for (CInstance* node = lists->inactive.first; node; node = node->next) {
        if (node->IsDeactivated()) {
            out.inactive.push_back(node);
            continue;
        }
        size_t at = out.active.size();
        while (at > 0 && depths[at - 1] > node->depth)
            --at;
        out.active.insert(out.active.begin() + static_cast<std::ptrdiff_t>(at), node);
        depths.insert(depths.begin() + static_cast<std::ptrdiff_t>(at), node->depth);
        out.moved.push_back(node);
    }
    std::vector<CInstance*> kept;
    for (CInstance* node : out.active) {
        if (node->IsDeactivated()) {
            out.inactive.push_back(node);
            out.moved.push_back(node);
        } else {
            kept.push_back(node);
        }
    }
    out.active = kept;
    return out;
}

void CheckSettled(const RoomInstanceLists* lists, const SettledLists& expected)
{
    const auto same = [](const InstanceList& list, const std::vector<CInstance*>& want, uint32_t mark) {
        size_t at = 0;
        for (const CInstance* node = list.first; node; node = node->next, ++at) {
            if (at >= want.size() || want[at] != node || (node->instanceFlags & kInstanceListedInactive) != mark ||
                node->listedIn != &list)
                return false;
        }
        return at == want.size() && list.count == static_cast<int32_t>(at);
    };
    const char* fault = nullptr;
    if (!same(lists->active, expected.active, 0))
        fault = "the update left another active list than a walk of both lists";
    else if (!same(lists->inactive, expected.inactive, kInstanceListedInactive))
        fault = "the update left another deactivated list than a walk of both lists";
    else if (SettleLog != expected.moved)
        fault = "the update moved instances in another order than a walk of both lists";
    if (fault) {
        std::fprintf(stderr, "fuzz: %s\n", fault);
        std::abort();
    }
}
#endif

void MoveLayerElement(CInstance* instance, bool active)
{
    if (Format2Game && WorldHooks.layerSetElementActive)
        WorldHooks.layerSetElementActive(instance, active);
}

void RemoveFromLayer(CInstance* instance)
{
    if (InterfaceHooks.layerRemoveInstance)
        InterfaceHooks.layerRemoveInstance(instance);
}

// A type without either filed bit whose ancestor has one is filed from now on.
void InheritFiledMark(CObjectType* type)
{
    if (!type || (type->flags & kObjectTypeCollisionInterest))
        return;
    int32_t steps = 0;
    for (const CObjectType* ancestor = type->parent; ancestor && steps < kAncestorWalkLimit;
         ancestor = ancestor->parent, ++steps) {
        if (ancestor->flags & kObjectTypeCollisionInterest) {
            type->flags |= kObjectTypeFiled;
            RoomRun_FileEarlierInstances(type);
            return;
        }
    }
}

// Steps 4 to 6 of every creation: the room's depth list, the id table, the layer
// (chosen by the layer manager unless given), the filed mark, the collision index.
void FileInRoom(CRoom* room, CInstance* instance, CLayer* layer)
{
    // A copy of a deactivated instance is filed here all the same, and listed away
    // only at an update (no activation change records it).
    if (instance->IsDeactivated())
        room->instances.active.unsettled = true;
    InstanceDepthList_Insert(&room->instances.active, instance);
    InstanceById_Add(instance);
    if (layer && WorldHooks.layerAddInstanceToLayer)
        WorldHooks.layerAddInstanceToLayer(room, layer, instance);
    else if (!layer && WorldHooks.layerAddInstance)
        WorldHooks.layerAddInstance(room, instance);
    InheritFiledMark(instance->objectType);
    CollisionTree_Insert(instance);
}

CInstance* NewInstance(float x, float y, int32_t objectIndex)
{
    return new CInstance(x, y, Instance_NextId(), objectIndex, true);
}

void FreeList(InstanceList* list, bool deferredToo)
{
    CInstance* next = nullptr;
    for (CInstance* instance = list->first; instance; instance = next) {
        next = instance->next;
        RemoveFromLayer(instance);
        InstanceById_Remove(instance);
        InstanceList_Remove(list, instance);
        if (deferredToo)
            RemoveFromDeferredLists(instance);
        delete instance;
    }
    *list = InstanceList{};
}

float AlphaOfColour(uint32_t colour)
{
    return static_cast<float>(colour >> 24) / 255.0f;
}

void InstanceFromRecord(CRoom* room, const RoomInstanceRecord& record, std::vector<int32_t>& order)
{
    auto* instance = new CInstance(static_cast<float>(record.x), static_cast<float>(record.y), record.id,
                                   record.objectIndex, true);
    instance->creationCode = record.creationCode;
    instance->preCreationCode = record.preCreateCode;
    instance->SetImageXScale(record.xscale);
    instance->SetImageYScale(record.yscale);
    instance->imageSpeed = record.imageSpeed;
    instance->imageIndex = static_cast<float>(record.imageIndex);
    instance->imageBlend = record.colour & 0xFFFFFF;
    instance->imageAlpha = AlphaOfColour(record.colour);
    instance->UpdateUntransformedFlag();
    instance->SetImageAngle(record.angle);
    CurrentEvent.objectIndex = record.objectIndex;
    instance->CreatePhysicsBody(room);
    if (Format2Game && WorldHooks.layerPlaceRecordInstance)
        WorldHooks.layerPlaceRecordInstance(room, instance);
    InstanceDepthList_Insert(&room->instances.active, instance);
    InstanceById_Add(instance);
    CollisionTree_Insert(instance);
    order.push_back(instance->id);
}

void InstancesFromRecords(CRoom* room, const CRoom& source)
{
    std::vector<int32_t>& order = CreationOrders[room];
    order.clear();
    order.reserve(static_cast<size_t>(source.instanceRecords.count));
    for (int32_t i = 0; i < source.instanceRecords.count; ++i) {
        const RoomInstanceRecord& record = source.instanceRecords.items[i];
        if (record.objectIndex >= 0)
            InstanceFromRecord(room, record, order);
    }
}

void CopyLiveInstances(CRoom* room, const CRoom& source)
{
    for (CInstance* from = source.instances.active.first; from; from = from->next) {
        auto* copy = new CInstance(0.0f, 0.0f, from->id, from->objectIndex, false);
        copy->CopyFrom(from, true);
        InstanceDepthList_Insert(&room->instances.active, copy);
        InstanceById_Add(copy);
        // A change waiting in the source is not recorded for the copy.
        if (copy->IsDeactivated())
            room->instances.active.unsettled = true;
    }
    for (CInstance* from = source.instances.inactive.first; from; from = from->next) {
        auto* copy = new CInstance(0.0f, 0.0f, from->id, from->objectIndex, false);
        copy->CopyFrom(from, false);
        InstanceList_Append(&room->instances.inactive, copy);
        InstanceById_Add(copy);
        if (!copy->IsDeactivated())
            room->instances.inactive.unsettled = true;
    }
}

void ClearLiveInstances(CRoom* room)
{
    RoomRun_FreeInstances(room);
    RoomRun_FreeDeactivated(room);
    CreationOrders.erase(room);
    // The index files the current room's instances only: clearing another room
    // (a room resource, a loaded game's room being refused) leaves it alone.
    if (room == Runner.currentRoom && WorldHooks.collisionIndexRoomCleared)
        WorldHooks.collisionIndexRoomCleared();
}

// Brought back: filed by depth, joins its object's lists and its layer's active part.
void BringBack(RoomInstanceLists* lists, CInstance* instance)
{
#ifdef ENGINE_FUZZ_CHECKS
    SettleLog.push_back(instance);
#endif
    InstanceList_Remove(&lists->inactive, instance);
    instance->instanceFlags &= ~kInstanceListedInactive;
    InstanceDepthList_Insert(&lists->active, instance);
    if (instance->objectType)
        instance->objectType->AddInstance(instance);
    MoveLayerElement(instance, true);
}

void PutAway(RoomInstanceLists* lists, CInstance* instance)
{
#ifdef ENGINE_FUZZ_CHECKS
    SettleLog.push_back(instance);
#endif
    InstanceList_Remove(&lists->active, instance);
    InstanceList_Append(&lists->inactive, instance);
    instance->instanceFlags |= kInstanceListedInactive;
    if (instance->objectType)
        instance->objectType->RemoveInstance(instance);
    MoveLayerElement(instance, false);
}

// Every instance of both lists whose mark names the other list, each list in its
// order; the walk also finds again whether the deactivated list runs in link order.
void SettleByWalk(RoomInstanceLists* lists)
{
    CInstance* next = nullptr;
    bool stampsRise = true;
    const CInstance* kept = nullptr;
    for (CInstance* instance = lists->inactive.first; instance; instance = next) {
        LIST_SCAN_STEP();
        next = instance->next;
        if (instance->IsDeactivated()) {
            stampsRise = stampsRise && (!kept || kept->listStamp < instance->listStamp);
            kept = instance;
            continue;
        }
        BringBack(lists, instance);
    }
    for (CInstance* instance = lists->active.first; instance; instance = next) {
        LIST_SCAN_STEP();
        next = instance->next;
        // Appended after every one kept: their stamps are higher.
        if (instance->IsDeactivated())
            PutAway(lists, instance);
    }
    lists->inactive.stampOrderBroken = !stampsRise;
    lists->active.unsettled = lists->inactive.unsettled = false;
}

std::vector<CInstance*> BroughtBack;
std::vector<CInstance*> PutAwayNow;

// Only the instances the activation list records: the deactivated list runs in
// link order (not broken), the active list in InstanceDepthList_Before's.
// An instance of another room's list leaves that room to walk its lists.
void SettleRecorded(RoomInstanceLists* lists)
{
    BroughtBack.clear();
    PutAwayNow.clear();
    for (int32_t i = 0; i < ActivationChangeList.Count(); ++i) {
        CInstance* instance = ActivationChangeList.At(i);
        if (instance->listedIn == &lists->inactive) {
            if (!instance->IsDeactivated())
                BroughtBack.push_back(instance);
        } else if (instance->listedIn == &lists->active) {
            if (instance->IsDeactivated())
                PutAwayNow.push_back(instance);
        } else if (instance->listedIn) {
            const_cast<InstanceList*>(instance->listedIn)->unsettled = true;
        }
    }
    std::sort(BroughtBack.begin(), BroughtBack.end(),
              [](const CInstance* a, const CInstance* b) { return a->listStamp < b->listStamp; });
    std::sort(PutAwayNow.begin(), PutAwayNow.end(), InstanceDepthList_Before);
    // An instance recorded twice sorts next to itself.
    BroughtBack.erase(std::unique(BroughtBack.begin(), BroughtBack.end()), BroughtBack.end());
    PutAwayNow.erase(std::unique(PutAwayNow.begin(), PutAwayNow.end()), PutAwayNow.end());
    for (CInstance* instance : BroughtBack)
        BringBack(lists, instance);
    for (CInstance* instance : PutAwayNow)
        PutAway(lists, instance);
}

} // namespace

// Instances of a type that took its filed mark after they last moved were never
// filed: the index is told of them now (a query for the type trusts it).
void RoomRun_FileEarlierInstances(CObjectType* type)
{
    for (auto* node = type->ownInstances.Head(); node; node = node->next) {
        if (node->element)
            CollisionTree_MarkDirty(node->element);
    }
}

CInstance* RoomRun_CreateInstance(CRoom* room, float x, float y, int32_t objectIndex)
{
    const KeptStanding kept = KeptSelection_Standing();
    CInstance* instance = NewInstance(x, y, objectIndex);
    instance->CreatePhysicsBody(room);
    FileInRoom(room, instance, nullptr);
    KeptSelection_Made(kept, instance);
    return instance;
}

CInstance* RoomRun_CreateInstanceAtDepth(CRoom* room, float x, float y, float depth, int32_t objectIndex)
{
    const KeptStanding kept = KeptSelection_Standing();
    CInstance* instance = NewInstance(x, y, objectIndex);
    instance->depth = depth;
    instance->CreatePhysicsBody(room);
    FileInRoom(room, instance, nullptr);
    KeptSelection_Made(kept, instance);
    return instance;
}

CInstance* RoomRun_CreateInstanceOnLayer(CRoom* room, float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (!layer)
        return nullptr;
    const KeptStanding kept = KeptSelection_Standing();
    CInstance* instance = NewInstance(x, y, objectIndex);
    if (WorldHooks.layerDepth)
        instance->depth = WorldHooks.layerDepth(layer);
    instance->CreatePhysicsBody(room);
    FileInRoom(room, instance, layer);
    KeptSelection_Made(kept, instance);
    return instance;
}

void RoomRun_AddInstance(CRoom* room, CInstance* instance)
{
    FileInRoom(room, instance, nullptr);
}

void RoomRun_UpdateActive(CRoom* room)
{
    RoomLists_UpdateActive(&room->instances);
}

void RoomLists_UpdateActive(RoomInstanceLists* lists)
{
#ifdef ENGINE_FUZZ_CHECKS
    const SettledLists expected = SettledByWalk(lists);
    SettleLog.clear();
#endif
    // Records that outnumber the room's instances (a list toggled whole again and
    // again in a step) cost more to sort than the room does to walk.
    const bool walk = lists->active.unsettled || lists->inactive.unsettled || lists->inactive.stampOrderBroken ||
                      ActivationChangeList.Count() > 2 * (lists->active.count + lists->inactive.count);
    if (walk)
        SettleByWalk(lists);
    else
        SettleRecorded(lists);
#ifdef ENGINE_FUZZ_CHECKS
    CheckSettled(lists, expected);
#endif
}

void RoomRun_UnlinkInstance(CRoom* room, CInstance* instance)
{
    RoomInstanceLists_Unlink(&room->instances, instance);
}

void RoomRun_DeleteInstance(CRoom* room, CInstance* instance)
{
    RemoveFromLayer(instance);
    InstanceById_Remove(instance);
    InstanceList_Remove((instance->instanceFlags & kInstanceListedInactive) ? &room->instances.inactive
                                                                             : &room->instances.active,
                        instance);
    delete instance;
}

std::vector<PersistentTakenOut> RoomRun_PersistentTakenOut(CRoom* room)
{
    std::vector<PersistentTakenOut> takenOut;
    CInstance* after = nullptr;
    for (CInstance* instance = room->instances.active.first; instance; instance = instance->next) {
        // A marked one is swept before the Clean Up, as it was then.
        if (!instance->IsDeactivated()) {
            if (!instance->IsMarked())
                after = instance;
            continue;
        }
        if ((instance->instanceFlags & (kInstancePersistent | kInstanceCreationCut | kInstanceMarked)) ==
            kInstancePersistent)
            takenOut.push_back({instance, after});
    }
    return takenOut;
}

void RoomRun_CleanUpPersistent(CRoom* room, const std::vector<PersistentTakenOut>& takenOut)
{
    const auto cleanUp = [](CInstance* instance) {
        if ((instance->instanceFlags & (kInstancePersistent | kInstanceCreationCut)) == kInstancePersistent)
            PerformInstanceEvent(instance, instance, kEventCleanUp, 0);
    };
    // The settle moved the taken-out ones to the deactivated list (nothing there is
    // freed before this pass): each runs next to the live one it followed. They were
    // taken in list order, so those after one instance stand together.
    std::unordered_map<const CInstance*, size_t> groupAt;
    for (size_t i = takenOut.size(); i-- > 0;)
        groupAt[takenOut[i].after] = i;
    std::vector<bool> ran(takenOut.size(), false);
    const auto runAfter = [&](const CInstance* instance) {
        const auto found = groupAt.find(instance);
        if (found == groupAt.end())
            return;
        for (size_t i = found->second; i < takenOut.size() && takenOut[i].after == instance; ++i) {
            if (!ran[i]) {
                ran[i] = true;
                cleanUp(takenOut[i].instance);
            }
        }
    };
    runAfter(nullptr);
    CInstance* next = nullptr;
    for (CInstance* instance = room->instances.active.first; instance; instance = next) {
        next = instance->next;
        cleanUp(instance);
        if (!takenOut.empty())
            runAfter(instance);
    }
    for (size_t i = 0; i < takenOut.size(); ++i) {
        if (!ran[i])
            cleanUp(takenOut[i].instance);
    }
}

void RoomRun_Sweep(CRoom* room)
{
    const bool many = DestroyedInstanceCount > kSweepRebuildAbove;
    const bool indexed = WorldHooks.collisionIndexInUse && WorldHooks.collisionIndexInUse();
    if (indexed && many && WorldHooks.collisionIndexDrop)
        WorldHooks.collisionIndexDrop();
    if (DestroyedInstanceCount > 0) {
        CInstance* next = nullptr;
        for (CInstance* instance = room->instances.active.first; instance; instance = next) {
            next = instance->next;
            if (!instance->IsMarked())
                continue;
            DepthChangeList.RemoveAll(instance);
            RoomRun_DeleteInstance(room, instance);
        }
    }
    if (indexed && many && WorldHooks.collisionIndexRebuild)
        WorldHooks.collisionIndexRebuild(room);
    // A marked one left (deactivated, so not swept) would let the count come back to a
    // value a kept selection took while other marks stood.
    if (DestroyedInstanceCount != 0)
        SelectionStamp_Bump();
    DestroyedInstanceCount = 0;
}

void RoomRun_FreeInstances(CRoom* room)
{
    FreeList(&room->instances.active, true);
}

void RoomRun_FreeDeactivated(CRoom* room)
{
    FreeList(&room->instances.inactive, false);
}

const int32_t* RoomRun_CreationOrder(const CRoom* room, int32_t* count)
{
    auto found = CreationOrders.find(room);
    if (found == CreationOrders.end() || found->second.empty()) {
        *count = 0;
        return nullptr;
    }
    *count = static_cast<int32_t>(found->second.size());
    return found->second.data();
}

void RoomRun_Delete(CRoom* room)
{
    if (!room)
        return;
    CRoom* previous = Runner.currentRoom;
    RoomInstanceLists* previousLists = CurrentRoomInstances;
    Runner.currentRoom = room;
    CurrentRoomInstances = &room->instances;
    if (Format2Game) {
        CInstance* next = nullptr;
        for (CInstance* instance = room->instances.active.first; instance; instance = next) {
            next = instance->next;
            const uint32_t skip = kInstanceMarked | kInstanceDeactivated | kInstancePersistent | kInstanceCreationCut;
            if (!(instance->instanceFlags & skip))
                PerformInstanceEvent(instance, instance, kEventCleanUp, 0);
        }
    }
    const bool wasCurrent = previous == room;
    if (WorldHooks.runningRoomFreed) WorldHooks.runningRoomFreed(*room);
    delete room;
    Runner.currentRoom = wasCurrent ? nullptr : previous;
    CurrentRoomInstances = wasCurrent ? nullptr : previousLists;
}

void RoomInstances_Install()
{
    ResourceServices.instancesFromRecords = &InstancesFromRecords;
    ResourceServices.copyLiveInstances = &CopyLiveInstances;
    ResourceServices.clearLiveInstances = &ClearLiveInstances;
}

void RoomInstances_Remove()
{
    ResourceServices.instancesFromRecords = nullptr;
    ResourceServices.copyLiveInstances = nullptr;
    ResourceServices.clearLiveInstances = nullptr;
    CreationOrders.clear();
    BroughtBack = std::vector<CInstance*>();
    PutAwayNow = std::vector<CInstance*>();
}
