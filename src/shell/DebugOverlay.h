// The debug overlay: what the runner draws over a finished frame in window pixels
// (the timing bars, the frame-rate line, the about box and its menu), its flag
// word, its small text drawing, and the frame time behind fps_real.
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

// Readies the font (its texture made at the first draw) and the line height.
void DebugOverlay_Init();
void DebugOverlay_Free();
// At the begin and end of each scene: the "Total" bar opens the frame; the end
// measures it, handles the overlay's clicks and draws what the flags ask for.
void DebugOverlay_FrameStart();
void DebugOverlay_EndFrame();
// The frame tick's start and end of a frame with the overlay's frame around them.
bool DebugOverlay_StartScene();
bool DebugOverlay_EndScene(bool present);

// Timing bars: at most 1,024 a frame. Past that a begin records nothing but still
// pushes a place that its end takes off, so each end closes its own begin.
constexpr int32_t kDebugBarLimit = 1024;
void DebugBar_Begin(uint32_t colour, const char* label);
void DebugBar_End();
int32_t DebugBar_Count();
int32_t DebugBar_OpenDepth();

// Frames ended so far (+1 each frame, flags or not) and the last frame's rate.
int32_t DebugOverlay_FrameNumber();
float DebugOverlay_LastFrameRate();
// The overlay font's line height (the audio panels step by it).
int32_t DebugOverlay_LineHeight();

void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// Answers the width drawn; a tab moves to the next multiple of 64 pixels.
float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                            int32_t maxChars);
float DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
float DebugOverlay_TextWidth(const char* text, int32_t maxChars);

// A click at an overlay position (room units): the about box's close, its menu
// and the two hidden sequences.
void DebugOverlay_Click(float x, float y);

// The audio debug views (flag bits 4 and 5), drawn by the audio engine's owner.
struct DebugOverlayPanelTable {
    void (*drawAudio)() = nullptr;
    void (*drawSyncGroups)() = nullptr;
};
extern DebugOverlayPanelTable DebugOverlayPanels;
