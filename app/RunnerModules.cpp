// Start-up and shutdown order of the folders' own install and free steps.
#include "RunnerModules.h"

#include "CoreWiring.h"
#include "DataModule.h"
#include "DataWiring.h"
#include "InstanceVariables.h"
#include "InterfaceWiring.h"

void RunnerModules_Install()
{
    CoreWiring_Install();
    InstanceVariables_Install();
    InterfaceWiring_Install();
    DataWiring_Install();
    Data_Install();
}

void RunnerModules_Remove()
{
    Data_Remove();
    DataWiring_Remove();
    InterfaceWiring_Remove();
    CoreWiring_Remove();
}
