// Start-up and shutdown order of the folders' own install and free steps.
#include "RunnerModules.h"

#include "InstanceVariables.h"
#include "RenderModule.h"

void RunnerModules_Install()
{
    InstanceVariables_Install();
    Render_Install();
}

void RunnerModules_Remove()
{
    Render_Remove();
}
