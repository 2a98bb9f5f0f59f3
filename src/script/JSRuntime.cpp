// The runtime's start-up, its shared prototypes and the routines it installs into
// the hooks of the core and the script interface.
#include "JSRuntime.h"

#include "CScriptRef.h"
#include "CodeVariable.h"
#include "InterfaceHooks.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "ObjectAlloc.h"
#include "ObjectHooks.h"
#include "ValueHooks.h"

JSPrototypeTable JSPrototypes;

namespace {

int32_t g_lengthSlot = -1;

// Function.prototype called as a function gives undefined.
void ReturnUndefined(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
}

// The prototypes hang on the global object under names no walk reports, so that
// the collector keeps them while the game runs.
void RootOnGlobal(const char* name, QZObjectBase* object)
{
    if (g_GlobalObject)
        g_GlobalObject->AddObject(name, object, 0);
}

CScriptRef* MakeFunctionPrototype()
{
    ScriptValue value;
    MakeScriptRefValue(&value);
    auto* prototype = static_cast<CScriptRef*>(value.obj);
    prototype->className = "[[Function]]";
    JS_SetDefaultHooks(prototype);
    prototype->native = &ReturnUndefined;
    prototype->AddReal("length", 0, 0);
    return prototype;
}

QZObjectBase* MakeObjectPrototype()
{
    ScriptValue value;
    MakeObjectValue(&value);
    QZObjectBase* prototype = value.obj;
    prototype->prototype = nullptr;
    prototype->className = "[[Object]]";
    JS_SetDefaultHooks(prototype);
    return prototype;
}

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

void CallMethodOf(QZObjectBase* method, CInstance* self, ScriptValue* result, int32_t count, ScriptValue* arguments)
{
    if (method->kind == OBJECT_KIND_CALLABLE)
        JS_CallFunctionObject(reinterpret_cast<QZObjectBase*>(self), result, static_cast<CScriptRef*>(method), count,
                              arguments);
}

} // namespace

void JS_InitRuntime()
{
    g_lengthSlot = -1;
    CScriptRef* function = MakeFunctionPrototype();
    JSPrototypes.function = function;
    RootOnGlobal("[[Function.prototype]]", function);
    QZObjectBase* object = MakeObjectPrototype();
    JSPrototypes.object = object;
    RootOnGlobal("[[Object.prototype]]", object);
    JS_SetPrototype(function, object);
}

void JS_FreeRuntime()
{
    JSPrototypes = JSPrototypeTable{};
    g_lengthSlot = -1;
}

int32_t JS_LengthSlot()
{
    if (g_lengthSlot < 0)
        g_lengthSlot = Code_Variable_FindSlot(nullptr, "length");
    return g_lengthSlot;
}

void Script_Install()
{
    ObjectHooks_SetMethodCall(&CallMethodNoArguments);
    ValueHooks_SetCallableTest(&JS_IsMethodObject);
    ValueHooks_SetObjectConversions(&ObjectToPrimitive, &JS_ObjectToText);
    InterfaceHooks.callGetter = &CallGetterOf;
    InterfaceHooks.callSetter = &CallSetterOf;
    InterfaceHooks.callMethod = &CallMethodOf;
}

void Script_Remove()
{
    InterfaceHooks.callMethod = nullptr;
    InterfaceHooks.callSetter = nullptr;
    InterfaceHooks.callGetter = nullptr;
    ValueHooks_SetObjectConversions(nullptr, nullptr);
    ValueHooks_SetCallableTest(nullptr);
    ObjectHooks_SetMethodCall(nullptr);
    JS_ClearException();
    JS_FreeRuntime();
}
