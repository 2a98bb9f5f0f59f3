// The chain of stack-trace frames that compiled scripts, events and room creation
// code link on entry and unlink on exit; the run-time error report prints it.
#pragma once

#include <cstdint>

struct StackTraceFrame {
    StackTraceFrame* previous;
    const char* name;   // the compiled function's table name (constant text)
    int32_t line;       // the statement being run; negative: no line known
};

// The runner's own chain head.
extern StackTraceFrame* StackTraceHead;
// Where the report finds the head: &StackTraceHead until the game load hands over
// the address of the compiled code's own head variable.
extern StackTraceFrame** StackTraceHeadAddress;

// Null restores the runner's own head.
void StackTrace_SetHeadAddress(StackTraceFrame** head);
inline StackTraceFrame* StackTrace_Head() { return *StackTraceHeadAddress; }
