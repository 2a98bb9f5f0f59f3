// The waiting instances an object's walk takes, without stepping over the entries of
// other objects: a culling game brings many instances back each step and then asks
// about a few objects many times.
#include "WaitingWalk.h"

#include "CInstance.h"
#include "CollisionIndex.h"
#include "GlobalTables.h"
#include "PointerList.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

struct Chain {
    int32_t first;
    int32_t last;
};

// The activation list's positions by the object each entry had when filed. Kept while
// both lists only grow: an entry whose object changed since is in the object-change
// list then, which the walk of its new object reads first (see Candidates).
struct ActivationFiling {
    bool made = false;
    uint32_t activationReshapes = 0;
    uint32_t changedReshapes = 0;
    int32_t filed = 0;
    std::unordered_map<int32_t, Chain> byObject;
    std::vector<int32_t> next; // by position: the next position filed under the same object
};

ActivationFiling g_filing;

void Step()
{
    LIST_SCAN_STEP();
    ++CollisionPendingSteps;
}

void BringUpToDate()
{
    const IndexedPointerList<CInstance>& list = ActivationChangeList;
    if (!g_filing.made || g_filing.activationReshapes != list.Reshapes()
        || g_filing.changedReshapes != ChangedInstancesList.Reshapes() || g_filing.filed > list.Count()) {
        g_filing.byObject.clear();
        g_filing.next.clear();
        g_filing.filed = 0;
        g_filing.activationReshapes = list.Reshapes();
        g_filing.changedReshapes = ChangedInstancesList.Reshapes();
        g_filing.made = true;
    }
    for (; g_filing.filed < list.Count(); ++g_filing.filed) {
        Step();
        const int32_t at = g_filing.filed;
        g_filing.next.push_back(-1);
        const auto [chain, added] = g_filing.byObject.try_emplace(list.At(at)->objectIndex, Chain{at, at});
        if (!added) {
            g_filing.next[static_cast<size_t>(chain->second.last)] = at;
            chain->second.last = at;
        }
    }
}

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
    const size_t from = out->size();
    // No live instance was changed into an object the summary leaves out: the
    // object-change list holds none for it (a destroyed one would be skipped anyway).
    if (ChangedInstancesList.Count() != 0 && CollisionTree_PendingSelects(objectIndex)) {
        for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i) {
            Step();
            CInstance* instance = ChangedInstancesList.At(i);
            if (instance->objectIndex == objectIndex)
                out->push_back(instance);
        }
    }
    if (ActivationChangeList.Count() != 0) {
        BringUpToDate();
        const auto found = g_filing.byObject.find(objectIndex);
        if (found != g_filing.byObject.end()) {
            for (int32_t at = found->second.first; at >= 0; at = g_filing.next[static_cast<size_t>(at)]) {
                Step();
                CInstance* instance = ActivationChangeList.At(at);
                // Changed since it was filed: taken from the object-change list above.
                if (instance->objectIndex == objectIndex)
                    out->push_back(instance);
            }
        }
    }
    KeepFirstPlaces(out, from);
}

void WaitingWalk_Free()
{
    g_filing = ActivationFiling{};
}
