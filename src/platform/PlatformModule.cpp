// The platform folder's install step and the runtime's checked mode.
#include "PlatformModule.h"

#include "BuiltinGroups.h"
#include "DataStructures.h"
#include "GuiSettings.h"
#include "VertexBuffer.h"

namespace {

bool ChecksOn = true;
double ReleaseModeValue = 0.0;

} // namespace

bool Runtime_ChecksEnabled()
{
    return ChecksOn;
}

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
    BuiltinGroup_Install(BuiltinGroup::Platform, Platform_RegisterFunctions);
}

void Platform_Remove()
{
    BuiltinGroup_Install(BuiltinGroup::Platform, nullptr);
    Gui_Reset();
    GuiHooks = GuiHookTable{};
    PlatformFamilies = PlatformFamilyHooks{};
}

void Runtime_SetReleaseMode(double value)
{
    ReleaseModeValue = value;
    Runtime_SetChecks(value < 0.5);
}
