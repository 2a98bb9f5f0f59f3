// The platform folder's install step and the runtime's checked mode.
#include "PlatformModule.h"

#include "AchievementCache.h"
#include "PlatformStep.h"
#include "PushNotifications.h"
#include "Steam.h"

#include "AsyncRequests.h"
#include "BuiltinGroups.h"
#include "BuiltinVariables.h"
#include "CodeConstant.h"
#include "DataStructures.h"
#include "GuiSettings.h"
#include "VertexBuffer.h"

namespace {

// Connects the platform folder to the engine's registries and disconnects it again, and holds the
// runtime's checked mode. Installing resets state and stores registration functions and a poll
// callback in the engine's slots; removing empties those slots.
bool ChecksOn = true;
double ReleaseModeValue = 0.0;

} // namespace

bool Runtime_ChecksEnabled()
{
    return ChecksOn;
}

// Keeps three settings in step; the vertex buffer's has the opposite sense, so it gets the negated
// flag.
void Runtime_SetChecks(bool checked)
{
    ChecksOn = checked;
    DsGrid_SetBoundsChecks(checked);
    VertexBuffer_SetReleaseMode(!checked);
}

double Runtime_ReleaseModeValue()
{
    return ReleaseModeValue;
}

void Platform_Install()
{
    ChecksOn = true;
    ReleaseModeValue = 0.0;
    Gui_Reset();
    PlatformStep_Reset();
    Steam_Install();
    BuiltinGroup_Install(BuiltinGroup::Steam, Steam_RegisterFunctions);
    BuiltinGroup_Install(BuiltinGroup::Push, InitPushFunctions);
    BuiltinGroup_Install(BuiltinGroup::Platform, Platform_RegisterFunctions);
    BuiltinGroup_Install(BuiltinGroup::Win8, Win8_RegisterFunctions);
    AsyncRequestHooks.platformPoll = &Platform_Poll;
    Code_Constant_SetPlatformGroup(&Platform_RegisterConstants);
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Platform, &Platform_RegisterVariables);
}

void Platform_Remove()
{
    // The slots are emptied before push and Steam shut down, so the registries no longer point to
    // their functions by then.
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Platform, nullptr);
    Code_Constant_SetPlatformGroup(nullptr);
    AsyncRequestHooks.platformPoll = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Win8, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Platform, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Push, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Steam, nullptr);
    Push_Shutdown();
    Steam_Remove();
    AchievementCache_Clear();
    PlatformStep_Reset();
    Gui_Reset();
    GuiHooks = GuiHookTable{};
    PlatformFamilies = PlatformFamilyHooks{};
}

PlatformServiceHooks PlatformServices;

// 0 keeps the checks on and 1 turns them off; a NaN also turns them off, since its comparison is
// false.
void Runtime_SetReleaseMode(double value)
{
    ReleaseModeValue = value;
    Runtime_SetChecks(value < 0.5);
}
