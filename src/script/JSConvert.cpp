// ToPrimitive of objects through their valueOf and toString, the callable tests,
// and the text an object renders as.
#include "JSConvert.h"

#include "CScriptRef.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "JSString.h"
#include "JSSupport.h"
#include "Console.h"
#include "RuntimeError.h"
#include "ScriptConvert.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <pthread.h>

namespace {

// What the throw and the unwinding below the deepest conversion still need.
constexpr uintptr_t kStackReserve = 1u << 20;

// The address of the current frame is held against a limit worked out once per thread. The stack
// grows downwards, so a frame address below the limit means little room is left.
bool NativeStackLow()
{
    // Each thread has its own stack, so each keeps its own limit; 0 means it is not known yet.
    // When the query below fails, base and size stay zero, the limit stays 0, no address lies
    // below it, and the next call asks again.
    thread_local uintptr_t lowest = 0;
    if (lowest == 0) {
        pthread_attr_t attributes;
        void* base = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &base, &size);
            pthread_attr_destroy(&attributes);
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(base);
        // An 8 MiB stack gets its limit 1 MiB above the lowest address. A stack of 2 MiB or less
        // gets it at the half, so a 1 MiB thread stops at 512 KiB and is not refused from its
        // first call.
        lowest = size > 2 * kStackReserve ? start + kStackReserve : start + size / 2;
    }
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < lowest;
}

// All three number kinds ask for the same conversion order. JS_Object_DefaultValue takes a hint
// that is neither one of these nor VALUE_STRING as no hint at all.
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
    // A missing or uncallable method leaves status at 1, which lets JS_Object_DefaultValue go on
    // to the other method.
    if (JS_IsCallable(&method)) {
        ScriptValue answer;
        SetUndefined(&answer);
        // A throw shows either as status 2 of the call or as an exception that is already
        // unwinding, so both are tested before the answer is looked at.
        if (JS_CallFunctionObject(object, &answer, static_cast<CScriptRef*>(method.obj), 0, nullptr) == 2 ||
            JSException.unwinding) {
            status = 2;
        } else if (JS_IsPrimitive(&answer)) {
            // The old payload goes only once a primitive is in hand; after a failed try result is
            // still what the caller passed in. The answer's reference moves to result, so answer
            // is not released on this path.
            ReleaseValue(result);
            *result = answer;
            return 0;
        }
        // An object answer does not count as a primitive. It is dropped and status stays 1.
        ReleaseValue(&answer);
    }
    ReleaseValue(&method);
    return status;
}

// A wrapper object: class name, prototype, "[[PrimitiveValue]]" with attributes 0,
// and internal slot 0 a plain object whose "constructor" is the wrapper.
QZObjectBase* MakeWrapper(ScriptValue* result, const char* className, QZObjectBase* prototype,
                          const ScriptValue* primitive, uint32_t holderAttributes)
{
    JS_NewObjectValue(result);
    QZObjectBase* wrapper = result->obj;
    JS_SetPrototype(wrapper, prototype);
    wrapper->className = className;
    wrapper->AddValue("[[PrimitiveValue]]", primitive, 0);
    // With 0 the wrapper gets no holder: Number wrappers pass 0, Boolean wrappers pass
    // kAttrHidden.
    if (holderAttributes) {
        QZObjectBase* holder = JS_NewObject();
        holder->AddObject("constructor", wrapper, kAttrHidden);
        JS_SetInternalObject(wrapper, kPrototypeSlot, holder, VALUE_OBJECT, holderAttributes);
    }
    return wrapper;
}

// The Number object of a number (int32 and int64 as their number).
void MakeNumberObject(ScriptValue* result, const ScriptValue* value)
{
    ScriptValue number;
    SetReal(&number, 0);
    F_JS_ToNumber(&number, value);
    MakeWrapper(result, "Number", JSPrototypes.number, &number, 0);
}

void SetBoolResult(ScriptValue* result, bool on)
{
    // The fields are written straight over, with no release of an old payload, so result must hold
    // nothing that needs one. Truth is kept as the real 1.0 or 0.0.
    result->real = on ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

// A call without arguments converts undefined, which is NaN in ECMAScript, and so isNaN() answers
// true.
double NumberOfArgument(int32_t count, ScriptValue* arguments)
{
    ScriptValue missing;
    SetUndefined(&missing);
    ScriptValue number;
    SetReal(&number, 0);
    F_JS_ToNumber(&number, count > 0 ? &arguments[0] : &missing);
    return number.real;
}

} // namespace

// Primitives are wrapped and an object comes back as itself with its own reference. For undefined
// and null nothing is written to result; the caller has to act on kConvertFailed.
int32_t F_JS_ToObject(ScriptValue* result, const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
        MakeNumberObject(result, value);
        return kConvertDone;
    case VALUE_STRING:
        String_Construct(result, nullptr, nullptr, 1, const_cast<ScriptValue*>(value));
        return kConvertDone;
    case VALUE_BOOL:
        JS_Boolean_Construct(result, nullptr, nullptr, 1, const_cast<ScriptValue*>(value));
        return kConvertDone;
    case VALUE_OBJECT:
        CopyValue(result, value);
        return kConvertDone;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return kConvertFailed;
    default:
        RaiseRuntimeError("unhandled type (%d) for F_JS_ToObject", static_cast<int>(value->kind));
        return kConvertFailed;
    }
}

int32_t JS_ObjectConstructorToObject(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue missing;
    SetUndefined(&missing);
    const ScriptValue* value = count > 0 ? &arguments[0] : &missing;
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_STRING:
    case VALUE_BOOL:
    case VALUE_OBJECT:
        return F_JS_ToObject(result, value);
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        // A missing argument was turned into undefined above, so Object() ends here too, with
        // result not written.
        return kConvertFailed;
    default:
        RaiseRuntimeError("Calling ToObject on an unhandled type %d", static_cast<int>(value->kind));
        return kConvertDone;
    }
}

// Only an object is accepted. Primitives are refused with the same status as undefined and null,
// the only difference being a console line.
int32_t JS_DefinePropertiesToObject(ScriptValue* result, const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_OBJECT:
        *result = *value;
        return kConvertDone;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return kConvertFailed;
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
        DebugConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
        return kConvertFailed;
    case VALUE_STRING:
        DebugConsole->Output("should be converting this to a String but they don't exist yet");
        return kConvertFailed;
    default:
        RaiseRuntimeError("unhandled type for F_JS_ToObject");
        return kConvertFailed;
    }
}

void JS_Boolean_Call(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The count is tested first, so arguments is not read when it is empty and Boolean() gives
    // false.
    SetBoolResult(result, count > 0 && JS_ToBoolean(&arguments[0]));
}

// The truth value is worked out first and then stored in the wrapper, so a Boolean object made
// from false is still an object and only its "[[PrimitiveValue]]" is false.
void JS_Boolean_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue truth;
    SetBoolResult(&truth, count > 0 && JS_ToBoolean(&arguments[0]));
    MakeWrapper(result, "Boolean", JSPrototypes.boolean, &truth, kAttrHidden);
}

void JS_isFinite(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The argument is converted before the test, so a string is judged by the number it converts
    // to.
    SetBoolResult(result, !JS_IsNotFinite(NumberOfArgument(count, arguments)));
}

void JS_isNaN(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    SetBoolResult(result, std::isnan(NumberOfArgument(count, arguments)));
}

int32_t F_JS_ToPrimitive(ScriptValue* result, const ScriptValue* value, int32_t hint)
{
    if (JS_IsPrimitive(value)) {
        // The copy is taken before result is released because both may be the same storage;
        // releasing first could free the payload that is about to be copied.
        ScriptValue copy;
        CopyValue(&copy, value);
        ReleaseValue(result);
        *result = copy;
        return kConvertDone;
    }
    // An object value with a null pointer does not pass here and ends in the runtime error below.
    if (ValueKindOf(value) == VALUE_OBJECT && value->obj)
        return JS_Object_DefaultValue(value->obj, result, hint);
    RaiseRuntimeError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(ValueKindOf(value)));
    return kConvertFailed;
}

// The two methods are tried in the order the hint asks for, and the first primitive wins. Status
// kConvertPending means an exception is under way and the caller must stop.
int32_t JS_Object_DefaultValue(QZObjectBase* object, ScriptValue* result, int32_t hint)
{
    // A conversion that calls methods which convert again (an array nested deeply
    // in arrays) would run the native stack out: near its end it throws instead.
    // An exception already on its way out (its report converting it) throws no other.
    if (NativeStackLow()) {
        if (!JSException.pending)
            JS_ThrowRangeError("Maximum conversion depth exceeded");
        return kConvertPending;
    }
    // Without a usable hint a Date converts as a string and other objects as a number. className
    // may be null, hence the test before strcmp.
    if (!IsNumberHint(hint) && hint != VALUE_STRING)
        hint = object->className && std::strcmp(object->className, "Date") == 0 ? VALUE_STRING : VALUE_NUMBER;
    const char* first = hint == VALUE_STRING ? "toString" : "valueOf";
    const char* second = hint == VALUE_STRING ? "valueOf" : "toString";
    // For a plain object with a number hint, the standard valueOf returns the object itself, so
    // TryMethod gives 1 and toString is tried next.
    for (const char* name : {first, second}) {
        const int32_t status = TryMethod(object, name, result);
        // Both 0 and 2 end the search: after a throw in the first method the second must not run.
        if (status != 1)
            return status;
    }
    // Neither method gave a primitive. No exception is thrown here and result is unchanged, so the
    // report is left to the caller.
    return kConvertFailed;
}

// VALUE_UNSET, which a read of an absent property can leave, counts as not callable and raises no
// error, so callers can pass a lookup's outcome straight in.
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

// The kind field alone decides. TryMethod and JS_ObjectToText cast to CScriptRef on the strength
// of this answer, so an object of another class must not carry OBJECT_KIND_CALLABLE.
bool JS_IsMethodObject(const QZObjectBase* object)
{
    return object && object->kind == OBJECT_KIND_CALLABLE;
}

bool JS_ObjectToText(QZObjectBase* object, int32_t mark, int32_t renderStart, ScriptValue* result)
{
    // A mark at or above renderStart means the object was already met in this rendering, which
    // ends cycles. With renderStart 10 and an old mark of 3 the object passes and is marked, say,
    // 12; met again, 12 >= 10 returns false. It needs mark >= renderStart.
    if (object->renderMark >= renderStart)
        return false;
    object->renderMark = mark;
    ScriptValue method;
    JS_Object_Get(object, &method, "toString");
    if (!JS_IsCallable(&method))
        return false;
    // result is emptied before the call so that it holds a defined value even when the method
    // writes none.
    ReleaseValue(result);
    SetUndefined(result);
    JS_CallFunctionObject(object, result, static_cast<CScriptRef*>(method.obj), 0, nullptr);
    // An answer that is not a string gives false but stays in result.
    return ValueKindOf(result) == VALUE_STRING;
}
