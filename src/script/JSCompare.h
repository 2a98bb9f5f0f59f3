// The equality and ordering rules the interpreter's comparisons use: == with its
// conversions, === without, and < with the order of its two conversions.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

// Status 0, or non-zero with an exception pending; result's payload 1.0 or 0.0
// (its kind as the caller set it).
int32_t JS_AbstractEquals(ScriptValue* result, const ScriptValue* x, const ScriptValue* y);
bool JS_StrictEquals(const ScriptValue* x, const ScriptValue* y);
// Status as above; result the number 1.0 or 0.0, or undefined for unordered
// operands. With leftFirst x is converted before y.
int32_t JS_AbstractLessThan(ScriptValue* result, const ScriptValue* x, const ScriptValue* y, bool leftFirst);
