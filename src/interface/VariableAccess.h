// Variable access by id: built-in variables (ids below 10000) through their
// accessors, and slot variables (100000 + slot) of one instance, or of the
// instances a target selects; the checked read of compiled code.
#pragma once

#include <cstdint>

class CInstance;
struct ScriptValue;

// Set when the last target read (or ObjectNameOfTarget) found no usable instance.
extern bool VariableNotFound;

// The out value is released and made unset first. A built-in answers its
// getter's answer; a slot variable answers false when the instance has no slots
// or the slot does not exist (it is never made by a read).
bool GetVariableDirect(CInstance* instance, int32_t id, int32_t arrayIndex, ScriptValue* out);
// A read-only built-in answers false without a message. A slot is made when
// missing; an instance without slots takes nothing and answers true.
bool SetVariableDirect(CInstance* instance, int32_t id, int32_t arrayIndex, const ScriptValue* value);

// Target: all (the first live instance of the room), an instance id, or an
// object index (its first live instance, or one pending to join it). Other
// negative targets are the interpreter's to resolve. Failures only set
// VariableNotFound.
bool GetVariableOnTarget(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* out);
// Writes every instance the target selects; selecting none raises "Unable to find
// any instance for object index ...". Answers the last write's answer.
bool SetVariableOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const ScriptValue* value);
// The name of the object a target refers to, "<unknown_object>" when there is none.
const char* ObjectNameOfTarget(int32_t target);

// Compiled code's read of another instance's variable: GetVariableOnTarget, and
// on failure the run-time error that says why (index out of range, no instance,
// or no such variable).
bool GetVariableChecked(int32_t target, int32_t id, int32_t arrayIndex, ScriptValue* out);
