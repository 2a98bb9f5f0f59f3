// What the core installs into the running program at start-up and takes out
// again at shutdown: the report of allocations the memory manager cannot serve.
#pragma once

void CoreWiring_Install();
void CoreWiring_Remove();
