// The text form of a value: what it looks like printed or joined into a string.
// Numbers with at most two decimals, arrays in braces, objects through toString.
#pragma once

#include <cstdint>

struct ScriptValue;

// The growable text is three variables of the caller: the write position, the start
// of the memory-manager block (null: none yet) and its capacity in bytes. The text
// stays NUL-terminated at the write position.
void AppendText(char** position, char** start, int32_t* capacity, const char* text);
void ValueToText(char** position, char** start, int32_t* capacity, const ScriptValue* value);
