// The record of one built-in function of the built-in table, and the built-in
// whose implementation is running (its name heads the argument getters' messages).
#pragma once

#include <cstdint>

struct ScriptValue;
class CInstance;

// (result, self, other, argument count, first argument value); the caller has set
// the result to undefined.
using BuiltinFunction = void (*)(ScriptValue* result, CInstance* self, CInstance* other, int32_t argumentCount,
                                 ScriptValue* arguments);

constexpr int32_t kBuiltinNameCapacity = 64;

struct BuiltinFunctionEntry {
    char name[kBuiltinNameCapacity + 1]; // the script name, whole (the longest has 64 characters)
    BuiltinFunction function;
    int32_t argumentCount;               // -1: any number
    int32_t reserved;                    // -1 when added, not read
};

// Set by the built-in call around each implementation; null outside a built-in call.
extern const BuiltinFunctionEntry* CurrentBuiltin;

// The running built-in's name, "" when none is running.
inline const char* CurrentBuiltinName()
{
    return CurrentBuiltin ? CurrentBuiltin->name : "";
}
