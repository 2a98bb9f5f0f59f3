// The core's own hooks in the running program.
#include "CoreWiring.h"

#include "MemoryManager.h"
#include "RuntimeError.h"

namespace {

// An oversized request is the game's fault, so it ends the game like any other
// run-time error instead of passing a null block on.
void ReportAllocFailure(const char* message, int)
{
    RaiseRuntimeError("%s", message);
}

} // namespace

void CoreWiring_Install()
{
    MemoryManager_SetAllocFailureHook(&ReportAllocFailure);
}

void CoreWiring_Remove()
{
    MemoryManager_SetAllocFailureHook(nullptr);
}
