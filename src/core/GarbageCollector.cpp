// The collector's state, the write barrier and owner stack, remembered sets, and
// the generational collection that the frame step runs.
#include "GCInternal.h"

#include "Console.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "ObjectHooks.h"
#include "ObjectTable.h"
#include "Timing.h"

#include <algorithm>

// Collects one generation per frame and picks the one for the next. GC_CollectGeneration marks
// from g's remembered set and the gathered roots, sweeps the slots of generations 0 to g, hands
// dead objects to the thread, then moves remembered sets up and, for g above 1, compacts the
// table. Between collections GC_WriteBarrier records references from older objects to younger
// ones; where a write names only the child, the top of the owner stack serves as parent.
// UpdateStatistics runs before NextGeneration, which reads its figures.
constinit GCGeneration GCGenerations[kGCGenerationCount];
uint32_t GCCollectionCounter = 0;
constinit GCState GC;

namespace {

QZObjectBase** g_owners = nullptr;
int32_t g_ownerCount = 0;
int32_t g_ownerCapacity = 0;

void BarrierFromOwner(QZObjectBase* child)
{
    // With an empty owner stack the parent is null and nothing is recorded.
    GC_WriteBarrier(CurrentGCContext(), child);
}

void PushRootObject(QZObjectBase* object, void* generation)
{
    static_cast<GCGeneration*>(generation)->PushRoot(object);
}

void GatherRoots(GCGeneration& generation)
{
    if (GC.instanceRoots)
        GC.instanceRoots(&PushRootObject, &generation);
    if (GC.gatherDataStructures)
        GC.gatherDataStructures(&generation);
}

// Marks from the remembered set; answers the age of its oldest member of g.
uint32_t MarkRememberedSet(int32_t g)
{
    uint32_t maxAge = 0;
    auto& set = GCGenerations[g].rememberedSet;
    RememberedSet::Cursor cursor;
    while (QZObjectBase* object = set.Next(cursor, nullptr)) {
        // Age counts collections: counter 50 less creationMark 12 is 38. Members of other
        // generations are marked too but do not affect the age.
        if (object->generation == g)
            maxAge = std::max(maxAge, GCCollectionCounter - object->creationMark);
        // Forced, because a member may be an older parent that the generation limit would turn
        // away.
        GCMark_Object(object, true);
    }
    return maxAge;
}

bool MadeDuringThisCollection(const QZObjectBase* object)
{
    return object->creationMark == GCCollectionCounter;
}

// What the sweep may take: unmarked, not older than g, not made by a "dispose"
// call of this collection, and not a game instance (their code destroys them).
bool Sweepable(const QZObjectBase* object, int32_t index, int32_t g)
{
    return !GCMark_IsMarked(index) && object->generation <= g && !MadeDuringThisCollection(object)
           && object->kind != OBJECT_KIND_INSTANCE;
}

struct SweepRange {
    int32_t lowest;
    int32_t highest;
};

SweepRange RangeOfGenerations(int32_t g)
{
    // Starts inverted, so generations without objects leave an empty range and the loops over it
    // do nothing.
    SweepRange range{0x7FFFFFFF, -1};
    for (int32_t h = 0; h <= g; ++h) {
        range.lowest = std::min(range.lowest, GCGenerations[h].lowestIndex);
        range.highest = std::max(range.highest, GCGenerations[h].highestIndex);
    }
    range.highest = std::min(range.highest, ObjectTable.capacity - 1);
    return range;
}

// A "dispose" method runs before its object goes and may use what the object
// holds: everything an unreachable object with a pending call reaches stays for
// this collection.
void KeepDisposeReferents(SweepRange range, int32_t g)
{
    for (int32_t i = std::max(range.lowest, 0); i <= range.highest; ++i) {
        QZObjectBase* object = ObjectTable.slots[i];
        // Callables are left out because SweepObject frees them without looking for a "dispose"
        // method.
        if (!object || !Sweepable(object, i, g) || object->kind == OBJECT_KIND_CALLABLE)
            continue;
        ScriptValue method = GetDisposeMethod(object);
        if (ValueKindOf(&method) == VALUE_OBJECT)
            GCMark_Referents(object);
    }
}

// The slot is the truth: the object is processed as the occupant of index.
void CheckSlot(QZObjectBase* object, int32_t index)
{
    if (object->tableIndex != index) {
        DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->tableIndex, index);
        object->tableIndex = index;
    }
}

void SweepObject(QZObjectBase* object, int32_t index, int32_t g)
{
    CheckSlot(object, index);
    // The sets hold bare pointers, so the object must leave them before it goes. GC_WriteBarrier
    // enters an object only in sets up to its own generation, which is at most g here.
    for (int32_t h = 0; h <= g; ++h)
        RememberedSet_Remove(h, object);
    if (object->kind != OBJECT_KIND_CALLABLE && GC.threaded) {
        ScriptValue method = GetDisposeMethod(object);
        if (ValueKindOf(&method) == VALUE_OBJECT) {
            // Flagged before the call. The object then stays in the table for the rest of this
            // collection, and a later mark that reaches it clears the flag.
            object->flags |= kObjectFlagDisposed;
            Object_CallMethod(object, method.obj);
            return;
        }
        // Out of the table first, so that neither compaction nor a later sweep meets an object
        // whose values the thread is freeing.
        ObjectTable_Remove(object);
        GCThread_AppendDead(object);
        return;
    }
    FreeObject(object, false);
}

void Sweep(int32_t g, SweepRange range, int32_t countAtStart)
{
    GCGeneration& generation = GCGenerations[g];
    generation.lastFreed = 0;
    int32_t accounted = 0;
    // Stops early once as many objects have been met as the table held at the start; those made
    // during this collection are not counted.
    for (int32_t i = std::max(range.lowest, 0); i <= range.highest && accounted < countAtStart; ++i) {
        // A fully marked word is passed over in one step: at i = 64 it accounts for 32 objects,
        // and the loop's own increment then lands on 96. The whole word must lie inside both the
        // range and the bitmap.
        if ((i & 31) == 0 && i + 31 <= range.highest && i + 31 < GCMarkBitmap.bits
            && GCMarkBitmap.words[i >> 5] == 0xFFFFFFFFu) {
            accounted += 32;
            i += 31;
            continue;
        }
        // The capacity and slots are read afresh, since a "dispose" call may change the table.
        QZObjectBase* object = i < ObjectTable.capacity ? ObjectTable.slots[i] : nullptr;
        if (!object || MadeDuringThisCollection(object))
            continue;
        ++accounted;
        if (!Sweepable(object, i, g))
            continue;
        SweepObject(object, i, g);
        generation.lastFreed++;
    }
}

void PassRememberedSetsUp(int32_t g)
{
    // Goes downwards so that each entry rises by one generation only. For g = 3, set 1 empties
    // into set 2 before set 0 empties into set 1; upwards, the entries of set 0 would end in set
    // 2. For g below 2 nothing moves.
    for (int32_t k = g - 2; k >= 0; --k) {
        auto& from = GCGenerations[k].rememberedSet;
        RememberedSet::Cursor cursor;
        while (QZObjectBase* object = from.Next(cursor, nullptr))
            RememberedSet_Add(k + 1, object);
        from.Init(from.Capacity());
    }
}

// Promotes the generations below g - 1 and packs the table towards slot 0.
void CompactTable(int32_t g)
{
    // The ranges are rebuilt from the new positions. Slot numbers change below, so the mark bitmap
    // no longer matches the table afterwards.
    for (GCGeneration& generation : GCGenerations)
        generation.ClearIndexRange();
    int32_t cursor = 0;
    for (int32_t i = 0; i < ObjectTable.capacity; ++i) {
        QZObjectBase* object = ObjectTable.slots[i];
        if (!object)
            continue;
        // For g = 3, generations 0 and 1 become 1 and 2, while 2 and 3 stay, in step with
        // PassRememberedSetsUp.
        if (object->generation < g - 1)
            object->generation++;
        // The cursor never runs ahead of i, so the target slot is already empty.
        if (cursor != i) {
            ObjectTable.slots[cursor] = object;
            ObjectTable.slots[i] = nullptr;
        }
        object->tableIndex = cursor;
        GCGenerations[object->generation].ExtendIndexRange(cursor);
        ++cursor;
    }
    // The first free slot after packing, or 0 when the table is full.
    ObjectTable.hint = cursor < ObjectTable.capacity ? cursor : 0;
}

void UpdateStatistics(int32_t g, int32_t frame, uint32_t maxAge, int64_t start)
{
    GCGeneration& r = GCGenerations[g];
    int32_t visited = GC.visited;
    if (r.lastCollectionFrame == -1) {
        r.baselineVisited = visited;
        r.target = g;
    } else if (frame > r.lastCollectionFrame + 1) {
        // A gap in frames means other generations may have been collected since. If g = 0 last ran
        // in frame 10 and generation 1 in frame 11, then in frame 12 the target becomes 1 and the
        // baseline and freed ratio restart from this collection. The highest such generation wins.
        r.target = g;
        for (int32_t h = g + 1; h < kGCGenerationCount; ++h) {
            if (GCGenerations[h].lastCollectionFrame <= r.lastCollectionFrame)
                continue;
            r.baselineVisited = visited;
            r.freedRatio = visited == 0 ? GCGeneration::kStartFreedRatio
                                        : static_cast<float>(r.lastFreed) / static_cast<float>(visited);
            r.previousMaxAge = r.maxAge;
            r.target = h;
        }
    }
    // Must follow the block above, which still needs the old maxAge and lastCollectionFrame.
    r.maxAge = static_cast<int32_t>(maxAge);
    r.lastCollectionFrame = frame;
    r.lastVisited = visited;
    r.lastCollectionTime = Timing_Time() - start;
}

// How many generations the next frame's collection steps up from g (0 to 2).
int32_t StepAfterCollecting(int32_t g)
{
    GCGeneration& r = GCGenerations[g];
    int32_t step = 0;
    // NextGeneration has already turned away a zero baseline. 900 visited against a baseline of
    // 400 gives 2.25, enough to step up.
    float growth = static_cast<float>(r.lastVisited) / static_cast<float>(r.baselineVisited);
    if (growth > 2.0f) {
        step = 1;
    } else {
        if (r.lastVisited > 0 && r.freedRatio > 0.0f) {
            float f = static_cast<float>(r.lastFreed) / static_cast<float>(r.lastVisited);
            // Steps up when the freed share falls below half the reference: 0.08 against 0.2 gives
            // 0.4. With the start ratio of 4096, any share below 4 passes.
            if (f < 4.0f && f / r.freedRatio < 0.5f)
                step = 1;
            // The reference grows by a tenth each time, so the same yield looks worse the longer
            // no older collection resets it.
            r.freedRatio *= 1.1f;
        }
        const GCGeneration& g0 = GCGenerations[0];
        const GCGeneration& g1 = GCGenerations[1];
        // Generation 1 gives way to 2 when its last collection took more than twice as long as
        // that of generation 0.
        if (step == 0 && g == 1 && g0.lastCollectionTime > 0
            && static_cast<float>(g1.lastCollectionTime) / static_cast<float>(g0.lastCollectionTime) > 2.0f)
            step = 1;
    }
    if (g < 2 && r.maxAge > 30) {
        // Replaces the step chosen above. With g = 0 and target 1 the step is 2, provided the
        // oldest age has not dropped since the last reference; otherwise it is 1.
        step = (r.target > g && r.maxAge >= r.previousMaxAge) ? r.target - g + 1 : 1;
        step = std::min(step, 2);
    }
    return step;
}

// The generation the next frame collects: 0 unless the statistics of g, a heap of
// more than 200 objects, ask for an older one; past the oldest it starts again.
int32_t NextGeneration(int32_t g)
{
    const GCGeneration& r = GCGenerations[g];
    if (r.baselineVisited == 0 || r.lastVisited <= 200)
        return 0;
    int32_t step = StepAfterCollecting(g);
    if (step == 0)
        return 0;
    if (g + step < kGCGenerationCount)
        return g + step;
    // Only a step past the last generation gets here. Its baseline becomes the latest count, so
    // growth is measured anew from 1.
    GCGeneration& oldest = GCGenerations[kGCGenerationCount - 1];
    oldest.baselineVisited = oldest.lastVisited;
    return 0;
}

} // namespace

void GC_SetEnabled(bool enabled)
{
    GC.enabled = enabled;
    // Disabling unhooks the barrier but leaves the remembered sets as they are.
    ValueHooks_SetWriteBarrier(enabled ? &BarrierFromOwner : nullptr);
    if (enabled) {
        for (GCGeneration& generation : GCGenerations)
            generation.EnsureStorage();
    }
}

bool GC_IsEnabled()
{
    return GC.enabled;
}

void GC_SetConfiguredThreaded(bool threaded)
{
    // Takes effect at the next GC_CollectGeneration, and only if the thread is running then.
    GC.configuredThreaded = threaded;
}

bool GC_IsThreaded()
{
    return GC.threaded;
}

int32_t GC_CurrentGeneration()
{
    return GC.currentGeneration;
}

int32_t GC_FrameCount()
{
    return GC.frameCount;
}

bool GC_DisposeCallsEnabled()
{
    return GC.disposeCallsEnabled;
}

void GC_NumberGenerations()
{
    for (int32_t g = 0; g < kGCGenerationCount; ++g) {
        GCGenerations[g].number = g;
        GCGenerations[g].EnsureStorage();
    }
}

void GC_EnterGlobalObject(QZObjectBase* global)
{
    g_GlobalObject = global;
    // In the oldest generation from the start, so that storing a younger object in it counts as an
    // old-to-young reference. Its place in its own set makes it a root when that generation is
    // collected.
    global->generation = kGCGenerationCount - 1;
    if (global->tableIndex >= 0)
        GCGenerations[global->generation].ExtendIndexRange(global->tableIndex);
    if (GC.enabled)
        RememberedSet_Add(global->generation, global);
}

void GC_WriteBarrier(QZObjectBase* parent, QZObjectBase* child)
{
    // A parent no older than its child needs no record: a collection that may take the child can
    // walk the parent as well.
    if (!GC.enabled || !parent || !child || parent->generation <= child->generation)
        return;
    // For a parent in generation 3 and a child in 0, the child enters set 0 and the parent sets 1
    // and 2, so a collection of any of these generations finds the reference.
    RememberedSet_Add(child->generation, child);
    for (int32_t g = child->generation + 1; g < parent->generation; ++g)
        RememberedSet_Add(g, parent);
}

void PushGCContext(QZObjectBase* object)
{
    if (!GC.enabled)
        return;
    if (g_ownerCount >= g_ownerCapacity) {
        int32_t capacity = g_ownerCapacity > 0 ? g_ownerCapacity * 2 : 1;
        size_t bytes = sizeof(QZObjectBase*) * static_cast<size_t>(capacity);
        if (!MemoryManager::ReAllocPtr(g_owners, bytes, __FILE__, __LINE__))
            OutOfMemoryHandler(bytes);
        g_ownerCapacity = capacity;
    }
    g_owners[g_ownerCount++] = object;
}

void PopGCContext()
{
    // An empty stack is accepted, since pushes are ignored while the collector is off.
    if (g_ownerCount > 0)
        --g_ownerCount;
}

void GCContext_Reset()
{
    g_ownerCount = 0;
}

QZObjectBase* CurrentGCContext()
{
    return g_ownerCount > 0 ? g_owners[g_ownerCount - 1] : nullptr;
}

void RememberedSet_Add(int32_t generation, QZObjectBase* object)
{
    auto& set = GCGenerations[generation].rememberedSet;
    if (set.Capacity() == 0)
        set.Init(GCGeneration::kRememberedSetCapacity);
    set.Insert(object, object);
}

void RememberedSet_Remove(int32_t generation, QZObjectBase* object)
{
    auto& set = GCGenerations[generation].rememberedSet;
    int32_t position = set.Find(object);
    if (position >= 0)
        set.RemoveAt(position);
}

void GC_RemoveFromRememberedSets(QZObjectBase* object)
{
    if (!GC.enabled)
        return;
    // Sets 0 up to its own generation are the ones in which the barrier can have entered it.
    int32_t own = std::min(object->generation, kGCGenerationCount - 1);
    for (int32_t g = 0; g <= own; ++g)
        RememberedSet_Remove(g, object);
}

void GC_NoteNewObject(QZObjectBase* object)
{
    if (GC.enabled && object->tableIndex >= 0)
        GCGenerations[object->generation].ExtendIndexRange(object->tableIndex);
}

void GC_SetInstanceRoots(GCInstanceRootWalk walk)
{
    GC.instanceRoots = walk;
}

void GC_SetDataStructureRoots(GCGatherRootsFn gather, GCMarkRootsFn mark)
{
    GC.gatherDataStructures = gather;
    GC.markDataStructures = mark;
}

void GC_CollectGeneration(int32_t g, int32_t frame, bool withRoots)
{
    if (!GC.enabled || g < 0 || g >= kGCGenerationCount)
        return;
    ++GCCollectionCounter;
    // Tests the mode of the previous collection, before it is chosen anew. Reclaiming also empties
    // the dead list, so it must come before this sweep appends to it.
    if (GC.threaded) {
        GC_WaitForThread();
        GC_ReclaimFreed();
    }
    // Without its thread the collector frees on the main thread.
    GC.threaded = GC.configuredThreaded && GCThread_IsRunning();
    int64_t start = Timing_Time();
    // Taken before any "dispose" call can add objects, as Sweep uses it to know when to stop.
    int32_t countAtStart = ObjectTable.count;
    GCMark_ResetBitmap();
    GCGeneration& generation = GCGenerations[g];
    generation.rootCount = 0;
    if (withRoots)
        GatherRoots(generation);

    GC.generationLimit = g;
    GC.visited = 0;
    uint32_t maxAge = MarkRememberedSet(g);
    // Forced, since a gathered root may belong to a generation above g.
    for (int32_t i = 0; i < generation.rootCount; ++i)
        GCMark_Object(generation.roots[i], true);
    SweepRange range = RangeOfGenerations(g);
    // Runs while the limit is still g and before the sweep reads the marks.
    KeepDisposeReferents(range, g);
    GC.generationLimit = kGCGenerationCount;

    Sweep(g, range, countAtStart);
    // Handed over only when the sweep has filled the list; the main thread then leaves it alone
    // until its next wait.
    if (GC.threaded)
        GCThread_Request();
    PassRememberedSetsUp(g);
    if (g > 1)
        CompactTable(g);
    UpdateStatistics(g, frame, maxAge, start);
}

void GC_FrameCollect()
{
    if (!GC.enabled)
        return;
    int32_t g = GC.currentGeneration;
    GC_CollectGeneration(g, GC.frameCount, true);
    // Chosen from the statistics that the collection has just stored.
    GC.currentGeneration = NextGeneration(g);
    GC.frameCount++;
}
