// Boolean.prototype with its two methods, and the Boolean constructor.
#include "JSIntrinsics.h"

#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "ScriptConvert.h"

#include <cstring>

namespace {

// A null object or a null className gives false, so both methods can pass on what JS_NativeThis
// returns without testing it first.
bool IsBooleanObject(const QZObjectBase* object)
{
    return object && object->className && std::strcmp(object->className, "Boolean") == 0;
}

void BooleanToString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (!IsBooleanObject(object)) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    ScriptValue stored;
    JS_GetOwnProperty(object, &stored, "[[PrimitiveValue]]");
    // An object without a stored value still gets a text here, while BooleanValueOf returns in the
    // same case with result untouched.
    if (IsUnsetValue(&stored)) {
        MakeStringValue(result, "unknown-bool");
        return;
    }
    ScriptValue number;
    SetReal(&number, 0);
    // The stored value goes through number conversion, so 0 prints "false" and any other number
    // prints "true".
    F_JS_ToNumber(&number, &stored);
    MakeStringValue(result, number.real == 0 ? "false" : "true");
}

void BooleanValueOf(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (!IsBooleanObject(object)) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    ScriptValue stored;
    JS_GetOwnProperty(object, &stored, "[[PrimitiveValue]]");
    if (IsUnsetValue(&stored))
        return;
    result->real = stored.v64 != 0 ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

} // namespace

void JS_Boolean_Init()
{
    QZObjectBase* prototype = JS_NewObject();
    // The prototype is itself a Boolean object holding false. Calling toString on it passes the
    // className test, converts the stored value to 0 and yields "false" instead of a TypeError.
    prototype->className = "Boolean";
    ScriptValue falseValue;
    falseValue.real = 0.0;
    falseValue.flags = 0;
    falseValue.kind = VALUE_BOOL;
    prototype->AddValue("[[PrimitiveValue]]", &falseValue, 0);
    JSPrototypes.boolean = prototype;

    JS_DefineNativeMethod(prototype, "toString", &BooleanToString, 0, 0);
    JS_DefineNativeMethod(prototype, "valueOf", &BooleanValueOf, 0, 0);
    // The constructor is given the prototype, and the next line stores the link back, so the
    // prototype must exist before this call.
    CScriptRef* constructor = JS_MakeConstructor(&JS_Boolean_Call, &JS_Boolean_Construct, 0, prototype);
    prototype->AddObject("constructor", constructor, 0);
    JS_DefineGlobal("Boolean", constructor, 0);
}
