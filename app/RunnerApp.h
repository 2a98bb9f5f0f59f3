// The runner as a program, shared by the sprindle executable and by the test
// programs that link a test game's compiled code in its place.
#pragma once

#include "RunnerMain.h"

struct CompiledCodeDescriptor;

// The compiled game: fills the descriptor the runner makes when it loads the game.
using CompiledCodeFillFn = void (*)(CompiledCodeDescriptor* descriptor);

// What the program installs and frees around a run: each folder's modules and the
// platform back ends.
ProgramHooks RunnerApp_ProgramHooks();

// Runs the program over its command line and answers the exit code. Null for a
// program without compiled game code.
int RunnerApp_Main(int argc, char** argv, CompiledCodeFillFn fillCompiledCode);

// The same flow in two halves, for test scenes that step the game themselves:
// Start parses the command line, starts every module and loads and prepares the
// game (false when that failed); Stop shuts everything down and must follow.
bool RunnerApp_Start(int argc, char** argv, CompiledCodeFillFn fillCompiledCode);
void RunnerApp_Stop();
