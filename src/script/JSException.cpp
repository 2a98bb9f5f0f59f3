// The pending exception, the throw, error objects and the throwers. No interpreter
// state exists while compiled code runs, so every throw ends in the report.
#include "JSException.h"

#include "ArgGetters.h"
#include "CodeRuntime.h"
#include "CodeVariable.h"
#include "GarbageCollector.h"
#include "JSObject.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptConvert.h"

JSExceptionState JSException;

namespace {

const char* const kErrorNames[JS_ERROR_TYPE_COUNT] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};

// The exception's "callstack" text when it is an object that has one.
const char* CallStackOf(const ScriptValue* exception)
{
    if (!IsObjectValue(exception) || !exception->obj->HasVariable("callstack"))
        return "NO CALLSTACK";
    const int32_t id = Code_Variable_FindInstanceSlot("callstack");
    const ScriptValue* cell = id >= 0 && exception->obj->slotMap ? exception->obj->slotMap->FindValue(id) : nullptr;
    return cell ? ValueStringOrEmpty(cell) : "NO CALLSTACK";
}

void ThrowError(JSErrorType type, const char* message)
{
    ScriptValue text;
    MakeStringValue(&text, message);
    ScriptValue error;
    SetUnset(&error);
    JS_CreateErrorObject(type, &error, 1, &text);
    JS_Throw(&error);
    ReleaseValue(&text);
    ReleaseValue(&error);
}

} // namespace

void JS_Throw(const ScriptValue* value)
{
    ScriptValue copy;
    CopyValue(&copy, value);
    ReleaseValue(&JSException.value);
    JSException.value = copy;
    JSException.pending = true;
    JS_FindExceptionHandler();
}

void JS_FindExceptionHandler()
{
    JSException.unwinding = false;
    ScriptValue text;
    SetUnset(&text);
    const int32_t status = F_JS_ToString(&text, &JSException.value);
    if (status == kConvertDone && ValueKindOf(&text) == VALUE_STRING && ValueStringText(&text))
        RaiseRuntimeError("Unable to find a handler for exception %s\n%s\n", ValueStringText(&text),
                          CallStackOf(&JSException.value));
    if (ValueKindOf(&text) == VALUE_STRING)
        ReleaseValue(&text);
}

void JS_ClearException()
{
    JSException.pending = false;
    JSException.unwinding = false;
    ReleaseValue(&JSException.value);
}

const char* JS_ErrorTypeName(JSErrorType type)
{
    return type >= 0 && type < JS_ERROR_TYPE_COUNT ? kErrorNames[type] : "Error";
}

void JS_CreateErrorObject(JSErrorType type, ScriptValue* result, int32_t count, ScriptValue* arguments)
{
    const char* message = count >= 1 ? ArgAsString(arguments, 0) : "";
    JS_NewObjectValue(result);
    QZObjectBase* error = result->obj;
    JS_SetPrototype(error, JSPrototypes.errors[type]);
    error->className = "Error";
    error->AddString("message", message, 0);
    error->AddString("name", JS_ErrorTypeName(type), 0);
    error->AddString("callstack", CallStackString(), 0);
    QZObjectBase* holder = JS_NewObject();
    holder->AddObject("constructor", error, kAttrHidden);
    JS_SetInternalObject(error, kPrototypeSlot, holder, VALUE_OBJECT, kAttrHidden);
}

void JS_ThrowRangeError(const char* message)
{
    ThrowError(JS_RANGE_ERROR, message);
}

void JS_ThrowReferenceError(const char* message)
{
    ThrowError(JS_REFERENCE_ERROR, message);
}

void JS_ThrowSyntaxError(const char* message)
{
    ThrowError(JS_SYNTAX_ERROR, message);
}

void JS_ThrowTypeError(const char* message)
{
    ThrowError(JS_TYPE_ERROR, message);
}
