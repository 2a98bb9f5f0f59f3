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

WorldHookTable WorldHooks;

namespace {

std::vector<int32_t> ParticleDepthList;

bool InList(const InstanceList* list, CInstance* instance)
{
    return instance->prev ? InstanceList_Contains(list, instance) : list->first == instance;
}

void RefileDepthsInRoom()
{
    InstanceList* active = CurrentRoomInstances ? &CurrentRoomInstances->active : nullptr;
    const int32_t count = DepthChangeList.Count();
    // Unlink them all first, then file them again in list order, so equal depths
    // keep the order of the changes.
    std::vector<CInstance*> moved;
    moved.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        CInstance* instance = DepthChangeList.At(i);
        if (instance->IsDeactivated() || !active || !InList(active, instance))
            continue;
        InstanceList_Remove(active, instance);
        moved.push_back(instance);
    }
    for (CInstance* instance : moved)
        InstanceDepthList_Insert(active, instance);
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
    if (ActivationChangeList.Count() > 0) {
        if (CurrentRoomInstances)
            RoomLists_UpdateActive(CurrentRoomInstances);
        ActivationChangeList.Clear();
    }
    for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i)
        ChangedInstancesList.At(i)->RelinkAfterChange();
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
