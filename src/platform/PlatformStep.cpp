// The per-frame platform step, the pause event and the module's shutdown.
#include "PlatformGroups.h"
#include "PlatformStep.h"

#include "AchievementCache.h"
#include "PlatformCallbacks.h"
#include "PushNotifications.h"

#include "BuiltinResults.h"
#include "Console.h"
#include "LibBuiltins.h"

namespace {

// Set by RegisterPauseEvent and consumed by the next Platform_Step, so several requests raised
// before one step merge into a single pause.
bool g_pausePending = false;
bool g_paused = false;

void F_OsIsPaused(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, g_paused ? 1.0 : 0.0);
}

const BuiltinTableRow kPauseRows[] = {
    {"os_is_paused", F_OsIsPaused, 0},
    {"Qozo_OSPauseEvent", F_OsIsPaused, 0},
};

} // namespace

void Platform_Step()
{
    AchievementCache_Process();
    // The pending flag is tested before the paused one. A request made before step 1 pauses at
    // step 1 and ends at step 2; a new request made in between keeps g_paused true through step 2
    // and moves the end to step 3.
    if (g_pausePending) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pausePending = false;
    } else if (g_paused) {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

void RegisterPauseEvent()
{
    g_pausePending = true;
}

bool Platform_IsPaused()
{
    return g_paused;
}

void Platform_Poll()
{
    Push_Step();
    Platform_RunCallbacks();
}

void Platform_Shutdown()
{
    // The save must come before the clear, which would otherwise leave no records to write.
    AchievementCache_Save();
    // Nothing else of the cache outlives the run: the next start reads the file.
    AchievementCache_Clear();
}

void PlatformStep_Reset()
{
    g_pausePending = g_paused = false;
}

void Platform_RegisterPauseQuery()
{
    RegisterBuiltinTable(kPauseRows);
}
