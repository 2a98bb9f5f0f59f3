// The runner as a program: the platform back ends and each folder's install handed
// to the shell's entry, which runs the game. The window's icon is the program's own:
// sprindle hands over its game's before it starts; the bare runner has none.
#include "RunnerApp.h"

#include "AudioBackend.h"
#include "GameDataHooks.h"
#include "RenderBackend.h"
#include "RunnerModules.h"
#include "SDLGamepads.h"

#include <string>
#include <vector>

ProgramHooks RunnerApp_ProgramHooks()
{
    ProgramHooks hooks;
    hooks.installModules = &RunnerModules_Install;
    hooks.removeModules = &RunnerModules_Remove;
    hooks.selectBackends = [] {
        RenderBackend_Select();
        AudioBackend_Select();
        SDLGamepads_Install();
    };
    hooks.freeBackends = [] {
        SDLGamepads_Remove();
        RenderBackend_Free();
        AudioBackend_Free();
    };
    return hooks;
}

int RunnerApp_Main(int argc, char** argv, CompiledCodeFillFn fillCompiledCode)
{
    GameLoadHooks.fillCompiledCode = fillCompiledCode;
    const int code = WinMain(std::vector<std::string>(argv, argv + argc), RunnerApp_ProgramHooks());
    GameLoadHooks.fillCompiledCode = nullptr;
    return code;
}

bool RunnerApp_Start(int argc, char** argv, CompiledCodeFillFn fillCompiledCode)
{
    GameLoadHooks.fillCompiledCode = fillCompiledCode;
    return RunnerMain_Start(std::vector<std::string>(argv, argv + argc), RunnerApp_ProgramHooks());
}

void RunnerApp_Stop()
{
    RunnerMain_Stop();
    GameLoadHooks.fillCompiledCode = nullptr;
}
