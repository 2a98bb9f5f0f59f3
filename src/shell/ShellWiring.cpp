// The shell's hooks in the running program.
#include "ShellWiring.h"

#include "CommandLine.h"
#include "GameDataHooks.h"

void ShellWiring_Install()
{
    GameLoadHooks.readWindowsOptions = &ReadWindowsOptions;
}

void ShellWiring_Remove()
{
    GameLoadHooks.readWindowsOptions = nullptr;
}
