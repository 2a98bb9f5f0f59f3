// The script mode of callbuiltins: one JSON expression per input line, evaluated
// by the script object runtime, one flushed JSON line per expression.
#pragma once

#include "CallRunner.h"

#include <cstdio>
#include <istream>

// 0, or 1 when the game file could not be loaded.
int RunScript(std::istream& input, const CallRunnerOptions& options, FILE* results);
