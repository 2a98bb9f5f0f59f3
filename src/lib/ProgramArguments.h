// The command-line tokens scripts read (parameter_count, parameter_string): the
// program path first, at most 100. The shell may hand over its own list; until it
// does they are the process's own arguments.
#pragma once

#include <cstdint>

constexpr int32_t kMaxProgramArguments = 100;

void ProgramArguments_Set(int32_t count, const char* const* tokens);
int32_t ProgramArguments_Count();
// Token i, null outside 0..count-1.
const char* ProgramArguments_Get(int32_t i);
