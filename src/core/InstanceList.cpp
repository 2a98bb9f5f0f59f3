// Room instance lists: unlinking, appending and filing by depth.
#include "InstanceList.h"

#include "CInstance.h"
#include "GlobalTables.h"
#include "InstanceListChanges.h"

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory_resource>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

constinit RoomInstanceLists* CurrentRoomInstances = nullptr;

// A search from the tail stops at the last node whose sort depth is not above the
// new depth. Such a node is always lower than every node after it (a "floor"), and
// the floors, read head to tail, rise strictly: so the stop is the last floor not
// above the depth, found by ordered search. A NaN sort depth stops every search, as
// the lowest floor does; a NaN depth stops at the tail and makes the new node the
// only floor. Filing a node after floor f with depth d keeps every floor below d,
// drops f when it equals d, and adds the node. Unlinking a node that is not a floor
// leaves the floors as they were (a later node not lower than it is not lower than
// whatever it was not lower than); unlinking a floor may make floors of nodes before
// it, so they are found again when next needed.
//
// The floors of the list last filed into are kept from one filing to the next, for
// the list as it stands after the last change made here: a room that makes or brings
// back many instances files each in time that grows with the logarithm of the list.
namespace {

constexpr float kLowest = -std::numeric_limits<float>::infinity();

// How far a filing searches from the tail before it finds the floors, and how far
// an unlinked floor's predecessors are looked through (in the fuzz build's small
// rooms, hardly any: the floors answer almost every filing there).
#ifdef ENGINE_FUZZ_CHECKS
constexpr int32_t kNearTail = 1;
#else
constexpr int32_t kNearTail = 16;
#endif

float FloorKey(float depth)
{
    return std::isnan(depth) ? kLowest : depth;
}

using FloorMap = std::pmr::map<float, CInstance*>;

class KeptFloors {
public:
    KeptFloors() : m_floors(&m_pool) {}

    // Whether the floors describe the list as it stands. Links are changed only
    // here; a tail's sort depth written after its append is seen too.
    bool Hold(const InstanceList* list) const
    {
        return m_list == list && m_first == list->first && m_last == list->last && m_count == list->count &&
               (!m_last || std::bit_cast<uint32_t>(m_last->sortDepth) == m_lastSortDepth);
    }

    FloorMap& Map() { return m_floors; }

    // The floors of the list, found again unless they are held for it.
    FloorMap& Of(InstanceList* list)
    {
        if (!Hold(list))
            Build(list);
        return m_floors;
    }

    // The node, still linked, is about to be unlinked from the held list: false when
    // the floors cannot follow at a small cost. A floor's going may make floors of
    // the nodes back to the floor below it, and of no node before that one.
    bool Unlinking(const CInstance* node)
    {
        auto at = m_floors.find(FloorKey(node->sortDepth));
        if (at == m_floors.end() || at->second != node)
            return true;
        const CInstance* below = at == m_floors.begin() ? nullptr : std::prev(at)->second;
        auto after = std::next(at);
        bool anyAfter = after != m_floors.end();
        float lowest = anyAfter ? after->first : 0;
        CInstance* made[kNearTail];
        int32_t count = 0;
        int32_t steps = 0;
        // Every node back to the floor below is at least the unlinked floor's key: a
        // node at that key is the last new floor (the tail of an equal-depth run).
        const float key = FloorKey(node->sortDepth);
        for (CInstance* y = node->prev; y != below; y = y->prev) {
            if (!y || steps++ == kNearTail)
                return false;
            LIST_SCAN_STEP();
            const float yKey = FloorKey(y->sortDepth);
            if (!anyAfter || yKey < lowest) {
                made[count++] = y;
                lowest = yKey;
                anyAfter = true;
            }
            if (yKey == key)
                break;
        }
        m_floors.erase(at);
        for (int32_t i = 0; i < count; ++i)
            m_floors.emplace(FloorKey(made[i]->sortDepth), made[i]);
        return true;
    }

    // The list as it stands now is the one the floors describe.
    void Noted(const InstanceList* list)
    {
        m_first = list->first;
        m_last = list->last;
        m_count = list->count;
        m_lastSortDepth = m_last ? std::bit_cast<uint32_t>(m_last->sortDepth) : 0;
#ifdef ENGINE_FUZZ_CHECKS
        CheckAgainstList(list);
#endif
    }

    // The list changes in a way the floors do not follow.
    void Forget(const InstanceList* list)
    {
        if (m_list == list) {
            m_list = nullptr;
            m_floors.clear();
        }
    }

private:
#ifdef ENGINE_FUZZ_CHECKS
    // The floors kept are those a walk from the tail finds.
    void CheckAgainstList(const InstanceList* list) const
    {
        auto kept = m_floors.rbegin();
        float below = 0;
        bool any = false;
        for (CInstance* node = list->last; node; node = node->prev) {
            const float depth = FloorKey(node->sortDepth);
            if (any && !(depth < below))
                continue;
            if (kept == m_floors.rend() || kept->second != node || kept->first != depth) {
                std::fprintf(stderr, "fuzz: the kept floors are not the list's floors\n");
                std::abort();
            }
            ++kept;
            below = depth;
            any = true;
            if (depth == kLowest)
                break;
        }
        if (kept != m_floors.rend()) {
            std::fprintf(stderr, "fuzz: the kept floors hold a node that is no floor\n");
            std::abort();
        }
    }
#endif

    void Build(InstanceList* list)
    {
        m_floors.clear();
        m_list = list;
        // The tail is a floor whatever its depth (an infinite one too).
        float below = 0;
        for (CInstance* node = list->last; node; node = node->prev) {
            LIST_SCAN_STEP();
            const float depth = FloorKey(node->sortDepth);
            if (m_floors.empty() || depth < below) {
                m_floors.emplace_hint(m_floors.begin(), depth, node);
                below = depth;
                if (depth == kLowest)
                    break;
            }
        }
        Noted(list);
    }

    std::pmr::unsynchronized_pool_resource m_pool;
    FloorMap m_floors;
    const InstanceList* m_list = nullptr;
    const CInstance* m_first = nullptr;
    const CInstance* m_last = nullptr;
    int32_t m_count = 0;
    uint32_t m_lastSortDepth = 0;
};

KeptFloors& Floors()
{
    // Never destroyed: lists are unlinked until the very end of the run.
    static KeptFloors& floors = *new KeptFloors;
    return floors;
}

uint64_t LastListStamp = 0;
uint64_t LastDepthRun = 0;

// The node's sort depth is written before it is linked.
void LinkAfter(InstanceList* list, CInstance* node, CInstance* instance)
{
    instance->listedIn = list;
    instance->listStamp = ++LastListStamp;
    CInstance* after = node ? node->next : list->first;
    if (after)
        list->stampOrderBroken = true;
    if (std::isnan(instance->sortDepth))
        instance->depthRun = ++LastDepthRun;
    else
        instance->depthRun = node ? node->depthRun : after ? after->depthRun : LastDepthRun;
    instance->prev = node;
    instance->next = node ? node->next : list->first;
    (instance->next ? instance->next->prev : list->last) = instance;
    (node ? node->next : list->first) = instance;
    ++list->count;
    InstanceLists_Changed();
}

#ifdef ENGINE_FUZZ_CHECKS
void CheckStop(const InstanceList* list, float depth, const CInstance* stop)
{
    const CInstance* node = list->last;
    while (node && node->sortDepth > depth)
        node = node->prev;
    if (node != stop) {
        std::fprintf(stderr, "fuzz: the kept floors filed an instance otherwise than the search from the tail\n");
        std::abort();
    }
}
#endif

// Files the instance after the floor its depth stops at, keeping the floors.
void FileByFloors(InstanceList* list, FloorMap& floors, CInstance* instance)
{
    const float depth = instance->depth;
    CInstance* stop = nullptr;
    if (std::isnan(depth)) {
        stop = list->last;
        floors.clear();
        floors.emplace(kLowest, instance);
    } else {
        auto above = floors.upper_bound(depth);
        if (above != floors.begin()) {
            auto floor = std::prev(above);
            stop = floor->second;
            if (floor->first == depth)
                floors.erase(floor);
        }
        floors.emplace_hint(above, depth, instance);
    }
#ifdef ENGINE_FUZZ_CHECKS
    CheckStop(list, depth, stop);
#endif
    instance->sortDepth = depth;
    LinkAfter(list, stop, instance);
}

} // namespace

bool InstanceList_Remove(InstanceList* list, CInstance* instance)
{
    // Without a previous link only the head belongs here: unlinking anything else
    // would cut the list off at its head.
    if (!instance->prev && list->first != instance)
        return true;
    KeptFloors& floors = Floors();
    const bool kept = floors.Hold(list) && floors.Unlinking(instance);
    if (!kept)
        floors.Forget(list);
    (instance->prev ? instance->prev->next : list->first) = instance->next;
    (instance->next ? instance->next->prev : list->last) = instance->prev;
    instance->next = instance->prev = nullptr;
    instance->listedIn = nullptr;
    if (--list->count == 0)
        list->stampOrderBroken = false;
    InstanceLists_Changed();
    if (kept)
        floors.Noted(list);
    return true;
}

bool InstanceDepthList_Before(const CInstance* a, const CInstance* b)
{
    if (a->depthRun != b->depthRun)
        return a->depthRun < b->depthRun;
    const float da = FloorKey(a->sortDepth);
    const float db = FloorKey(b->sortDepth);
    return da < db || (da == db && a->listStamp < b->listStamp);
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

bool RoomInstanceLists_InActive(const RoomInstanceLists* lists, const CInstance* instance)
{
    const bool inActive = instance->listedIn == &lists->active;
#ifdef ENGINE_FUZZ_CHECKS
    if (inActive != InstanceList_Contains(&lists->active, const_cast<CInstance*>(instance))) {
        std::fprintf(stderr, "fuzz: an instance's links and mark tell another list than the one holding it\n");
        std::abort();
    }
#endif
    return inActive;
}

bool InstanceList_Linked(const RoomInstanceLists* lists, const CInstance* instance)
{
    return instance->prev || lists->active.first == instance || lists->inactive.first == instance;
}

bool RoomInstanceLists_Unlink(RoomInstanceLists* lists, CInstance* instance)
{
    // Only a list's head has no previous node: one in neither list is left at once.
    if (!InstanceList_Linked(lists, instance))
        return false;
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
    KeptFloors& floors = Floors();
    const bool kept = floors.Hold(list);
    if (!kept)
        floors.Forget(list);
    LinkAfter(list, list->last, instance);
    if (kept) {
        // The new tail is a floor; none it is not above stays one.
        FloorMap& map = floors.Map();
        const float key = FloorKey(instance->sortDepth);
        map.erase(map.lower_bound(key), map.end());
        map.emplace(key, instance);
        floors.Noted(list);
    }
}

void InstanceDepthList_Insert(InstanceList* list, CInstance* instance)
{
    KeptFloors& floors = Floors();
    if (!floors.Hold(list)) {
        // Most filings stop a few nodes from the tail: the floors are found only for
        // one that does not.
        CInstance* node = list->last;
        int32_t steps = 0;
        while (node && node->sortDepth > instance->depth && steps < kNearTail) {
            LIST_SCAN_STEP();
            node = node->prev;
            ++steps;
        }
        if (!node || !(node->sortDepth > instance->depth)) {
            floors.Forget(list);
            instance->sortDepth = instance->depth;
            LinkAfter(list, node, instance);
            return;
        }
    }
    FileByFloors(list, floors.Of(list), instance);
    floors.Noted(list);
}

void InstanceDepthList_InsertAll(InstanceList* list, CInstance* const* instances, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        InstanceDepthList_Insert(list, instances[i]);
}
