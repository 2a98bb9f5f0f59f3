// The start-up splash: "splash.png" of the game's folder shown on five black
// frames, about two seconds in all (nothing with -headless or without the file).
#pragma once

#include <cstdint>

void ShowSplash();
// Draws frame n (0 and up) of the splash, reading the image on first use; -1
// releases the image and its texture.
void DrawSplashFrame(int32_t frame);
// Splash frames drawn since the program started (a restart keeps the count).
int32_t Splash_FramesDrawn();
