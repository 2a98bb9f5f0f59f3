// Built-ins and native routines dressed as function objects, so that the accessor
// machinery reaches the engine's own variables.
#include "JSNativeObjects.h"

#include "CInstance.h"
#include "GarbageCollector.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSSupport.h"
#include "ObjectAlloc.h"

CScriptRef* JS_WrapBuiltin(BuiltinVariableAccessor address, int32_t length)
{
    ScriptValue value;
    MakeScriptRefValue(&value);
    auto* wrapper = static_cast<CScriptRef*>(value.obj);
    wrapper->AddPointer("[[Call_Cpp_Builtin]]", reinterpret_cast<void*>(address), 0);
    wrapper->hasInstance = &JS_HasInstance;
    wrapper->construct = &JS_NativeConstruct;
    wrapper->AddReal("length", length, 0);
    return wrapper;
}

QZObjectBase* JS_MakeBuiltinAccessor(BuiltinVariableAccessor getter, BuiltinVariableAccessor setter)
{
    QZObjectBase* holder = JS_NewAccessorHolder();
    GCContextHold owner(holder);
    if (getter)
        JS_SetInternalObject(holder, kAccessorGetterSlot, JS_WrapBuiltin(getter, 0), VALUE_ACCESSOR, 0);
    if (setter)
        JS_SetInternalObject(holder, kAccessorSetterSlot, JS_WrapBuiltin(setter, 1), VALUE_ACCESSOR, 0);
    return holder;
}

QZObjectBase* JS_MakeNativeAccessor(BuiltinFunction getter, BuiltinFunction setter)
{
    QZObjectBase* holder = JS_NewAccessorHolder();
    GCContextHold owner(holder);
    ScriptValue routine;
    if (getter)
        JS_SetInternalObject(holder, kAccessorGetterSlot, JS_MakeNativeFunction(&routine, getter, 0), VALUE_ACCESSOR,
                             0);
    if (setter)
        JS_SetInternalObject(holder, kAccessorSetterSlot, JS_MakeNativeFunction(&routine, setter, 0), VALUE_ACCESSOR,
                             0);
    return holder;
}

void JS_NativeConstruct(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    JS_NewObjectValue(result);
}

void JS_AddInstanceAccessors(CInstance* instance)
{
    QZObjectBase* object = instance;
    GCContextHold owner(object);
    const int32_t count = BuiltinVariable_Count();
    for (int32_t i = 0; i < count; ++i) {
        const BuiltinVariableEntry& entry = BuiltinVariableTable::Entries[i];
        if (!entry.name || JS_IsGlobalBuiltinVariable(entry.name))
            continue;
        object->AddObject(entry.name, JS_MakeBuiltinAccessor(entry.getter, entry.setter), kAttrEnumerable);
    }
}
