// The platform group: the runtime's release mode and the GUI layer's size. The
// group's other names (device, URL, hash, store and console services) come with
// their families.
#include "PlatformModule.h"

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

const BuiltinTableRow kPlatformRows[] = {
    {"kzl_release_mode", F_KzlReleaseMode, 1},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
};

} // namespace

PlatformFamilyHooks PlatformFamilies;

void Platform_RegisterFunctions()
{
    RegisterBuiltinTable(kPlatformRows);
    if (PlatformFamilies.virtualKeys)
        PlatformFamilies.virtualKeys();
}
