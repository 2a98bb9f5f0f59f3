// Engine routines in the shape of script function objects: wrapped built-in
// variable accessors, accessor holders over built-ins or native routines, the
// construct routine those wrappers carry, and the per-instance accessors of the
// built-in variables in games with the collector.
#pragma once

#include "BuiltinFunction.h"
#include "BuiltinVariables.h"
#include "CScriptRef.h"

#include <cstdint>

class CInstance;
class QZObjectBase;

// A callable object holding the address under "[[Call_Cpp_Builtin]]"; the accessor
// calls recognise it and call the address as a built-in variable accessor.
CScriptRef* JS_WrapBuiltin(BuiltinVariableAccessor address, int32_t length);
// An accessor holder over a built-in variable's getter and setter (either may be null).
QZObjectBase* JS_MakeBuiltinAccessor(BuiltinVariableAccessor getter, BuiltinVariableAccessor setter);
// An accessor holder whose getter and setter are function objects over the routines.
QZObjectBase* JS_MakeNativeAccessor(BuiltinFunction getter, BuiltinFunction setter);
// The construct routine of wrapped built-ins: a new plain object.
void JS_NativeConstruct(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments);

// One accessor property (attributes 1) per built-in variable that is not global.
void JS_AddInstanceAccessors(CInstance* instance);
