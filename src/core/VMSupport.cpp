// The interpreter's support routines. In this build every script is compiled, so
// they serve the debugger's watch expressions only.
#include "VMSupport.h"

#include "GlobalTables.h"
#include "ProcessExit.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the table of code words to be replaced by the break instruction, and ends or stops a run
// on an interpreter error. Adding a breakpoint only records the address and its current word; the
// code changes when VM_RearmBreakpoints runs, which then tells the watcher of each word it wrote.
// Errors go to the installed stop handler while they are caught, and otherwise to the report and
// the game's end.
VMBreakpoint VMBreakpoints[kBreakpointCount];
bool VM_BreakpointsSuspended = false;
bool VMQuitUnwinding = false;
uint32_t VMQuitTakenCount = 0;

bool VM_QuitUnwinding()
{
    return VMQuitUnwinding && RunnerQuitRequested.load(std::memory_order_relaxed);
}

namespace {

VMStopFn g_stopRun = nullptr;
VMBreakWordFn g_breakWordWatcher = nullptr;

} // namespace

void ScriptValue_SetUnset(ScriptValue* value)
{
    SetUnset(value);
}

CObjectType* Object_Data(int32_t objectIndex)
{
    if (ObjectTypeTable.BucketCount() == 0)
        return nullptr;
    return ObjectTypeTable.Find(objectIndex);
}

void VM_ClearBreakpoints()
{
    // Empties the table only: savedWord is not written back, so code that needs its original words
    // must get them before this.
    for (VMBreakpoint& breakpoint : VMBreakpoints)
        breakpoint = VMBreakpoint{0, nullptr, 0, 0};
}

void VM_AddBreakpoint(uint32_t* address, int32_t a, int32_t b)
{
    if (!address)
        return;
    // The whole table is searched before a free entry is taken: saving an armed address again
    // would record the break instruction as its original word.
    for (const VMBreakpoint& breakpoint : VMBreakpoints) {
        if (breakpoint.address == address)
            return;
    }
    // Only the first 255 entries take breakpoints.
    for (int32_t i = 0; i < kBreakpointCount - 1; ++i) {
        if (!VMBreakpoints[i].address) {
            uint32_t saved = 0;
            std::memcpy(&saved, address, sizeof saved);
            VMBreakpoints[i] = VMBreakpoint{saved, address, a, b};
            return;
        }
    }
}

void VM_RearmBreakpoints()
{
    if (VM_BreakpointsSuspended)
        return;
    for (const VMBreakpoint& breakpoint : VMBreakpoints) {
        if (!breakpoint.address)
            continue;
        uint32_t held = 0;
        std::memcpy(&held, breakpoint.address, sizeof held);
        // Skipping armed words makes repeated calls harmless and keeps the watcher to real
        // changes.
        if (held == kBreakInstruction)
            continue;
        std::memcpy(breakpoint.address, &kBreakInstruction, sizeof kBreakInstruction);
        if (g_breakWordWatcher)
            g_breakWordWatcher(breakpoint.address);
    }
}

void VM_SetBreakWordWatcher(VMBreakWordFn watcher)
{
    g_breakWordWatcher = watcher;
}

VMBreakWordFn VM_BreakWordWatcher()
{
    return g_breakWordWatcher;
}

void VM_SetStopHandler(VMStopFn stop)
{
    g_stopRun = stop;
}

void RaiseVMError(VMFrame* state, const char* format, ...)
{
    ErrorState.errorRaised = true;
    // The message is never formatted here, and control returns to the caller even without a
    // handler or state, so callers must cope with RaiseVMError returning.
    if (ErrorState.errorsCaught) {
        if (g_stopRun && state)
            g_stopRun(state);
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    // A null format leaves this empty text; longer messages are cut at 1023 characters.
    message[0] = '\0';
    if (format)
        std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    ShowRuntimeError(message, true);
    if (ErrorState.returnToCallingGame && ErrorHooks.gameEnd) {
        ErrorHooks.gameEnd();
        return;
    }
    Process_Exit(-1);
}
