// The frame tick and the per-frame step.
#include "MainLoop.h"

#include "CRoom.h"
#include "Console.h"
#include "DeferredLists.h"
#include "EventStages.h"
#include "FrameRenderer.h"
#include "FrameTimer.h"
#include "GarbageCollector.h"
#include "ProfilerProbe.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "ScratchText.h"
#include "Timing.h"

#include <algorithm>
#include <cmath>

// Paces the game, runs one step each tick and hands the finished frame to the renderer. A tick
// picks a rate, turns it into a sleep that vsync may replace, counts the frame, runs the step and
// then applies any pending room change. The step runs its event stages in a fixed order and stops
// at the first check that finds a room change pending, which the tick then acts on. Timing passes
// between these parts through FrameTick, so initialisation has to set its clocks before the first
// tick. Optional stages and renderer hooks are called through tables.
FrameTickState FrameTick;
StepStageTable StepStages;
FrameRendererTable FrameRenderer;

namespace {

// One second in microseconds, the unit of the clock readings here; it also caps both the sleep and
// the published rate.
constexpr int64_t kSecond = 1000000;

// Every slot moves by its speeds, visible or not.
void Room_ScrollBackgrounds(CRoom* room)
{
    for (RoomBackground& background : room->backgrounds) {
        background.x += background.hspeed;
        background.y += background.vspeed;
    }
}

void Call(void (*stage)())
{
    if (stage)
        stage();
}

// After each (U) stage: the lists brought up to date; true when the step must end.
bool UpdateAndCheck()
{
    {
        ProfileScope profile(kProfileEngine, kStageUpdateActiveLists);
        UpdateActiveLists();
    }
    // Read after the lists are updated, so a change requested by the stage just run ends the step
    // before the next stage.
    return PendingRoomChange != kRoomChangeNone;
}

// The rate as a double: a frame timer's target may be below 1 or beyond any int.
double ChooseRate(bool* timingInUse)
{
    double rate = 60.0;
    *timingInUse = true;
    if (Format2Game) {
        FrameTimer.Update();
        // With no target above 0 the rate stays 60, but timingInUse turns false, which makes the
        // sleep 0 and skips the vsync decision.
        if (FrameTimer.Target() > 0.0)
            rate = FrameTimer.GetFPS();
        else
            *timingInUse = false;
    } else if (CRoom* room = Runner.currentRoom) {
        // Written back to the room itself, so a speed of 0 or less stays 1 from then on and the
        // later division by the rate is never by zero.
        if (room->speed < 1)
            room->speed = 1;
        rate = room->speed;
    }
    return rate;
}

// The rate published as a whole number: truncated, at least 1 (a target below 1
// frame a second would otherwise publish 0) and at most a million.
int32_t PublishedRate(double rate)
{
    // Clamped before the cast so the result fits an int32_t: 59.94 gives 59 and 0.5 gives 1.
    return static_cast<int32_t>(std::clamp(std::trunc(rate), 1.0, static_cast<double>(kSecond)));
}

// Clamped while still a double: 1,000,000 / rate may be far beyond any integer.
int64_t SleepFor(double rate, int64_t elapsed, bool timingInUse)
{
    if (Format2Game && !timingInUse)
        return 0;
    // What is left of the frame after the work already done: at rate 60 with 4,000 elapsed,
    // 16,666.67 - 4,000 leaves a sleep of 12,666.
    const double s = kSecond / rate - static_cast<double>(elapsed);
    // Written as a negation so that a NaN also gives no sleep.
    if (!(s > 0.0))
        return 0;
    // A rate of 0.5 leaves up to 2,000,000, which is cut to one second.
    return s < static_cast<double>(kSecond) ? static_cast<int64_t>(s) : kSecond;
}

void ApplyVsync(double rate, bool timingInUse)
{
    if (FrameRenderer.sleepTiming && FrameRenderer.sleepTiming())
        return; // the tick's sleep paces; a dropped sleep would leave the frames unpaced
    const int32_t refresh = FrameRenderer.refreshRate ? FrameRenderer.refreshRate() : 0;
    if (refresh <= 0)
        return; // the presentation paces itself by sleeping
    FrameTick.swapInterval = FrameRenderer.vsyncEnabled && FrameRenderer.vsyncEnabled() ? 1 : 0;
    if (timingInUse) {
        const VsyncDecision decision = Vsync_Decide(refresh, rate);
        if (decision.dropSleep) {
            // The tick sleeps for this value right after the call, so zeroing it here leaves the
            // pacing to the swap interval. At 60 Hz and rate 30 the interval becomes 2.
            FrameTick.sleepTime = 0;
            if (decision.interval > FrameTick.swapInterval)
                FrameTick.swapInterval = decision.interval;
        }
    }
    if (FrameRenderer.setSwapInterval)
        FrameRenderer.setSwapInterval(FrameTick.swapInterval);
}

void CountFrame()
{
    // Taken after the sleep, so the next tick's elapsed time covers only the work done since then.
    FrameTick.frameStart = Timing_Time();
    if (FrameTick.frameStart < FrameTick.secondStart)
        FrameTick.secondStart = FrameTick.frameStart;
    // Compares whole seconds of the clock, not time passed: from 1,950,000 to 2,010,000 crosses a
    // boundary after only 60,000. The frame that crosses it is counted in the new second.
    if (FrameTick.frameStart / kSecond > FrameTick.secondStart / kSecond) {
        FrameTick.fps = FrameTick.frameCount;
        FrameTick.frameCount = 0;
        FrameTick.secondStart = FrameTick.frameStart;
    }
    ++FrameTick.frameCount;
}

// A stage inside the profiler's node of its name.
template <class F>
auto Timed(int32_t stage, F&& run)
{
    ProfileScope profile(kProfileEngine, stage);
    return run();
}

// The tick, inside the profiler's frame.
int32_t Tick();

// The step's event stages, inside the "Update" bar: false when the step ends early.
bool RunStepStages();

void DisplayResetCountdown()
{
    // From 3, the window is repositioned on two ticks, the device is reset on the third, and 0
    // then leaves this idle.
    if (FrameTick.displayResetCountdown > 1) {
        Call(FrameRenderer.repositionWindow);
        --FrameTick.displayResetCountdown;
    } else if (FrameTick.displayResetCountdown == 1) {
        Call(FrameRenderer.resetDevice);
        FrameTick.displayResetCountdown = 0;
    }
}

} // namespace

VsyncDecision Vsync_Decide(double refreshRate, double frameRate)
{
    // The ratio is taken in double: a rate near the limits of float would make it
    // infinite, and its floor cannot become an integer.
    const double exact = refreshRate / frameRate;
    // The negated range also turns away NaN and infinity, so the casts below are given only small
    // finite values.
    if (!(exact >= 0.0 && exact < 5.5))
        return {false, 0};
    const float ratio = static_cast<float>(exact);
    float n = std::floor(ratio);
    float d = ratio - n;
    // Picks the nearer whole number and its distance: 144 / 30 = 4.8 becomes n = 5 with d = 0.2,
    // which is too far off to match.
    if (d > 1.0f - d) {
        n = std::ceil(ratio);
        d = 1.0f - d;
    }
    // Within a tenth of a whole number from 0 to 4: 59 / 30 = 1.967 gives 2, while 60 / 12 is
    // refused because n is 5.
    if (d < 0.1f && n < 5.0f)
        return {true, static_cast<int32_t>(n)};
    return {false, 0};
}

void Mainloop_Init()
{
    FrameTick.frameStart = FrameTick.secondStart = Timing_Time();
    FrameTick.fps = 0;
    FrameTick.frameCount = 0;
    ProcessMessages();
    DebugConsole->Output("**********************************.\n");
    DebugConsole->Output("Entering main loop.\n");
    DebugConsole->Output("**********************************.\n");
    // Read again after the messages and console output, so the first delta time leaves them out.
    FrameTick.stepStart = Timing_Time();
}

// Tick is a separate function so that its early returns still reach endFrame.
int32_t Mainloop_Process()
{
    Call(ProfilerProbe.beginFrame);
    const int32_t rate = Tick();
    Call(ProfilerProbe.endFrame);
    return rate;
}

namespace {

int32_t Tick()
{
    ScratchText_Reset();
    const int64_t now = Timing_Time();
    // If the clock went backwards, elapsed would be negative and lengthen the sleep.
    if (now < FrameTick.frameStart)
        FrameTick.frameStart = now;
    bool timingInUse = true;
    const double paceRate = ChooseRate(&timingInUse);
    const int32_t rate = PublishedRate(paceRate);
    FrameTick.frameRate = rate;
    if (FrameRenderer.setFrameRate)
        FrameRenderer.setFrameRate(rate);
    const int64_t elapsed = now - FrameTick.frameStart;
    FrameTick.sleepTime = SleepFor(paceRate, elapsed, timingInUse);
    if (FrameTick.sleepEnabled) {
        DebugBarScope bar(0xFF804040u, "TimingWait");
        ProfileScope profile(kProfileEngine, kStageRoomSpeedSync);
        // Must come between computing the sleep and sleeping, since it may set the sleep to 0.
        ApplyVsync(paceRate, timingInUse);
        Timing_Sleep(FrameTick.sleepTime);
    }
    if (!Runner.running)
        return 60;
    CountFrame();
    Call(StepStages.debugUpdate);
    Call(StepStages.soundTick);
    // While the debugger holds the game, the tick still sleeps and counts a frame, but no step,
    // drawing or room change happens.
    if (!FrameTick.waitingForDebugger && !FrameTick.debuggerPaused) {
        DisplayResetCountdown();
        if (FrameRenderer.startFrame)
            Timed(kStageStartFrame, FrameRenderer.startFrame);
        Call(ProfilerProbe.beginStep);
        DoAStep();
        Call(ProfilerProbe.endStep);
        Call(StepStages.inputOverlay);
        // Read after the step: a room change numbered 0 or above keeps this frame from being
        // presented, though endFrame still runs.
        const bool present = PendingRoomChange < 0 && Runner.drawEventsEnabled;
        if (FrameRenderer.endFrame)
            Timed(kStageEndFrame, [present] { return FrameRenderer.endFrame(present); });
        // Replaces whatever change the step asked for, just before it is applied.
        if (FrameTick.otherGameRequested)
            PendingRoomChange = kRoomChangeQuit;
        if (!RoomFlow_ApplyPendingChange())
            return 60;
    }
    return rate;
}

bool RunStepStages()
{
    bool anyTimeLine = false;
    bool anyPath = false;
    // Runs before the other stages because its two answers decide whether time lines are handled
    // and what the movement stage is told about paths.
    Step_InstancePrePass(&anyTimeLine, &anyPath);
    Call(StepStages.layerUpkeep);
    Timed(kStageHandleStep, [] { HandleStep(kStepBegin); });
    if (UpdateAndCheck())
        return false;
    Call(StepStages.networkService);
    Call(StepStages.steamService);
    if (UpdateAndCheck())
        return false;
    if (anyTimeLine)
        HandleTimeLines();
    if (UpdateAndCheck())
        return false;
    Timed(kStageHandleAlarm, HandleAlarm);
    if (UpdateAndCheck())
        return false;
    Call(StepStages.keyboardEvents);
    if (UpdateAndCheck())
        return false;
    Call(StepStages.joystickEvents);
    if (UpdateAndCheck())
        return false;
    if (StepStages.mouseEvents)
        Timed(kStageHandleMouse, StepStages.mouseEvents);
    if (UpdateAndCheck())
        return false;
    Timed(kStageHandleStep, [] { HandleStep(kStepNormal); });
    if (UpdateAndCheck())
        return false;
    const bool physicsStepped = Timed(kStageHandleInstanceMovement, [anyPath] { return HandleInstanceMovement(anyPath); });
    if (UpdateAndCheck())
        return false;
    Timed(kStageHandleOther, HandleOther);
    if (UpdateAndCheck())
        return false;
    Call(StepStages.asyncPump);
    if (UpdateAndCheck())
        return false;
    // When the movement stage reports that physics stepped, this collision stage and its check are
    // both skipped.
    if (!physicsStepped && StepStages.collisions) {
        Timed(kStageHandleCollision, StepStages.collisions);
        if (UpdateAndCheck())
            return false;
    }
    Timed(kStageHandleStep, [] { HandleStep(kStepEnd); });
    if (UpdateAndCheck())
        return false;
    if (StepStages.particlesUpdate)
        Timed(kStageParticlesUpdate, StepStages.particlesUpdate);
    return true;
}

} // namespace

void DoAStep()
{
    const int64_t stepTime = Timing_Time();
    // Measured from step start to step start, so it includes the sleep. It is updated before the
    // frozen test, so a frozen spell does not pile up into one large delta.
    Runner.deltaTime = stepTime - FrameTick.stepStart;
    FrameTick.stepStart = stepTime;
    {
        DebugBarScope bar(0xFF808080u, "Garbage Collector");
        GC_FrameCollect();
    }
    Call(FrameRenderer.flushAllStates);
    Call(StepStages.loadQueuedGame);
    {
        DebugBarScope bar(0xFF00FF00u, "IO&Qozo");
        Call(StepStages.inputUpdate);
    }
    // Collection, queued loads and input have already run by now; a frozen tick skips the events,
    // drawing and scrolling, and leaves FrameCounter as it is.
    if (StepStages.frozen && StepStages.frozen())
        return;
    bool stepped = false;
    {
        DebugBarScope bar(0xFF0000FFu, "Update");
        stepped = RunStepStages();
    }
    if (!stepped)
        return;
    if (Runner.currentRoom)
        RoomRun_Sweep(Runner.currentRoom);
    if (Runner.drawEventsEnabled && FrameRenderer.drawRoom) {
        DebugBarScope bar(0xFF00FFFFu, "Draw");
        Timed(kStageDrawRoom, FrameRenderer.drawRoom);
        UpdateActiveLists();
    }
    if (Runner.currentRoom) {
        DebugBarScope bar(0xFF008080u, "Scroll");
        // Scrolls after drawing, so a frame shows the backgrounds where they stood before this
        // move.
        Room_ScrollBackgrounds(Runner.currentRoom);
    }
    UpdateActiveLists();
    // Counts only steps that ran to the end, not frozen ones or those cut short by a room change.
    ++FrameCounter;
}
