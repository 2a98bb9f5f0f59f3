// The size, scale and offset of the GUI layer's coordinate space, which the
// display_* built-ins set and the room drawing pass applies in its GUI pass.
#pragma once

#include <cstdint>

// An offset of this value means none.
constexpr float kGuiNoOffset = 2147483648.0f;

struct GuiSettingsState {
    int32_t width = -1;   // -1: not set, the GUI follows the display
    int32_t height = -1;
    bool maximise = false;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float xOffset = kGuiNoOffset;
    float yOffset = kGuiNoOffset;
    bool guiPass = false; // set by the drawing pass while it runs the GUI events
};
extern GuiSettingsState GuiSettings;

// Services of higher layers: the GUI transform rebuilt now (the drawing pass), the
// main window's client size (the shell). Without the second the GUI follows the
// game's drawing area, the size the header asks for.
struct GuiHookTable {
    void (*applyTransform)() = nullptr;
    void (*windowClientSize)(int32_t* width, int32_t* height) = nullptr;
};
extern GuiHookTable GuiHooks;

// The main window's client size, or the header's size without a window.
void Gui_ClientSize(int32_t* width, int32_t* height);

void Gui_SetSize(int32_t width, int32_t height);
// Maximise mode; of the scales and offsets (x scale, y scale, x offset, y offset) the
// first `count` are given, the rest keep 1 and no offset.
void Gui_SetMaximise(int32_t count, const float* values);
int32_t Gui_Width();
int32_t Gui_Height();
// Back to the start values (a new game).
void Gui_Reset();
