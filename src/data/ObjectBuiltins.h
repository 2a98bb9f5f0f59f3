// What the object built-ins offer the rest of the engine.
#pragma once

#include <cstdint>

// object_set_parent: a new parent (-1 none) unless it is missing or would make
// a cycle (both reported); the inherited events of the type and its descendants
// are redone, the per-event lists rebuilt at once, and their instances moved from
// the old ancestors' all-instances lists to the new ones'.
void Object_SetParent(int32_t object, int32_t parent);
