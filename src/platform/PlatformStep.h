// The platform module's turn in each frame and at shutdown, and the one-frame
// pause signal raised when the main window loses the focus.
#pragma once

// The step's "IO&Qozo" stage, right after the input update: advances the
// achievement cache and turns a registered pause into one paused frame.
void Platform_Step();
// The main window was deactivated: the next step pauses.
void RegisterPauseEvent();
// os_is_paused: set during the one frame whose step saw the pause.
bool Platform_IsPaused();
// The asynchronous stage's turn: the push module, then the queued script calls.
void Platform_Poll();
// Shutdown: the achievement cache is saved and its records freed.
void Platform_Shutdown();
// Back to start: no pause pending or in force.
void PlatformStep_Reset();
