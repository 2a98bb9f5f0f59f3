// Small routines the bytecode interpreter, its debugger link and the value code
// share: the unset value, the object-type look-up, the breakpoint table and the
// interpreter's run-time error.
#pragma once

#include <cstdint>

struct ScriptValue;
class CObjectType;
struct VMFrame;

void ScriptValue_SetUnset(ScriptValue* value);

// The object type of an object index, or null.
CObjectType* Object_Data(int32_t objectIndex);

// The breakpoint table: a free entry has no address.
constexpr int32_t kBreakpointCount = 256;
constexpr uint32_t kBreakInstruction = 0xFFFF0000u;
struct VMBreakpoint {
    uint32_t savedWord;
    uint32_t* address;  // the instruction word in the code buffer (any alignment: read with memcpy); null: free
    int32_t a;
    int32_t b;
};
extern VMBreakpoint VMBreakpoints[kBreakpointCount];
// The debugger's suspension flag.
extern bool VM_BreakpointsSuspended;

void VM_ClearBreakpoints();
// Keeps the instruction word at address; nothing when the address is already
// held, is null, or the table is full.
void VM_AddBreakpoint(uint32_t* address, int32_t a, int32_t b);
// Writes the break instruction at every held address unless suspended.
void VM_RearmBreakpoints();
// Told of every word the table changes in code (armed, or put back), after the
// write: the interpreter's pre-decoded handler lists follow the code so.
using VMBreakWordFn = void (*)(const uint32_t* address);
void VM_SetBreakWordWatcher(VMBreakWordFn watcher);
VMBreakWordFn VM_BreakWordWatcher();

// Stops an interpreter run at the end of its code unit (the interpreter installs it).
using VMStopFn = void (*)(VMFrame* state);
void VM_SetStopHandler(VMStopFn stop);

// The interpreter's fatal error. While errors are caught the run is stopped and
// nothing is shown; otherwise the report is shown and the game ends (-exit path)
// or the process exits with -1.
void RaiseVMError(VMFrame* state, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Set by the pump that takes a quit: the runs under it, down to the one nothing
// started, end as stopped runs. The bottom one's end clears it.
extern bool VMQuitUnwinding;
// The runs are being ended so: set, and the quit still asked (code that takes the
// quit back, a test, runs on).
bool VM_QuitUnwinding();
// How many times a pump has taken the quit: code that starts runs compares it
// before and after to know a quit cut one of them.
extern uint32_t VMQuitTakenCount;
