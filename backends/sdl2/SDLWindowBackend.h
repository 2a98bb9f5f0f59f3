// The shell's window, input and legacy-joystick back ends on SDL2. The program
// installs them once SDL's video has started; remove takes them out again.
#pragma once

void SDLWindow_Install(bool messageBoxes);
void SDLWindow_Remove();
