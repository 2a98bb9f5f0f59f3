// Start-up and shutdown order of the folders' own install and free steps.
#include "RunnerModules.h"

#include "DataModule.h"
#include "InstanceVariables.h"

void RunnerModules_Install()
{
    InstanceVariables_Install();
    Data_Install();
}

void RunnerModules_Remove()
{
    Data_Remove();
}
