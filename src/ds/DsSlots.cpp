// The six slot tables, the lock and the precision.
#include "DsSlots.h"

#include "CDS_Grid.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "DsValue.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <cmath>

// Constant initial values make the tables usable before the constructors of other globals run.
DsSlotTable<CDS_Map> DsMaps;
DsSlotTable<CDS_List> DsLists;
DsSlotTable<CDS_Stack> DsStacks;
DsSlotTable<CDS_Queue> DsQueues;
DsSlotTable<CDS_Grid> DsGrids;
DsSlotTable<CDS_Priority> DsPriorities;

double DsPrecision = 1e-8;

Mutex& DsMutex()
{
    // A function-local static is made once, race-free, by whichever thread comes first.
    static Mutex lock("DsMutex");
    return lock;
}

void DsMutex_Lock()
{
    DsMutex().Lock();
}

void DsMutex_Unlock()
{
    DsMutex().Unlock();
}

// With handles 0 to 2 in use, taking 1 sets freeHint to 1. The next Store returns 1 and moves the
// hint to 2; the one after finds slot 2 occupied and appends handle 3.
template <class T>
int32_t DsSlotTable<T>::Store(T* object)
{
    DsMutexLock hold;
    for (int32_t i = freeHint; i < count; ++i) {
        if (!slots[i]) {
            slots[i] = object;
            freeHint = i + 1;
            return i;
        }
    }
    // The array grows just when all slots up to capacity have been given out, for example from 16
    // to 32.
    if (count >= capacity) {
        const int32_t grown = count + kDsSlotGrowth;
        auto* block = static_cast<T**>(MEM_REALLOC(slots, sizeof(T*) * static_cast<size_t>(grown)));
        if (!block)
            OutOfMemoryHandler(sizeof(T*) * static_cast<size_t>(grown));
        slots = block;
        // The added slots are nulled so that a null slot means free over the whole capacity.
        for (int32_t i = capacity; i < grown; ++i)
            slots[i] = nullptr;
        capacity = grown;
    }
    slots[count] = object;
    // The search above found no gap below count, so the hint may move past the new last slot.
    freeHint = count + 1;
    return count++;
}

template <class T>
T* DsSlotTable<T>::Get(int32_t handle) const
{
    DsMutexLock hold;
    // Negative handles and those never given out answer null just like an emptied slot, so callers
    // need one check for all three.
    return handle >= 0 && handle < count ? slots[handle] : nullptr;
}

template <class T>
T* DsSlotTable<T>::Take(int32_t handle)
{
    DsMutexLock hold;
    if (handle < 0 || handle >= count)
        return nullptr;
    T* object = slots[handle];
    slots[handle] = nullptr;
    // The hint only moves down, and only when a structure really left. With a hint of 5, taking 2
    // lowers it to 2, and taking 4 afterwards leaves it there; otherwise Store would miss the
    // lower gap.
    if (object && handle < freeHint)
        freeHint = handle;
    return object;
}

template <class T>
int32_t DsSlotTable<T>::CountLive() const
{
    DsMutexLock hold;
    int32_t live = 0;
    for (int32_t i = 0; i < count; ++i)
        live += slots[i] != nullptr;
    return live;
}

template <class T>
void DsSlotTable<T>::Reset()
{
    DsMutexLock hold;
    // Frees the array alone. Structures still in it would lose their last owner, which is why the
    // slots must be empty by now.
    MEM_FREE(slots);
    slots = nullptr;
    capacity = 0;
    count = 0;
    freeHint = 0;
}

// The member bodies are in this source file, so other files can link only to the kinds
// instantiated here. A new kind needs its own line.
template struct DsSlotTable<CDS_Map>;
template struct DsSlotTable<CDS_List>;
template struct DsSlotTable<CDS_Stack>;
template struct DsSlotTable<CDS_Queue>;
template struct DsSlotTable<CDS_Grid>;
template struct DsSlotTable<CDS_Priority>;

int32_t DsMap_FindFreeSlot(CDS_Map* map)
{
    return DsMaps.Store(map);
}

int32_t DsList_FindFreeSlot(CDS_List* list)
{
    return DsLists.Store(list);
}

int32_t DsStack_Create()
{
    return DsStacks.Store(new CDS_Stack());
}

int32_t DsGrid_Create(int32_t width, int32_t height)
{
    return DsGrids.Store(new CDS_Grid(width, height));
}

// The returned array is good only until a later Store grows the table, since the reallocation may
// move it.
CDS_Grid** DsGrid_GetSlots(int32_t* count)
{
    *count = DsGrids.count;
    return DsGrids.slots;
}

CDS_Priority** DsPriority_GetSlots(int32_t* count)
{
    *count = DsPriorities.count;
    return DsPriorities.slots;
}

CDS_Queue** DsQueue_GetSlots(int32_t* count)
{
    *count = DsQueues.count;
    return DsQueues.slots;
}

CDS_Stack** DsStack_GetSlots(int32_t* count)
{
    *count = DsStacks.count;
    return DsStacks.slots;
}

int32_t DsGrid_CountLive() { return DsGrids.CountLive(); }
int32_t DsList_CountLive() { return DsLists.CountLive(); }
int32_t DsMap_CountLive() { return DsMaps.CountLive(); }
int32_t DsPriority_CountLive() { return DsPriorities.CountLive(); }
int32_t DsQueue_CountLive() { return DsQueues.CountLive(); }
int32_t DsStack_CountLive() { return DsStacks.CountLive(); }

CDS_List* DsList_Lookup(int32_t handle)
{
    CDS_List* list = DsLists.Get(handle);
    if (!list)
        DsReportMissing();
    return list;
}

void DsReportMissing()
{
    ShowRuntimeError("Data structure with index does not exist.", false);
}

void DsSetPrecision(double precision)
{
    // The sign is dropped because a tolerance is a distance: -0.001 sets 0.001.
    DsPrecision = std::fabs(precision);
}

ScriptValue* DsGrowValues(ScriptValue* block, int32_t count, int32_t newCount)
{
    return GrowValueBlock(block, count, newCount);
}

void DsFreeValues(ScriptValue* block, int32_t count)
{
    // Payloads go first, since freeing the block gives back only the memory of the values
    // themselves.
    for (int32_t i = 0; i < count; ++i)
        FreeValuePayload(&block[i]);
    MEM_FREE(block);
}
