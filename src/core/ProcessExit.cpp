#include "ProcessExit.h"

#include "GCInternal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

ProcessExitHookTable ProcessExitHooks;

void Process_StopThreads()
{
    // A stop that itself ends in a fatal error must not start the stopping again.
    static std::atomic<bool> stopping{false};
    if (stopping.exchange(true))
        return;
    if (ProcessExitHooks.stopHttp)
        ProcessExitHooks.stopHttp();
    if (ProcessExitHooks.stopAudio)
        ProcessExitHooks.stopAudio();
    GCThread_Stop();
}

void Process_Exit(int code)
{
    Process_StopThreads();
    std::fflush(stdout);
    std::exit(code);
}
