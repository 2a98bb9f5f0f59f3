// The generational mark-and-sweep collector of script objects: four generations,
// remembered sets kept by the write barrier, one collection per frame, a full
// collection at game end, and the "GC Thread" that releases the values of dead
// objects. Everything here does nothing until the game data enables it.
#pragma once

#include "GCGeneration.h"

#include <cstdint>

class QZObjectBase;
struct ScriptValue;

constexpr int32_t kGCGenerationCount = 4;

extern GCGeneration GCGenerations[kGCGenerationCount];
// Raised by every collection; objects record it as their mark and creation mark.
extern uint32_t GCCollectionCounter;

// The game header's collector flag. Switching it on installs the write barrier
// into the script values.
void GC_SetEnabled(bool enabled);
bool GC_IsEnabled();
// The "MultithreadGCOn"/"MultithreadGCOff" switch; takes effect at the next collection.
void GC_SetConfiguredThreaded(bool threaded);
bool GC_IsThreaded();
int32_t GC_CurrentGeneration();
int32_t GC_FrameCount();
bool GC_DisposeCallsEnabled();

// Game load: numbers the generation records 0 to 3.
void GC_NumberGenerations();
// Game load: the global object becomes g_GlobalObject in generation 3 and, with
// the collector on, a member of generation 3's remembered set.
void GC_EnterGlobalObject(QZObjectBase* global);

// Records an older-to-younger reference (collector on, both objects non-null).
void GC_WriteBarrier(QZObjectBase* parent, QZObjectBase* child);
// The owner stack: the object whose slots are being written is the parent of
// every object value copied meanwhile. Push only acts with the collector on.
void PushGCContext(QZObjectBase* object);
void PopGCContext();
QZObjectBase* CurrentGCContext();

class GCContextHold {
public:
    explicit GCContextHold(QZObjectBase* object) : m_pushed(GC_IsEnabled()) { PushGCContext(object); }
    ~GCContextHold()
    {
        if (m_pushed)
            PopGCContext();
    }
    GCContextHold(const GCContextHold&) = delete;
    GCContextHold& operator=(const GCContextHold&) = delete;

private:
    bool m_pushed;
};

void RememberedSet_Add(int32_t generation, QZObjectBase* object);
void RememberedSet_Remove(int32_t generation, QZObjectBase* object);
// From the sets of generations 0 up to the object's own.
void GC_RemoveFromRememberedSets(QZObjectBase* object);
// A new object: its generation's index range takes its table index (collector on).
void GC_NoteNewObject(QZObjectBase* object);

// For the data structures' root hooks: the object of an object or accessor value
// is marked in a full collection's bitmap, or pushed on a generation's root list.
void GC_MarkValue(const ScriptValue* value, uint32_t* bitmap, int32_t size);
void GC_PushGray(const ScriptValue* value, GCGeneration* generation);

// Roots that live above the core, walked through hooks their owners install.
// The instance walk visits every instance the game holds on to: the current
// room's active and inactive instances and the engine's layer-script and
// camera-script instances.
using GCObjectVisitor = void (*)(QZObjectBase* object, void* context);
using GCInstanceRootWalk = void (*)(GCObjectVisitor visit, void* context);
// The data structures, under their own lock: gather pushes every object they hold
// onto a generation's root list (GC_PushGray); mark marks them (GC_MarkValue).
using GCGatherRootsFn = void (*)(GCGeneration* generation);
using GCMarkRootsFn = void (*)(uint32_t* bitmap, int32_t size);
void GC_SetInstanceRoots(GCInstanceRootWalk walk);
void GC_SetDataStructureRoots(GCGatherRootsFn gather, GCMarkRootsFn mark);

// The frame step's collection of the current generation.
void GC_FrameCollect();
void GC_CollectGeneration(int32_t generation, int32_t frame, bool withRoots);
// The full collection at game end.
void CollectGarbage();

// Starts the "GC Thread" (collector on) unless it runs already.
void StartGCThread();
// Waits until the thread has freed what it was given.
void GC_WaitForThread();
// Takes back the objects and value cells the thread freed.
void GC_ReclaimFreed();
// Shutdown, first: frees every object still in the table except game instances
// (their own code destroys them); "dispose" calls are off meanwhile.
void GC_Shutdown();
// Shutdown, then: stops and joins the thread, resets the generation records.
void GC_Finish();
