// What the drawing folder installs into the running program and frees at its
// end: the PNG writer behind the save built-ins.
#pragma once

void Draw_Install();
void Draw_Remove();
