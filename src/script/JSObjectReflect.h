// The bodies of Object called and constructed, the reflection functions on the
// Object constructor and the methods of Object.prototype. Native signature:
// (result, this, other, argument count, arguments).
#pragma once

#include "BuiltinFunction.h"

#include <cstdint>

// Declares the native routines that JS_Object_Init installs. They share one signature so that they
// fit the BuiltinFunction column of its method tables. The call and construct routines belong to
// the constructor itself, the reflection functions work on argument 0, and the prototype methods
// work on this. Nothing is returned as a status: a failure shows as a pending exception, so result
// is meaningful only when none is pending.
void JS_Object_Call(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Object_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Object_getPrototypeOf(ScriptValue* result, CInstance* self, CInstance* other,
                              int32_t count, ScriptValue* arguments);
// Argument 1 is the property name; a missing one is converted as undefined. A property that does
// not exist gives undefined.
void JS_Object_getOwnPropertyDescriptor(ScriptValue* result, CInstance* self, CInstance* other,
                                        int32_t count, ScriptValue* arguments);
void JS_Object_getOwnPropertyNames(ScriptValue* result, CInstance* self, CInstance* other,
                                   int32_t count, ScriptValue* arguments);
// Argument 0 is the new object's prototype, an object or null. The optional argument 1 holds
// descriptors by property name, as for JS_Object_defineProperties.
void JS_Object_create(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Object_defineProperty(ScriptValue* result, CInstance* self, CInstance* other,
                              int32_t count, ScriptValue* arguments);
// The descriptors in argument 1 are all converted before the first one is defined, so a malformed
// one leaves the object unchanged by these definitions.
void JS_Object_defineProperties(ScriptValue* result, CInstance* self, CInstance* other,
                                int32_t count, ScriptValue* arguments);
void JS_Object_seal(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Object_freeze(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Object_preventExtensions(ScriptValue* result, CInstance* self, CInstance* other,
                                 int32_t count, ScriptValue* arguments);
// Answers false for as long as the object is extensible, whatever its properties are.
void JS_Object_isSealed(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Object_isFrozen(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Object_isExtensible(ScriptValue* result, CInstance* self, CInstance* other,
                            int32_t count, ScriptValue* arguments);
void JS_Object_keys(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_ObjectProto_toString(ScriptValue* result, CInstance* self, CInstance* other,
                             int32_t count, ScriptValue* arguments);
void JS_ObjectProto_toLocaleString(ScriptValue* result, CInstance* self, CInstance* other,
                                   int32_t count, ScriptValue* arguments);
void JS_ObjectProto_valueOf(ScriptValue* result, CInstance* self, CInstance* other,
                            int32_t count, ScriptValue* arguments);
// Asks about the object's own property only, and answers false when the name fails to convert.
void JS_ObjectProto_hasOwnProperty(ScriptValue* result, CInstance* self, CInstance* other,
                                   int32_t count, ScriptValue* arguments);
void JS_ObjectProto_isPrototypeOf(ScriptValue* result, CInstance* self, CInstance* other,
                                  int32_t count, ScriptValue* arguments);
void JS_ObjectProto_propertyIsEnumerable(ScriptValue* result, CInstance* self, CInstance* other,
                                         int32_t count, ScriptValue* arguments);
