#include "KeptSelection.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "InstanceList.h"
#include "InstanceListChanges.h"
#include "PointerList.h"
#include "RoomInstances.h"
#include "SelectionStamp.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kAll = -3;
constexpr int32_t kUnused = -100;

// One kept selection; SelectionWatches[i] watches the type list of g_kept[i].
struct Kept {
    int32_t selector = kUnused;
    const void* source = nullptr; // the object's type, or all's room lists
    uint64_t stamp = 0;
    uint64_t listChanges = 0;     // all: the room lists'
    int32_t destroyed = 0;        // kept in step by each destroy noted
    bool complete = false;        // walked holds the whole selection
    std::vector<CInstance*> walked; // each live when walked
    size_t at = 0;                // the place answered last
    int32_t liveBefore = 0;       // live entries before it
    int32_t marked = 0;           // entries destroyed since the walk
    // Where each walked instance is, made at the first destroy after a walk.
    std::unordered_map<const CInstance*, size_t> places;
    bool placed = false;
    bool twice = false;           // an instance walked twice: a destroy ends it
    uint64_t used = 0;
};

Kept g_kept[kSelectionWatches];
uint64_t g_uses = 0;

const void* SourceOf(int32_t selector)
{
    if (selector == kAll)
        return CurrentRoomInstances;
    return ObjectType_Find(selector);
}

bool Stands(const Kept& kept, int i, int32_t destroyed)
{
    return kept.selector != kUnused && kept.stamp == SelectionStamp && kept.destroyed == destroyed
           && !SelectionWatches[i].stale && (kept.selector != kAll || kept.listChanges == InstanceLists_Changes);
}

void Walk(Kept& kept, size_t last, SelectionWalk walk)
{
    kept.walked.clear();
    kept.places.clear();
    kept.placed = kept.twice = false;
    kept.at = 0;
    kept.liveBefore = kept.marked = 0;
    kept.complete = true;
    walk(kept.selector, [&](CInstance* instance) {
        LIST_SCAN_STEP();
        kept.walked.push_back(instance);
        if (kept.walked.size() <= last)
            return true;
        kept.complete = false;
        return false;
    });
}

Kept& Take(int32_t selector)
{
    const void* source = SourceOf(selector);
    int pick = -1;
    for (int i = 0; i < kSelectionWatches; ++i) {
        if (g_kept[i].selector == selector) {
            pick = i;
            break;
        }
        if (pick < 0 || g_kept[i].used < g_kept[pick].used)
            pick = i;
    }
    Kept& kept = g_kept[pick];
    kept.used = ++g_uses;
    if (kept.selector == selector && kept.source == source && Stands(kept, pick, DestroyedInstanceCount))
        return kept;
    kept.selector = selector;
    kept.source = source;
    kept.stamp = SelectionStamp;
    kept.listChanges = InstanceLists_Changes;
    kept.destroyed = DestroyedInstanceCount;
    const auto* type = selector == kAll ? nullptr : static_cast<const CObjectType*>(source);
    SelectionWatches[pick] = SelectionWatch{type ? &type->allInstances : nullptr, false};
    kept.walked.clear();
    kept.places.clear();
    kept.placed = kept.twice = false;
    kept.complete = false;
    kept.at = 0;
    kept.liveBefore = kept.marked = 0;
    return kept;
}

// The n-th live entry, from the place answered last.
CInstance* Seek(Kept& kept, int32_t n)
{
    const std::vector<CInstance*>& walked = kept.walked;
    size_t at = std::min(kept.at, walked.size());
    int32_t before = kept.liveBefore;
    while (before > n && at > 0) {
        LIST_SCAN_STEP();
        --at;
        if (!walked[at]->IsMarked())
            --before;
    }
    for (; at < walked.size(); ++at) {
        LIST_SCAN_STEP();
        if (walked[at]->IsMarked())
            continue;
        if (before == n) {
            kept.at = at;
            kept.liveBefore = before;
            return walked[at];
        }
        ++before;
    }
    kept.at = at;
    kept.liveBefore = before;
    return nullptr;
}

} // namespace

CInstance* KeptSelection_Find(int32_t selector, int32_t n, SelectionWalk walk)
{
    if (n < 0)
        return nullptr;
    Kept& kept = Take(selector);
    for (;;) {
        if (CInstance* found = Seek(kept, n))
            return found;
        if (kept.complete)
            return nullptr;
        // Past what is kept: at least twice as far, so a loop walks about once.
        Walk(kept, std::max(static_cast<size_t>(n), 2 * kept.walked.size()), walk);
    }
}

int32_t KeptSelection_Count(int32_t selector, SelectionWalk walk)
{
    Kept& kept = Take(selector);
    if (!kept.complete)
        Walk(kept, std::numeric_limits<size_t>::max(), walk);
    return static_cast<int32_t>(kept.walked.size()) - kept.marked;
}

void KeptSelection_Destroyed(const CInstance* instance)
{
    for (int i = 0; i < kSelectionWatches; ++i) {
        Kept& kept = g_kept[i];
        if (!Stands(kept, i, DestroyedInstanceCount - 1))
            continue;
        kept.destroyed = DestroyedInstanceCount;
        if (!kept.placed) {
            // Every mark since the walk was noted, and this is the first: no entry is
            // read, as one deleted since would end the selection before this.
            kept.places.reserve(kept.walked.size());
            for (size_t at = 0; at < kept.walked.size(); ++at)
                kept.twice |= !kept.places.emplace(kept.walked[at], at).second;
            kept.placed = true;
        }
        const auto place = kept.places.find(instance);
        if (place == kept.places.end())
            continue;
        if (kept.twice) {
            kept.selector = kUnused;
            continue;
        }
        if (place->second < kept.at)
            --kept.liveBefore;
        ++kept.marked;
        kept.places.erase(place);
    }
}

void KeptSelection_Forget()
{
    for (int i = 0; i < kSelectionWatches; ++i) {
        g_kept[i] = Kept{};
        SelectionWatches[i] = SelectionWatch{};
    }
    g_uses = 0;
}
