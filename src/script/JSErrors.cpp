// The seven error prototypes and constructors, and the error toString they share.
#include "JSIntrinsics.h"

#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "ScriptConvert.h"

#include <cstring>
#include <string>

namespace {

// Indexed by JSErrorType, so the order must follow that enum, as the names behind JS_ErrorTypeName
// do.
constexpr BuiltinFunction kErrorConstructors[JS_ERROR_TYPE_COUNT] = {
    &JS_Error_Construct,          &JS_EvalError_Construct,  &JS_RangeError_Construct, &JS_ReferenceError_Construct,
    &JS_SyntaxError_Construct,    &JS_TypeError_Construct,  &JS_URIError_Construct,
};

// The text of a property read with getters; an absent property reads as undefined.
// false when the read or the conversion threw.
bool PropertyText(QZObjectBase* object, const char* name, std::string* text)
{
    ScriptValue value;
    JS_Object_GetValue(object, &value, name);
    if (IsUnsetValue(&value))
        SetUndefined(&value);
    ScriptValue converted;
    SetUndefined(&converted);
    // If a getter threw, the conversion is skipped, so no more script code runs on top of the
    // pending exception.
    const int32_t status = JSException.pending ? kConvertPending : F_JS_ToString(&converted, &value);
    ReleaseValue(&value);
    // A conversion that fails leaves the part empty.
    *text = status == kConvertDone ? ValueStringOrEmpty(&converted) : "";
    ReleaseValue(&converted);
    // Only a pending exception counts as failure; a value that merely does not convert still
    // returns true.
    return status != kConvertPending;
}

void ErrorToString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = JS_NativeThis(self);
    // JS_CreateErrorObject gives its errors this class name. The prototypes carry "[[Error]]"
    // instead, so the call throws a TypeError on them.
    if (!object || !object->className || std::strcmp(object->className, "Error") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    std::string name;
    std::string message;
    // The name is read first, and if that throws, the message is not read at all.
    if (!PropertyText(object, "name", &name) || !PropertyText(object, "message", &message))
        return;
    // "TypeError" and "bad" give "TypeError: bad". When either part is empty the other stands
    // alone, without the colon.
    const std::string text = name.empty() ? message : message.empty() ? name : name + ": " + message;
    MakeStringValue(result, text.c_str());
}

} // namespace

void JS_Error_Init()
{
    CScriptRef* constructors[JS_ERROR_TYPE_COUNT] = {};
    for (int32_t i = 0; i < JS_ERROR_TYPE_COUNT; ++i) {
        const auto type = static_cast<JSErrorType>(i);
        QZObjectBase* prototype = JS_NewObject();
        // The other prototypes inherit from the JS_ERROR one, so that type must come first in the
        // loop for its entry to be filled already.
        if (type != JS_ERROR)
            JS_SetPrototype(prototype, JSPrototypes.errors[JS_ERROR]);
        JSPrototypes.errors[type] = prototype;
        prototype->className = "[[Error]]";
        prototype->AddString("name", JS_ErrorTypeName(type), kAttrHidden);
        prototype->AddString("message", "", kAttrHidden);
        JS_DefineNativeMethod(prototype, "toString", &ErrorToString, 0, kAttrHidden);
        // The same routine serves a plain call and new, so both Error("x") and new Error("x")
        // create an error object.
        constructors[i] = JS_MakeConstructor(kErrorConstructors[i], kErrorConstructors[i], 0, prototype);
        prototype->AddObject("constructor", constructors[i], 0);
    }
    for (int32_t i = 0; i < JS_ERROR_TYPE_COUNT; ++i)
        JS_DefineGlobal(JS_ErrorTypeName(static_cast<JSErrorType>(i)), constructors[i], 0);
}
