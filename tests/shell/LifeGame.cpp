// A test game's compiled code linked into the real runner, for the program's life:
// how it ends while music streams, with a game change pending, or with a save
// under way. Its one object logs each run's start and does what the environment
// asks:
//
// LIFE_LOG       the file each line is appended to ("run N", "exit", "saved N");
// LIFE_MUSIC     1: the run starts the game's music, looping;
// LIFE_CHANGE    a game file: the run asks qzg_player_run for it at its start;
// LIFE_STEPS     the step that ends the game (none: it plays until told to quit);
// LIFE_EXIT      "STEP CODE": std::exit(CODE) at step STEP, as a library might;
// LIFE_RESTART   a step: at it the process gets SIGTERM and the game asks for a
//                restart in the same step;
// LIFE_SAVE      "BYTES NAME": the Game End event saves a buffer of that many bytes
//                to that file of the save area.
#include "TestGame.h"

#include "RunnerApp.h"
#include "RunnerState.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

int32_t g_run = 0;
int32_t g_step = 0;

void Log(const std::string& line)
{
    const char* path = std::getenv("LIFE_LOG");
    if (!path || !*path)
        return;
    // Opened for each line: a run may end with _exit at any moment.
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

std::string Env(const char* name)
{
    const char* text = std::getenv(name);
    return text ? text : "";
}

// A built-in with numbers and strings in any order; its numeric result.
double CallWith(const char* name, const std::vector<std::variant<double, std::string>>& values)
{
    int32_t index = -1;
    if (!Code_Function_Find(name, &index)) {
        std::fprintf(stderr, "no built-in %s\n", name);
        std::abort();
    }
    std::vector<ScriptValue> args(values.size());
    std::vector<ScriptValue*> pointers;
    for (size_t i = 0; i < values.size(); ++i) {
        if (const double* number = std::get_if<double>(&values[i]))
            SetReal(&args[i], *number);
        else
            MakeStringValue(&args[i], std::get<std::string>(values[i]).c_str());
        pointers.push_back(&args[i]);
    }
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), index, pointers.data());
    const double number = result.kind == VALUE_NUMBER ? result.real : -1;
    FreeValuePayload(&result);
    for (ScriptValue& arg : args)
        FreeValuePayload(&arg);
    return number;
}

void LifeCreate(CInstance*, CInstance*)
{
    ++g_run;
    g_step = 0;
    Log("run " + std::to_string(g_run));
    if (Env("LIFE_MUSIC") == "1")
        Log("music " + std::to_string(CallWith("audio_play_sound", {0.0, 1.0, 1.0}) > 0 ? 1 : 0));
    if (const std::string next = Env("LIFE_CHANGE"); !next.empty())
        CallWith("qzg_player_run", {next, std::string("next")});
}

void LifeStep(CInstance*, CInstance*)
{
    ++g_step;
    int step = 0, code = 0;
    if (std::sscanf(Env("LIFE_EXIT").c_str(), "%d %d", &step, &code) == 2 && g_step == step) {
        Log("exit");
        std::exit(code);
    }
    if (const std::string restart = Env("LIFE_RESTART"); !restart.empty() && g_step == std::atoi(restart.c_str())) {
        std::raise(SIGTERM);
        CallWith("game_restart", {});
    }
    const std::string last = Env("LIFE_STEPS");
    if (!last.empty() && g_step >= std::atoi(last.c_str()))
        PendingRoomChange = kRoomChangeEndGame;
}

void LifeGameEnd(CInstance*, CInstance*)
{
    long long bytes = 0;
    char name[256] = {};
    if (std::sscanf(Env("LIFE_SAVE").c_str(), "%lld %255s", &bytes, name) != 2)
        return;
    const double buffer = CallWith("buffer_create", {static_cast<double>(bytes), 0.0, 1.0});
    CallWith("buffer_fill", {buffer, 0.0, 1.0, 90.0, static_cast<double>(bytes)});
    Log("saving");
    CallWith("buffer_save", {buffer, std::string(name)});
    CallWith("buffer_delete", {buffer});
    Log("saved " + std::to_string(bytes));
}

CompiledCodeEntry g_code[] = {
    {"kzl_Object_oLife_Create_0", {.event = &LifeCreate}},
    {"kzl_Object_oLife_Step_0", {.event = &LifeStep}},
    {"kzl_Object_oLife_Other_3", {.event = &LifeGameEnd}},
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
