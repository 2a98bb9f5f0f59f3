// Room instance lists: unlinking, appending and filing by depth.
#include "InstanceList.h"

#include "CInstance.h"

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
