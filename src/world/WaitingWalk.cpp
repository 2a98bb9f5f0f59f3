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

// What each object was given, while neither list nor any instance's object changed: a
// game asks about the same objects many times a step, and an object with thousands
// brought back would otherwise be gathered and sorted for each question.
struct ListsSeen {
    uint32_t activationReshapes = 0;
    uint32_t changedReshapes = 0;
    int32_t activations = 0;
    int32_t changed = 0;
    uint64_t objectChanges = 0;

    static ListsSeen Now()
    {
        return {ActivationChangeList.Reshapes(), ChangedInstancesList.Reshapes(), ActivationChangeList.Count(),
                ChangedInstancesList.Count(), WaitingObjectChanges};
    }
    bool operator==(const ListsSeen&) const = default;
};

struct Given {
    ListsSeen seen;
    std::unordered_map<int32_t, std::vector<CInstance*>> byObject;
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

} // namespace

void WaitingWalk_Candidates(int32_t objectIndex, std::vector<CInstance*>* out)
{
    if (!(g_given.seen == ListsSeen::Now())) {
        g_given.byObject.clear();
        g_given.seen = ListsSeen::Now();
    }
    const auto [given, added] = g_given.byObject.try_emplace(objectIndex);
    std::vector<CInstance*>& candidates = given->second;
    if (added) {
        // No live instance was changed into an object the summary leaves out: the
        // object-change list holds none for it (a destroyed one would be skipped anyway).
        if (ChangedInstancesList.Count() != 0 && CollisionTree_PendingSelects(objectIndex)) {
            for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i) {
                Step();
                CInstance* instance = ChangedInstancesList.At(i);
                if (instance->objectIndex == objectIndex)
                    candidates.push_back(instance);
            }
        }
        if (ActivationChangeList.Count() != 0) {
            const uint64_t steps = WaitingFilingSteps;
            WaitingFiling_Update();
            for (int32_t at = WaitingFiling_First(objectIndex); at != kWaitingEnd; at = WaitingFiling_Next(at)) {
                CInstance* instance = ActivationChangeList.At(at);
                // Changed since it was filed: taken from the object-change list above.
                if (instance->objectIndex == objectIndex)
                    candidates.push_back(instance);
            }
            CollisionPendingSteps += WaitingFilingSteps - steps;
        }
        KeepFirstPlaces(&candidates, 0);
    }
    out->insert(out->end(), candidates.begin(), candidates.end());
}

void WaitingWalk_Free()
{
    WaitingFiling_Free();
    g_given = Given{};
}
