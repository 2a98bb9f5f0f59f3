// Draining the deferred lists. Version-1 games keep the room's active list in depth
// order; version-2 games file instances on layers instead.
#include "DeferredLists.h"

#include "CInstance.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "RoomInstances.h"
#include "RunnerHooks.h"
#include "WaitingSelection.h"
#include "WorldHooks.h"

#include <vector>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

WorldHookTable WorldHooks;

namespace {

std::vector<int32_t> ParticleDepthList;

#ifdef ENGINE_FUZZ_CHECKS
[[noreturn]] void FuzzFail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

struct FiledNode {
    CInstance* instance;
    float sortDepth;
};

// The list the batch filing must give: each instance filed on its own, searched
// from the tail.
std::vector<FiledNode> FiledOneAtATime(const InstanceList* list, const std::vector<CInstance*>& moved)
{
    std::vector<FiledNode> nodes;
    for (CInstance* node = list->first; node; node = node->next)
        nodes.push_back(FiledNode{node, node->sortDepth});
    for (CInstance* instance : moved) {
        size_t at = nodes.size();
        while (at > 0 && nodes[at - 1].sortDepth > instance->depth)
            --at;
        nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), FiledNode{instance, instance->depth});
    }
    return nodes;
}

void CheckFiledAs(const InstanceList* list, const std::vector<FiledNode>& expected)
{
    size_t at = 0;
    const CInstance* before = nullptr;
    for (CInstance* node = list->first; node; before = node, node = node->next, ++at) {
        if (at >= expected.size() || expected[at].instance != node || node->prev != before)
            FuzzFail("the depth refile filed the room's list otherwise than one at a time");
        const float want = expected[at].sortDepth;
        if (!(node->sortDepth == want || (node->sortDepth != node->sortDepth && want != want)))
            FuzzFail("the depth refile left another sort depth than one at a time");
    }
    if (at != expected.size() || list->last != before || list->count != static_cast<int32_t>(at))
        FuzzFail("the depth refile left the room's list's ends or count wrong");
}

// Each list's index answers for exactly its entries.
void CheckIndexes()
{
    if (!ActivationChangeList.IndexAgrees())
        FuzzFail("the activation list's index disagrees with its entries");
    if (ActivationChangeList.DistinctCount() != ActivationChangeList.Count())
        FuzzFail("the activation list holds an instance more than once");
    if (!ChangedInstancesList.IndexAgrees())
        FuzzFail("the object-change list's index disagrees with its entries");
    if (!DepthChangeList.IndexAgrees())
        FuzzFail("the depth list's index disagrees with its entries");
    for (int32_t i = 0; i < DepthChangeList.Count(); ++i) {
        if (DepthChangeList.At(i)->instanceFlags & kInstanceRefiling)
            FuzzFail("an instance on the depth list kept the refile mark");
    }
}
#endif

// Takes out of the list every live instance the depth list holds and returns them
// in the depth list's order (the order they are filed again in); an instance listed
// twice is taken at its first entry, unlinked by then at the others.
std::vector<CInstance*> UnlinkChanged(RoomInstanceLists* lists)
{
    const int32_t count = DepthChangeList.Count();
    std::vector<CInstance*> moved;
    moved.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        CInstance* instance = DepthChangeList.At(i);
        if (instance->IsDeactivated() || !RoomInstanceLists_InActive(lists, instance))
            continue;
        InstanceList_Remove(&lists->active, instance);
        moved.push_back(instance);
    }
    return moved;
}

void RefileDepthsInRoom()
{
    if (!CurrentRoomInstances)
        return;
    InstanceList* active = &CurrentRoomInstances->active;
    // Unlink them all first, then file them again in list order, so equal depths
    // keep the order of the changes.
    const std::vector<CInstance*> moved = UnlinkChanged(CurrentRoomInstances);
#ifdef ENGINE_FUZZ_CHECKS
    const std::vector<FiledNode> expected = FiledOneAtATime(active, moved);
#endif
    InstanceDepthList_InsertAll(active, moved.data(), static_cast<int32_t>(moved.size()));
#ifdef ENGINE_FUZZ_CHECKS
    CheckFiledAs(active, expected);
#endif
}

// In a version-1 game a changed instance is on the depth list too, whose refile
// unlinks it before filing anything: its own refile here would be undone, so it is
// left out while every changed instance is (the others' refiles may stop at it).
void RelinkChanged()
{
    const int32_t count = ChangedInstancesList.Count();
    bool depthRefilesAll = !Format2Game;
    for (int32_t i = 0; i < count && depthRefilesAll; ++i)
        depthRefilesAll = DepthChangeList.Contains(ChangedInstancesList.At(i));
    for (int32_t i = 0; i < count; ++i) {
        CInstance* instance = ChangedInstancesList.At(i);
        if (depthRefilesAll)
            instance->instanceFlags |= kInstanceRefiling;
        instance->RelinkAfterChange();
    }
}

void RefileDepthsOnLayers()
{
    for (int32_t i = 0; i < DepthChangeList.Count(); ++i) {
        if (WorldHooks.layerRefileForDepth)
            WorldHooks.layerRefileForDepth(DepthChangeList.At(i));
    }
}

} // namespace

void UpdateActiveLists()
{
#ifdef ENGINE_FUZZ_CHECKS
    CheckIndexes();
#endif
    if (ActivationChangeList.Count() > 0) {
        if (CurrentRoomInstances)
            RoomLists_UpdateActive(CurrentRoomInstances);
        ActivationChangeList.Clear();
    }
    RelinkChanged();
    ChangedInstancesList.Clear();
    if (DepthChangeList.Count() > 0) {
        if (Format2Game)
            RefileDepthsOnLayers();
        else
            RefileDepthsInRoom();
        DepthChangeList.Clear();
    }
    for (int32_t system : ParticleDepthList) {
        if (WorldHooks.particleSystemRefile)
            WorldHooks.particleSystemRefile(system);
    }
    ParticleDepthList.clear();
    WaitingSelection_ListsCleared();
#ifdef ENGINE_FUZZ_CHECKS
    CheckIndexes();
#endif
}

void DeferredLists_DropActivationChanges()
{
    // The update that walked a list with an unrecorded change away is now skipped:
    // each list holding a dropped one is walked whole at its next update.
    for (int32_t i = 0; i < ActivationChangeList.Count(); ++i) {
        if (const InstanceList* list = ActivationChangeList.At(i)->listedIn)
            const_cast<InstanceList*>(list)->unsettled = true;
    }
    ActivationChangeList.Clear();
}

void DeferredLists_QueueParticleDepth(int32_t system)
{
    ParticleDepthList.push_back(system);
}

int32_t DeferredLists_ParticleDepthCount()
{
    return static_cast<int32_t>(ParticleDepthList.size());
}

void DeferredLists_Clear()
{
    ChangedInstancesList.Clear();
    DepthChangeList.Clear();
    ParticleDepthList.clear();
    WaitingSelection_ListsCleared();
}

void DeferredLists_Free()
{
    ParticleDepthList = std::vector<int32_t>();
}
