// The text form of a value: what it looks like printed or joined into a string.
// Numbers with at most two decimals, arrays in braces, objects through toString.
#pragma once

#include <cstdint>

struct ScriptValue;
struct TextBuffer;

// The growable text is three variables of the caller: the write position, the start
// of the memory-manager block (null: none yet) and its capacity in bytes. The text
// stays NUL-terminated at the write position.
void AppendText(char** position, char** start, int32_t* capacity, const char* text);
void ValueToText(char** position, char** start, int32_t* capacity, const ScriptValue* value);

// Appends value's text form to a growable character buffer, which stays
// NUL-terminated once it holds text. An undefined value raises "unable to add
// undefined to a string" and appends nothing.
void AppendValueText(TextBuffer* text, const ScriptValue* value);
