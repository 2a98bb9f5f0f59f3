// The compiled game's self-description (its code table, variable and built-in
// references, stack-trace head) and the one descriptor the runner has loaded.
#pragma once

#include <cstdint>

class CInstance;
struct ScriptValue;
struct StackTraceFrame;

// An object event or room creation code.
using CompiledEventFn = void (*)(CInstance* self, CInstance* other);
// A script: leaves its result in result and returns it.
using CompiledScriptFn = ScriptValue* (*)(CInstance* self, CInstance* other, ScriptValue* result,
                                          int32_t argumentCount, ScriptValue** arguments);

// One entry of the code table; the code index is its position. Which member is
// set follows from the name's prefix ("kzl_Script_" for scripts).
struct CompiledCodeEntry {
    const char* name;
    union {
        CompiledEventFn event;
        CompiledScriptFn script;
    };
};
static_assert(sizeof(CompiledCodeEntry) == 16);

// A variable the compiled code names: the game's own first (ids 0, 1, ...),
// built-in variables with -1 until the load binds them.
struct CompiledVariableRef {
    const char* name;
    int32_t id;
};

// A built-in the compiled code calls; the load writes its table index.
struct CompiledFunctionRef {
    const char* name;
    int32_t index;
};

// Allocated by the runner, filled once by the compiled game.
struct CompiledCodeDescriptor {
    void* dataImage;          // a data file in memory, or null
    int32_t dataSize;
    int32_t globalCount;      // global variable slots
    int32_t instanceCount;    // instance variable slots
    int32_t codeCount;        // entries of the code table
    CompiledVariableRef** variables;  // null-terminated
    CompiledFunctionRef** functions;  // null-terminated
    CompiledCodeEntry* code;
    StackTraceFrame** stackTraceHead;
};

// Makes the descriptor the loaded one (null: none); the error report then walks
// the compiled code's own stack-trace head. The descriptor stays the caller's.
void CompiledCode_Install(const CompiledCodeDescriptor* descriptor);
const CompiledCodeDescriptor* CompiledCode_Loaded();
// Entry i of the loaded code table, or null when there is none.
const CompiledCodeEntry* CompiledCode_Entry(int32_t index);
