// The runner as a program: the platform back ends and each folder's install handed
// to the shell's entry, which runs the game. The window's icon is the program's own:
// sprindle hands over its game's before it starts; the bare runner has none.
#include "RunnerApp.h"

#include "AudioBackend.h"
#include "CodeBytecode.h"
#include "CompiledCode.h"
#include "GameDataHooks.h"
#include "GameHeader.h"
#include "RenderBackend.h"
#include "RunnerModules.h"
#include "RuntimeError.h"
#include "SDLGamepads.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A compiled game's data file keeps its code entries' names with nothing but zero
// words in place of their bytecode: a zero word is no instruction.
bool CarriesBytecode(const CodeBytecodeEntry* entry)
{
    if (!entry || !entry->code)
        return false;
    for (int32_t at = 0; at < entry->size; ++at)
        if (entry->code[at] != 0)
            return true;
    return false;
}

// A program without compiled code playing a file whose code is compiled would run
// none of it: a blank game that seems to work. Its own program is named after the
// game's project, as sprindle is after Sprindle.
bool AcceptGameCode()
{
    const int32_t count = CodeBytecode_Count();
    if (CompiledCode_Loaded() || count == 0)
        return true;
    for (int32_t i = 0; i < count; ++i)
        if (CarriesBytecode(CodeBytecode_Find(i)))
            return true;
    const char* project = GameHeader.projectName && *GameHeader.projectName ? GameHeader.projectName : nullptr;
    std::string message = "Error on load\nThe data file's code is compiled: its code entries carry no bytecode, and "
                          "this program has no compiled game linked in.\n";
    if (project) {
        std::string program;
        for (const char* c = project; *c; ++c)
            program += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        message += std::string("Play ") + project + " with the program built with its code, " + program + ".\n";
    } else {
        message += "Play it with the program built with its code.\n";
    }
    ShowErrorMessage(message.c_str(), true);
    return false;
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

// Only a program that plays the game refuses it: the halves also serve tools that load
// a data file to call built-ins on it, which run none of its code.
int RunnerApp_Main(int argc, char** argv, CompiledCodeFillFn fillCompiledCode)
{
    GameLoadHooks.fillCompiledCode = fillCompiledCode;
    GameLoadHooks.acceptGameCode = &AcceptGameCode;
    const int code = WinMain(std::vector<std::string>(argv, argv + argc), RunnerApp_ProgramHooks());
    GameLoadHooks.fillCompiledCode = nullptr;
    GameLoadHooks.acceptGameCode = nullptr;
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
