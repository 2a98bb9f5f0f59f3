// A test game's compiled code linked into the real runner: every step its object
// asks the keyboard and mouse built-ins what the player did and writes one line,
// so a run in a real window (and its -record / -playback twins) can be compared.
//
// Environment: SHELL_PLAY_LOG (the line file), SHELL_PLAY_STEPS (the last step),
// SHELL_PLAY_EXIT (the exit code set when the game ends), SHELL_PLAY_CHANGE
// ("next;return": the first run asks for a game change), SHELL_PLAY_FLIP and
// SHELL_PLAY_FLIPPING (the game flips its full screen every that many steps while the
// file is there).
// Keys: F toggles full screen, Escape ends the game.
#include "TestGame.h"

#include "BuiltinCall.h"
#include "BuiltinVariables.h"
#include "CDS_Map.h"
#include "CodeFunction.h"
#include "CompiledCode.h"
#include "DsEventMaps.h"
#include "InputState.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RunnerApp.h"
#include "RunnerMain.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "StackTrace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

FILE* g_log = nullptr;
int32_t g_step = 0;
int32_t g_run = 0;

// A built-in variable read the way a script reads it.
double Variable(const char* name)
{
    ScriptValue out;
    BuiltinVariable_Entry(FindBuiltinVariable(name))->getter(nullptr, kArrayNoIndex, &out);
    return out.real;
}

using testgame::Call;

std::string Keys(const char* question)
{
    std::string list;
    for (int32_t k = 8; k < 256; ++k)
        if (Call(question, {static_cast<double>(k)}) != 0)
            list += (list.empty() ? "" : ",") + std::to_string(k);
    return "[" + list + "]";
}

int32_t EnvNumber(const char* name, int32_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

void EndGame()
{
    ErrorState.exitCode = EnvNumber("SHELL_PLAY_EXIT", 0);
    PendingRoomChange = kRoomChangeEndGame;
}

void PlayCreate(CInstance*, CInstance*)
{
    ++g_run;
    g_step = 0;
    if (!g_log) {
        const char* path = std::getenv("SHELL_PLAY_LOG");
        g_log = path ? std::fopen(path, "w") : stdout;
    }
    std::fprintf(g_log, "run %d restarted %d\n", g_run, RunnerRestarted ? 1 : 0);
    std::fflush(g_log);
}

void PlayStep(CInstance*, CInstance*)
{
    ++g_step;
    const char* change = std::getenv("SHELL_PLAY_CHANGE");
    if (change && *change) {
        // Run 1 asks for the next game returning to this one; run 2 sets the exit
        // code; run 3 (the return) just ends.
        if (g_step == 3) {
            const std::string pair = change;
            const size_t split = pair.find(';');
            if (g_run == 1) {
                PendingGameChange = GameChangeRequest{true, pair.substr(0, split), pair.substr(split + 1), "", ""};
                PendingRoomChange = kRoomChangeEndGame;
            } else if (g_run == 2) {
                EndGame();
            } else {
                PendingRoomChange = kRoomChangeEndGame;
            }
        }
        return;
    }
    if (g_step == 1)
        Call("gesture_drag_time", {1.0}); // a slow test machine's click is still a tap
    if (g_step == 2) {
        Call("window_set_caption", {}, "Shell Play");
        Call("window_set_size", {400, 300});
    }
    if (g_step == 4) {
        // The misc group's window members: a handle, the clipboard through the window.
        Call("clipboard_set_text", {}, "Spr\xC3\xAFndle \xE2\x86\x92 1");
        std::string text;
        Call("clipboard_get_text", {}, nullptr, &text);
        std::fprintf(g_log, "misc handle %#x clipboard %d \"%s\"\n", static_cast<int>(Call("window_handle")),
                     static_cast<int>(Call("clipboard_has_text")), text.c_str());
    }
    std::string buttons;
    for (int32_t b = 1; b <= 3; ++b)
        buttons += std::to_string(static_cast<int>(Call("mouse_check_button", {double(b)}))) +
                   std::to_string(static_cast<int>(Call("mouse_check_button_pressed", {double(b)}))) +
                   std::to_string(static_cast<int>(Call("mouse_check_button_released", {double(b)}))) + " ";
    std::fprintf(g_log, "step %d down %s pressed %s released %s text \"%s\" last %d mouse %d %d buttons %s\n",
                 g_step, Keys("keyboard_check").c_str(), Keys("keyboard_check_pressed").c_str(),
                 Keys("keyboard_check_released").c_str(), IO_GetKeyboardString(), IO_GetLastChar(),
                 static_cast<int>(Call("window_mouse_get_x")), static_cast<int>(Call("window_mouse_get_y")),
                 buttons.c_str());
    // The room position depends on the window's size, which playback does not repeat.
    std::fprintf(g_log, "window %d %d full %d room %d %d mouse_xy %d %d\n", static_cast<int>(Call("window_get_width")),
                 static_cast<int>(Call("window_get_height")), static_cast<int>(Call("window_get_fullscreen")),
                 static_cast<int>(Call("window_views_mouse_get_x")), static_cast<int>(Call("window_views_mouse_get_y")),
                 static_cast<int>(Variable("mouse_x")), static_cast<int>(Variable("mouse_y")));
    std::fflush(g_log);
    // The game's own flips, every SHELL_PLAY_FLIP steps while the file SHELL_PLAY_FLIPPING
    // names is there.
    const int32_t flip = EnvNumber("SHELL_PLAY_FLIP", 0);
    const char* flipping = std::getenv("SHELL_PLAY_FLIPPING");
    const bool flips = flip > 0 && g_step % flip == 0 && flipping && access(flipping, F_OK) == 0;
    if (Call("keyboard_check_pressed", {70}) != 0 || flips)
        Call("window_set_fullscreen", {Call("window_get_fullscreen") != 0 ? 0.0 : 1.0});
    if (Call("keyboard_check_pressed", {27}) != 0 || g_step >= EnvNumber("SHELL_PLAY_STEPS", 1800))
        EndGame();
}

double EventDataValue(const char* key)
{
    CDS_Map* map = DsMap_Lookup(Runner.eventDataMap);
    if (!map)
        return -1;
    ScriptValue k;
    MakeStringValue(&k, key);
    const DsMapPair* pair = map->Find(&k);
    FreeValuePayload(&k);
    return pair && pair->value.kind == VALUE_NUMBER ? pair->value.real : -1;
}

// The global tap gesture: what event_data holds.
void PlayTap(CInstance*, CInstance*)
{
    std::fprintf(g_log, "gesture tap %d at %d %d\n", static_cast<int>(EventDataValue("tapcount")),
                 static_cast<int>(EventDataValue("rawposX")), static_cast<int>(EventDataValue("rawposY")));
    std::fflush(g_log);
}

CompiledCodeEntry g_code[] = {
    {"kzl_Object_oPlay_Create_0", {.event = &PlayCreate}},
    {"kzl_Object_oPlay_Step_0", {.event = &PlayStep}},
    {"kzl_Object_oPlay_Gesture_64", {.event = &PlayTap}},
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
