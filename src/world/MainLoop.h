// The frame tick: pacing, frame counting, one step with its event stages in their
// fixed order, the frame's end through the renderer, then the pending room change.
#pragma once

#include <cstdint>

struct FrameTickState {
    int64_t frameStart = 0;
    int64_t secondStart = 0;
    int32_t frameRate = 60;       // the rate this tick paced to
    int64_t sleepTime = 0;
    int32_t swapInterval = 0;
    int32_t frameCount = 0;       // ticks begun since the second start
    int32_t fps = 0;              // `fps`
    int64_t stepStart = 0;
    bool sleepEnabled = true;
    bool waitingForDebugger = false;
    bool debuggerPaused = false;  // the debugger paused the game: ticks skip the step
    int32_t displayResetCountdown = 0;
    bool otherGameRequested = false;
};
extern FrameTickState FrameTick;

// The vsync rule: for a display refresh rate and the frame rate, whether the sleep is
// dropped and the swap interval raised to n.
struct VsyncDecision {
    bool dropSleep;
    int32_t interval; // meaningful when dropSleep
};
VsyncDecision Vsync_Decide(double refreshRate, double frameRate);

void Mainloop_Init();
// One tick; answers the frame rate in use.
int32_t Mainloop_Process();
void DoAStep();

// Later stages of the step installed by the subsystems that own them; each entry
// left null is skipped.
struct StepStageTable {
    void (*inputUpdate)() = nullptr;
    void (*keyboardEvents)() = nullptr;
    void (*joystickEvents)() = nullptr;
    void (*mouseEvents)() = nullptr;
    void (*networkService)() = nullptr;
    // Run right after the network service, in the same stage (Steam's pump).
    void (*steamService)() = nullptr;
    // The debugger link, served every tick (even while the game waits for it).
    void (*debugUpdate)() = nullptr;
    void (*asyncPump)() = nullptr;
    void (*collisions)() = nullptr;
    void (*particlesUpdate)() = nullptr;
    void (*layerUpkeep)() = nullptr;
    void (*soundTick)() = nullptr;
    void (*loadQueuedGame)() = nullptr;
    // The freeze-when-inactive option is on and the main window is not active.
    bool (*frozen)() = nullptr;
    // Drawn over the frame after the step, before the frame ends (the virtual buttons).
    void (*inputOverlay)() = nullptr;
};
extern StepStageTable StepStages;
