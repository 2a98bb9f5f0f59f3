// Variables along the scope chain of the interpreter: from the innermost scope
// object outward through each object's scope link, the global object last.
#pragma once

#include <cstdint>

struct ScriptValue;

// The first set value along the chain (an accessor holder's getter runs with its
// holder as this). True when a scope held it; otherwise the answer of the last
// read, and false when no scope has slots.
bool GetScopeVariable(int32_t id, int32_t arrayIndex, ScriptValue* out);
// Writes the nearest scope that holds the variable, else the innermost one (an
// accessor holder's setter runs instead of the write). False when nothing could
// be written.
bool SetScopeVariable(int32_t id, int32_t arrayIndex, const ScriptValue* value);
// Unsets the nearest scope's variable (or its element). True when no scope holds
// it; false, changing nothing, when its property flags do not allow deletion.
bool DeleteScopeVariable(int32_t id, int32_t arrayIndex);
