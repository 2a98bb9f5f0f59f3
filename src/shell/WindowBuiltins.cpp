// The display and window built-ins: thin bindings over the window functions of the
// shell and the display functions of the renderer.
#include "WindowBuiltins.h"

#include "InputEvents.h"
#include "InputState.h"
#include "Window.h"
#include "WindowBackend.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CodeFunction.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MainLoop.h"
#include "RefArray.h"
#include "Timing.h"
#include "ViewPorts.h"

#include <algorithm>
#include <vector>

namespace {

// Handlers read their arguments by position from args. The two instances and the argument count
// are left unnamed, so a handler has no count to check; how many arguments a built-in takes is
// stated only in its table row.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

// F is a template argument, so each plain getter gets a function of its own with the built-in
// signature and the table can hold it without a handwritten wrapper.
template <int32_t (*F)()>
BUILTIN(F_Int)
{
    (void)args;
    ReturnReal(result, F());
}

// A whole number: clang before 18 takes no floating-point template arguments.
template <int Value>
BUILTIN(F_Constant)
{
    (void)args;
    ReturnReal(result, Value);
}

// Leaves result exactly as the caller passed it in, so a built-in bound to this sets no return
// value.
BUILTIN(F_NoEffect)
{
    (void)result;
    (void)args;
}

// The reset after the mode call is unconditional: it runs when Display_SetSize fails too, and the
// answer reports the mode call alone. The other mode setters below follow the same pattern.
BUILTIN(F_DisplaySetSize)
{
    ReturnReal(result, Display_SetSize(ArgAsInt32(args, 0), ArgAsInt32(args, 1)) ? 1 : 0);
    GR_D3D_Reset();
}

BUILTIN(F_DisplaySetColourDepth)
{
    ReturnReal(result, Display_SetColourDepth(ArgAsInt32(args, 0)) ? 1 : 0);
    GR_D3D_Reset();
}

BUILTIN(F_DisplaySetFrequency)
{
    ReturnReal(result, Display_SetFrequency(ArgAsInt32(args, 0)) ? 1 : 0);
    GR_D3D_Reset();
}

BUILTIN(F_DisplaySetAll)
{
    ReturnReal(result, Display_SetAll(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2),
                                      ArgAsInt32(args, 3))
                           ? 1
                           : 0);
    GR_D3D_Reset();
}

// Takes the same four arguments in the same order as display_set_all, but only asks, so no device
// reset follows.
BUILTIN(F_DisplayTestAll)
{
    ReturnReal(result, Display_TestAll(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2),
                                       ArgAsInt32(args, 3))
                           ? 1
                           : 0);
}

BUILTIN(F_DisplayReset)
{
    (void)result;
    // Only the low eight bits of the first argument are passed on: 4 stays 4, 256 becomes 0 and -1
    // becomes 255.
    Display_Reset(ArgAsInt32(args, 0) & 0xFF);
    Display_SetVsync(ArgAsBool(args, 1));
    FrameTick.displayResetCountdown = 1;
}

BUILTIN(F_DisplayMouseSet)
{
    (void)result;
    // Without the focus the request is dropped without an answer, so a game in the background
    // leaves the pointer where the user has it.
    if (Window_HasFocus())
        Display_SetMousePosition(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

BUILTIN(F_DisplaySetSleepMargin)
{
    (void)result;
    SleepMargin = ArgAsInt32(args, 0);
}

BUILTIN(F_DisplayGetSleepMargin)
{
    (void)args;
    ReturnReal(result, static_cast<uint32_t>(SleepMargin));
}

// Method 0 paces by sleeping, 1 by the vertical blank; other methods change nothing.
BUILTIN(F_DisplaySetTimingMethod)
{
    (void)result;
    const int32_t method = ArgAsInt32(args, 0);
    if (method == 0 || method == 1)
        FramePresent.sleepTimingRequested = method == 0;
}

BUILTIN(F_DisplayGetTimingMethod)
{
    (void)args;
    // The inverse of the setter: the flag is true for method 0, so true answers 0 and false
    // answers 1.
    ReturnReal(result, FramePresent.sleepTimingRequested ? 0 : 1);
}

BUILTIN(F_WindowSetFullscreen)
{
    (void)result;
    Window_SetFullscreen(ArgAsBool(args, 0));
}

BUILTIN(F_WindowGetFullscreen)
{
    (void)args;
    ReturnReal(result, Window_GetFullscreen() ? 1 : 0);
}

BUILTIN(F_WindowSetCaption)
{
    (void)result;
    Window_SetCaption(ArgAsString(args, 0));
}

BUILTIN(F_WindowGetCaption)
{
    (void)args;
    ReturnString(result, Window_GetCaption());
}

BUILTIN(F_WindowSetCursor)
{
    (void)result;
    Window_SetCursor(ArgAsInt32(args, 0));
}

BUILTIN(F_WindowSetColour)
{
    (void)result;
    Window_SetColour(ArgAsUInt32(args, 0));
}

BUILTIN(F_WindowGetColour)
{
    (void)args;
    ReturnReal(result, Window_GetColour());
}

// 0 or less means no limit.
template <int Which>
BUILTIN(F_WindowSetLimit)
{
    (void)result;
    // Window_SetMinMax takes all four limits at once, so the current ones are read from the window
    // state, one is replaced and the whole set is handed back.
    MainWindowState& w = MainWindowInfo;
    // The order here gives Which its meaning: 0 minimum width, 1 maximum width, 2 minimum height,
    // 3 maximum height. The table rows and the call below depend on it. With no limits set,
    // window_set_max_width(800) passes -1, 800, -1, -1.
    int32_t limits[4] = {w.minWidth, w.maxWidth, w.minHeight, w.maxHeight};
    const int32_t value = ArgAsInt32(args, 0);
    // No limit is passed as -1, so 0 and -5 both end up as -1.
    limits[Which] = value > 0 ? value : -1;
    Window_SetMinMax(limits[0], limits[1], limits[2], limits[3]);
}

BUILTIN(F_WindowSetPosition)
{
    (void)result;
    Window_SetPosition(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

BUILTIN(F_WindowSetSize)
{
    (void)result;
    Window_SetSize(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

BUILTIN(F_WindowSetRectangle)
{
    (void)result;
    Window_SetRectangle(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3));
}

BUILTIN(F_WindowCenter)
{
    (void)result;
    (void)args;
    Window_Center();
}

BUILTIN(F_WindowGetVisibleRects)
{
    std::vector<MonitorRect> monitors;
    // Back end fields can be null; without a display count the list stays empty and the script
    // gets an empty array.
    const int32_t count = WindowBackend.displayCount ? WindowBackend.displayCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        MonitorRect m{};
        // A monitor whose bounds cannot be read is left out, so the answer can hold fewer groups
        // than the display count suggests.
        if (WindowBackend.displayBounds && WindowBackend.displayBounds(i, &m.left, &m.top, &m.right, &m.bottom))
            monitors.push_back(m);
    }
    // Eight numbers for each monitor that was kept, the room Window_VisibleRects needs: two
    // monitors make 16.
    std::vector<double> numbers(monitors.size() * 8);
    Window_VisibleRects(ArgAsReal(args, 0), ArgAsReal(args, 1), ArgAsReal(args, 2), ArgAsReal(args, 3),
                        monitors.data(), static_cast<int32_t>(monitors.size()), numbers.data());
    // The result has to be an array before ArraySetValue can store through it.
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    result->arr = CreateRefArray(result);
    // Filled from the last index down, so an array that grows on a store reaches its full length
    // with the first one. For two monitors the indices run from 15 to 0.
    for (int32_t i = static_cast<int32_t>(numbers.size()) - 1; i >= 0; --i) {
        ScriptValue number{};
        SetReal(&number, numbers[static_cast<size_t>(i)]);
        ArraySetValue(result, &number, i);
    }
}

BUILTIN(F_WindowMouseGetX)
{
    (void)args;
    // The raw position of device 0, the same one F_WindowViewMouseGet converts into room
    // coordinates.
    ReturnReal(result, GetDeviceMouseRawX(0));
}

BUILTIN(F_WindowMouseGetY)
{
    (void)args;
    ReturnReal(result, GetDeviceMouseRawY(0));
}

BUILTIN(F_WindowMouseSet)
{
    (void)result;
    Window_SetMousePosition(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

// A view that is not in use answers 0.
template <bool Y>
BUILTIN(F_WindowViewMouseGet)
{
    // The conversion takes and gives both coordinates together; Y only picks which one is
    // answered. The zeros are the answer when the conversion writes nothing.
    int32_t rx = 0, ry = 0;
    Window_ViewMouseToRoom(ArgAsInt32(args, 0), static_cast<float>(GetDeviceMouseRawX(0)),
                           static_cast<float>(GetDeviceMouseRawY(0)), &rx, &ry);
    ReturnReal(result, Y ? ry : rx);
}

BUILTIN(F_WindowViewsMouseGetX)
{
    (void)args;
    ReturnReal(result, GetMouseRoomX(0));
}

BUILTIN(F_WindowViewsMouseGetY)
{
    (void)args;
    ReturnReal(result, GetMouseRoomY(0));
}

#undef BUILTIN

// One registration: the name scripts use, its handler, and the argument count handed over with it.
struct Row {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

// Rows are registered from top to bottom, so moving one changes the order in the built-in table.
// The color and colour spellings share a handler. Setters bound to F_NoEffect mostly have a getter
// with a fixed answer, such as 1 for window_get_visible.
const Row kDisplayWindowBuiltins[] = {
    {"display_get_width", F_Int<Display_GetWidth>, 0},
    {"display_get_height", F_Int<Display_GetHeight>, 0},
    {"display_get_colordepth", F_Int<Display_GetColourDepth>, 0},
    {"display_get_frequency", F_Int<Display_GetFrequency>, 0},
    {"display_get_orientation", F_Constant<0>, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_Int<Display_GetMouseX>, 0},
    {"display_mouse_get_y", F_Int<Display_GetMouseY>, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"display_set_ui_visibility", F_Constant<0>, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_set_visible", F_NoEffect, 1},
    {"window_get_visible", F_Constant<1>, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", F_NoEffect, 1},
    {"window_get_showborder", F_Constant<0>, 0},
    {"window_set_showicons", F_NoEffect, 1},
    {"window_get_showicons", F_Constant<0>, 0},
    {"window_set_stayontop", F_NoEffect, 1},
    {"window_get_stayontop", F_Constant<0>, 0},
    {"window_set_sizeable", F_NoEffect, 1},
    {"window_get_sizeable", F_Constant<0>, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_Int<Window_GetCursor>, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetLimit<0>, 1},
    {"window_set_max_width", F_WindowSetLimit<1>, 1},
    {"window_set_min_height", F_WindowSetLimit<2>, 1},
    {"window_set_max_height", F_WindowSetLimit<3>, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_NoEffect, 0},
    {"window_get_x", F_Int<Window_GetX>, 0},
    {"window_get_y", F_Int<Window_GetY>, 0},
    {"window_get_width", F_Int<Window_GetClientWidth>, 0},
    {"window_get_height", F_Int<Window_GetClientHeight>, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGet<false>, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGet<true>, 1},
    {"window_view_mouse_set", F_NoEffect, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", F_NoEffect, 2},
};

// N is deduced from the array, so a new row needs no count changed elsewhere.
template <size_t N>
void AddRows(const Row (&rows)[N])
{
    for (const Row& row : rows)
        Code_Function_Add(row.name, row.function, row.arguments);
}

} // namespace

// The caller provides out with room for 8 * count numbers; nothing here checks it. With count 0
// neither pointer is touched.
void Window_VisibleRects(double x1, double y1, double x2, double y2, const MonitorRect* monitors, int32_t count,
                         double* out)
{
    for (int32_t i = 0; i < count; ++i) {
        const MonitorRect& m = monitors[i];
        double* o = out + 8 * i;
        // The comparisons are strict, so rectangles that merely touch do not overlap. An area from
        // x 1800 to 2200 over monitors 0-1920 and 1920-3840 gives 1800-1920 and 1920-2200; if it
        // began at 1920, the first monitor would get zeros.
        if (m.left < x2 && x1 < m.right && m.top < y2 && y1 < m.bottom) {
            // The type is spelled out because the area is in doubles and the monitor edges are
            // integers, which std::max cannot deduce together.
            o[0] = std::max<double>(x1, m.left);
            o[1] = std::max<double>(y1, m.top);
            o[2] = std::min<double>(x2, m.right);
            o[3] = std::min<double>(y2, m.bottom);
        } else {
            o[0] = o[1] = o[2] = o[3] = 0;
        }
        // Written in both cases, so a group of zeros can still be matched to its monitor.
        o[4] = m.left;
        o[5] = m.top;
        o[6] = m.right;
        o[7] = m.bottom;
    }
}

// Takes the text as it is, without a ScriptValue, and meets the built-in at the same
// Window_SetCaption call.
void WindowSetCaption_Direct(const char* caption)
{
    Window_SetCaption(caption);
}

void RegisterDisplayWindowBuiltins()
{
    AddRows(kDisplayWindowBuiltins);
}
