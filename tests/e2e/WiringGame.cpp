// A test game's compiled code linked into the real runner in place of the game's
// own. Its global initialisation code looks at what the program wired up and
// prints it; the fixtures' "GLOB" lists choose which entry runs.
#include "TestGame.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CodeConstant.h"
#include "CompiledCode.h"
#include "EventDispatch.h"
#include "GarbageCollector.h"
#include "GlobalVariables.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerApp.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "StackTrace.h"
#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "RunnerState.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

CompiledVariableRef g_score{"score", 0};
CompiledVariableRef g_title{"title", 1};
CompiledVariableRef* g_variables[] = {&g_score, &g_title, nullptr};

void Print(const char* format, auto... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

// Sets and reads back two globals, reports the global object and the first
// instance id, then waits until the test has looked at the process's threads.
void CheckGlobals(CInstance*, CInstance*)
{
    ScriptValue value;
    SetReal(&value, 42.0);
    const bool setScore = SetGlobalVariable(g_score.id, kArrayNoIndex, &value);
    MakeStringValue(&value, "Sprindle");
    const bool setTitle = SetGlobalVariable(g_title.id, kArrayNoIndex, &value);
    FreeValuePayload(&value);

    ScriptValue score;
    ScriptValue title;
    SetUnset(&score);
    SetUnset(&title);
    const bool readScore = GetGlobalVariable(g_score.id, kArrayNoIndex, &score);
    const bool readTitle = GetGlobalVariable(g_title.id, kArrayNoIndex, &title);
    Print("set %d %d read %d %d: score %g title %s\n", setScore, setTitle, readScore, readTitle,
          score.kind == VALUE_NUMBER ? score.real : -1.0,
          title.kind == VALUE_STRING && title.str ? title.str->text : "(none)");
    FreeValuePayload(&score);
    FreeValuePayload(&title);

    Print("global object: %s, generation %d; collector %s\n", g_GlobalObject ? "made" : "none",
          g_GlobalObject ? g_GlobalObject->generation : -1, GC_IsEnabled() ? "on" : "off");
    auto* instance = new CInstance(0.0f, 0.0f, Instance_NextId(), -1, false);
    Print("first instance id %d\n", instance->id);
    delete instance;

    Print("ready\n");
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        Print("resumed\n");
}

void CrateCreate(CInstance*, CInstance*)
{
    RaiseRuntimeError("The crate would not open.");
}

// An instance of oCrate gets its Create event through the game loop's dispatch.
void RunCrateCreate(CInstance*, CInstance*)
{
    auto* crate = new CInstance(0.0f, 0.0f, Instance_NextId(), 1, false);
    PerformEvent(crate, crate, 1, 0, 0);
    Print("the Create event came back\n");
    delete crate;
}

void AllocateTooMuch(CInstance*, CInstance*)
{
    void* block = MEM_ALLOC(SIZE_MAX - 8);
    Print("allocation answered %p\n", block);
}

// async_load's entry by key through the built-in table, as script would read it.
std::string AsyncLoadText(const char* key)
{
    int32_t index = -1;
    if (!Code_Function_Find("ds_map_find_value", &index))
        return "(no ds_map_find_value)";
    ScriptValue map;
    SetReal(&map, Runner.asyncLoadMap);
    ScriptValue name;
    MakeStringValue(&name, key);
    ScriptValue* arguments[] = {&map, &name};
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, 2, index, arguments);
    std::string text = result.kind == VALUE_STRING && result.str && result.str->text ? result.str->text : "(none)";
    FreeValuePayload(&result);
    FreeValuePayload(&name);
    return text;
}

// The asynchronous system event: what async_load holds.
void ListenerSystemEvent(CInstance*, CInstance*)
{
    Print("event 75: %s %s\n", AsyncLoadText("event_type").c_str(), AsyncLoadText("status").c_str());
}

// Ends the game after 30 steps.
void ListenerStep(CInstance*, CInstance*)
{
    static int32_t steps = 0;
    if (++steps == 30)
        PendingRoomChange = kRoomChangeEndGame;
}

// game_end through the built-in table, as compiled script calls it.
void CallGameEnd(const ScriptValue* code)
{
    int32_t index = -1;
    if (!Code_Function_Find("game_end", &index)) {
        Print("(no game_end)\n");
        return;
    }
    ScriptValue argument;
    SetReal(&argument, 0.0);
    if (code)
        argument = *code;
    ScriptValue* arguments[] = {&argument};
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, code ? 1 : 0, index, arguments);
}

// The first room's instance ends the game with code 3.
void EnderCreate(CInstance*, CInstance*)
{
    ScriptValue code;
    SetReal(&code, 3.0);
    CallGameEnd(&code);
    Print("game_end(3) returned\n");
}

// The game-end routine's code: a game_end inside it does not run the routine again.
void EnderGameEnd(CInstance*, CInstance*)
{
    Print("game-end code runs\n");
    CallGameEnd(nullptr);
}

// A crash inside an object event: the headless report names the unit.
void CrashCreate(CInstance*, CInstance*)
{
    std::raise(SIGSEGV);
}

// The colour and filtering probe: each game start prints what the first step and
// the first drawn frame see, then the first game restarts and the second ends.
int32_t g_games = 0;
int32_t g_steps = 0;
bool g_drawn = false;

void ProbeCreate(CInstance*, CInstance*)
{
    ++g_games;
    g_steps = 0;
    g_drawn = false;
}

void ProbeStep(CInstance*, CInstance*)
{
    ++g_steps;
    if (g_steps == 1)
        Print("game %d step 1: draw colour %06x\n", g_games, static_cast<uint32_t>(testgame::Call("draw_get_colour")));
    if (g_steps == 3)
        testgame::Call(g_games == 1 ? "game_restart" : "game_end");
}

// The window colour where nothing is drawn, then the 2-texel sprite scaled 16
// times: its right texel's first column is pure blue unless it is filtered.
void ProbeDraw(CInstance*, CInstance*)
{
    if (g_drawn)
        return;
    g_drawn = true;
    const auto clear = static_cast<uint32_t>(testgame::Call("draw_getpixel", {40, 40}));
    testgame::Call("draw_sprite_ext", {0, 0, 0, 0, 16, 16, 0, 0xFFFFFF, 1});
    const auto left = static_cast<uint32_t>(testgame::Call("draw_getpixel", {15, 8}));
    const auto right = static_cast<uint32_t>(testgame::Call("draw_getpixel", {16, 8}));
    Print("game %d frame 1: clear %06x sprite %06x %06x\n", g_games, clear, left, right);
}

// What a script reads of the program's directories, constants and timing method.
std::string Directory(const char* name)
{
    ScriptValue out;
    SetUndefined(&out);
    BuiltinVariable_Entry(FindBuiltinVariable(name))->getter(nullptr, kArrayNoIndex, &out);
    std::string text = out.kind == VALUE_STRING && out.str && out.str->text ? out.str->text : "(none)";
    FreeValuePayload(&out);
    return text;
}

void ReportProgram(CInstance*, CInstance*)
{
    for (const char* name : {"game_save_id", "temp_directory", "program_directory"})
        Print("%s=%s\n", name, Directory(name).c_str());
    for (const char* name : {"ds_type_map", "ds_type_list", "ds_type_stack", "ds_type_queue", "ds_type_grid",
                             "ds_type_priority"}) {
        const ScriptValue* value = Code_Constant_Find(name);
        Print("%s=%g\n", name, value ? value->real : -1.0);
    }
    std::string methods = std::to_string(static_cast<int>(testgame::Call("display_get_timing_method")));
    for (double method : {0.0, 7.0, 1.0}) {
        testgame::Call("display_set_timing_method", {method});
        methods += " " + std::to_string(static_cast<int>(testgame::Call("display_get_timing_method")));
    }
    Print("timing methods %s\n", methods.c_str());
}

CompiledCodeEntry g_code[] = {
    {"kzl_GlobalInit_globals", {.event = &CheckGlobals}},
    {"kzl_Object_oCrate_Create_0", {.event = &CrateCreate}},
    {"kzl_GlobalInit_crate", {.event = &RunCrateCreate}},
    {"kzl_GlobalInit_oversize", {.event = &AllocateTooMuch}},
    {"kzl_Object_oListener_Other_75", {.event = &ListenerSystemEvent}},
    {"kzl_Object_oListener_Step_0", {.event = &ListenerStep}},
    {"kzl_Object_oEnder_Create_0", {.event = &EnderCreate}},
    {"kzl_GameEnd_ender", {.event = &EnderGameEnd}},
    {"kzl_Object_oCrash_Create_0", {.event = &CrashCreate}},
    {"kzl_Object_oProbe_Create_0", {.event = &ProbeCreate}},
    {"kzl_Object_oProbe_Step_0", {.event = &ProbeStep}},
    {"kzl_Object_oProbe_Draw_0", {.event = &ProbeDraw}},
    {"kzl_GlobalInit_program", {.event = &ReportProgram}},
};

void FillDescriptor(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, g_code, g_variables, 2);
}

} // namespace

int main(int argc, char** argv)
{
    const int code = RunnerApp_Main(argc, argv, &FillDescriptor);
    // Everything the run allocated on the heap must be back.
    std::fprintf(stderr, "heap after shutdown: %lld blocks, %lld bytes\n",
                 static_cast<long long>(MemoryManager::HeapBlockCount()),
                 static_cast<long long>(MemoryManager::HeapTotal()));
    return code;
}
