// Where the object base reaches the subsystems built above it: the variable-name
// registry that gives property names their slot ids, the script runtime's call of
// a method (a "dispose" method runs through it) and the release of compiled
// regular expressions. Each owner installs its routine at start-up.
#pragma once

#include <cstdint>

class QZObjectBase;

// The slot id of a name for an object; -1 when the name has none.
using SlotIdFn = int32_t (*)(QZObjectBase* object, const char* name);
// Calls method (a callable object) with self as this and no arguments.
using MethodCallFn = void (*)(QZObjectBase* self, QZObjectBase* method);
// Frees a compiled expression and its study data (either may be null).
using RegexReleaseFn = void (*)(void* regex, void* extra);

void ObjectHooks_SetSlotNames(SlotIdFn getOrAdd, SlotIdFn find);
void ObjectHooks_SetMethodCall(MethodCallFn call);
void ObjectHooks_SetRegexRelease(RegexReleaseFn release);

// -1 until the registry is installed.
int32_t Object_GetOrAddSlotId(QZObjectBase* object, const char* name);
int32_t Object_FindSlotId(QZObjectBase* object, const char* name);
// Nothing happens until the script runtime installs its caller.
void Object_CallMethod(QZObjectBase* self, QZObjectBase* method);
void Object_ReleaseRegex(void* regex, void* extra);
