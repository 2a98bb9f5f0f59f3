// The place asked for last is kept while no list has linked or unlinked anything.
#include "ActiveListAt.h"

#include "CInstance.h"
#include "InstanceList.h"
#include "InstanceListChanges.h"
#include "PointerList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Finds an instance by its position in the active list by walking from whichever known point is
// closest: the head, the tail or the place found by the previous call. That place is shared state,
// trusted only while the list and the change counter still match, since its pointer could
// otherwise be stale.
struct Place {
    const InstanceList* list = nullptr;
    uint64_t changes = 0;
    int32_t index = 0;
    CInstance* instance = nullptr;
};

Place g_last;

} // namespace

CInstance* ActiveList_At(int32_t index)
{
    const InstanceList* list = CurrentRoomInstances ? &CurrentRoomInstances->active : nullptr;
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    int32_t at = 0;
    CInstance* instance = list->first;
    const int32_t fromTail = list->count - 1 - index;
    if (fromTail < index) {
        at = list->count - 1;
        instance = list->last;
    }
    const bool kept = g_last.list == list && g_last.changes == InstanceLists_Changes && g_last.instance;
    // With 10 entries and index 6, the tail is 3 steps away and beats the head's 6; a kept place
    // at 5 is 1 step away and wins. On a tie the walk starts from the end.
    if (kept && std::abs(index - g_last.index) < std::min(index, fromTail)) {
        at = g_last.index;
        instance = g_last.instance;
    }
    while (instance && at < index) {
        LIST_SCAN_STEP();
        instance = instance->next;
        ++at;
    }
    while (instance && at > index) {
        LIST_SCAN_STEP();
        instance = instance->prev;
        --at;
    }
    // A walk that ran out of links clears the place.
    g_last = instance ? Place{list, InstanceLists_Changes, index, instance} : Place{};
#ifdef ENGINE_FUZZ_CHECKS
    // The place counted from the head, as the list holds it.
    CInstance* counted = list->first;
    for (int32_t i = 0; i < index && counted; ++i)
        counted = counted->next;
    if (counted != instance) {
        std::fprintf(stderr, "fuzz: the active list's place %d holds another instance than the kept place finds\n",
                     index);
        std::abort();
    }
#endif
    return instance;
}

void ActiveList_ForgetPlace()
{
    g_last = Place{};
}
