// The built-ins through which compiled code writes what the script language can
// not spell as calls: new, typeof, instanceof, delete, literals, accessors,
// for-in, function values, this, other, null, the global scope and the
// exception operations. They register as a group of their own.
#pragma once

#include "BuiltinFunction.h"

#include <cstdint>

class CScript;

// The script registry sits above this layer; null: no function values.
struct JSCompilerSupportHookTable {
    // The script record of that index, or null.
    CScript* (*scriptData)(int32_t index) = nullptr;
};
extern JSCompilerSupportHookTable JSCompilerSupportHooks;

// Adds the 26 built-ins in their fixed order.
void JS_RegisterCompilerBuiltins();

void JS_Builtin_Print(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_Fail(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_TypeOf(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_New(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_Delete(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_ScriptRef(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                          ScriptValue* arguments);
// Argument 0 the right-hand side, argument 1 the left-hand side.
void JS_Builtin_InstanceOf(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                           ScriptValue* arguments);
void JS_Builtin_This(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_Null(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_Other(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);
void JS_Builtin_GlobalScope(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                            ScriptValue* arguments);
void JS_Builtin_NewKZLArray(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                            ScriptValue* arguments);
void JS_Builtin_NewArray(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                         ScriptValue* arguments);
// Pairs of a name (a string) and its value.
void JS_Builtin_NewObject(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                          ScriptValue* arguments);
// Argument 0 the setter, argument 1 the getter.
void JS_Builtin_NewProperty(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                            ScriptValue* arguments);
void JS_Builtin_ForInIterator(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                              ScriptValue* arguments);
void JS_Builtin_ForInIteratorGetNext(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                                     ScriptValue* arguments);
void JS_Builtin_ForInIteratorDelete(ScriptValue* result, CInstance* self, CInstance* other, int32_t count,
                                    ScriptValue* arguments);
