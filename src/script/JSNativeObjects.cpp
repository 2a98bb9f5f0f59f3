// Built-ins and native routines dressed as function objects, so that the accessor
// machinery reaches the engine's own variables.
#include "JSNativeObjects.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "GarbageCollector.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSSupport.h"
#include "ObjectAlloc.h"

#include <optional>
#include <vector>

// Makes the engine's built-in variables readable and writable as script properties. A built-in's
// getter or setter address is wrapped in a function object, the wrappers go into the getter and
// setter slots of an accessor holder, and an instance receives one holder per table entry that is
// not global. The list of those entries is shared between instances and rebuilt when the table's
// generation changes. Native routines can fill a holder in the same way.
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

// A null getter or setter leaves its slot unset: JS_Object_GetValue then yields undefined, and
// JS_Object_CanPut refuses the write.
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

namespace {

// The entries that become an instance's own accessors, worked out once per table:
// telling a global one by its name walks a list, for every entry of every instance.
const std::vector<int32_t>& InstanceAccessorEntries()
{
    static std::vector<int32_t> entries;
    // Empty until the first build, so the first call fills the list whatever the generation number
    // is.
    static std::optional<uint32_t> generation;
    if (generation != BuiltinVariable_Generation()) {
        entries.clear();
        const int32_t count = BuiltinVariable_Count();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = BuiltinVariableTable::Entries[i].name;
            if (name && !JS_IsGlobalBuiltinVariable(name))
                entries.push_back(i);
        }
        generation = BuiltinVariable_Generation();
    }
    // The reference is to the shared list, whose contents the next rebuild replaces.
    return entries;
}

} // namespace

void JS_AddInstanceAccessors(CInstance* instance)
{
    QZObjectBase* object = instance;
    GCContextHold owner(object);
    for (int32_t i : InstanceAccessorEntries()) {
        const BuiltinVariableEntry& entry = BuiltinVariableTable::Entries[i];
        // Enumerable only: neither JS_Object_Delete nor a data descriptor can remove the accessor.
        // Writes still reach the setter, because JS_Object_CanPut looks at the setter slot before
        // the writable bit.
        object->AddObject(entry.name, JS_MakeBuiltinAccessor(entry.getter, entry.setter), kAttrEnumerable);
    }
}
