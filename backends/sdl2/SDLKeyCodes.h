// The one table from SDL keys to the engine's virtual-key codes: letters and digits
// by key code (the layout's letter), everything else by scancode (the physical key).
#pragma once

#include <SDL.h>
#include <cstdint>

struct VirtualKey {
    int32_t code;  // 0: no virtual key
    bool extended; // right-hand Alt or Ctrl
};

VirtualKey SDLKey_ToVirtual(SDL_Scancode scancode, SDL_Keycode keycode);
// The physical key of a virtual-key code for the platform's key state (160 and 161
// name left and right Shift); SDL_SCANCODE_UNKNOWN for none.
SDL_Scancode SDLKey_ScancodeOf(int32_t code);
