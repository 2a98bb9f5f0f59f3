// The graphic group's screen saves and pixel readers (screen_save, screen_save_part,
// draw_getpixel, draw_getpixel_ext). Where the window shows the application
// surface and how a room position maps into the window belong to the room and
// the shell, which fill DrawWindow at start-up; without them nothing is read.
#pragma once

#include <cstdint>

struct DrawWindowHooks {
    // Room position to window pixel through the view.
    void (*roomToWindow)(int32_t view, float x, float y, int32_t* wx, int32_t* wy) = nullptr;
    void (*appSurfaceRect)(float* x, float* y, float* width, float* height) = nullptr;
    int32_t (*clientWidth)() = nullptr;
    int32_t (*clientHeight)() = nullptr;
};

extern DrawWindowHooks DrawWindow;

void Graphic_RegisterScreen();

// Every 32-bit pixel's alpha byte to 255.
void SetOpaque(uint8_t* pixels, int32_t width, int32_t height);
// Bytes 0 and 2 of every 32-bit pixel exchanged.
void SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height);
