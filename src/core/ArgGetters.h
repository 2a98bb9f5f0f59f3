// Argument getters of the built-ins: each reads argument i of the argument array,
// accepts numeric strings and objects through the script ToNumber, and reports a
// wrong kind with a message naming the running built-in and the argument (i + 1).
#pragma once

#include <cstdint>

struct ScriptValue;

bool ArgAsBool(const ScriptValue* arguments, int32_t i);
float ArgAsFloat(const ScriptValue* arguments, int32_t i);
int32_t ArgAsInt32(const ScriptValue* arguments, int32_t i);
int64_t ArgAsInt64(const ScriptValue* arguments, int32_t i);
// A number truncated to 32 bits, or a ptr value's whole address; -1 after a message.
intptr_t ArgAsNumberOrPointer(const ScriptValue* arguments, int32_t i);
double ArgAsReal(const ScriptValue* arguments, int32_t i);
// Rendered texts live in the scratch area until its next reset; a string argument
// answers its own text.
const char* ArgAsString(const ScriptValue* arguments, int32_t i);
uint32_t ArgAsUInt32(const ScriptValue* arguments, int32_t i);
