// Start and end of a frame, the copy to the back buffer, present and vblank pacing.
// A layer with swap control waits for the vertical blank inside the swap (interval 1),
// so the measured wait of the ring is the time of that swap; one without waits in its
// own WaitForVBlank before the swap.
#include "GraphicsPresent.h"

#include "Console.h"
#include "GraphicsDisplay.h"
#include "RunnerHooks.h"
#include "GPUTexture.h"
#include "TargetStack.h"
#include "Timing.h"
#include "VertexBuilder.h"
#include "ViewportClear.h"

#include <algorithm>

// Opens and closes frames, copies the frame texture to the back buffer and presents it at the
// target frame rate. Start_Frame binds the frame texture, and End_Frame flushes the draws and then
// either presents or only waits. With vsync timing on, BeginWait and EndWait enclose the swap and
// carry the timing error over to the next frame; otherwise the swap interval alone applies here.
// FramePresent holds the state they share, including a ring of measured waits that turns vsync
// timing off when too many are long, until a resize or a change of display enables it again.
FramePresentState FramePresent;

namespace {

constexpr int32_t kLinePresent = 2202;

bool HasDevice()
{
    return GR_GPU() && GraphicsDisplay.device;
}

// What the wait before a present decided.
struct VBlankWait {
    bool late = false;        // the result: no wait was made
    bool waitAtSwap = false;  // the swap with interval 1 is the wait
    // When the previous wait ended, -1 on the first frame; EndWait measures the frame's length
    // from it.
    int64_t saved = -1;
};

// In whole microseconds, the fraction cut off: 60 frames a second give 16666. An unset rate counts
// as 60.
int64_t FramePeriod()
{
    const int32_t rate = FramePresent.targetFrameRate > 0 ? FramePresent.targetFrameRate : 60;
    return static_cast<int64_t>(1000000.0f / static_cast<float>(rate));
}

float RefreshPeriod()
{
    const float rate = FramePresent.refreshRate > 0.0f ? FramePresent.refreshRate : 60.0f;
    return 1000000.0f / rate;
}

void RecordWait(int64_t duration);

// Sleeps through most of the frame's remaining time and leaves the rest to the vertical blank.
// Each call has to be followed by EndWait with the result, which updates the drift used here.
VBlankWait BeginWait()
{
    FramePresentState& p = FramePresent;
    VBlankWait wait;
    wait.saved = p.lastWaitEnd;
    const int64_t now = Timing_Time();
    // The first frame has no frame before it to be paced against: it is shown at once.
    const bool first = p.lastWaitEnd == -1;
    if (first)
        p.lastWaitEnd = now;
    if (p.displayResetCountdown == 1)
        return wait;
    if (p.swapInterval <= 0) {
        wait.late = true;
        return wait;
    }
    const int64_t period = FramePeriod();
    const int64_t elapsed = now - p.lastWaitEnd;
    // A negative drift means earlier frames ran long and brings this limit forward. With a period
    // of 16666, a drift of -500 and 16200 elapsed, 16700 is past the period and the frame is late.
    if (elapsed - p.drift >= period) {
        wait.late = true;
        return wait;
    }
    // Stops 0.9 of a refresh early so that the blank wait can finish the frame. At 30 frames a
    // second on a 60 Hz display, with 5000 elapsed and no drift, that is 33333 - 15000 - 5000 =
    // 13333 microseconds.
    float sleep = static_cast<float>(period) - 0.9f * RefreshPeriod() - static_cast<float>(elapsed) +
                  static_cast<float>(p.drift);
    sleep = std::clamp(sleep, 0.0f, 1000000.0f);
    if (!first)
        Timing_Sleep(static_cast<int64_t>(sleep));
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !gpu->CanWaitForVBlank()) {
        if (!p.notSupportedReported)
            DebugConsole->Output("Vsync timing not supported in this output configuration - reverting to sleep-based "
                                 "timing\n");
        p.notSupportedReported = true;
        // Later presents skip this function while the flag is set; the message is printed only
        // once.
        p.vsyncTimingDisabled = true;
        GR_Present_EmptyWaitRing();
        return wait;
    }
    // The blank is waited for inside the swap, so GR_D3D_Present has to time that call and record
    // it.
    if (gpu->WaitsInSwap()) {
        wait.waitAtSwap = true;
        return wait;
    }
    const int64_t start = Timing_Time();
    gpu->WaitForVBlank();
    RecordWait(Timing_Time() - start);
    return wait;
}

// Adds a measured wait to the ring and keeps longWaits equal to the number of long ones in it.
// Long is over 1.1 refresh periods, about 18333 microseconds at 60 Hz.
void RecordWait(int64_t duration)
{
    FramePresentState& p = FramePresent;
    const float longWait = 1.1f * RefreshPeriod();
    const int32_t next = (p.ringWrite + 1) % kWaitRingSize;
    // One slot stays empty so that equal indices mean an empty ring. When full, the oldest entry
    // is dropped and has to leave the long count as well.
    if (next == p.ringRead) {
        if (static_cast<float>(p.waitRing[p.ringRead]) > longWait)
            --p.longWaits;
        p.ringRead = (p.ringRead + 1) % kWaitRingSize;
    }
    p.waitRing[p.ringWrite] = duration;
    if (static_cast<float>(duration) > longWait)
        ++p.longWaits;
    p.ringWrite = next;
    // The ten long waits need not follow each other; they only have to be in the ring together.
    if (p.longWaits >= 10) {
        DebugConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
        p.vsyncTimingDisabled = true;
        GR_Present_EmptyWaitRing();
    }
}

void EndWait(const VBlankWait& wait)
{
    FramePresentState& p = FramePresent;
    const int64_t now = Timing_Time();
    p.lastWaitEnd = now;
    if (wait.saved != -1) {
        const int64_t period = FramePeriod();
        // A frame of 17000 against a period of 16666 moves the drift from 0 to -334, which
        // shortens the next sleep by as much. The clamp limits the debt to one period, so a long
        // stall is not made up over many hurried frames.
        p.drift = std::clamp(p.drift + period - (now - wait.saved), -period, period);
    }
}

void UpdateRefreshRate()
{
    FramePresentState& p = FramePresent;
    GPUDevice* gpu = GR_GPU();
    if (!gpu)
        return;
    const int32_t display = gpu->WindowDisplay();
    // Waits measured on the old display say nothing about the new one, so vsync timing gets a
    // fresh try.
    if (display != p.lastDisplay) {
        p.lastDisplay = display;
        p.vsyncTimingDisabled = false;
        GR_Present_EmptyWaitRing();
    }
    // The display's own rate; 0 (unknown) keeps the previous one.
    GPUDisplayMode mode;
    if (gpu->GetWindowDisplayMode(&mode) && mode.refreshRate > 0) {
        const float rate = static_cast<float>(mode.refreshRate);
        // Differences of up to one percent are ignored: 143 to 144 keeps the old rate, 59 to 60
        // takes the new one.
        if (std::max(rate, p.refreshRate) / std::min(rate, p.refreshRate) > 1.01f)
            p.refreshRate = rate;
    }
}

} // namespace

bool Start_Frame()
{
    if (!HasDevice())
        return false;
    GR_D3D_BeginScene();
    return true;
}

bool End_Frame(bool present)
{
    if (!HasDevice())
        return false;
    GR_D3D_EndScene();
    if (present) {
        const int64_t t0 = Timing_Time();
        GR_D3D_PresentFrame();
        // The wait is taken out, leaving the cost of presenting: 20000 in all with 15000 spent
        // waiting gives 5000.
        FramePresent.presentTime = Timing_Time() - FramePresent.presentWait - t0;
        ++FramePresent.presentedFrames;
    } else {
        // Under sleep timing the tick's sleep has paced this frame already; a wait here
        // would pace it twice.
        if (!FramePresent.sleepTimingRequested && !FramePresent.vsyncTimingDisabled)
            GR_D3D_WaitForVBlank();
        FramePresent.presentTime = 0;
    }
    return true;
}

// A second call before GR_D3D_EndScene changes nothing, so the colour target is set once per
// scene.
bool GR_D3D_BeginScene()
{
    if (FramePresent.sceneOpen != 0 || !HasDevice())
        return true;
    GR_D3D_SetColourTarget(0, GraphicsDisplay.frameTexture);
    ++FramePresent.sceneOpen;
    return true;
}

bool GR_D3D_EndScene()
{
    if (FramePresent.sceneOpen == 0)
        return true;
    if (HasDevice()) {
        VertexBuilder_Flush();
        VertexBuilder_BeginFrame();
    }
    // Cleared even without a device, or a scene open when the device went would keep the next one
    // from starting.
    FramePresent.sceneOpen = 0;
    return true;
}

bool GR_D3D_PresentFrame()
{
    GR_Window_ShowFirstTime();
    GR_D3D_BlitFrame();
    GR_D3D_Present();
    UpdateRefreshRate();
    return true;
}

bool GR_Window_ShowFirstTime()
{
    FramePresentState& p = FramePresent;
    if (!p.windowNotShown)
        return false;
    const int passes = (GraphicsDisplay.initFlags & kInitShowOnce) ? 1 : 10;
    // The frame is rasterized while the window is mapped, instead of after, when its
    // copy into the window waits for it.
    if (HasDevice())
        GR_GPU()->Flush();
    for (int i = 0; i < passes; ++i) {
        if (GPUDevice* gpu = GR_GPU())
            gpu->ShowWindow();
        ProcessMessages();
    }
    p.windowNotShown = false;
    return true;
}

void GR_D3D_BlitFrame()
{
    GPUDevice* gpu = GR_GPU();
    if (!HasDevice() || !GraphicsDisplay.frameTexture)
        return;
    GR_D3D_PushTargets();
    // The frame texture is bound as a target during the scene; it is unbound before it is read,
    // and the pop restores the bindings.
    for (int32_t i = 0; i < 4; ++i)
        GR_D3D_SetColourTarget(i, nullptr);
    GPUTexture_Prepare(GraphicsDisplay.frameTexture, true, -1);
    gpu->BlitToBackBuffer(GPUTexture_Object(GraphicsDisplay.frameTexture), GraphicsDisplay.textureInterpolation);
    GR_D3D_PopTargets();
}

void GR_D3D_Present()
{
    FramePresentState& p = FramePresent;
    GPUDevice* gpu = GR_GPU();
    // Reset before the early return, since End_Frame subtracts it whatever happens here.
    p.presentWait = 0;
    if (p.displayResetCountdown == 1 || !HasDevice())
        return;
    int32_t interval = p.vsyncTimingDisabled || p.sleepTimingRequested ? (GraphicsDisplay.vsync ? 1 : 0) : 0;
    GPUResult result = GPU_OK;
    if (!p.sleepTimingRequested && !p.vsyncTimingDisabled) {
        const int64_t t0 = Timing_Time();
        const VBlankWait wait = BeginWait();
        // Interval 0 is used only when swapInterval is 0. A frame that is late with a swapInterval
        // of 1 is still swapped at the blank.
        interval = wait.late && p.swapInterval == 0 ? 0 : 1;
        const int64_t swapStart = Timing_Time();
        result = gpu->Present(interval);
        if (wait.waitAtSwap && interval == 1 && !GPU_Failed(result))
            RecordWait(Timing_Time() - swapStart);
        // Comes after the swap so that a wait made inside it counts towards the frame's length.
        EndWait(wait);
        p.presentWait = Timing_Time() - t0;
    } else {
        result = gpu->Present(interval);
    }
    if (result == GPU_ERROR_DEVICE_REMOVED || result == GPU_ERROR_DEVICE_RESET) {
        GR_D3D_RecreateDevice();
    } else if (result == GPU_ERROR_INVALID_CALL) {
        // Without focus the frame is dropped and the swap chain left alone. With focus it is set
        // up again, and the sleep of one second spaces out repeated attempts.
        if (gpu->WindowHasFocus()) {
            GR_D3D_CreateSwapChain(GraphicsDisplay.window, GraphicsDisplay.swapChainWidth,
                                   GraphicsDisplay.swapChainHeight, GraphicsDisplay.initFlags);
            GR_D3D_RecreateFrameTexture();
            Timing_Sleep(1000000);
        }
    } else {
        GR_D3D_CheckResult(result, "", __FILE__, kLinePresent);
    }
}

// Paces a frame that is not presented; true means it was already late and no wait was made.
bool GR_D3D_WaitForVBlank()
{
    // Without a present the layer cannot wait for the blank: only the sleep runs.
    const VBlankWait wait = BeginWait();
    EndWait(wait);
    return wait.late;
}

// The ring was emptied when timing was switched off, so old long waits do not count against the
// new try.
void GR_Present_EnableVsyncTiming()
{
    FramePresent.vsyncTimingDisabled = false;
}

// The long count describes the ring's entries and has to be cleared together with the indices.
void GR_Present_EmptyWaitRing()
{
    FramePresent.ringWrite = FramePresent.ringRead = 0;
    FramePresent.longWaits = 0;
}

void GR_Present_ResetState()
{
    FramePresent = FramePresentState{};
}
