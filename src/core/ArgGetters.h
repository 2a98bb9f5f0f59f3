// Argument getters of the built-ins: each reads argument i of the argument array,
// accepts numeric strings and objects through the script ToNumber, and reports a
// wrong kind with a message naming the running built-in and the argument (i + 1).
#pragma once

#include "DoubleToInteger.h"
#include "ScriptValue.h"

#include <cstdint>

// The conversions of every kind; the getters below take a plain number's path
// inline, as nearly every call from compiled code passes one.
float Arg_FloatOf(const ScriptValue* value, int32_t i);
int32_t Arg_Int32Of(const ScriptValue* value, int32_t i);
double Arg_RealOf(const ScriptValue* value, int32_t i);

bool ArgAsBool(const ScriptValue* arguments, int32_t i);
inline float ArgAsFloat(const ScriptValue* arguments, int32_t i)
{
    const ScriptValue* value = &arguments[i];
    return ValueKindOf(value) == VALUE_NUMBER ? static_cast<float>(value->real) : Arg_FloatOf(value, i);
}
inline int32_t ArgAsInt32(const ScriptValue* arguments, int32_t i)
{
    const ScriptValue* value = &arguments[i];
    return ValueKindOf(value) == VALUE_NUMBER ? DoubleToInt32Low(value->real) : Arg_Int32Of(value, i);
}
int64_t ArgAsInt64(const ScriptValue* arguments, int32_t i);
// A number truncated to 32 bits, or a ptr value's whole address; -1 after a message.
intptr_t ArgAsNumberOrPointer(const ScriptValue* arguments, int32_t i);
inline double ArgAsReal(const ScriptValue* arguments, int32_t i)
{
    const ScriptValue* value = &arguments[i];
    return ValueKindOf(value) == VALUE_NUMBER ? value->real : Arg_RealOf(value, i);
}
// Rendered texts live in the scratch area until its next reset; a string argument
// answers its own text.
const char* ArgAsString(const ScriptValue* arguments, int32_t i);
uint32_t ArgAsUInt32(const ScriptValue* arguments, int32_t i);
