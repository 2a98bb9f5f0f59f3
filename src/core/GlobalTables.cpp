// Storage of the core's process-wide tables. The objects are constant-initialised
// (no constructor runs before main); their storage is made only by GlobalTables_Init.
#include "GlobalTables.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "GarbageCollector.h"
#include "ObjectTable.h"
#include "Random.h"
#include "WaitingFiling.h"
#include "WaitingSelection.h"

#include <cstdint>
#include <vector>

constinit HashTable<CInstance> InstanceByIdTable;
constinit HashTable<CObjectType> ObjectTypeTable;
constinit IndexedPointerList<CInstance> ActivationChangeList{true};
constinit IndexedPointerList<CInstance> ChangedInstancesList{true};
constinit IndexedPointerList<CInstance> DepthChangeList;

namespace {
constexpr int32_t kInstanceTableBuckets = 512;
constexpr int32_t kObjectTypeTableBuckets = 512;

struct ObjectMarks {
    std::vector<uint8_t> marked; // by object index
    std::vector<int32_t> markedIndices;

    void Mark(int32_t index)
    {
        if (index < 0 || index >= 100000)
            return;
        const auto at = static_cast<size_t>(index);
        if (at >= marked.size())
            marked.resize(at + 1 + at / 2, 0);
        if (!marked[at]) {
            marked[at] = 1;
            markedIndices.push_back(index);
        }
    }

    bool Has(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < marked.size() && marked[static_cast<size_t>(index)];
    }

    void Forget()
    {
        for (const int32_t index : markedIndices)
            marked[static_cast<size_t>(index)] = 0;
        markedIndices.clear();
    }
};

struct WaitingSummary {
    ObjectMarks changed;    // objects a changed instance may be taken through
    ObjectMarks broughtBack; // exact objects of the instances brought back
    bool everyObject = false;

    void MarkWithAncestors(const CObjectType* type)
    {
        if (!type)
            return;
        changed.Mark(type->objectIndex);
        int32_t at = type->parentIndex;
        // A parent chain that loops back ends after one step per type.
        for (int32_t steps = ObjectTypeTable.Count() + 1; at >= 0 && steps > 0; --steps) {
            changed.Mark(at);
            const CObjectType* ancestor = ObjectType_Find(at);
            if (!ancestor)
                break;
            at = ancestor->parentIndex;
        }
    }
};

WaitingSummary g_waiting;
} // namespace

void WaitingSelection_Note(const CInstance* instance, bool broughtBack)
{
    // Until the lists are updated with() takes one brought back only by its own
    // object (from the activation list); the index and "all" leave it out by its flag.
    if (broughtBack) {
        g_waiting.broughtBack.Mark(instance->objectIndex);
        return;
    }
    ++WaitingObjectChanges;
    g_waiting.changed.Mark(instance->objectIndex);
    g_waiting.MarkWithAncestors(instance->objectType);
    g_waiting.MarkWithAncestors(instance->earlierObjectType);
}

void WaitingSelection_ParentsChanged()
{
    if (ChangedInstancesList.Count() != 0)
        g_waiting.everyObject = true;
}

bool WaitingSelection_MayTake(int32_t selector)
{
    if (selector < 0 || selector >= 100000)
        return false;
    return g_waiting.everyObject || g_waiting.changed.Has(selector);
}

bool WaitingSelection_BroughtBackAs(int32_t selector)
{
    return g_waiting.broughtBack.Has(selector);
}

void WaitingSelection_ListsCleared()
{
    if (ActivationChangeList.Count() == 0)
        g_waiting.broughtBack.Forget();
    if (ChangedInstancesList.Count() == 0) {
        g_waiting.changed.Forget();
        g_waiting.everyObject = false;
    }
}

void GlobalTables_Init()
{
    InstanceByIdTable.Init(kInstanceTableBuckets);
    ObjectTypeTable.Init(kObjectTypeTableBuckets);
    ++ObjectTypes_Changes;
    ActivationChangeList.Init();
    ChangedInstancesList.Init();
    DepthChangeList.Init();
    WaitingSelection_ListsCleared();
    ObjectTable_Init();
    // Every live instance is a collector root, wherever the rooms keep it.
    GC_SetInstanceRoots(&Instance_WalkLive);
    Random_Seed(0);
}

void GlobalTables_Free()
{
    GC_SetInstanceRoots(nullptr);
    InstanceByIdTable.Free();
    ObjectTypeTable.Free();
    ++ObjectTypes_Changes;
    ActivationChangeList.Free();
    ChangedInstancesList.Free();
    DepthChangeList.Free();
    WaitingSelection_ListsCleared();
    g_waiting = WaitingSummary();
    ObjectTable_Free();
    // The collector's shutdown empties the remembered sets at the size they grew
    // to, for a restart; the process end gives that storage back.
    for (GCGeneration& generation : GCGenerations)
        generation.FreeStorage();
}
