// A data file from bytes, loaded and prepared as the runner does it at start-up
// with -headless (chunks, registries, textures, sounds, fonts, rooms, the code
// check; no room starts), on the null device, then shut down again.
//
// Preparing runs the game's own start-up code. A fatal error there ends the
// runner's process with its report, which is the runner's answer to a game that
// fails, not a fault of the load; here the errors are caught (counted, the failing
// code stopped), as the bytecode target catches its units', so that the load goes
// on to its end and the next input runs.
#include "FuzzSupport.h"

#include "RunnerApp.h"
#include "RuntimeError.h"

#include <optional>
#include <string>
#include <vector>

namespace {

ProgramHooks g_hooks;
std::optional<fuzz::CrashHandlers> g_crashHandlers;

// Called after -headless put the runner's crash handlers in, before the load.
void InstallModulesCatching()
{
    g_crashHandlers->PutBack();
    RunnerApp_ProgramHooks().installModules();
    ErrorState.errorsCaught = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_hooks.installModules) {
        g_crashHandlers.emplace();
        g_hooks = RunnerApp_ProgramHooks();
        g_hooks.installModules = &InstallModulesCatching;
    }
    fuzz::WriteFile("game.win", data, size);
    std::vector<std::string> line = {"fuzz_datafile", "-game", fuzz::Area() + "game.win", "-headless", "-noaudio"};
    std::vector<char*> argv;
    for (std::string& word : line)
        argv.push_back(word.data());
    RunnerMain_Start(std::vector<std::string>(argv.begin(), argv.end()), g_hooks);
    RunnerApp_Stop();
    ErrorState.errorsCaught = false;
    return 0;
}
