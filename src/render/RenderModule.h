// The renderer's install and removal in the running program: the game load's
// display-mode and graphics start-up hooks, and the release of the device at exit.
#pragma once

void Render_Install();
void Render_Remove();
