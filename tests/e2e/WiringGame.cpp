// A test game's compiled code linked into the real runner in place of the game's
// own. Its global initialisation code looks at what the program wired up and
// prints it; the fixtures' "GLOB" lists choose which entry runs.
#include "TestGame.h"

#include "CInstance.h"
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

CompiledCodeEntry g_code[] = {
    {"kzl_GlobalInit_globals", {.event = &CheckGlobals}},
    {"kzl_Object_oCrate_Create_0", {.event = &CrateCreate}},
    {"kzl_GlobalInit_crate", {.event = &RunCrateCreate}},
    {"kzl_GlobalInit_oversize", {.event = &AllocateTooMuch}},
    {"kzl_Object_oListener_Other_75", {.event = &ListenerSystemEvent}},
    {"kzl_Object_oListener_Step_0", {.event = &ListenerStep}},
    {"kzl_Object_oEnder_Create_0", {.event = &EnderCreate}},
    {"kzl_GameEnd_ender", {.event = &EnderGameEnd}},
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
