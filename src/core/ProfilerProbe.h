// What the engine's timed sections call while the profiler measures a frame, and
// the timing bars of the debug overlay: both owned by the shell, which fills the
// tables at start-up. Empty entries and a clear profiling-now flag time nothing.
#pragma once

#include <cstdint>

// Node categories: a built-in function by its table index, a code unit by its
// code index, an engine stage by the ids below.
constexpr int32_t kProfileBuiltin = 0;
constexpr int32_t kProfileCode = 1;
constexpr int32_t kProfileEngine = 6;

enum ProfileStage : int32_t {
    kStageHandleCollision = 0,
    kStageCollisionInstance = 1,
    kStageComputeBoundingBox = 2,
    kStagePreciseCollision = 3,
    kStageHandleStep = 4,
    kStageHandleInstanceMovement = 5,
    kStagePhysicsWorldUpdate = 6,
    kStageUpdateActiveLists = 7,
    kStageHandleAlarm = 8,
    kStageHandleMouse = 9,
    kStageHandleOther = 10,
    kStageParticlesUpdate = 11,
    kStageDrawRoom = 12,
    kStageDrawTheRoom = 13,
    kStageGraphicsFlush = 14,
    kStageSpriteDraw = 15,
    kStageSpriteDrawSimple = 16,
    kStageSoundTick = 17,
    kStageProcessMessages = 18,
    kStageMainloopProcess = 19,
    kStageRoomSpeedSync = 20,
    kStageDoAStep = 21,
    kStageRoundTrip = 22,
    kStageProfileCode = 23,
    kStageTickDebugger = 24,
    kStageStartFrame = 25,
    kStageEndFrame = 26,
    kProfileStageCount = 27
};

// Set for a frame the profiler measures; the call sites open nodes only then.
extern bool ProfilingNow;

struct ProfilerProbeTable {
    void (*begin)(int32_t category, int32_t id) = nullptr;
    void (*end)() = nullptr;
    // Around the frame tick and its step.
    void (*beginFrame)() = nullptr;
    void (*endFrame)() = nullptr;
    void (*beginStep)() = nullptr;
    void (*endStep)() = nullptr;
};
extern ProfilerProbeTable ProfilerProbe;

// A node open for the scope, when the frame is profiled.
class ProfileScope {
public:
    ProfileScope(int32_t category, int32_t id) : m_open(ProfilingNow && ProfilerProbe.begin && ProfilerProbe.end)
    {
        if (m_open)
            ProfilerProbe.begin(category, id);
    }
    ~ProfileScope()
    {
        if (m_open && ProfilerProbe.end)
            ProfilerProbe.end();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool m_open;
};

// The overlay's timing bars: a marker of a colour (alpha in the top byte, then
// blue, green, red) and a label, closed by the matching end.
struct DebugBarTable {
    void (*begin)(uint32_t colour, const char* label) = nullptr;
    void (*end)() = nullptr;
};
extern DebugBarTable DebugBars;

class DebugBarScope {
public:
    DebugBarScope(uint32_t colour, const char* label) : m_open(DebugBars.begin && DebugBars.end)
    {
        if (m_open)
            DebugBars.begin(colour, label);
    }
    ~DebugBarScope()
    {
        if (m_open && DebugBars.end)
            DebugBars.end();
    }
    DebugBarScope(const DebugBarScope&) = delete;
    DebugBarScope& operator=(const DebugBarScope&) = delete;

private:
    bool m_open;
};
