// The gamepads' platform (GamepadPlatform.h) on SDL2's game controllers and
// joysticks. Needs no window; the program installs it with its back ends and
// removes it after the pads are shut down.
#pragma once

void SDLGamepads_Install();
void SDLGamepads_Remove();
