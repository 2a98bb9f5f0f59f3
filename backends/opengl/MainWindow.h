// The main window until the shell owns it: created here, in one place, hidden, with
// an OpenGL 3.3 core context; its events are drained through the runner's message
// pump (SetMessagePump) so that the window stays responsive.
#pragma once

#include <cstdint>

struct SDL_Window;

// Starts SDL's video subsystem (once). False when no video driver can be opened.
bool MainWindow_InitVideo();
// True when the video driver draws nowhere (SDL's "offscreen" driver).
bool MainWindow_Windowless();
// The hidden main window with the client size given, made once; null on failure.
SDL_Window* MainWindow_Create(int32_t width, int32_t height);
SDL_Window* MainWindow_Get();
bool MainWindow_HasFocus();
// Destroys the window and stops the video subsystem.
void MainWindow_Destroy();
