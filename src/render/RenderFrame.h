// What the frame tick's renderer table gets from the renderer (filled at start-up by
// the program's install list): the frame's start and end come from the presentation,
// the state re-sends from the state cache; these are the remaining small entries.
#pragma once

#include <cstdint>

int32_t RenderFrame_RefreshRate();
bool RenderFrame_SleepTiming();
bool RenderFrame_VsyncEnabled();
void RenderFrame_SetSwapInterval(int32_t interval);
void RenderFrame_SetFrameRate(int32_t rate);
void RenderFrame_ResetDevice();
