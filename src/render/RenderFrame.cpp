// The frame tick's small renderer entries.
#include "RenderFrame.h"

#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"

#include <cmath>

int32_t RenderFrame_RefreshRate()
{
    if (!GR_GPU() || !GraphicsDisplay.device)
        return 0;
    // Rounds to the nearest whole rate, so 59.94 gives 60 where a plain cast would give 59.
    return static_cast<int32_t>(std::lround(FramePresent.refreshRate));
}

bool RenderFrame_SleepTiming()
{
    // Either flag is enough to choose sleep timing.
    return FramePresent.sleepTimingRequested || FramePresent.vsyncTimingDisabled;
}

bool RenderFrame_VsyncEnabled()
{
    return GraphicsDisplay.vsync;
}

void RenderFrame_SetSwapInterval(int32_t interval)
{
    // Just stores the interval; nothing is sent to the device here.
    FramePresent.swapInterval = interval;
}

void RenderFrame_SetFrameRate(int32_t rate)
{
    FramePresent.targetFrameRate = rate;
}

void RenderFrame_ResetDevice()
{
    GR_D3D_Reset();
}
