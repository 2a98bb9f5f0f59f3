/*
 * Groups the positions of the activation list into one chain per object index, so a query steps
 * through an object's own entries instead of the whole list. Queries bring the filing up to date
 * themselves: added entries are appended to their chains, and a reshape of either list makes it
 * start again. Because an instance can change object after it was filed, queries first check the
 * object-change list and tell the caller to scan when the chains cannot give the order.
 * WaitingFiling_First and WaitingFiling_Next do neither, so WaitingFiling_Update must run before
 * them.
 */
#include "WaitingFiling.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "GlobalTables.h"
#include "PointerList.h"
#include "WaitingSelection.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

uint64_t WaitingFilingSteps = 0;
uint64_t WaitingObjectChanges = 0;

namespace {

// Entries of objects 5, 7, 5 at positions 0, 1, 2 give object 5 the chain 0 to 2 and object 7 the
// chain 1 to 1, with next holding 2, -1, -1. Keeping last lets an entry be appended without
// walking the chain.
struct FiledChain {
    int32_t first;
    int32_t last;
};

struct WaitingFilingState {
    bool made = false;
    uint32_t generation = 0;
    uint32_t activationReshapes = 0;
    uint32_t changedReshapes = 0;
    int32_t filed = 0;
    std::unordered_map<int32_t, FiledChain> byObject;
    std::vector<int32_t> next; // by position: the next position filed under the same object
};

WaitingFilingState g_waitingFiling;

void FilingStep()
{
    LIST_SCAN_STEP();
    ++WaitingFilingSteps;
}

// A reshaped list moves positions; a reshaped object-change list may have let go of an
// instance changed since it was filed, so it is filed again under its object now.
void BringFilingUpToDate()
{
    WaitingFilingState& filing = g_waitingFiling;
    const IndexedPointerList<CInstance>& list = ActivationChangeList;
    if (!filing.made || filing.activationReshapes != list.Reshapes()
        || filing.changedReshapes != ChangedInstancesList.Reshapes() || filing.filed > list.Count()) {
        filing.byObject.clear();
        filing.next.clear();
        filing.filed = 0;
        filing.activationReshapes = list.Reshapes();
        filing.changedReshapes = ChangedInstancesList.Reshapes();
        filing.made = true;
        // Tells cursors that the positions they remember are stale. The first filing gets 1, while
        // a new cursor holds 0.
        ++filing.generation;
    }
    for (; filing.filed < list.Count(); ++filing.filed) {
        FilingStep();
        const int32_t at = filing.filed;
        filing.next.push_back(kWaitingEnd);
        // try_emplace leaves an existing chain as it is; the new position is then linked behind
        // its old last one. Filing in list order keeps each chain ascending.
        const auto [chain, added] = filing.byObject.try_emplace(list.At(at)->objectIndex, FiledChain{at, at});
        if (!added) {
            filing.next[static_cast<size_t>(chain->second.last)] = at;
            chain->second.last = at;
        }
    }
}

int32_t FirstFiled(int32_t objectIndex)
{
    const auto found = g_waitingFiling.byObject.find(objectIndex);
    return found == g_waitingFiling.byObject.end() ? kWaitingEnd : found->second.first;
}

int32_t NextFiled(int32_t position)
{
    return g_waitingFiling.next[static_cast<size_t>(position)];
}

bool DescendsFrom(const CObjectType* type, int32_t objectIndex)
{
    // Starts at the parent, so a type is not its own descendant; a null type gives false.
    for (type = type ? type->parent : nullptr; type; type = type->parent) {
        if (type->objectIndex == objectIndex)
            return true;
    }
    return false;
}

bool SelectsAs(const CInstance* instance, int32_t objectIndex, bool descendants)
{
    return instance->objectIndex == objectIndex || (descendants && DescendsFrom(instance->objectType, objectIndex));
}

} // namespace

bool WaitingFiling_ChangedInto(int32_t objectIndex, bool descendants)
{
    // WaitingSelection_MayTake can say yes for an entry that has gone but never no for a live one,
    // so a no settles it and a yes needs the loop.
    if (ChangedInstancesList.Count() == 0 || ActivationChangeList.Count() == 0
        || !WaitingSelection_MayTake(objectIndex))
        return false;
    for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i) {
        FilingStep();
        const CInstance* instance = ChangedInstancesList.At(i);
        if (SelectsAs(instance, objectIndex, descendants) && ActivationChangeList.Contains(instance))
            return true;
    }
    return false;
}

int32_t WaitingFiling_NextOf(int32_t objectIndex, int32_t from, WaitingCursor* cursor)
{
    const IndexedPointerList<CInstance>& list = ActivationChangeList;
    if (cursor->scan)
        return kWaitingScan;
    if (!cursor->started) {
        cursor->started = true;
        cursor->reshapes = list.Reshapes();
        cursor->changes = WaitingObjectChanges;
        cursor->scan = WaitingFiling_ChangedInto(objectIndex, false);
    } else if (cursor->reshapes != list.Reshapes()) {
        // A reshape moves the entries under a walk that goes on by position.
        cursor->scan = true;
    } else if (cursor->changes != WaitingObjectChanges) {
        // Only an object change moves an entry into another object's chain while the
        // list keeps its shape.
        cursor->changes = WaitingObjectChanges;
        cursor->scan = WaitingFiling_ChangedInto(objectIndex, false);
    }
    if (cursor->scan)
        return kWaitingScan;
    // Comes after the change checks, so a walk already at the end of the list can still be told to
    // scan.
    if (from >= list.Count())
        return kWaitingEnd;
    BringFilingUpToDate();
    if (cursor->filing != g_waitingFiling.generation) {
        cursor->filing = g_waitingFiling.generation;
        cursor->passed = kWaitingEnd;
    }
    // Resumes behind the last entry passed, so from must not go back during a walk. With a chain
    // 0, 2, 5 and from 3, entries 0 and 2 are passed and 5 is returned but not marked as passed;
    // asking again from 3 finds 5 again.
    int32_t at = cursor->passed == kWaitingEnd ? FirstFiled(objectIndex) : NextFiled(cursor->passed);
    for (; at != kWaitingEnd; at = NextFiled(at)) {
        FilingStep();
        if (at >= from && list.At(at)->objectIndex == objectIndex)
            return at;
        cursor->passed = at;
    }
    return kWaitingEnd;
}

bool WaitingFiling_Selected(int32_t objectIndex, std::vector<int32_t>* out)
{
    const IndexedPointerList<CInstance>& list = ActivationChangeList;
    if (list.Count() == 0)
        return true;
    if (WaitingFiling_ChangedInto(objectIndex, true))
        return false;
    BringFilingUpToDate();
    // Each chain runs in order of position: a parent's chains are merged by their next
    // positions (a few chains) rather than gathered and sorted for every write.
    std::vector<int32_t> next;
    for (const auto& [filedAs, chain] : g_waitingFiling.byObject) {
        if (filedAs == objectIndex || DescendsFrom(ObjectType_Find(filedAs), objectIndex))
            next.push_back(chain.first);
    }
    // The standard heap keeps the largest element in front; greater turns that round, so the
    // smallest position comes out first.
    const auto later = std::greater<int32_t>();
    std::make_heap(next.begin(), next.end(), later);
    while (!next.empty()) {
        // Moves the smallest position to the back, where its successor in the same chain replaces
        // it or the slot is dropped. Chains 0, 4 and 1, 3 come out as 0, 1, 3, 4.
        std::pop_heap(next.begin(), next.end(), later);
        const int32_t at = next.back();
        FilingStep();
        // The instance may have changed to an unrelated object since it was filed, so its present
        // object decides.
        if (SelectsAs(list.At(at), objectIndex, true))
            out->push_back(at);
        next.back() = NextFiled(at);
        if (next.back() == kWaitingEnd)
            next.pop_back();
        else
            std::push_heap(next.begin(), next.end(), later);
    }
    return true;
}

int32_t WaitingFiling_FirstSelected(int32_t objectIndex, bool (*take)(const CInstance*))
{
    const IndexedPointerList<CInstance>& list = ActivationChangeList;
    if (list.Count() == 0)
        return kWaitingEnd;
    if (WaitingFiling_ChangedInto(objectIndex, true))
        return kWaitingScan;
    BringFilingUpToDate();
    // Each chain's first taken entry; a chain stops at the best found so far.
    int32_t best = kWaitingEnd;
    for (const auto& [filedAs, chain] : g_waitingFiling.byObject) {
        if (filedAs != objectIndex && !DescendsFrom(ObjectType_Find(filedAs), objectIndex))
            continue;
        // If one chain gave 8, the next is followed only below 8. take runs in the middle of this
        // loop, so it must not cause the filing to be made again.
        for (int32_t at = chain.first; at != kWaitingEnd && (best == kWaitingEnd || at < best); at = NextFiled(at)) {
            FilingStep();
            const CInstance* instance = list.At(at);
            if (SelectsAs(instance, objectIndex, true) && take(instance)) {
                best = at;
                break;
            }
        }
    }
    return best;
}

void WaitingFiling_Update()
{
    BringFilingUpToDate();
}

int32_t WaitingFiling_First(int32_t objectIndex)
{
    return FirstFiled(objectIndex);
}

// Reads the link without a bounds check: the position must come from the current filing.
int32_t WaitingFiling_Next(int32_t position)
{
    FilingStep();
    return NextFiled(position);
}

uint32_t WaitingFiling_Generation()
{
    return g_waitingFiling.generation;
}

// Clears made as well, so the next query files the whole list afresh; the two global counters keep
// their values.
void WaitingFiling_Free()
{
    g_waitingFiling = WaitingFilingState{};
}
