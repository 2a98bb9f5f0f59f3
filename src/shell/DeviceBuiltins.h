// Two families of the platform group over the shell's window and input state: the
// screen's dots per inch, and each mouse or touch device's buttons and pointer in
// room, window and GUI coordinates.
#pragma once

float Display_GetDPIX();
float Display_GetDPIY();

void RegisterDisplayDensityBuiltins();
void RegisterDeviceMouseBuiltins();
