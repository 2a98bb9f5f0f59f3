// The script rules' conversions of values (ToBoolean, ToNumber, ToString, ToInt32,
// ToUint32, ToInteger) over the engine's value kinds. Objects are converted through
// the script runtime's ToPrimitive, which it installs in the value hooks.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

// Conversion status.
constexpr int32_t kConvertDone = 0;
constexpr int32_t kConvertFailed = 1;   // not convertible: the caller raises its TypeError
constexpr int32_t kConvertPending = 2;  // a script exception is pending: return at once

// ToPrimitive hints (int32 and int64 act as number; anything else: no hint).
constexpr int32_t kHintNumber = VALUE_NUMBER;
constexpr int32_t kHintString = VALUE_STRING;

// The runtime's NaN: what ToNumber of undefined and of non-numeric text gives.
constexpr uint64_t kRuntimeNaNBits = 0x7FFFFFFFFFFFFFFFull;
double RuntimeNaN();
inline void SetRuntimeNaN(ScriptValue* value)
{
    value->v64 = static_cast<int64_t>(kRuntimeNaNBits);
    value->flags = 0;
    value->kind = VALUE_NUMBER;
}

// Results are storage that holds no value (the old contents are overwritten, not
// released) and must not be the value converted; the caller releases them.
bool JS_ToBoolean(const ScriptValue* value);
int32_t F_JS_ToNumber(ScriptValue* result, const ScriptValue* value);
int32_t F_JS_ToString(ScriptValue* result, const ScriptValue* value);
int32_t F_JS_ToInt32(ScriptValue* result, const ScriptValue* value);
int32_t F_JS_ToUint32(ScriptValue* result, const ScriptValue* value);
double F_JS_ToInteger(const ScriptValue* value);

bool JS_IsPrimitive(const ScriptValue* value);
// False when the kinds are equal or both numeric (number, int32, int64, bool).
bool JS_KindsDiffer(uint32_t kindA, uint32_t kindB);

// ToNumber of a text (null counts as empty).
double JS_StringToNumber(const char* text);

// The script text of a number; buffer holds at least kNumberTextSize bytes.
// Answers the length.
constexpr int kNumberTextSize = 64;
int JS_NumberToText(double number, char* buffer);
