// The waiting instances an object's walk takes, without stepping over the entries of
// other objects: a culling game brings many instances back each step and then asks
// about a few objects many times.
#include "WaitingWalk.h"

#include "CInstance.h"
#include "CollisionIndex.h"
#include "GlobalTables.h"
#include "PointerList.h"
#include "WaitingFiling.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

void Step()
{
    LIST_SCAN_STEP();
    ++CollisionPendingSteps;
}

// What each object was given, kept while neither list nor any instance's object changed
// but for entries appended to the activation list, which a later question files in: a
// game asks about the same objects many times a step, bringing a few more back between
// its questions, and an object with thousands brought back would otherwise be gathered
// and sorted for each question.
struct ListsSeen {
    uint32_t activationReshapes = 0;
    uint32_t changedReshapes = 0;
    int32_t changed = 0;
    uint64_t objectChanges = 0;

    static ListsSeen Now()
    {
        return {ActivationChangeList.Reshapes(), ChangedInstancesList.Reshapes(), ChangedInstancesList.Count(),
                WaitingObjectChanges};
    }
    bool operator==(const ListsSeen&) const = default;
};

struct Gathered {
    std::vector<CInstance*> candidates;
    int32_t activations = 0;     // the activation entries read
    int32_t tail = kWaitingEnd;  // the last position read of the object's filed chain
    uint32_t filing = 0;         // the filing those positions belong to
    bool changedTaken = false;   // the object-change list was read
    bool extendable = true;      // later entries may be read from the chain alone
};

struct Given {
    ListsSeen seen;
    std::unordered_map<int32_t, Gathered> byObject;
};

Given g_given;

// Each instance once, at its first place. Sorted by address rather than searched in a
// growing sorted list: an object with thousands brought back in an order unlike their
// addresses would move the list over for each one.
void KeepFirstPlaces(std::vector<CInstance*>* out, size_t from)
{
    const size_t count = out->size() - from;
    if (count < 2)
        return;
    std::vector<std::pair<CInstance*, size_t>> byAddress;
    byAddress.reserve(count);
    for (size_t i = from; i < out->size(); ++i)
        byAddress.emplace_back((*out)[i], i);
    std::sort(byAddress.begin(), byAddress.end());
    std::vector<uint8_t> later(out->size(), 0);
    for (size_t i = 1; i < byAddress.size(); ++i) {
        if (byAddress[i].first == byAddress[i - 1].first)
            later[byAddress[i].second] = 1;
    }
    size_t kept = from;
    for (size_t i = from; i < out->size(); ++i) {
        if (!later[i])
            (*out)[kept++] = (*out)[i];
    }
    out->resize(kept);
}

// Reads the object's filed chain from past the last position read, taking each
// instance that still has the object at its first place in the lists. One changed
// since it was filed was taken from the object-change list. An instance listed more
// than once (put to sleep and brought back in one step) whose entries are not all in
// what is read now was taken at an earlier one. False when only a gathering afresh
// can tell (an instance changed into the object the object-change list was not read
// for): nothing is taken then.
bool ReadChain(int32_t objectIndex, Gathered* gathered)
{
    const IndexedPointerList<CInstance>& list = ActivationChangeList;
    const uint64_t steps = WaitingFilingSteps;
    std::vector<int32_t> read;
    std::unordered_map<const CInstance*, int32_t> repeated; // entries read of each listed more than once
    int32_t tail = gathered->tail;
    for (int32_t at = tail == kWaitingEnd ? WaitingFiling_First(objectIndex) : WaitingFiling_Next(tail);
         at != kWaitingEnd; at = WaitingFiling_Next(at)) {
        tail = at;
        const CInstance* instance = list.At(at);
        if (instance->objectIndex != objectIndex)
            continue;
        if (ChangedInstancesList.Contains(instance)) {
            if (gathered->changedTaken)
                continue;
            if (list.Entries(instance) > 1) {
                CollisionPendingSteps += WaitingFilingSteps - steps;
                return false;
            }
        }
        read.push_back(at);
        if (list.Entries(instance) > 1)
            ++repeated[instance];
    }
    CollisionPendingSteps += WaitingFilingSteps - steps;
    gathered->tail = tail;
    for (const int32_t at : read) {
        CInstance* instance = list.At(at);
        if (list.Entries(instance) > 1) {
            int32_t& entries = repeated[instance];
            // Taken at an earlier entry (now or before), or listed before what is read.
            if (entries <= 0 || entries < list.Entries(instance)) {
                entries = 0;
                continue;
            }
            entries = 0;
        }
        gathered->candidates.push_back(instance);
    }
    return true;
}

void Gather(int32_t objectIndex, Gathered* gathered)
{
    *gathered = Gathered{};
    std::vector<CInstance*>& candidates = gathered->candidates;
    // No live instance was changed into an object the summary leaves out: the
    // object-change list holds none for it (a destroyed one would be skipped anyway).
    if (ChangedInstancesList.Count() != 0 && CollisionTree_PendingSelects(objectIndex)) {
        gathered->changedTaken = true;
        for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i) {
            Step();
            CInstance* instance = ChangedInstancesList.At(i);
            if (instance->objectIndex == objectIndex)
                candidates.push_back(instance);
        }
        if (ChangedInstancesList.DistinctCount() != ChangedInstancesList.Count())
            KeepFirstPlaces(&candidates, 0);
    }
    gathered->activations = ActivationChangeList.Count();
    if (ActivationChangeList.Count() == 0)
        return;
    const uint64_t steps = WaitingFilingSteps;
    WaitingFiling_Update();
    CollisionPendingSteps += WaitingFilingSteps - steps;
    gathered->filing = WaitingFiling_Generation();
    if (ReadChain(objectIndex, gathered))
        return;
    // Each entry of the object's chain, each instance kept at its first place; a later
    // entry gathers afresh.
    gathered->extendable = false;
    const uint64_t chain = WaitingFilingSteps;
    for (int32_t at = WaitingFiling_First(objectIndex); at != kWaitingEnd; at = WaitingFiling_Next(at)) {
        CInstance* instance = ActivationChangeList.At(at);
        if (instance->objectIndex == objectIndex)
            candidates.push_back(instance);
    }
    CollisionPendingSteps += WaitingFilingSteps - chain;
    KeepFirstPlaces(&candidates, 0);
}

// Entries appended since the object was gathered: only the object's new ones are read.
bool Extend(int32_t objectIndex, Gathered* gathered)
{
    const uint64_t steps = WaitingFilingSteps;
    WaitingFiling_Update();
    CollisionPendingSteps += WaitingFilingSteps - steps;
    if (gathered->activations != 0 && WaitingFiling_Generation() != gathered->filing)
        return false;
    gathered->filing = WaitingFiling_Generation();
    if (!ReadChain(objectIndex, gathered))
        return false;
    gathered->activations = ActivationChangeList.Count();
    return true;
}

} // namespace

void WaitingWalk_Candidates(int32_t objectIndex, std::vector<CInstance*>* out)
{
    if (!(g_given.seen == ListsSeen::Now())) {
        g_given.byObject.clear();
        g_given.seen = ListsSeen::Now();
    }
    const auto [given, added] = g_given.byObject.try_emplace(objectIndex);
    Gathered& gathered = given->second;
    if (added || gathered.activations > ActivationChangeList.Count())
        Gather(objectIndex, &gathered);
    else if (gathered.activations < ActivationChangeList.Count()
             && !(gathered.extendable && Extend(objectIndex, &gathered)))
        Gather(objectIndex, &gathered);
    out->insert(out->end(), gathered.candidates.begin(), gathered.candidates.end());
}

void WaitingWalk_Free()
{
    WaitingFiling_Free();
    g_given = Given{};
}
