// The text form of a value in a block of its own, for the string built-ins and
// the drawing of values as text.
#pragma once

#include <cstddef>

struct ScriptValue;

// A new block of exact size; the caller frees it (MEM_FREE).
char* ValueToAllocatedString(const ScriptValue* value);
// Renders into a builder that starts at startingSize bytes; *out gets a block
// trimmed to fit, which the caller frees.
void ValueToTextBuffer(const ScriptValue* value, size_t startingSize, char** out);
