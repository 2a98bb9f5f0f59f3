// The object half of the script conversions: ToPrimitive with [[DefaultValue]],
// the callable tests, and the text form of objects for the value renderer.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

class CInstance;
class QZObjectBase;

// Status 0 done, 1 not convertible, 2 a script exception is pending. result is
// storage the caller owns; its old payload is released.
int32_t F_JS_ToPrimitive(ScriptValue* result, const ScriptValue* value, int32_t hint);
int32_t JS_Object_DefaultValue(QZObjectBase* object, ScriptValue* result, int32_t hint);

// 0 with the object in result (storage holding no value), 1 for undefined and null.
int32_t F_JS_ToObject(ScriptValue* result, const ScriptValue* value);
// Object called with a value: as ToObject, int64 excepted.
int32_t JS_ObjectConstructorToObject(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                                     ScriptValue* arguments);
// The object check of Object.defineProperties: an object passes unchanged.
int32_t JS_DefinePropertiesToObject(ScriptValue* result, const ScriptValue* value);

// Native routines: Boolean called as a function, the Boolean wrapper, isFinite, isNaN.
void JS_Boolean_Call(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Boolean_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                          ScriptValue* arguments);
void JS_isFinite(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_isNaN(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);

bool JS_IsCallable(const ScriptValue* value);
bool JS_IsMethodObject(const QZObjectBase* object);

// The value renderer's text of an object: its toString's string (the renderer
// releases it), once per rendering.
bool JS_ObjectToText(QZObjectBase* object, int32_t mark, int32_t renderStart, ScriptValue* result);
