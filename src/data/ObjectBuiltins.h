// What the object built-ins offer the rest of the engine.
#pragma once

#include <cstdint>

// object_set_parent: a new parent (-1 none) unless it is missing or would make
// a cycle (both reported); the inherited events of the type and its descendants
// are redone and the per-event lists rebuilt at once.
void Object_SetParent(int32_t object, int32_t parent);
