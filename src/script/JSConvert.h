// The object half of the script conversions: ToPrimitive with [[DefaultValue]],
// the callable tests, and the text form of objects for the value renderer.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

class QZObjectBase;

// Status 0 done, 1 not convertible, 2 a script exception is pending. result is
// storage the caller owns; its old payload is released.
int32_t F_JS_ToPrimitive(ScriptValue* result, const ScriptValue* value, int32_t hint);
int32_t JS_Object_DefaultValue(QZObjectBase* object, ScriptValue* result, int32_t hint);

bool JS_IsCallable(const ScriptValue* value);
bool JS_IsMethodObject(const QZObjectBase* object);

// The value renderer's text of an object: its toString's string (the renderer
// releases it), once per rendering.
bool JS_ObjectToText(QZObjectBase* object, int32_t mark, int32_t renderStart, ScriptValue* result);
