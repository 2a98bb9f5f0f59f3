// Start-up and shutdown order of the folders' own install and free steps.
#include "RunnerModules.h"

#include "InstanceVariables.h"
#include "World.h"

void RunnerModules_Install()
{
    InstanceVariables_Install();
    World_Install();
}

void RunnerModules_Remove()
{
    World_Remove();
}
