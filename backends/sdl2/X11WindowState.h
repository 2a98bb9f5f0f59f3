// The window manager's state of an SDL window on X11, which SDL does not report:
// whether the window manager has made it full screen (_NET_WM_STATE_FULLSCREEN).
#pragma once

#include <optional>

struct SDL_Window;
union SDL_Event;

// The window's full-screen state as the window manager keeps it; no answer when the
// window is not on X11 or the property cannot be read.
std::optional<bool> X11WindowState_Fullscreen(SDL_Window* window);

// True when the event is the X server's note that the window's _NET_WM_STATE changed
// (SDL_SYSWMEVENT, enabled by X11WindowState_Watch).
bool X11WindowState_Changed(const SDL_Event& event, SDL_Window* window);

// The window's size in the X server now (SDL's notes of sizes come from a queue that
// may hold newer ones); false when the window is not on X11 or cannot be asked.
bool X11WindowState_Size(SDL_Window* window, int* width, int* height);

// Has SDL hand the X server's events on as SDL_SYSWMEVENT.
void X11WindowState_Watch();
