// ToPrimitive of objects through their valueOf and toString, the callable tests,
// and the text an object renders as.
#include "JSConvert.h"

#include "CScriptRef.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "RuntimeError.h"
#include "ScriptConvert.h"

#include <cstring>

namespace {

bool IsNumberHint(int32_t hint)
{
    return hint == VALUE_NUMBER || hint == VALUE_INT32 || hint == VALUE_INT64;
}

// 0 with a primitive in result, 1 when the method gives none, 2 when it threw.
int32_t TryMethod(QZObjectBase* object, const char* name, ScriptValue* result)
{
    ScriptValue method;
    JS_Object_GetValue(object, &method, name);
    int32_t status = 1;
    if (JS_IsCallable(&method)) {
        ScriptValue answer;
        SetUndefined(&answer);
        if (JS_CallFunctionObject(object, &answer, static_cast<CScriptRef*>(method.obj), 0, nullptr) == 2 ||
            JSException.unwinding) {
            status = 2;
        } else if (JS_IsPrimitive(&answer)) {
            ReleaseValue(result);
            *result = answer;
            return 0;
        }
        ReleaseValue(&answer);
    }
    ReleaseValue(&method);
    return status;
}

} // namespace

int32_t F_JS_ToPrimitive(ScriptValue* result, const ScriptValue* value, int32_t hint)
{
    if (JS_IsPrimitive(value)) {
        ScriptValue copy;
        CopyValue(&copy, value);
        ReleaseValue(result);
        *result = copy;
        return kConvertDone;
    }
    if (ValueKindOf(value) == VALUE_OBJECT && value->obj)
        return JS_Object_DefaultValue(value->obj, result, hint);
    RaiseRuntimeError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(ValueKindOf(value)));
    return kConvertFailed;
}

int32_t JS_Object_DefaultValue(QZObjectBase* object, ScriptValue* result, int32_t hint)
{
    if (!IsNumberHint(hint) && hint != VALUE_STRING)
        hint = object->className && std::strcmp(object->className, "Date") == 0 ? VALUE_STRING : VALUE_NUMBER;
    const char* first = hint == VALUE_STRING ? "toString" : "valueOf";
    const char* second = hint == VALUE_STRING ? "valueOf" : "toString";
    for (const char* name : {first, second}) {
        const int32_t status = TryMethod(object, name, result);
        if (status != 1)
            return status;
    }
    return kConvertFailed;
}

bool JS_IsCallable(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET:
        return false;
    case VALUE_OBJECT:
        return value->obj && JS_IsMethodObject(value->obj);
    default:
        RaiseRuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(ValueKindOf(value)));
        return false;
    }
}

bool JS_IsMethodObject(const QZObjectBase* object)
{
    return object && object->kind == OBJECT_KIND_CALLABLE;
}

bool JS_ObjectToText(QZObjectBase* object, int32_t mark, int32_t renderStart, ScriptValue* result)
{
    if (object->renderMark >= renderStart)
        return false;
    object->renderMark = mark;
    ScriptValue method;
    JS_Object_Get(object, &method, "toString");
    if (!JS_IsCallable(&method))
        return false;
    ReleaseValue(result);
    SetUndefined(result);
    JS_CallFunctionObject(object, result, static_cast<CScriptRef*>(method.obj), 0, nullptr);
    return ValueKindOf(result) == VALUE_STRING;
}
