// Script objects over the object base: attributes in the flags word of each
// property value, accessor holders, the three property hooks with their default
// routines and the nearest-hook rule, the prototype-chain reads, the define-own
// dispatch, the put permission and the generic put.
#pragma once

#include "QZObjectBase.h"
#include "ScriptValue.h"

#include <cstdint>

// Property attributes (bits of a property value's flags word).
constexpr uint32_t kAttrEnumerable = 1;
constexpr uint32_t kAttrConfigurable = 2;
constexpr uint32_t kAttrWritable = 4;
constexpr uint32_t kAttrAll = 7;
constexpr uint32_t kAttrHidden = 6; // writable and configurable, not enumerable
constexpr uint32_t kAttrMask = 7;

// Define results.
constexpr int kDefineRefused = 0;
constexpr int kDefineDone = 1;
constexpr int kDefineRefusedThrow = 2; // the caller raises the TypeError

// Internal slot numbers.
constexpr int kAccessorGetterSlot = 0;
constexpr int kAccessorSetterSlot = 1;
constexpr int kPrototypeSlot = 0;     // a function's prototype object, a wrapper's "constructor" holder
constexpr int kElementStoreSlot = 1;  // arrays and arguments objects

inline bool IsUnsetValue(const ScriptValue* value) { return ValueKindOf(value) == VALUE_UNSET; }
inline bool IsAbsentValue(const ScriptValue* value)
{
    const uint32_t kind = ValueKindOf(value);
    return kind == VALUE_UNSET || kind == VALUE_UNDEFINED;
}
inline bool IsObjectValue(const ScriptValue* value) { return ValueKindOf(value) == VALUE_OBJECT && value->obj; }
inline bool IsAccessorHolderValue(const ScriptValue* value)
{
    return IsObjectValue(value) && value->obj->kind == OBJECT_KIND_ACCESSOR;
}
inline void SetObjectValue(ScriptValue* value, QZObjectBase* object)
{
    value->obj = object;
    value->flags = 0;
    value->kind = VALUE_OBJECT;
}

// The default hooks.
void JS_Object_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name);
int JS_Object_DefineOwnProperty(QZObjectBase* object, const char* name, ScriptValue* descriptor, bool throwFlag);
void JS_Object_Delete(QZObjectBase* object, ScriptValue* result, const char* name, bool strict);
void JS_SetDefaultHooks(QZObjectBase* object);

// The nearest hook: the object's own or that of the first object up its chain
// that has one; null when none has.
GetOwnPropertyHook JS_NearestGetOwnHook(const QZObjectBase* object);
DefineOwnPropertyHook JS_NearestDefineOwnHook(const QZObjectBase* object);
DeletePropertyHook JS_NearestDeleteHook(const QZObjectBase* object);

// A copy of the own cell as it stands (no reference taken), or unset.
void JS_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name);
// The chain read without getters: unset when no object on the chain has the name;
// an undefined own property ends the read.
void JS_Object_Get(QZObjectBase* object, ScriptValue* out, const char* name);
// [[Get]]: getters run with the start object as this. out is storage that holds
// no value and afterwards holds its own reference: the caller releases it.
void JS_Object_GetValue(QZObjectBase* object, ScriptValue* out, const char* name);

// The define-own dispatch to the governing hook (the default routine when none).
int JS_Object_DefineOwn(QZObjectBase* object, const char* name, ScriptValue* descriptor, bool throwFlag);
int JS_Object_DefineOwnByValue(QZObjectBase* object, const ScriptValue* name, ScriptValue* descriptor,
                               bool throwFlag);
// Sets the attribute bits of an own property in place (its value untouched);
// false when the object has no such property.
bool JS_Object_SetOwnAttributes(QZObjectBase* object, const char* name, uint32_t attributes);
// The delete dispatch; result becomes a bool.
void JS_Object_DeleteProperty(QZObjectBase* object, ScriptValue* result, const char* name, bool strict);

bool JS_Object_CanPut(QZObjectBase* object, const char* name);
// [[Put]]: setters, attributes, new own properties with attributes 7; with
// throwFlag a refusal raises TypeError "NoMessage".
void JS_Object_Put(QZObjectBase* object, const ScriptValue* value, const char* name, bool throwFlag);

// A new plain object: prototype Object.prototype, class name "Object", extensible,
// default hooks; the value holds it.
void JS_NewObjectValue(ScriptValue* value);
QZObjectBase* JS_NewObject();
// A new accessor holder, both slots unset.
QZObjectBase* JS_NewAccessorHolder();
// Stores an object into an internal slot with a kind (object or accessor) and
// attributes; the old value is released, the write barrier passed.
void JS_SetInternalObject(QZObjectBase* holder, int slot, QZObjectBase* object, uint32_t kind, uint32_t attributes);
// The object an internal slot holds (object or accessor kind), or null.
QZObjectBase* JS_InternalObject(QZObjectBase* holder, int slot);
// Sets the prototype link (write barrier with the object as parent).
void JS_SetPrototype(QZObjectBase* object, QZObjectBase* prototype);

// An element store (the object in internal slot 1 of arrays and arguments): its
// length and its element cells.
QZObjectBase* JS_ElementStoreOf(QZObjectBase* object);
int32_t JS_ElementStoreLength(const QZObjectBase* store);
ScriptValue* JS_ElementStoreCell(QZObjectBase* store, int32_t index);
// A name of decimal digits only (the empty name included when allowEmpty) as an
// index, saturating at 2147483647; false for any other name.
bool JS_NameIsIndex(const char* name, bool allowEmpty, int64_t* index);
