// Start-up and shutdown order of the folders' own install and free steps.
#include "RunnerModules.h"

#include "InstanceVariables.h"
#include "LibModule.h"

void RunnerModules_Install()
{
    InstanceVariables_Install();
    Lib_Install();
}

void RunnerModules_Remove()
{
    Lib_Remove();
}
