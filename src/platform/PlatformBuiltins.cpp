// The platform group in its order: the OS queries, the runtime's release mode,
// the game change and device answers, the GUI layer's size, URLs and digests,
// achievements and cloud storage, the pause query, then the services this build
// has no back end for. The display, application-surface, device-mouse and
// virtual-key families work on higher layers' state and are registered in their
// places by those layers.
#include "PlatformGroups.h"
#include "PlatformModule.h"

#include "AchievementCache.h"
#include "PlatformCallbacks.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "GuiSettings.h"
#include "LibBuiltins.h"

namespace {

void F_KzlReleaseMode(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Runtime_SetReleaseMode(ArgAsReal(args, 0));
}

void F_DisplayGetGuiWidth(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, Gui_Width());
}

void F_DisplayGetGuiHeight(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, Gui_Height());
}

void F_DisplaySetGuiSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Gui_SetSize(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
    ReturnReal(result, 0.0);
}

void F_DisplaySetGuiMaximise(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    float values[4] = {};
    const int32_t count = argc < 4 ? argc : 4;
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(ArgAsReal(args, i));
    Gui_SetMaximise(count, values);
}

const BuiltinTableRow kReleaseRows[] = {
    {"kzl_release_mode", F_KzlReleaseMode, 1},
};

const BuiltinTableRow kGuiRows[] = {
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
};

void RegisterFamily(void (*family)())
{
    if (family)
        family();
}

} // namespace

PlatformFamilyHooks PlatformFamilies;

void Platform_RegisterFunctions()
{
    // The two locks live from here to the end of the process.
    AchievementCacheMutex();
    AchievementCache_Clear();
    PlatformCallbacksMutex();
    AchievementCache_Load();
    AchievementCache_SetEnabled(false);

    Platform_RegisterOSQueries();
    RegisterBuiltinTable(kReleaseRows);
    Platform_RegisterPlayerAndDevice();
    RegisterFamily(PlatformFamilies.displayDensity);
    RegisterBuiltinTable(kGuiRows);
    RegisterFamily(PlatformFamilies.applicationSurface);
    RegisterFamily(PlatformFamilies.deviceMouse);
    RegisterFamily(PlatformFamilies.virtualKeys);
    Platform_RegisterUrlsAndDigests();
    Platform_RegisterAchievementsAndCloud();
    Platform_RegisterPauseQuery();
    Platform_RegisterConsoleStoreStubs();
    Platform_RegisterServiceStubs();
}
