// The debugger's control of the game: pausing, stepping, the pause loop,
// breakpoints with their conditions, watches, restarts and the break state with
// its call stack and render-state block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Buffer_Standard;
class DebugRequest;
class VMBuffer;
struct ScriptValue;
struct VMBreakpoint;
struct VMRegisters;

// What the control reads of the program's other folders; each may stay empty.
struct DebugControlSourceTable {
    // The program's quit flag: the pause loop ends when it is set.
    bool (*quitRequested)() = nullptr;
    // The first mouse's window position; true while its left button is down.
    bool (*leftButton)(int32_t* x, int32_t* y) = nullptr;
    void (*mouseToRoom)(float x, float y, int32_t* rx, int32_t* ry) = nullptr;
    void (*bringToFront)() = nullptr;
    // Render states 1 to 35, the draw colour, the draw alpha (0-255) and the 3D mode.
    void (*renderState)(uint32_t words[38]) = nullptr;
};
extern DebugControlSourceTable DebugControlSources;

// The interpreter's step state: mode -1 none, 0 into, 1 over, 2 out.
struct VMStepState {
    int32_t mode = -1;
    const char* source = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
    bool breakRequest = false;
};
extern VMStepState VMStep;

bool Debug_IsPaused();
void Debug_SetPaused(bool paused);
// Command 3: the window is left alone.
void Debug_Pause();
// Command 6.
void Debug_Step(int32_t mode);
// 1 when a step ended the pause, 0 otherwise. Main thread only: it pumps the
// window and serves the debug server until the debugger resumes or steps.
int32_t Debug_WaitWhilePaused();
// Picks the instance under the mouse on a fresh left click.
void Debug_PickInstanceUnderMouse();
// The interpreter's run loop asks this before each instruction while stepping;
// true when a step ends at the frame's current instruction.
bool Debug_StepEnds(const VMRegisters* frame);

// Command 9 (the request's whole bytes). Addresses are code ids plus offsets;
// only instruction starts inside live code buffers are taken.
void Debug_SetBreakpoints(const uint8_t* request, int64_t size);
void Debug_ClearBreakpoints();
// The instruction word a code address names: an instruction start inside a live
// unit's bytecode, else null.
uint32_t* Debug_CodeWord(uint64_t address);
VMBreakpoint* VM_FindBreakpoint(const uint32_t* address);
// The condition bytes kept for a breakpoint's address; null without one.
const uint8_t* Debug_BreakpointCondition(const uint32_t* address, int32_t* size);

// Commands 3, 4, 6, 9 and 14 (the whole packet).
void Debug_ControlCommand(uint32_t command, const uint8_t* packet, int64_t size);
// Read commands 10, 13 and 17: the body, read within the request.
void Debug_ReadControlCommand(uint32_t command, Buffer_Standard* reply, DebugRequest& request);
void Debug_ReadWatches(Buffer_Standard* reply, DebugRequest& request);

// Command 14, and the re-arming at the next tick.
void Debug_RestartGame();
void Debug_RearmAfterRestart();

// A compiled expression block read from bytes; false (and out "Unable to
// evaluate") when the block is refused.
bool Debug_EvaluateCondition(ScriptValue* out, const uint8_t* bytes, int64_t size);
// Runs a unit with errors caught; an error gives the text "Unable to evaluate".
void Debug_EvaluateWatch(const char* name, VMBuffer* unit, ScriptValue* out);

// The texts that pushes of type ".ds" index while a debugger expression runs.
void VM_SetDebuggerStrings(const std::vector<std::string>* strings);

// The runtime error report waits here while a debugger is connected.
void Debug_ErrorBreak(const char* text);

// State blocks of read command 11.
void Debug_WriteBreakState(Buffer_Standard* reply, int32_t flags);
void Debug_WriteRunState(Buffer_Standard* reply, int32_t flags);
void Debug_WriteCallStack(Buffer_Standard* reply, const VMRegisters* frame, bool wanted);
void Debug_WriteRenderState(Buffer_Standard* reply, bool wanted);
// Six u32: the slot counts of lists, stacks, maps, queues, priority queues, grids.
void Debug_WriteDsCounts(Buffer_Standard* reply);
// A pending runtime error's text, sent once.
void Debug_WritePendingError(Buffer_Standard* reply);

// Start and end of a run of the program.
void DebugControl_Reset();
