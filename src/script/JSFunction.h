// Function objects: script functions made from script records, native function
// objects, the one call routine, the accessor calls, the arguments object, the
// default construct routine and the has-instance test.
#pragma once

#include "BuiltinFunction.h"
#include "CScriptRef.h"
#include "ScriptValue.h"

#include <cstdint>

class CCode;
class CScript;

// Code unit flags the calls read.
constexpr int32_t kCodeFlagReadsArguments = 1;
constexpr int32_t kCodeFlagKeepsLocals = 2;

// What the bytecode interpreter lends the calls of script functions.
struct ScriptVMHookTable {
    // Runs a code unit's bytecode with the call's locals object, arguments and
    // arguments object (undefined when none). None: nothing runs.
    void (*execute)(CCode* unit, QZObjectBase* self, QZObjectBase* other, ScriptValue* result, QZObjectBase* locals,
                    int32_t count, ScriptValue* arguments, ScriptValue* argumentsObject) = nullptr;
    // The running state's scope object, its count of captured scopes raised by
    // one. None: no interpreter runs, so null.
    QZObjectBase* (*captureScope)() = nullptr;
};
extern ScriptVMHookTable ScriptVMHooks;

// A function made by bind holds its target in this internal slot; the call routine
// calls the target with the bound this and the bound arguments first.
constexpr int kBoundTargetSlot = 1;

// Makes a script function object of the script into result (storage that holds
// no value).
void JS_MakeScriptFunction(ScriptValue* result, CScript* script);
// A native function object: routine, "length" with attributes 0, the has-instance
// test, no construct routine.
CScriptRef* JS_MakeNativeFunction(ScriptValue* result, BuiltinFunction routine, int32_t length);

// Calls f with self as this (f's bound this when it has one); 2 when an exception
// is unwinding after the call, else 0.
int32_t JS_CallFunctionObject(QZObjectBase* self, ScriptValue* result, CScriptRef* function, int32_t count,
                              ScriptValue* arguments);
// 1 and nothing called unless value is a callable object.
int32_t JS_CallIfCallable(QZObjectBase* self, ScriptValue* result, const ScriptValue* value, int32_t count,
                          ScriptValue* arguments);
// accessor: a property value holding an accessor holder.
void JS_CallGetter(QZObjectBase* self, ScriptValue* result, const ScriptValue* accessor);
void JS_CallSetter(QZObjectBase* self, const ScriptValue* value, const ScriptValue* accessor);

void JS_CreateArgumentsObject(ScriptValue* result, CScriptRef* function, int32_t count, ScriptValue* arguments,
                              bool noCallee);
void JS_Arguments_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name);

// The construct routine of script functions: self is the constructor.
void JS_DefaultConstruct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
// 0 false, 1 true, 2 the function has no object prototype.
int JS_HasInstance(CScriptRef* function, ScriptValue* value);

// The this a native routine receives, as the object base it is.
inline QZObjectBase* JS_NativeThis(CInstance* self)
{
    return reinterpret_cast<QZObjectBase*>(self);
}
