// Room instance lists: unlinking, appending and filing by depth.
#include "InstanceList.h"

#include "CInstance.h"
#include "GlobalTables.h"

constinit RoomInstanceLists* CurrentRoomInstances = nullptr;

namespace {

void LinkAfter(InstanceList* list, CInstance* node, CInstance* instance)
{
    instance->prev = node;
    instance->next = node ? node->next : list->first;
    (instance->next ? instance->next->prev : list->last) = instance;
    (node ? node->next : list->first) = instance;
    ++list->count;
}

} // namespace

bool InstanceList_Remove(InstanceList* list, CInstance* instance)
{
    // Without a previous link only the head belongs here: unlinking anything else
    // would cut the list off at its head.
    if (!instance->prev && list->first != instance)
        return true;
    (instance->prev ? instance->prev->next : list->first) = instance->next;
    (instance->next ? instance->next->prev : list->last) = instance->prev;
    instance->next = instance->prev = nullptr;
    --list->count;
    return true;
}

bool InstanceList_Contains(const InstanceList* list, CInstance* instance)
{
    for (const CInstance* node = list->first; node; node = node->next) {
        if (node == instance)
            return true;
    }
    return false;
}

bool RoomInstanceLists_Unlink(RoomInstanceLists* lists, CInstance* instance)
{
    for (InstanceList* list : {&lists->inactive, &lists->active}) {
        if (InstanceList_Contains(list, instance)) {
            instance->instanceFlags &= ~kInstanceListedInactive;
            return InstanceList_Remove(list, instance);
        }
    }
    return false;
}

void RemoveFromDeferredLists(CInstance* instance)
{
    if (ActivationChangeList.Count() > 0) {
        ActivationChangeList.RemoveAll(instance);
        if (CurrentRoomInstances)
            RoomInstanceLists_Unlink(CurrentRoomInstances, instance);
    }
    DepthChangeList.RemoveAll(instance);
    ChangedInstancesList.RemoveAll(instance);
}

void InstanceList_Append(InstanceList* list, CInstance* instance)
{
    LinkAfter(list, list->last, instance);
}

void InstanceDepthList_Insert(InstanceList* list, CInstance* instance)
{
    CInstance* node = list->last;
    while (node && node->sortDepth > instance->depth)
        node = node->prev;
    LinkAfter(list, node, instance);
    instance->sortDepth = instance->depth;
}
