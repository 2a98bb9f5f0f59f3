// The arithmetic that compiled game code does on values: in-place operators that
// change their left operand, wrappers that return a new value, and the three-way
// comparison behind every relational and equality test.
#pragma once

#include <cstdint>

struct ScriptValue;

// In-place operators; each answers its left operand. Mixed kinds follow the
// language's rules: an int32 stays an int32 only against integers, a string
// joins strings, a number times a string repeats it. Integer division by zero
// raises a run-time error and leaves the left operand unchanged.
ScriptValue* AddAssignValue(ScriptValue* left, const ScriptValue* right);
ScriptValue* SubtractAssignValue(ScriptValue* left, const ScriptValue* right);
ScriptValue* MultiplyAssignValue(ScriptValue* left, const ScriptValue* right);
ScriptValue* DivideAssignValue(ScriptValue* left, const ScriptValue* right);
ScriptValue* AddAssignInt(ScriptValue* left, int32_t n);
ScriptValue* AddAssignReal(ScriptValue* left, double d);

// Wrappers: result is storage that holds no value; left is not changed. The
// Int and Real forms other than the additions take their right operand as a number,
// so x - 1 on an int32 x gives a number while x + 1 keeps an int32.
ScriptValue* AddValues(ScriptValue* result, const ScriptValue* left, const ScriptValue* right);
ScriptValue* AddValueInt(ScriptValue* result, const ScriptValue* left, int32_t n);
ScriptValue* AddValueReal(ScriptValue* result, const ScriptValue* left, double d);
ScriptValue* SubtractValues(ScriptValue* result, const ScriptValue* left, const ScriptValue* right);
ScriptValue* SubtractValueInt(ScriptValue* result, const ScriptValue* left, int32_t n);
ScriptValue* SubtractValueReal(ScriptValue* result, const ScriptValue* left, double d);
ScriptValue* MultiplyValues(ScriptValue* result, const ScriptValue* left, const ScriptValue* right);
ScriptValue* MultiplyValueInt(ScriptValue* result, const ScriptValue* left, int32_t n);
ScriptValue* MultiplyValueReal(ScriptValue* result, const ScriptValue* left, double d);
ScriptValue* DivideValueReal(ScriptValue* result, const ScriptValue* left, double d);

// Raises "invalid type for <op> lhs=... (type=..), rhs=... (type=..)" with both
// operands in their text form.
void BinaryOpTypeError(const char* operatorText, const ScriptValue* left, const ScriptValue* right);
// Left becomes a string holding right's text repeated ValueToInt32(left) times
// (empty for a count below 1 or a missing text). Answers left.
ScriptValue* RepeatString(ScriptValue* left, const ScriptValue* right);

// -1, 0 or 1. Numbers are equal within epsilon (the script's tolerance); raise
// reports strings that do not parse (compiled code passes it set for ordering
// tests and clear for equality tests).
int32_t CompareValues(const ScriptValue* left, const ScriptValue* right, double epsilon, bool raise);
