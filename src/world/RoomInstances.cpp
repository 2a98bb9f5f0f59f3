// Instances in a running room.
#include "RoomInstances.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "InstanceList.h"
#include "RunnerHooks.h"
#include "WorldHooks.h"

int32_t DestroyedInstanceCount = 0;

namespace {

void MoveLayerElement(CInstance* instance, bool active)
{
    if (Format2Game && WorldHooks.layerSetElementActive)
        WorldHooks.layerSetElementActive(instance, active);
}

} // namespace

void RoomRun_UpdateActive(CRoom* room)
{
    RoomLists_UpdateActive(&room->instances);
}

void RoomLists_UpdateActive(RoomInstanceLists* lists)
{
    CInstance* next = nullptr;
    for (CInstance* instance = lists->inactive.first; instance; instance = next) {
        next = instance->next;
        if (instance->IsDeactivated())
            continue;
        InstanceList_Remove(&lists->inactive, instance);
        InstanceDepthList_Insert(&lists->active, instance);
        if (instance->objectType)
            instance->objectType->AddInstance(instance);
        MoveLayerElement(instance, true);
    }
    for (CInstance* instance = lists->active.first; instance; instance = next) {
        next = instance->next;
        if (!instance->IsDeactivated())
            continue;
        InstanceList_Remove(&lists->active, instance);
        InstanceList_Append(&lists->inactive, instance);
        if (instance->objectType)
            instance->objectType->RemoveInstance(instance);
        MoveLayerElement(instance, false);
    }
}
