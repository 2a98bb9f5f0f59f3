// The runner as a program: the platform back ends and each folder's install handed
// to the shell's entry, which runs the game.
#include "RunnerApp.h"

#include "AudioBackend.h"
#include "GameDataHooks.h"
#include "ProgramIcon.h"
#include "RenderBackend.h"
#include "RunnerModules.h"
#include "SDLGamepads.h"
#include "Window.h"

#include <string>
#include <vector>

namespace {

// The window shows the icon the build made from the game's art.
void HandOverIcon()
{
    Window_SetIconImage(ProgramIcon.pixels, ProgramIcon.width, ProgramIcon.height);
}

} // namespace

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
    HandOverIcon();
    const int code = WinMain(std::vector<std::string>(argv, argv + argc), RunnerApp_ProgramHooks());
    GameLoadHooks.fillCompiledCode = nullptr;
    return code;
}

bool RunnerApp_Start(int argc, char** argv, CompiledCodeFillFn fillCompiledCode)
{
    GameLoadHooks.fillCompiledCode = fillCompiledCode;
    HandOverIcon();
    return RunnerMain_Start(std::vector<std::string>(argv, argv + argc), RunnerApp_ProgramHooks());
}

void RunnerApp_Stop()
{
    RunnerMain_Stop();
    GameLoadHooks.fillCompiledCode = nullptr;
}
