// The debug overlay: what the runner draws over a finished frame in window pixels,
// and its flag word. Only what the virtual buttons draw through is here: the begin
// and end of overlay drawing.
#pragma once

#include <cstdint>

// The flag word is RunnerDebugFlags (core), with its bits beside it: lower layers
// write it too.
uint32_t DebugOverlay_Flags();
// Replaces the whole word (audio_debug and its kind).
void DebugOverlay_SetFlags(uint32_t flags);

// Saves the GPU states and matrices it changes, then sets window-pixel drawing:
// origin at the back buffer's top-left corner, y down, no depth test, no culling,
// no fog, blending on.
void DebugOverlay_BeginDraw();
// Draws what was batched and puts back what BeginDraw saved.
void DebugOverlay_EndDraw();
