// State that the collector's files share; not for use outside the collector.
#pragma once

#include "GarbageCollector.h"

#include <cstdint>

class QZObjectBase;

struct GCState {
    bool enabled = false;
    bool threaded = true;
    bool configuredThreaded = true;
    bool disposeCallsEnabled = true;
    int32_t frameCount = 0;
    int32_t currentGeneration = 0;
    int32_t visited = 0;
    int32_t generationLimit = kGCGenerationCount;
    GCInstanceRootWalk instanceRoots = nullptr;
    GCGatherRootsFn gatherDataStructures = nullptr;
    GCMarkRootsFn markDataStructures = nullptr;
};

extern GCState GC;

// Empties the owner stack.
void GCContext_Reset();

// Marking. The bitmap holds one bit per object-table slot.
struct GCBitmap {
    uint32_t* words;
    int32_t bits;
};
extern GCBitmap GCMarkBitmap;

// Sizes the bitmap to the table's capacity and clears it.
void GCMark_ResetBitmap();
void GCMark_FreeStorage();
bool GCMark_IsMarked(int32_t index);
// Marks the object and everything it reaches within the generation limit; force
// lets the object itself past the limit.
void GCMark_Object(QZObjectBase* object, bool force);
// Marks what the object reaches, not the object itself.
void GCMark_Referents(QZObjectBase* object);

// The collector thread's hand-off.
bool GCThread_IsRunning();
void GCThread_AppendDead(QZObjectBase* object);
// Gives the thread the dead list filled since the last request.
void GCThread_Request();
void GCThread_Stop();
