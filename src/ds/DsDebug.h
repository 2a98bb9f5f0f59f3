// Reads and writes of single values by handle, for the remote debugger's views
// of data structures (no debugger connects in this build). Each answers false
// for a bad handle or position and changes nothing then.
#pragma once

#include <cstdint>

struct ScriptValue;

// index counts from the bottom of a stack, from the head of a queue, and over
// the pairs of a priority queue in their order.
bool Debug_GetStackValue(int32_t handle, int32_t index, ScriptValue* out);
bool Debug_SetStackValue(int32_t handle, int32_t index, const ScriptValue* value);
bool Debug_GetQueueValue(int32_t handle, int32_t index, ScriptValue* out);
bool Debug_SetQueueValue(int32_t handle, int32_t index, const ScriptValue* value);
// A null value or priority leaves that half of the pair alone.
bool Debug_GetPriorityValue(int32_t handle, int32_t index, ScriptValue* value, ScriptValue* priority);
bool Debug_SetPriorityValue(int32_t handle, int32_t index, const ScriptValue* value, const ScriptValue* priority);
// Under "DsMutex".
bool Debug_GetMapValue(int32_t handle, const ScriptValue* key, ScriptValue* out);
bool Debug_SetMapValue(int32_t handle, const ScriptValue* key, const ScriptValue* value);
bool Debug_GetGridValue(int32_t handle, int32_t x, int32_t y, ScriptValue* out);
bool Debug_SetGridValue(int32_t handle, int32_t x, int32_t y, const ScriptValue* value);
