// display_get_dpi_*, device_mouse_* and their old names.
#include "DeviceBuiltins.h"

#include "InputEvents.h"
#include "InputState.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "LibBuiltins.h"

#include <cmath>

namespace {

// Script functions that report the screen's density and each pointing device's state. A handler
// takes whole numbers out of args by position, asks one or two shell functions and writes a real
// into result; nothing is kept here between calls. The GUI pair shares DeviceToGui, which starts
// from the raw position and transforms it. The names become known to scripts only through the two
// register functions at the end, one for each table.
void F_DisplayGetDpiX(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, Display_GetDPIX());
}

void F_DisplayGetDpiY(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, Display_GetDPIY());
}

void F_DeviceMouseCheckButton(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, Mouse_CheckButton(ArgAsInt32(args, 0), ArgAsInt32(args, 1)) ? 1.0 : 0.0);
}

void F_DeviceMouseCheckButtonPressed(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, Mouse_CheckButtonPressed(ArgAsInt32(args, 0), ArgAsInt32(args, 1)) ? 1.0 : 0.0);
}

void F_DeviceMouseCheckButtonReleased(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, Mouse_CheckButtonReleased(ArgAsInt32(args, 0), ArgAsInt32(args, 1)) ? 1.0 : 0.0);
}

void F_DeviceMouseX(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, GetMouseRoomX(ArgAsInt32(args, 0)));
}

void F_DeviceMouseY(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, GetMouseRoomY(ArgAsInt32(args, 0)));
}

void F_DeviceMouseRawX(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, GetDeviceMouseRawX(ArgAsInt32(args, 0)));
}

void F_DeviceMouseRawY(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, GetDeviceMouseRawY(ArgAsInt32(args, 0)));
}

// A device outside 0..9 leaves the result as it was.
void DeviceToGui(ScriptValue* result, ScriptValue* args, bool wantY)
{
    const int32_t device = ArgAsInt32(args, 0);
    // The cast to unsigned lets one comparison reject both ends: -1 becomes 4294967295, which is
    // far above the limit.
    if (static_cast<uint32_t>(device) >= static_cast<uint32_t>(kMouseDevices))
        return;
    // The transform takes and gives a whole point, so both axes are worked out on each call and
    // one is dropped.
    float gx = 0.0f, gy = 0.0f;
    TransformWindowToGui(static_cast<float>(GetDeviceMouseRawX(device)), static_cast<float>(GetDeviceMouseRawY(device)),
                         &gx, &gy);
    // Floor rounds towards minus infinity, so -0.5 gives -1 where a cast to int would give 0 and
    // widen column 0 to two pixels.
    ReturnReal(result, std::floor(wantY ? gy : gx));
}

void F_DeviceMouseXToGui(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    DeviceToGui(result, args, false);
}

void F_DeviceMouseYToGui(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    DeviceToGui(result, args, true);
}

// The last number must cover the highest args index the handler reads, since handlers don't look
// at the count they are passed.
const BuiltinTableRow kDensityRows[] = {
    {"display_get_dpi_x", F_DisplayGetDpiX, 0},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0},
};

// Paired names point at the same handler, so changing one changes both.
const BuiltinTableRow kDeviceMouseRows[] = {
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"Qozo_MouseCheckButton", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"Qozo_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"Qozo_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"Qozo_MouseX", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"Qozo_MouseY", F_DeviceMouseY, 1},
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"Qozo_MouseXRaw", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"Qozo_MouseYRaw", F_DeviceMouseRawY, 1},
    {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1},
};

} // namespace

float Display_GetDPIX()
{
    // Starting from zero gives a defined answer of 0 even if the call writes nothing.
    float x = 0.0f, y = 0.0f;
    Display_GetDPI(&x, &y);
    return x;
}

float Display_GetDPIY()
{
    float x = 0.0f, y = 0.0f;
    Display_GetDPI(&x, &y);
    return y;
}

void RegisterDisplayDensityBuiltins()
{
    RegisterBuiltinTable(kDensityRows);
}

void RegisterDeviceMouseBuiltins()
{
    RegisterBuiltinTable(kDeviceMouseRows);
}
