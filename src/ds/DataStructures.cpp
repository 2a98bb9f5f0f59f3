// Registration of the DS group, the collector's walks and the shutdown.
#include "DataStructures.h"

#include "BuiltinGroups.h"
#include "CDS_Grid.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "CodeFunction.h"
#include "DsBuiltinSupport.h"
#include "GarbageCollector.h"
#include "RunnerState.h"

#include <cmath>

// Connects the data structures to the runner: built-ins for scripts, two root walks for the
// collector, and the teardown. DataStructures_Install hands over the group's registration and the
// walks; DataStructures_Remove destroys the structures and then withdraws both. The walks,
// ds_exists and the teardown use the shared slot tables under DsMutexLock.
int32_t NetEventMapHandle = -1;

namespace {

DS_BUILTIN(F_DsSetPrecision)
{
    DsSetPrecision(ArgAsReal(args, 0));
}

// The range tests come before the slot is read; a negative handle, one past the count and an
// emptied slot give false without a report.
template <class T>
bool Exists(const DsSlotTable<T>& table, int32_t handle)
{
    return handle >= 0 && handle < table.count && table.slots[handle];
}

DS_BUILTIN(F_DsExists)
{
    DsMutexLock hold;
    const int32_t handle = ArgAsInt32(args, 0);
    bool exists = false;
    switch (ArgAsInt32(args, 1)) {
    case static_cast<int32_t>(DsKind::Map):
        exists = Exists(DsMaps, handle);
        break;
    case static_cast<int32_t>(DsKind::List):
        exists = Exists(DsLists, handle);
        break;
    case static_cast<int32_t>(DsKind::Stack):
        exists = Exists(DsStacks, handle);
        break;
    case static_cast<int32_t>(DsKind::Queue):
        exists = Exists(DsQueues, handle);
        break;
    case static_cast<int32_t>(DsKind::Grid):
        exists = Exists(DsGrids, handle);
        break;
    case static_cast<int32_t>(DsKind::Priority):
        exists = Exists(DsPriorities, handle);
        break;
    // An unknown kind number is answered with false.
    default:
        break;
    }
    DsReturnBool(result, exists);
}

const DsBuiltinRow kGeneralRows[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
};

template <class T, class Visit>
void ForEachLive(const DsSlotTable<T>& table, Visit visit)
{
    for (int32_t i = 0; i < table.count; ++i)
        if (table.slots[i])
            visit(table.slots[i]);
}

// The visitor is called with six different pointer types, hence the generic lambdas in the
// callers.
template <class Visit>
void ForEachStructure(Visit visit)
{
    ForEachLive(DsMaps, visit);
    ForEachLive(DsLists, visit);
    ForEachLive(DsStacks, visit);
    ForEachLive(DsQueues, visit);
    ForEachLive(DsGrids, visit);
    ForEachLive(DsPriorities, visit);
}

void GatherRoots(GCGeneration* generation)
{
    DsMutexLock hold;
    ForEachStructure([&](const auto* structure) { structure->GatherGCRefs(generation); });
}

void MarkRoots(uint32_t* bitmap, int32_t size)
{
    DsMutexLock hold;
    ForEachStructure([&](const auto* structure) { structure->MarkGCRefs(bitmap, size); });
}

template <class T>
void DestroyAll(DsSlotTable<T>& table)
{
    // A slot can be empty by now, for instance when its structure went with a holder destroyed
    // earlier; deleting null does nothing.
    for (int32_t i = 0; i < table.count; ++i)
        delete table.Take(i);
}

} // namespace

void DsRegisterRows(const DsBuiltinRow* rows, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        Code_Function_Add(rows[i].name, rows[i].function, rows[i].argumentCount);
}

// Has to be filled before RegisterDsBuiltins runs; while it is null, that step is skipped.
void (*DsSecureMapFamily)() = nullptr;

void RegisterDsBuiltins()
{
    DsRegisterRows(kGeneralRows, static_cast<int32_t>(std::size(kGeneralRows)));
    RegisterDsStackBuiltins();
    RegisterDsQueueBuiltins();
    RegisterDsListBuiltins();
    RegisterDsMapBuiltins();
    if (DsSecureMapFamily)
        DsSecureMapFamily();
    RegisterDsPriorityBuiltins();
    RegisterDsGridBuiltins();
    // Matches the rows just registered, which bind the checked ds_grid_get and ds_grid_set.
    DsGridChecksEnabled = true;
}

void FreeAllDataStructures()
{
    DsMutexLock hold;
    DestroyAll(DsMaps);
    DestroyAll(DsLists);
    DestroyAll(DsStacks);
    DestroyAll(DsQueues);
    DestroyAll(DsGrids);
    DestroyAll(DsPriorities);
    // The maps these handles named are gone; a stale number could match a map made later.
    Runner.asyncLoadMap = -1;
    NetEventMapHandle = -1;
}

void DataStructures_Install()
{
    BuiltinGroup_Install(BuiltinGroup::DS, &RegisterDsBuiltins);
    GC_SetDataStructureRoots(&GatherRoots, &MarkRoots);
}

void DataStructures_Remove()
{
    FreeAllDataStructures();
    // Taken only now, as FreeAllDataStructures takes the lock itself. The tables are reset after
    // it, because it needs them to find what to destroy.
    DsMutexLock hold;
    DsMaps.Reset();
    DsLists.Reset();
    DsStacks.Reset();
    DsQueues.Reset();
    DsGrids.Reset();
    DsPriorities.Reset();
    DsSetPrecision(1e-8);
    DsGridChecksEnabled = true;
    GC_SetDataStructureRoots(nullptr, nullptr);
    BuiltinGroup_Install(BuiltinGroup::DS, nullptr);
}
