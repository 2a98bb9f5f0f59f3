// A test game's compiled code linked into the real runner: its one object loads
// audio group 1, plays the group's compressed music looping when the load event
// arrives, and ends the game 1.5 s later; it also records from capture device 0
// until the first recording event.
#include "TestGame.h"

#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CompiledCode.h"
#include "RefString.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "StackTrace.h"
#include "Timing.h"

#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

int64_t g_endTime = 0;

void Print(const char* format, auto... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

// A built-in by name, as script would call it; its result (a number, or the text's length).
ScriptValue Call(const char* name, std::initializer_list<double> numbers)
{
    ScriptValue result;
    SetUndefined(&result);
    int32_t index = -1;
    if (!Code_Function_Find(name, &index)) {
        Print("no built-in %s\n", name);
        return result;
    }
    ScriptValue values[8];
    ScriptValue* arguments[8];
    int32_t count = 0;
    for (double n : numbers) {
        SetReal(&values[count], n);
        arguments[count] = &values[count];
        ++count;
    }
    CallBuiltinByIndex(nullptr, nullptr, &result, count, index, arguments);
    return result;
}

std::string MapText(double map, const char* key)
{
    int32_t index = -1;
    if (!Code_Function_Find("ds_map_find_value", &index))
        return "(none)";
    ScriptValue id, name, result;
    SetReal(&id, map);
    MakeStringValue(&name, key);
    SetUndefined(&result);
    ScriptValue* arguments[] = {&id, &name};
    CallBuiltinByIndex(nullptr, nullptr, &result, 2, index, arguments);
    std::string text = result.kind == VALUE_STRING && result.str && result.str->text ? result.str->text
                       : result.kind == VALUE_NUMBER                             ? std::to_string(int(result.real))
                                                                                 : "(none)";
    FreeValuePayload(&result);
    FreeValuePayload(&name);
    return text;
}

void MusicCreate(CInstance*, CInstance*)
{
    Print("group 1 load: %g\n", Call("audio_group_load", {1}).real);
    Print("recorders: %g\n", Call("audio_get_recorder_count", {}).real);
    Print("recorder: %g\n", Call("audio_start_recording", {0}).real);
}

double g_ownBuffer = -1;

// The samples arrive in a byte buffer that lives while the event runs. The game
// deletes it itself and makes a buffer of its own, which takes its index and must
// outlive the event.
void MusicRecorded(CInstance*, CInstance*)
{
    const std::string buffer = MapText(Runner.asyncLoadMap, "buffer_id");
    Print("event 73: channel %s, %s bytes, buffer size %g\n", MapText(Runner.asyncLoadMap, "channel_index").c_str(),
          MapText(Runner.asyncLoadMap, "data_len").c_str(), Call("buffer_get_size", {std::stod(buffer)}).real);
    Print("stop recording: %g\n", Call("audio_stop_recording", {0}).real);
    if (g_ownBuffer >= 0)
        return;
    Call("buffer_delete", {std::stod(buffer)});
    g_ownBuffer = Call("buffer_create", {24, 0, 1}).real;
    Print("own buffer at the lent one's index: %d\n", g_ownBuffer == std::stod(buffer) ? 1 : 0);
}

void MusicLoaded(CInstance*, CInstance*)
{
    Print("event 72: %s %s\n", MapText(Runner.asyncLoadMap, "type").c_str(),
          MapText(Runner.asyncLoadMap, "group_id").c_str());
    const double voice = Call("audio_play_sound", {0, 1, 1}).real;
    Print("music voice %s\n", voice > 400000 ? "playing" : "refused");
    g_endTime = Timing_Time() + 1500000;
}

void MusicStep(CInstance*, CInstance*)
{
    if (g_ownBuffer >= 0) {
        Print("own buffer after the event: exists %g, size %g\n", Call("buffer_exists", {g_ownBuffer}).real,
              Call("buffer_get_size", {g_ownBuffer}).real);
        Call("buffer_delete", {g_ownBuffer});
        g_ownBuffer = -2;
    }
    if (g_endTime > 0 && Timing_Time() >= g_endTime) {
        g_endTime = 0;
        Print("music playing at the end: %g\n", Call("audio_is_playing", {0}).real);
        PendingRoomChange = kRoomChangeEndGame;
    }
}

CompiledCodeEntry g_code[] = {
    {"kzl_Object_oMusic_Create_0", {.event = &MusicCreate}},
    {"kzl_Object_oMusic_Other_72", {.event = &MusicLoaded}},
    {"kzl_Object_oMusic_Step_0", {.event = &MusicStep}},
    {"kzl_Object_oMusic_Other_73", {.event = &MusicRecorded}},
};

void FillDescriptor(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, g_code);
}

} // namespace

int main(int argc, char** argv)
{
    return RunnerApp_Main(argc, argv, &FillDescriptor);
}
