// What the drawing folder installs into the running program and frees at its
// end: the PNG writer behind the save built-ins, the sprites' run-time half
// (frames, textures, masks) and the instances' mask tests.
#pragma once

void Draw_Install();
void Draw_Remove();
