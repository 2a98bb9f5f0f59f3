// The world folder's start-up and shutdown: the hooks it installs in the core, the
// script interface and the data layer.
#pragma once

void World_Install();
void World_Remove();
