// The built-in variables of instances (position, motion, state, sprite, image,
// path, time line, layer) and the variable groups this library owns.
#pragma once

#include <cstdint>

class CInstance;
struct ScriptValue;

// x .. bbox_bottom.
void InstanceVariables_RegisterMotion();
// layer, which closes the instance groups.
void InstanceVariables_RegisterLayer();
// sprite_index .. timeline_loop.
void InstanceVariables_RegisterImage();

// Installs the groups built here: the instance group, the instance tail
// (display_aa, delta_time, webgl_enabled, layer), the argument group and the
// event-context group. The physics, room, view and input groups are their
// subsystems' to install.
void InstanceVariables_Install();

// The accessors of x and y. The interpreter compares a table entry with them to
// read or move the instance without the call while the entry still holds them.
bool InstanceVariable_GetX(CInstance* self, int32_t arrayIndex, ScriptValue* out);
bool InstanceVariable_GetY(CInstance* self, int32_t arrayIndex, ScriptValue* out);
bool InstanceVariable_SetX(CInstance* self, int32_t arrayIndex, ScriptValue* value);
bool InstanceVariable_SetY(CInstance* self, int32_t arrayIndex, ScriptValue* value);
