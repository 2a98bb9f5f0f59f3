// A test game's compiled code linked into the real runner, for what the runner draws
// over a frame and the overlay flag word.
//
// Environment: OVERLAY_LOG (the line file), OVERLAY_MODE:
// - "buttons": the room draws a gradient and a circle every frame; the Create event
//   adds two virtual keys (the second stays hidden) and shows the first and the one
//   of "options.ini" (handle 1). Step 3 saves the frame ("shown.png") and sets a GUI
//   of 160 x 120; step 5 saves it ("scaled.png"), hides keys 1 and 2, deletes key 3
//   and adds one again (handle 3 reused, hidden); step 7 saves
//   the room alone ("hidden.png"), unsets the GUI size, narrows the application
//   surface to 160 x 240 (kept in aspect: drawn from x 80) and shows key 2 again;
//   step 9 saves that ("aspect.png") and hides it; step 11 saves the narrowed room
//   alone ("aspect_hidden.png") and ends the game.
// - "flags": logs the flag word at the start and after each call of a fixed list of
//   show_debug_overlay and audio_debug calls, then ends the game.
// - "profile": the step and the draw event each call abs once a step; step 6 logs
//   the calls made ("abs calls N") and ends the game.
// - "scores": the Create event fills the high-score table with ten scores of
//   different widths; the Draw event draws it with draw_highscore(0, 0, 200, 95) in
//   white; step 3 saves the frame ("scores.png"); from then on the Draw event draws
//   the same rows with draw_text, 9 pixels apart, each score at 200 minus its
//   string_width; step 5 saves that ("reference.png") and ends the game.
// - "panel" (run with -audiodebug): step 4 saves the frame ("panel.png") and calls
//   audio_sync_group_debug(-1); step 7 saves the frame ("cleared.png") and ends.
// - "hold": the Create event logs the wall clock ("room start <seconds>"); each step
//   takes 5 ms; the game ends at the first step six seconds after the start.
#include "TestGame.h"

#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "CompiledCode.h"
#include "DebugOverlay.h"
#include "InputState.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "StackTrace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

FILE* g_log = nullptr;
int32_t g_step = 0;
int32_t g_absCalls = 0;
double g_roomStart = 0.0;

double WallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool Mode(const char* name)
{
    const char* mode = std::getenv("OVERLAY_MODE");
    return mode && std::strcmp(mode, name) == 0;
}

using testgame::Call;

// An array built-in's first row, space-separated ("" for anything else).
std::string CallRow(const char* name)
{
    int32_t index = -1;
    if (!Code_Function_Find(name, &index))
        return "missing";
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, 0, index, nullptr);
    std::string row;
    if (result.kind == VALUE_ARRAY && result.arr && result.arr->rowCount > 0) {
        for (int32_t i = 0; i < result.arr->rows[0].length; ++i)
            row += (i ? " " : "") + std::to_string(static_cast<int>(result.arr->rows[0].elements[i].real));
    }
    FreeValuePayload(&result);
    return row;
}

// draw_text with its text last (Call puts a text first).
void DrawText(double x, double y, const char* text)
{
    int32_t index = -1;
    if (!Code_Function_Find("draw_text", &index))
        std::abort();
    ScriptValue args[3];
    SetReal(&args[0], x);
    SetReal(&args[1], y);
    MakeStringValue(&args[2], text);
    ScriptValue* pointers[3] = {&args[0], &args[1], &args[2]};
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, 3, index, pointers);
    FreeValuePayload(&args[2]);
    FreeValuePayload(&result);
}

void Log(const char* format, const char* what, double value)
{
    std::fprintf(g_log, format, what, value);
    std::fflush(g_log);
}

void OverlayCreate(CInstance*, CInstance*)
{
    const char* path = std::getenv("OVERLAY_LOG");
    g_log = path ? std::fopen(path, "w") : stdout;
    if (Mode("buttons")) {
        const double shown = Call("virtual_key_add", {20, 30, 40, 20, 65});
        const double hidden = Call("Qozo_AddVirtualKey", {200, 100, 30, 30, 66});
        Log("%s %g\n", "handle shown", shown);
        Log("%s %g\n", "handle hidden", hidden);
        Call("virtual_key_show", {shown});
        Call("Qozo_ShowVirtualKey", {1});
    } else if (Mode("gui")) {
        std::fprintf(g_log, "dpi %g %g surface %g\n", Call("display_get_dpi_x"), Call("display_get_dpi_y"),
                     Call("application_surface_is_enabled"));
    } else if (Mode("scores")) {
        Call("highscore_clear");
        for (double score : {7, 1234567, 88, 5, 30000, 42, 9, 100, 2, 600})
            Call("highscore_add", {score}, "n");
    } else if (Mode("hold")) {
        g_roomStart = WallClock();
        std::fprintf(g_log, "room start %.3f\n", g_roomStart);
        std::fflush(g_log);
    } else if (Mode("flags")) {
        Log("%s %g\n", "start", DebugOverlay_Flags());
        const struct {
            const char* name;
            double on;
        } calls[] = {{"show_debug_overlay", 1}, {"audio_debug", 1},        {"show_debug_overlay", 1},
                     {"audio_debug", 0},        {"show_debug_overlay", 1}, {"show_debug_overlay", 0}};
        for (const auto& c : calls) {
            Call(c.name, {c.on});
            std::fprintf(g_log, "%s(%g) %u\n", c.name, c.on, DebugOverlay_Flags());
        }
        std::fflush(g_log);
    }
}

// The whole back buffer as it was presented last frame (screen_save alone would
// keep to the application surface's rectangle).
void SaveFrame(const char* name)
{
    Call("screen_save_part", {0, 0, 320, 240}, name);
}

// The pointer of device 0 as the device built-ins see it.
void LogPointer(const char* when)
{
    std::fprintf(g_log, "%s raw %g %g room %g %g gui %g %g gui size %g %g\n", when, Call("device_mouse_raw_x", {0}),
                 Call("Qozo_MouseYRaw", {0}), Call("device_mouse_x", {0}), Call("Qozo_MouseY", {0}),
                 Call("device_mouse_x_to_gui", {0}), Call("device_mouse_y_to_gui", {0}), Call("display_get_gui_width"),
                 Call("display_get_gui_height"));
}

// The GUI size and maximise settings, the device mouse built-ins and the application
// surface switches, one change a step (the GUI transform follows at the next pass).
void GuiStep()
{
    switch (g_step) {
    case 1:
        IO_OnMouseMove(100, 60);
        break;
    case 2:
        LogPointer("plain");
        std::fprintf(g_log, "device 10 raw %g gui %g; buttons none %g any %g; position %s\n",
                     Call("device_mouse_raw_x", {10}), Call("device_mouse_x_to_gui", {10}),
                     Call("device_mouse_check_button", {0, 0}), Call("Qozo_MouseCheckButton", {0, -1}),
                     CallRow("application_get_position").c_str());
        Call("display_set_gui_size", {160, 120});
        break;
    case 3:
        LogPointer("half");
        Call("display_set_gui_maximise", {2});
        break;
    case 4:
        LogPointer("maximise 2");
        Call("display_set_gui_maximize", {1, 1, 10, 20});
        break;
    case 5:
        LogPointer("offset 10 20");
        Call("application_surface_draw_enable", {0});
        break;
    case 7:
        SaveFrame("nodraw.png");
        Call("application_surface_draw_enable", {1});
        break;
    case 9:
        SaveFrame("drawn.png");
        Call("application_surface_enable", {0.5});
        std::fprintf(g_log, "enable(0.5) %g\n", Call("application_surface_is_enabled"));
        break;
    case 11:
        SaveFrame("direct.png");
        std::fprintf(g_log, "surface id %d position %s\n", Runner.applicationSurfaceId,
                     CallRow("application_get_position").c_str());
        Call("application_surface_enable", {1});
        break;
    case 13:
        std::fprintf(g_log, "enabled %g size %d %d\n", Call("application_surface_is_enabled"),
                     Runner.applicationSurfaceWidth, Runner.applicationSurfaceHeight);
        PendingRoomChange = kRoomChangeEndGame;
        break;
    default:
        break;
    }
    std::fflush(g_log);
}

void OverlayStep(CInstance*, CInstance*)
{
    ++g_step;
    if (Mode("gui")) {
        GuiStep();
        return;
    }
    if (Mode("profile")) {
        Call("abs", {-1});
        ++g_absCalls;
        if (g_step == 6) {
            std::fprintf(g_log, "abs calls %d\n", g_absCalls);
            std::fflush(g_log);
            PendingRoomChange = kRoomChangeEndGame;
        }
        return;
    }
    if (Mode("panel")) {
        if (g_step == 4) {
            SaveFrame("panel.png");
            Call("audio_sync_group_debug", {-1});
        } else if (g_step == 7) {
            SaveFrame("cleared.png");
            PendingRoomChange = kRoomChangeEndGame;
        }
        return;
    }
    if (Mode("scores")) {
        if (g_step == 3)
            SaveFrame("scores.png");
        if (g_step == 5) {
            SaveFrame("reference.png");
            PendingRoomChange = kRoomChangeEndGame;
        }
        return;
    }
    if (Mode("hold")) {
        // Each step takes 5 ms, so the timing bars are 24 pixels or more whatever
        // the machine: a fast frame's bar would otherwise be under a pixel.
        for (const double begun = WallClock(); WallClock() - begun < 0.005;) {
        }
        if (WallClock() - g_roomStart > 6.0)
            PendingRoomChange = kRoomChangeEndGame;
        return;
    }
    if (!Mode("buttons")) {
        PendingRoomChange = kRoomChangeEndGame;
        return;
    }
    if (g_step == 3) {
        SaveFrame("shown.png");
        Call("display_set_gui_size", {160, 120});
    } else if (g_step == 5) {
        SaveFrame("scaled.png");
        Call("Qozo_HideVirtualKey", {1});
        Call("virtual_key_hide", {2});
        Call("virtual_key_delete", {3});
        Log("%s %g\n", "handle again", Call("virtual_key_add", {0, 0, 10, 10, 67}));
    } else if (g_step == 7) {
        SaveFrame("hidden.png");
        Call("display_set_gui_size", {-1, -1});
        Call("surface_resize", {static_cast<double>(Runner.applicationSurfaceId), 160, 240});
        Call("virtual_key_show", {2});
    } else if (g_step == 9) {
        SaveFrame("aspect.png");
        Call("virtual_key_hide", {2});
    } else if (g_step == 11) {
        SaveFrame("aspect_hidden.png");
        PendingRoomChange = kRoomChangeEndGame;
    }
}

// The room's own picture: a four-colour gradient over most of it and a circle.
void OverlayDraw(CInstance*, CInstance*)
{
    if (Mode("scores")) {
        Call("draw_set_colour", {0xFFFFFF});
        if (g_step < 3) {
            Call("draw_highscore", {0, 0, 200, 95});
            return;
        }
        const double sorted[] = {1234567, 30000, 600, 100, 88, 42, 9, 7, 5, 2};
        for (int place = 0; place < 10; ++place) {
            const std::string score = std::to_string(static_cast<int>(sorted[place]));
            DrawText(0, place * 9.0, "n");
            const double width = Call("string_width", {}, score.c_str());
            DrawText(200 - width, place * 9.0, score.c_str());
        }
        return;
    }
    if (Mode("profile")) {
        Call("abs", {-2});
        ++g_absCalls;
        return;
    }
    if (!Mode("buttons") && !Mode("gui"))
        return;
    Call("draw_rectangle_colour", {8, 8, 311, 231, 0x0000C0, 0x00C000, 0xC00000, 0x008080, 0});
    Call("draw_circle_colour", {220, 120, 40, 0x4040FF, 0x40FFFF, 0});
}

CompiledCodeEntry g_code[] = {
    {"kzl_Object_oOverlay_Create_0", {.event = &OverlayCreate}},
    {"kzl_Object_oOverlay_Step_0", {.event = &OverlayStep}},
    {"kzl_Object_oOverlay_Draw_0", {.event = &OverlayDraw}},
};

void FillDescriptor(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, g_code);
}

} // namespace

int main(int argc, char** argv)
{
    const int code = RunnerApp_Main(argc, argv, &FillDescriptor);
    if (g_log && g_log != stdout)
        std::fclose(g_log);
    return code;
}
