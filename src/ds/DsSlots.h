// Handles of the six data-structure kinds: one slot table per kind, the
// lowest-free rule by which handles are given out and reused, the handle check
// with its report, the data-structure lock "DsMutex" and the shared precision.
#pragma once

#include "Mutex.h"

#include <cstdint>

struct ScriptValue;
class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

enum class DsKind : int32_t {
    Map = 1,
    List = 2,
    Stack = 3,
    Queue = 4,
    Grid = 5,
    Priority = 6,
};

// The lock of the map slot table, every map's content and the collector's walks.
// Recursive; made before first use by any thread.
Mutex& DsMutex();
void DsMutex_Lock();
void DsMutex_Unlock();

class DsMutexLock {
public:
    DsMutexLock() { DsMutex_Lock(); }
    ~DsMutexLock() { DsMutex_Unlock(); }
    DsMutexLock(const DsMutexLock&) = delete;
    DsMutexLock& operator=(const DsMutexLock&) = delete;
};

constexpr int32_t kDsSlotGrowth = 16;

// The slots own their structures; a null slot is free. Handles lie in [0, count);
// count never falls. Taking, emptying and reading a slot happen under "DsMutex",
// so a worker thread's creation and the main thread's never get one handle.
template <class T>
struct DsSlotTable {
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t count = 0;
    // No slot below it is free: the lowest-free search starts here.
    int32_t freeHint = 0;

    // Stores object in the lowest free slot (a new one at the end when none is
    // free) and answers its handle.
    int32_t Store(T* object);
    // The structure of a handle, or null.
    T* Get(int32_t handle) const;
    // Empties the slot and hands its structure to the caller (null when none).
    T* Take(int32_t handle);
    int32_t CountLive() const;
    // Shutdown: every slot must be empty; frees the array and starts over.
    void Reset();
};

extern DsSlotTable<CDS_Map> DsMaps;
extern DsSlotTable<CDS_List> DsLists;
extern DsSlotTable<CDS_Stack> DsStacks;
extern DsSlotTable<CDS_Queue> DsQueues;
extern DsSlotTable<CDS_Grid> DsGrids;
extern DsSlotTable<CDS_Priority> DsPriorities;

// Slot taking of the two kinds other threads create; the structure is stored
// inside the lock, so the handle is the caller's alone.
int32_t DsMap_FindFreeSlot(CDS_Map* map);
int32_t DsList_FindFreeSlot(CDS_List* list);
int32_t DsStack_Create();
int32_t DsGrid_Create(int32_t width, int32_t height);

// The slot arrays with their counts, for the collector, the debugger and
// subsystems that fill grids; callers hold "DsMutex" where they must.
CDS_Grid** DsGrid_GetSlots(int32_t* count);
CDS_Priority** DsPriority_GetSlots(int32_t* count);
CDS_Queue** DsQueue_GetSlots(int32_t* count);
CDS_Stack** DsStack_GetSlots(int32_t* count);

int32_t DsGrid_CountLive();
int32_t DsList_CountLive();
int32_t DsMap_CountLive();
int32_t DsPriority_CountLive();
int32_t DsQueue_CountLive();
int32_t DsStack_CountLive();

// The list of a handle, or null after the missing-structure report.
CDS_List* DsList_Lookup(int32_t handle);

// "Data structure with index does not exist." as a non-fatal run-time error.
void DsReportMissing();

// The tolerance with which every structure compares numbers (1e-8 at start).
extern double DsPrecision;
void DsSetPrecision(double precision);
