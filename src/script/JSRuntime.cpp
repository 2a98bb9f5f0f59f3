// The runtime's start-up, its shared prototypes and the routines it installs into
// the hooks of the core and the script interface.
#include "JSRuntime.h"

#include "CScriptRef.h"
#include "CodeVariable.h"
#include "InstanceServices.h"
#include "InterfaceHooks.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSIntrinsics.h"
#include "JSNativeObjects.h"
#include "JSObject.h"
#include "JSString.h"
#include "ObjectAlloc.h"
#include "ObjectHooks.h"
#include "ValueHooks.h"

// Starts and stops the script runtime and connects it to the layers below. JS_InitRuntime clears
// the old state and runs the steps of a table in order; they fill this prototype table, which
// object creation reads later. Script_Install hands adapters to the hooks, so the core can call
// methods, getters and conversions without knowing the script code, and Script_Remove empties the
// hooks before it drops the runtime's state.
JSPrototypeTable JSPrototypes;

namespace {

int32_t g_lengthSlot = -1;

// Something not callable is passed over silently. The method's result is released, as nobody
// receives it.
void CallMethodNoArguments(QZObjectBase* self, QZObjectBase* method)
{
    if (method->kind != OBJECT_KIND_CALLABLE)
        return;
    ScriptValue result;
    SetUndefined(&result);
    JS_CallFunctionObject(self, &result, static_cast<CScriptRef*>(method), 0, nullptr);
    ReleaseValue(&result);
}

int32_t ObjectToPrimitive(ScriptValue* result, const ScriptValue* object, int32_t hint)
{
    return F_JS_ToPrimitive(result, object, hint);
}

// JS_CallGetter takes the accessor as a value, so the bare object is wrapped in a local one for
// the call.
void CallGetterOf(QZObjectBase* accessor, QZObjectBase* thisObject, ScriptValue* result)
{
    ScriptValue holder;
    SetObjectValue(&holder, accessor);
    JS_CallGetter(thisObject, result, &holder);
}

void CallSetterOf(QZObjectBase* accessor, QZObjectBase* thisObject, const ScriptValue* value)
{
    ScriptValue holder;
    SetObjectValue(&holder, accessor);
    JS_CallSetter(thisObject, value, &holder);
}

// When method is not callable, result keeps what the caller put there, so the caller should set it
// beforehand.
void CallMethodOf(QZObjectBase* method, CInstance* self, ScriptValue* result, int32_t count, ScriptValue* arguments)
{
    if (method->kind == OBJECT_KIND_CALLABLE)
        JS_CallFunctionObject(reinterpret_cast<QZObjectBase*>(self), result, static_cast<CScriptRef*>(method), count,
                              arguments);
}

} // namespace

// The steps in their fixed order. A family still to come keeps its place with
// no routine: its step does nothing and its prototype stays null, so what the
// later steps build finds it null too.
namespace {

struct RuntimeStep {
    const char* what;
    void (*run)();
};

constexpr RuntimeStep kRuntimeSteps[] = {
    {"Function.prototype and Function", &JS_Function_Init},
    {"global values, global functions, the built-ins object", &JS_Global_Init},
    {"Object.prototype and Object", &JS_Object_Init},
    {"Array.prototype and Array", &JS_Array_Init},
    {"String.prototype and String", &JS_String_Init},
    {"Math", &JS_Math_Init},
    {"Boolean.prototype and Boolean", &JS_Boolean_Init},
    {"the error prototypes and constructors", &JS_Error_Init},
    {"Number.prototype and Number", &JS_Number_Init},
    {"Date.prototype and Date", &JS_Date_Init},
    {"RegExp.prototype and RegExp", &JS_RegExp_Init},
    {"JSON", &JS_JSON_Init},
};

} // namespace

void JS_InitRuntime()
{
    JS_FreeRuntime();
    for (const RuntimeStep& step : kRuntimeSteps)
        if (step.run)
            step.run();
}

void JS_FreeRuntime()
{
    // Assigning a fresh table nulls the error prototypes along with the others.
    JSPrototypes = JSPrototypeTable{};
    JSObjectConstructor = nullptr;
    JS_String_Free();
    JSBuiltinsObject = nullptr;
    g_lengthSlot = -1;
}

int32_t JS_LengthSlot()
{
    // A failed lookup leaves the slot at -1 and is tried again at the next call; a found id stays
    // until JS_FreeRuntime resets it.
    if (g_lengthSlot < 0)
        g_lengthSlot = Code_Variable_FindSlot(nullptr, "length");
    return g_lengthSlot;
}

void Script_Install()
{
    ObjectHooks_SetMethodCall(&CallMethodNoArguments);
    ObjectHooks_SetRegexRelease(&JS_RegExp_Release);
    ValueHooks_SetCallableTest(&JS_IsMethodObject);
    ValueHooks_SetObjectConversions(&ObjectToPrimitive, &JS_ObjectToText);
    InterfaceHooks.callGetter = &CallGetterOf;
    InterfaceHooks.callSetter = &CallSetterOf;
    InterfaceHooks.callMethod = &CallMethodOf;
    InstanceServices.addBuiltinAccessors = &JS_AddInstanceAccessors;
}

void Script_Remove()
{
    // Hooks go in the reverse order of their installation, and before the state: once
    // JS_FreeRuntime runs, the core has no route left through them to a routine that needs the
    // prototypes.
    InstanceServices.addBuiltinAccessors = nullptr;
    InterfaceHooks.callMethod = nullptr;
    InterfaceHooks.callSetter = nullptr;
    InterfaceHooks.callGetter = nullptr;
    ValueHooks_SetObjectConversions(nullptr, nullptr);
    ValueHooks_SetCallableTest(nullptr);
    ObjectHooks_SetRegexRelease(nullptr);
    ObjectHooks_SetMethodCall(nullptr);
    JS_ClearException();
    JS_FreeRuntime();
}
