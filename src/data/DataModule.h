// What the game-data folder installs into the running program at start-up (its
// built-in group and the services it offers the registries) and frees again at
// shutdown.
#pragma once

void Data_Install();
void Data_Remove();
