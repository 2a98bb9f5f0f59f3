// The platform folder's install step and the runtime's checked mode.
#include "PlatformModule.h"

#include "BuiltinGroups.h"
#include "CodeConstant.h"
#include "DataStructures.h"
#include "GuiSettings.h"
#include "VertexBuffer.h"

namespace {

bool ChecksOn = true;
double ReleaseModeValue = 0.0;

// The platform's constants after the engine's own; the OS, device, browser,
// achievement and asset families come with the platform services.
void RegisterConstants()
{
    static constexpr const char* kDsTypes[] = {"ds_type_map",   "ds_type_list", "ds_type_stack",
                                               "ds_type_queue", "ds_type_grid", "ds_type_priority"};
    for (int i = 0; i < 6; ++i)
        Code_Constant_AddReal(kDsTypes[i], i + 1);
}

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
    Code_Constant_SetPlatformGroup(&RegisterConstants);
}

void Platform_Remove()
{
    Code_Constant_SetPlatformGroup(nullptr);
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
