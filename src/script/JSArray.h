// Array objects: a dense element store in a slot array, the "length" accessor,
// the hooks that route index names to the store, the element reads and writes,
// and the Array constructor's routine and isArray.
#pragma once

#include "BuiltinFunction.h"
#include "ScriptValue.h"

#include <cstdint>

class QZObjectBase;

// A dense store of more elements than this is refused with a RangeError: the
// whole store is one allocation.
constexpr uint32_t kArrayLengthCap = 1u << 26;

void JS_CreateArrayObject(ScriptValue* result, CInstance* self, CInstance* other, int32_t capacity,
                          ScriptValue* arguments);
void JS_Array_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Array_isArray(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);

void JS_Array_GetLength(ScriptValue* result, QZObjectBase* object);
void JS_Array_SetLength(QZObjectBase* self, QZObjectBase* object, QZObjectBase* other, int32_t count,
                        ScriptValue* arguments);

void JS_Array_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name);
int JS_Array_DefineOwnProperty(QZObjectBase* object, const char* name, ScriptValue* descriptor, bool throwFlag);
bool JS_Array_PutByName(QZObjectBase* object, const ScriptValue* value, const char* name);
void JS_Arguments_Put(QZObjectBase* object, const ScriptValue* value, const char* name);

// out is a value the caller owns (its old payload released when written).
bool JS_GetElementOrProperty(const ScriptValue* object, const ScriptValue* key, ScriptValue* out);
bool JS_SetElementOrProperty(const ScriptValue* array, const ScriptValue* key, const ScriptValue* value);
// false (with a RangeError thrown) when the index passes the length cap.
bool JS_ElementStore_Set(QZObjectBase* store, uint32_t index, const ScriptValue* value);

// The store's capacity (values allocated).
int32_t JS_ElementStoreCapacity(const QZObjectBase* store);
