// The shared conventions of the built-in variables' getters and setters: how a
// getter hands back its value, how a setter reads the number, integer or truth it
// needs from any value, single-precision fields and the array-like variables.
#pragma once

#include "ScriptValue.h"
#include "ValueConvert.h"

#include <cstdint>

// Getters. The out value's previous contents are released first. The number
// conventions are inline: every compiled read and write of a position goes through them.
void Variable_ReleaseAndReturnNumber(ScriptValue* out, double number);
inline void Variable_ReturnNumber(ScriptValue* out, double number)
{
    if (IsReleasingKind(out->kind)) [[unlikely]]
        Variable_ReleaseAndReturnNumber(out, number);
    else
        SetReal(out, number);
}
void Variable_ReturnString(ScriptValue* out, const char* text);
void Variable_ReturnValue(ScriptValue* out, const ScriptValue* value);

// The number of a value: its double for a number, else ValueToReal.
inline double Variable_Number(const ScriptValue* value)
{
    return ValueKindOf(value) == VALUE_NUMBER ? value->real : ValueToReal(value);
}
// Rounded to nearest, halves away from zero; NaN and results outside the 32-bit
// range give 0.
int32_t Variable_RoundedInt(const ScriptValue* value);
// The same after narrowing the number to single precision.
int32_t Variable_SingleRoundedInt(const ScriptValue* value);
// The rounded integer is 1 or more (the value is at least 0.5).
bool Variable_TruthByRounding(const ScriptValue* value);
// The single-rounded integer is not 0 (at least 0.5, or at most -0.5).
bool Variable_TruthBySingleRounding(const ScriptValue* value);
// The number is greater than 0.5.
bool Variable_TruthAboveHalf(const ScriptValue* value);
// A single-precision field keeps the number narrowed; it reads back widened.
inline float Variable_Single(const ScriptValue* value)
{
    return static_cast<float>(Variable_Number(value));
}

// The element an array-like variable of count elements (views, backgrounds,
// alarms) addresses: an index outside 0..count-1, the no-index marker
// included, selects element 0.
int32_t Variable_ArrayLikeIndex(int32_t arrayIndex, int32_t count);

// Rounded integer of a plain number, for accessors that compute one.
int32_t Variable_RoundNumber(double number);
