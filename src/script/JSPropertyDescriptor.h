// Property descriptors: one value whose flags word holds the attributes and whose
// payload is the data value, an accessor holder, or undefined.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

// 0, or 1 when the value is no descriptor object (the caller raises its TypeError).
// out is storage that holds no value; the caller releases it.
int32_t JS_ToPropertyDescriptor(ScriptValue* out, const ScriptValue* value);
// A descriptor object of a property value, or undefined for an absent property.
void JS_FromPropertyDescriptor(ScriptValue* out, const ScriptValue* property);
