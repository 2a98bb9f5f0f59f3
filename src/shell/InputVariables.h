// The input group of built-in variables: mouse_x .. current_second (the mouse and
// keyboard state, the old score display, the frame rates and the clock).
#pragma once

// The frame rate the last frame took, for fps_real.
extern float g_fpsReal;

#include <cstdint>

void RegisterInputVariables();
// The program's frame loop reports the microseconds each frame's work took
// (fps_real).
void FrameRate_RecordWork(int64_t microseconds);
