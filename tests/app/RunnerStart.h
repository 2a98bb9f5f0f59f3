// The whole program started in process on a fixture game (most often the collector
// fixture), with no compiled code, as several wiring tests start it.
#pragma once

#include "CompiledCode.h"
#include "RunnerApp.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline void FillNoCompiledCode(CompiledCodeDescriptor*) {}

// Starts the program on a packed fixture game (offscreen window) with these switches.
inline bool StartOnGame(const std::string& game, std::vector<std::string> arguments)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    arguments.insert(arguments.begin(), {"runner", "-game", ENGINE_BUILT_FIXTURES "/" + game + ".win"});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    return RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode);
}

// Starts the program on e2e_collector.win with these switches.
inline bool StartOnCollector(std::vector<std::string> arguments)
{
    return StartOnGame("e2e_collector", std::move(arguments));
}
