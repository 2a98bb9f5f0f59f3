// Room instance lists: unlinking, appending and filing by depth.
#include "InstanceList.h"

#include "CInstance.h"
#include "GlobalTables.h"
#include "InstanceListChanges.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory_resource>

constinit RoomInstanceLists* CurrentRoomInstances = nullptr;

namespace {

void LinkAfter(InstanceList* list, CInstance* node, CInstance* instance)
{
    instance->prev = node;
    instance->next = node ? node->next : list->first;
    (instance->next ? instance->next->prev : list->last) = instance;
    (node ? node->next : list->first) = instance;
    ++list->count;
    InstanceLists_Changed();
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
    InstanceLists_Changed();
    return true;
}

bool InstanceList_Contains(const InstanceList* list, CInstance* instance)
{
    for (const CInstance* node = list->first; node; node = node->next) {
        LIST_SCAN_STEP();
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
    while (node && node->sortDepth > instance->depth) {
        LIST_SCAN_STEP();
        node = node->prev;
    }
    LinkAfter(list, node, instance);
    instance->sortDepth = instance->depth;
}

// A search from the tail stops at the last node whose sort depth is not above the
// new depth. Such a node is always lower than every node after it (a "floor"), and
// the floors, read head to tail, rise strictly: so the stop is the last floor not
// above the depth, found by ordered search. A NaN sort depth stops every search, as
// the lowest floor does; a NaN depth stops at the tail and makes the new node the
// only floor. Filing a node after floor f with depth d keeps every floor below d,
// drops f when it equals d, and adds the node.
void InstanceDepthList_InsertAll(InstanceList* list, CInstance* const* instances, int32_t count)
{
    constexpr int32_t kFewEnoughToSearch = 4;
    if (count <= kFewEnoughToSearch) {
        for (int32_t i = 0; i < count; ++i)
            InstanceDepthList_Insert(list, instances[i]);
        return;
    }
    constexpr float kLowest = -std::numeric_limits<float>::infinity();
    const auto key = [](float depth) { return std::isnan(depth) ? kLowest : depth; };
    std::pmr::unsynchronized_pool_resource pool;
    std::pmr::map<float, CInstance*> floors(&pool);
    // The tail is a floor whatever its depth (an infinite one too).
    float below = 0;
    for (CInstance* node = list->last; node; node = node->prev) {
        LIST_SCAN_STEP();
        const float depth = key(node->sortDepth);
        if (floors.empty() || depth < below) {
            floors.emplace_hint(floors.begin(), depth, node);
            below = depth;
            if (depth == kLowest)
                break;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        LIST_SCAN_STEP();
        CInstance* instance = instances[i];
        const float depth = instance->depth;
        if (std::isnan(depth)) {
            LinkAfter(list, list->last, instance);
            floors.clear();
            floors.emplace(kLowest, instance);
        } else {
            auto above = floors.upper_bound(depth);
            CInstance* stop = nullptr;
            if (above != floors.begin()) {
                auto floor = std::prev(above);
                stop = floor->second;
                if (floor->first == depth)
                    floors.erase(floor);
            }
            LinkAfter(list, stop, instance);
            floors.emplace_hint(above, depth, instance);
        }
        instance->sortDepth = depth;
    }
}
