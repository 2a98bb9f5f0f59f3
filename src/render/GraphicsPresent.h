// Frame presentation: the frame is drawn into the off-screen frame texture, copied
// over the back buffer at its end, presented and paced against the vertical blank,
// falling back to sleep-based pacing where waits cannot be had or run long.
#pragma once

#include <cstdint>

constexpr int32_t kWaitRingSize = 60;

struct FramePresentState {
    int32_t sceneOpen = 0;
    bool windowNotShown = true;
    bool sleepTimingRequested = false;
    bool vsyncTimingDisabled = false;
    int32_t swapInterval = 0;      // set by the frame tick each frame
    int32_t targetFrameRate = 60;  // set by the frame tick each frame
    float refreshRate = 60.0f;
    int32_t lastDisplay = -2;      // the display the window was last on
    int32_t displayResetCountdown = 0; // run by the frame tick; 1: reset at the next frame
    int64_t lastWaitEnd = -1;
    int64_t drift = 0;
    int64_t waitRing[kWaitRingSize] = {};
    int32_t ringWrite = 0;
    int32_t ringRead = 0;
    int32_t longWaits = 0;
    int64_t presentWait = 0;
    int64_t presentTime = 0;
    bool notSupportedReported = false;
    uint64_t presentedFrames = 0;  // +1 after each present (the batch was flushed before it)
};

extern FramePresentState FramePresent;

bool Start_Frame();
bool End_Frame(bool present);
bool GR_D3D_BeginScene();
bool GR_D3D_EndScene();
bool GR_D3D_PresentFrame();
bool GR_Window_ShowFirstTime();
void GR_D3D_BlitFrame();
void GR_D3D_Present();
// True when no wait was made (waiting is off or the frame is already late), so that
// pacing falls to sleeping.
bool GR_D3D_WaitForVBlank();

// Vsync timing comes back on (a window resize, a move to another display).
void GR_Present_EnableVsyncTiming();
void GR_Present_EmptyWaitRing();
// Back to the start values (device start-up, tests).
void GR_Present_ResetState();
