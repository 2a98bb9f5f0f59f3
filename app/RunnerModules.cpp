// Start-up and shutdown order of the folders' own install and free steps.
#include "RunnerModules.h"

#include "DataStructures.h"
#include "InstanceVariables.h"

void RunnerModules_Install()
{
    InstanceVariables_Install();
    DataStructures_Install();
}

void RunnerModules_Remove()
{
    DataStructures_Remove();
}
