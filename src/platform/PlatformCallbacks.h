// Script calls that a platform back end asks the main thread to run: a
// data-structure queue of (script index, argument count n, n arguments), filled
// under PlatformCallbacksMutex() from any thread and run by the asynchronous stage.
#pragma once

#include "Mutex.h"

#include <cstdint>

// "comskzlcallbacks", made on first use and never destroyed; taken before "DsMutex".
Mutex& PlatformCallbacksMutex();
// The queue's handle (-1: none, as on this build, where no back end makes one).
void PlatformCallbacks_SetQueue(int32_t queue);
int32_t PlatformCallbacks_Queue();
// Runs every queued call with no self or other; a call whose script fails is
// reported as a non-fatal run-time error and the rest still run.
void Platform_RunCallbacks();
