// The start-up steps of the standard constructors, and the small helpers their
// registrations share: native methods on an object, constructors with their
// prototype slot, names on the global object.
#pragma once

#include "BuiltinFunction.h"
#include "CScriptRef.h"

#include <cstdint>

class QZObjectBase;

// The Object constructor, reachable without a property read; null until the
// Object step ran.
extern CScriptRef* JSObjectConstructor;

// Each step of the start-up, in the order JS_InitRuntime runs them.
void JS_Function_Init();
void JS_Object_Init();
void JS_Array_Init();
void JS_Boolean_Init();
void JS_Error_Init();
void JS_Math_Init();
void JS_Number_Init();
void JS_Date_Init();
void JS_Global_Init();
void JS_JSON_Init();

// The built-ins object (kz): every engine built-in, named constant and global
// built-in variable; null until the global step ran.
extern QZObjectBase* JSBuiltinsObject;

// Bound to every method registered without a body: ReferenceError "unimplemented function".
void JS_UnimplementedFunction(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                              ScriptValue* arguments);

// Number called as a function and new Number.
void JS_Number_Call(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Number_Construct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                         ScriptValue* arguments);

// A native function object defined on an object under a name.
CScriptRef* JS_DefineNativeMethod(QZObjectBase* on, const char* name, BuiltinFunction routine, int32_t length,
                                  uint32_t attributes);
// A native constructor: call and construct routines, "length", and its prototype
// slot holding prototype with attributes 6.
CScriptRef* JS_MakeConstructor(BuiltinFunction call, BuiltinFunction construct, int32_t length,
                               QZObjectBase* prototype);
// A constructor or value on the global object (attributes 0: fixed, hidden).
void JS_DefineGlobal(const char* name, QZObjectBase* object, uint32_t attributes);
