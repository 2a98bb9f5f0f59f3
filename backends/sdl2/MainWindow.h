// The SDL2 main window: made once, hidden, with OpenGL in its flags, so that the GL
// device can make its context on it; the shell sizes, titles and shows it through
// its window back end (SDLWindowBackend.h), and the GL device presents into it.
#pragma once

#include <cstdint>

struct SDL_Window;

// Starts SDL's video subsystem (once). False when no video driver can be opened.
bool MainWindow_InitVideo();
// True when the video driver draws nowhere (SDL's "offscreen" driver).
bool MainWindow_Windowless();
// The hidden main window with the client size given, made once; null on failure.
SDL_Window* MainWindow_Create(int32_t width, int32_t height);
// Keeps the GL driver libraries loaded now in the process until it ends: a context
// made again after a reset finds them in place, and what a driver keeps for its life
// stays attributable to it (an unloaded driver leaves nameless allocations behind).
void MainWindow_PinGLDriver();
SDL_Window* MainWindow_Get();
bool MainWindow_HasFocus();
// The pump's record of the window's focus.
void MainWindow_SetFocused(bool focused);
// Destroys the window and stops the video subsystem.
void MainWindow_Destroy();
