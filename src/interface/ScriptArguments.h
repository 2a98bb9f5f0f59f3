// The arguments of the running script as the code that runs scripts (the
// interpreter, script_execute) sets them around each call; the argument
// built-in variables read and write them.
#pragma once

#include <cstdint>

struct ScriptValue;

// Slots the argument variables can write whatever the count.
constexpr int32_t kArgumentSlotCount = 16;

struct VM_ArgumentState {
    ScriptValue* values; // at least max(count, kArgumentSlotCount) values
    int32_t count;
};

// While no script runs: no arguments, over slots of this module's own.
VM_ArgumentState ScriptArguments_Current();

// Makes an argument array current for its lifetime and then restores the
// previous one. The array must hold at least max(count, kArgumentSlotCount)
// values: a script may write any of the first sixteen slots.
class ScriptArgumentScope {
public:
    ScriptArgumentScope(ScriptValue* values, int32_t count);
    ~ScriptArgumentScope();
    ScriptArgumentScope(const ScriptArgumentScope&) = delete;
    ScriptArgumentScope& operator=(const ScriptArgumentScope&) = delete;

private:
    VM_ArgumentState m_previous;
};

// Points the current state somewhere else without a scope: the interpreter moves
// its arguments when its stack grows, and switches them per script level.
void ScriptArguments_Replace(ScriptValue* values, int32_t count);

// Releases what the module's own slots hold (shutdown).
void ScriptArguments_Free();
