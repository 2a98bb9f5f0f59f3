// The whole program started in process on the collector fixture, with no compiled
// code, as several wiring tests start it.
#pragma once

#include "CompiledCode.h"
#include "RunnerApp.h"

#include <cstdlib>
#include <string>
#include <vector>

inline void FillNoCompiledCode(CompiledCodeDescriptor*) {}

// Starts the program on e2e_collector.win (offscreen window) with these switches.
inline bool StartOnCollector(std::vector<std::string> arguments)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    arguments.insert(arguments.begin(), {"runner", "-game", ENGINE_BUILT_FIXTURES "/e2e_collector.win"});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    return RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode);
}
