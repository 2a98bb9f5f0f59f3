// What the misc group needs of layers above the library: event dispatch and the
// frame clock (world), and the live counts that debug_event("ResourceCounts")
// prints. The program fills these at start-up; a null entry does nothing or
// counts 0.
#pragma once

#include <cstdint>

class CInstance;

struct MiscServiceTable {
    void (*performObjectEvent)(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                               int32_t subtype) = nullptr;
    void (*performInstanceEvent)(CInstance* self, CInstance* other, int32_t type, int32_t subtype) = nullptr;
    // The frame clock's target rate: 0 means none.
    void (*setTargetFrameRate)(double rate) = nullptr;
    double (*targetFrameRate)() = nullptr;
    // The rate the clock runs at (its target when set).
    double (*frameRate)() = nullptr;

    // Live counts, by kind.
    int32_t (*dsLists)() = nullptr;
    int32_t (*dsMaps)() = nullptr;
    int32_t (*dsQueues)() = nullptr;
    int32_t (*dsGrids)() = nullptr;
    int32_t (*dsPriorities)() = nullptr;
    int32_t (*dsStacks)() = nullptr;
    int32_t (*motionGrids)() = nullptr;
    int32_t (*roomInstances)() = nullptr;
    int32_t (*surfaces)() = nullptr;
    int32_t (*buffers)() = nullptr;
    int32_t (*audioEmitters)() = nullptr;
    int32_t (*particleSystems)() = nullptr;
    int32_t (*particleTypes)() = nullptr;
    int32_t (*particleEmitters)() = nullptr;
};

extern MiscServiceTable MiscServices;

// The runtime switches of debug_event that have no owner yet (the interpreter's
// trace and bad-reference handling, break on error). Plain flags: their owners read them.
struct DebugSwitchState {
    bool vmTrace = false;
    bool badReferencesIgnored = false;
    bool breakOnError = false;
};
extern DebugSwitchState DebugSwitches;
