#include "KeptSelection.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CollisionIndex.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InstanceListChanges.h"
#include "PointerList.h"
#include "RoomInstances.h"
#include "SelectionStamp.h"
#include "WaitingSelection.h"
#include "WaitingWalk.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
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
    int32_t marked = 0;           // entries destroyed or put to sleep since the walk
    // Where each walked instance is, made at the first destroy after a walk (or after
    // one was taken in between).
    std::unordered_map<const CInstance*, size_t> places;
    bool placed = false;
    bool twice = false;           // an instance walked twice: a destroy ends it
    // Live instances made behind the place answered last since the walk, counted in
    // liveBefore rather than moved into walked: a loop making each at the front of
    // the room would move the whole of it each time round.
    std::unordered_set<const CInstance*> aside;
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

bool Gone(const CInstance* instance)
{
    return instance->IsMarked() || instance->IsDeactivated();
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
    kept.aside.clear();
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

void Left(const CInstance* instance);

Kept& Take(int32_t selector)
{
    SelectionStamp_LeftHook = &Left;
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
    kept.aside.clear();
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
        if (!Gone(walked[at]))
            --before;
    }
    for (; at < walked.size(); ++at) {
        LIST_SCAN_STEP();
        if (Gone(walked[at]))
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
    // Back past instances kept aside: only a walk has them in place.
    if (n < kept.liveBefore && !kept.aside.empty())
        Walk(kept, static_cast<size_t>(n), walk);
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
    return static_cast<int32_t>(kept.walked.size() + kept.aside.size()) - kept.marked;
}

namespace {

// The instance left the selection: skipped where it is kept.
void Drop(Kept& kept, const CInstance* instance)
{
    if (kept.aside.erase(instance) != 0) {
        --kept.liveBefore;
        return;
    }
    if (!kept.placed) {
        // Only entries still selected are placed, and this one: each other gone was
        // counted already.
        kept.places.reserve(kept.walked.size());
        for (size_t at = 0; at < kept.walked.size(); ++at) {
            const CInstance* entry = kept.walked[at];
            if (entry == instance || !Gone(entry))
                kept.twice |= !kept.places.emplace(entry, at).second;
        }
        kept.placed = true;
    }
    const auto place = kept.places.find(instance);
    if (place == kept.places.end())
        return;
    if (kept.twice) {
        kept.selector = kUnused;
        return;
    }
    if (place->second < kept.at)
        --kept.liveBefore;
    ++kept.marked;
    kept.places.erase(place);
}

void Left(const CInstance* instance)
{
    // A destroyed one left when it was marked.
    if (instance->IsMarked())
        return;
    for (int i = 0; i < kSelectionWatches; ++i) {
        if (Stands(g_kept[i], i, DestroyedInstanceCount))
            Drop(g_kept[i], instance);
    }
}

// A walk of the object also takes the live waiting instances its list does not hold,
// after the list's: one appended to the list would come before them.
bool WaitingTaken(int32_t selector, const CObjectType* type)
{
    if ((ChangedInstancesList.Count() | ActivationChangeList.Count()) == 0
        || !(CollisionTree_PendingSelects(selector) || WaitingSelection_BroughtBackAs(selector)))
        return false;
    std::vector<CInstance*> waiting;
    WaitingWalk_Candidates(selector, &waiting);
    return std::any_of(waiting.begin(), waiting.end(), [&](const CInstance* instance) {
        return !Gone(instance) && !type->allInstances.Find(instance);
    });
}

void End(Kept& kept)
{
    kept.selector = kUnused;
}

// A new instance appended to the object's lists: after every entry, unless waiting
// ones follow them.
bool TakeAppended(Kept& kept, int i, CInstance* instance)
{
    if (!SelectionWatches[i].stale)
        return true;
    const auto* type = static_cast<const CObjectType*>(kept.source);
    const auto* tail = type ? type->allInstances.Tail() : nullptr;
    if (!tail || tail->element != instance || WaitingTaken(kept.selector, type))
        return false;
    SelectionWatches[i].stale = false;
    if (kept.complete && !Gone(instance)) {
        kept.walked.push_back(instance);
        if (kept.placed)
            kept.places.emplace(instance, kept.walked.size() - 1);
    }
    return true;
}

// A new instance linked into the room's active list comes after every instance the
// list's filing order puts before it.
bool TakeLinked(Kept& kept, const KeptStanding& before, CInstance* instance)
{
    if (kept.listChanges == InstanceLists_Changes)
        return true;
    const auto* lists = static_cast<const RoomInstanceLists*>(kept.source);
    if (kept.listChanges + 1 != InstanceLists_Changes)
        return false;
    kept.listChanges = InstanceLists_Changes;
    if (!lists || instance->listedIn != &lists->active)
        return true;
    if (!before.ordered || lists != CurrentRoomInstances)
        return false;
    if (Gone(instance))
        return true;
    std::vector<CInstance*>& walked = kept.walked;
    const auto place = std::upper_bound(walked.begin(), walked.end(), instance,
                                        [](const CInstance* made, const CInstance* entry) {
                                            return InstanceDepthList_Before(made, entry);
                                        });
    const auto at = static_cast<size_t>(place - walked.begin());
    if (at <= kept.at) {
        kept.aside.insert(instance);
        ++kept.liveBefore;
        return true;
    }
    if (at == walked.size()) {
        if (kept.complete)
            walked.push_back(instance);
        if (kept.complete && kept.placed)
            kept.places.emplace(instance, at);
        return true;
    }
    walked.insert(place, instance);
    kept.placed = false;
    kept.places.clear();
    return true;
}

} // namespace

void KeptSelection_Destroyed(const CInstance* instance)
{
    for (int i = 0; i < kSelectionWatches; ++i) {
        Kept& kept = g_kept[i];
        if (!Stands(kept, i, DestroyedInstanceCount - 1))
            continue;
        kept.destroyed = DestroyedInstanceCount;
        // One put to sleep left already.
        if (!instance->IsDeactivated())
            Drop(kept, instance);
    }
}

KeptStanding KeptSelection_Standing()
{
    KeptStanding standing;
    for (int i = 0; i < kSelectionWatches; ++i) {
        if (Stands(g_kept[i], i, DestroyedInstanceCount))
            standing.kept |= 1u << i;
    }
    standing.ordered = CurrentRoomInstances != nullptr;
    return standing;
}

void KeptSelection_Made(const KeptStanding& before, CInstance* instance)
{
    for (int i = 0; i < kSelectionWatches; ++i) {
        Kept& kept = g_kept[i];
        if (!(before.kept & (1u << i)) || kept.destroyed != DestroyedInstanceCount)
            continue;
        const bool taken =
            kept.selector == kAll ? TakeLinked(kept, before, instance) : TakeAppended(kept, i, instance);
        if (!taken) {
            End(kept);
            continue;
        }
        kept.stamp = SelectionStamp;
        if (kept.selector != kAll)
            kept.listChanges = InstanceLists_Changes;
    }
}

void KeptSelection_Changed(const KeptStanding& before, const CInstance* instance, int32_t from)
{
    const CObjectType* was = ObjectType_Find(from);
    const CObjectType* now = instance->objectType;
    for (int i = 0; i < kSelectionWatches; ++i) {
        Kept& kept = g_kept[i];
        if (!(before.kept & (1u << i)) || kept.destroyed != DestroyedInstanceCount || SelectionWatches[i].stale)
            continue;
        // Its object's lists keep it until the lists are brought up to date: a selection
        // reading it there keeps it where it was. Another it was or is taken through may
        // lose or gain it.
        if (kept.selector != kAll) {
            const auto* type = static_cast<const CObjectType*>(kept.source);
            const bool listed = type && type->allInstances.Find(instance);
            const auto through = [&](const CObjectType* t) {
                return t && (t->objectIndex == kept.selector || t->IsChildOf(kept.selector));
            };
            if (!listed && (through(was) || through(now) || kept.selector == from
                            || kept.selector == instance->objectIndex)) {
                End(kept);
                continue;
            }
        }
        kept.stamp = SelectionStamp;
        kept.listChanges = InstanceLists_Changes;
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
