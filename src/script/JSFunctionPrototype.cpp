// Function.prototype with toString, apply, call and bind, and the Function
// constructor: the first step of the start-up, before any other function object.
#include "JSIntrinsics.h"

#include "CScript.h"
#include "GarbageCollector.h"
#include "JSArray.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSNativeObjects.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "ObjectAlloc.h"
#include "ScriptConvert.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

CScriptRef* JSObjectConstructor = nullptr;

namespace {

// The body of the prototype itself, which is a callable object: calling Function.prototype ignores
// its arguments and answers undefined.
void ReturnUndefined(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
}

// The Function constructor makes nothing: there is no compiler at run time.
void DoNothing(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// Null stands both for a missing this and for an object of another kind, so callers need one test
// before they throw their own TypeError. The cast is valid because the kind was checked first.
CScriptRef* CallableThis(CInstance* self)
{
    QZObjectBase* object = JS_NativeThis(self);
    return object && object->kind == OBJECT_KIND_CALLABLE ? static_cast<CScriptRef*>(object) : nullptr;
}

// The this of apply, call and bind: the first argument's object, its wrapper, or
// the global object for undefined, null, no argument and other kinds.
QZObjectBase* ChooseThis(int32_t count, ScriptValue* arguments)
{
    if (count < 1)
        return g_GlobalObject;
    const ScriptValue* first = &arguments[0];
    switch (ValueKindOf(first)) {
    case VALUE_OBJECT:
        // An object value may carry a null pointer; it is treated like null and gives the global
        // object.
        return first->obj ? first->obj : g_GlobalObject;
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        ScriptValue wrapper;
        // A primitive is boxed so that the callee receives an object as this. A conversion that
        // does not finish with an object falls through to the global object instead of throwing
        // here.
        if (F_JS_ToObject(&wrapper, first) == kConvertDone && IsObjectValue(&wrapper))
            return wrapper.obj;
        return g_GlobalObject;
    }
    default:
        return g_GlobalObject;
    }
}

void FunctionToString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = JS_NativeThis(self);
    // The test goes by class name and not by kind. Bound functions pass because bind names them
    // "Function", while the prototype, named "[[Function]]", is refused with the TypeError
    // although it is callable.
    if (!object || !object->className || std::strcmp(object->className, "Function") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    auto* function = static_cast<CScriptRef*>(object);
    // snprintf cuts the text to 1023 characters. The fixed parts take 14 of them, so a name of up
    // to 1009 characters keeps its closing "() {}".
    char text[1024];
    // A script function prints its name, or nothing between "function " and the parentheses when
    // it has none. A native one has no script to ask, so its routine's address takes the name's
    // place.
    if (function->script)
        std::snprintf(text, sizeof text, "function %s() {}", function->script->Name() ? function->script->Name() : "");
    else
        std::snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(function->native));
    MakeStringValue(result, text);
}

void FunctionCall(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    CScriptRef* function = CallableThis(self);
    if (!function) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    QZObjectBase* thisObject = ChooseThis(count, arguments);
    // The first argument was used up as this, so the rest shift down by one: f.call(o, 1, 2)
    // arrives with count 3 and passes two values starting at arguments + 1. The guards keep a
    // count of 0 from becoming -1 and pass null when nothing is left.
    JS_CallFunctionObject(thisObject, result, function, count > 1 ? count - 1 : 0, count > 1 ? arguments + 1 : nullptr);
}

// The elements "0" .. "n-1" of an array-like, n its "length" truncated; false
// when a read threw or the length is past what one call can pass.
bool ReadArrayLike(QZObjectBase* list, std::vector<ScriptValue>& values)
{
    ScriptValue length;
    JS_Object_GetValue(list, &length, "length");
    // Reading "length" can run a getter, so a pending exception is looked for before the value is
    // converted.
    if (JSException.pending) {
        ReleaseValue(&length);
        return false;
    }
    ScriptValue number;
    SetReal(&number, 0);
    // An object without a length leaves number at its starting 0 and so counts as an empty list.
    const int32_t status = IsUnsetValue(&length) ? kConvertDone : F_JS_ToNumber(&number, &length);
    ReleaseValue(&length);
    if (status == kConvertPending)
        return false;
    const double n = std::trunc(number.real);
    // Written as a negation so that NaN ends here too, along with zero and negative lengths. A
    // length of 2.9 was truncated to 2 above, and 0.5 to 0.
    if (!(n > 0))
        return true;
    // The arguments go into one block: a forged length must not ask for more
    // values than an array may hold.
    if (n > kArrayLengthCap) {
        JS_ThrowRangeError("Function.prototype.apply: too many arguments");
        return false;
    }
    values.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < static_cast<int32_t>(n); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", i);
        // The slot is appended before the read, so whatever the read leaves in it belongs to the
        // vector and is released by FunctionApply even when the read threw.
        values.emplace_back();
        JS_Object_GetValue(list, &values.back(), name);
        // A gap keeps its position: a list of length 3 holding only "0" and "2" passes undefined
        // as the second argument.
        if (IsUnsetValue(&values.back()))
            SetUndefined(&values.back());
        if (JSException.pending)
            return false;
    }
    return true;
}

void FunctionApply(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    CScriptRef* function = CallableThis(self);
    if (!function) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    QZObjectBase* thisObject = ChooseThis(count, arguments);
    std::vector<ScriptValue> values;
    // A second argument that is absent, undefined or null means no arguments, so values stays
    // empty and the call still happens. Numbers, strings and other non-objects are refused with a
    // TypeError.
    const uint32_t kind = count > 1 ? ValueKindOf(&arguments[1]) : VALUE_UNDEFINED;
    bool ready = true;
    if (kind == VALUE_OBJECT && arguments[1].obj) {
        ready = ReadArrayLike(arguments[1].obj, values);
    } else if (kind != VALUE_UNDEFINED && kind != VALUE_NULL && kind != VALUE_OBJECT) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    // When reading the list failed, the exception is already pending and the call is skipped, but
    // the loop below must still run to release the values read so far.
    if (ready)
        JS_CallFunctionObject(thisObject, result, function, static_cast<int32_t>(values.size()),
                              values.empty() ? nullptr : values.data());
    for (ScriptValue& value : values)
        ReleaseValue(&value);
}

// Serves as getter and setter alike, so that both reading and writing caller or arguments on a
// bound function throws a TypeError.
void PoisonedAccessor(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments)
{
    JS_ThrowTypeErrorRoutine(result, self, other, count, arguments);
}

// The bound arguments as an array object of their own.
void StoreBoundArguments(CScriptRef* bound, int32_t count, ScriptValue* arguments)
{
    ScriptValue array;
    JS_Array_Construct(&array, nullptr, nullptr, 0, nullptr);
    QZObjectBase* store = JS_ElementStoreOf(array.obj);
    // Argument 0 is the this of bind, so storage starts one lower: bind(o, 7, 8) puts 7 at index 0
    // and 8 at index 1.
    for (int32_t i = 1; i < count; ++i)
        if (!JS_ElementStore_Set(store, static_cast<uint32_t>(i - 1), &arguments[i]))
            break;
    // Attached even when nothing was bound, in which case the array is simply empty.
    bound->AddObject("[[BoundArgs]]", array.obj, 0);
}

void FunctionBind(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    CScriptRef* target = CallableThis(self);
    if (!target) {
        JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
        return;
    }
    ScriptValue value;
    MakeScriptRefValue(&value);
    auto* bound = static_cast<CScriptRef*>(value.obj);
    // Keeps the new object held while the steps below allocate more objects, since result does not
    // refer to it until the last line.
    GCContextHold owner(bound);
    // A function object like the others: without hooks none of its own properties
    // (its length, its bound arguments, the poisoned caller) could be read.
    JS_SetPrototype(bound, JSPrototypes.function);
    bound->className = "Function";
    JS_SetDefaultHooks(bound);
    // Must come before the length lookup below, which finds the target's length among the copied
    // properties.
    bound->CopyProperties(target);
    bound->AddObject("caller", JS_MakeNativeAccessor(&PoisonedAccessor, &PoisonedAccessor), 0);
    bound->AddObject("arguments", JS_MakeNativeAccessor(&PoisonedAccessor, &PoisonedAccessor), 0);
    if (ScriptValue* length = bound->FindSlotByName("length"); length && !IsUnsetValue(length)) {
        ScriptValue number;
        SetReal(&number, 0);
        F_JS_ToNumber(&number, length);
        // No argument after this binds nothing: the length stays the target's.
        const double left = (std::isnan(number.real) ? 0 : number.real) - (count > 1 ? count - 1 : 0);
        bound->AddReal("length", left > 0 ? left : 0, 0);
    }
    SetObjectValue(&bound->boundThis, ChooseThis(count, arguments));
    // boundThis is written directly into the object, so the collector has to be told of the new
    // reference.
    GC_WriteBarrier(bound, bound->boundThis.obj);
    StoreBoundArguments(bound, count, arguments);
    JS_SetInternalObject(bound, kBoundTargetSlot, target, VALUE_OBJECT, 0);
    SetObjectValue(result, bound);
}

// Assembled by hand, since JSPrototypes.function is filled from this function's return value and
// cannot be relied on yet.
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

} // namespace

// The object on refers to the function from here on; the returned pointer lets a caller adjust it
// further.
CScriptRef* JS_DefineNativeMethod(QZObjectBase* on, const char* name, BuiltinFunction routine, int32_t length,
                                  uint32_t attributes)
{
    ScriptValue value;
    CScriptRef* function = JS_MakeNativeFunction(&value, routine, length);
    on->AddObject(name, function, attributes);
    return function;
}

// A plain call and a call through new get separate routines. The link back from prototype to
// constructor is not made here, so the caller adds its own "constructor" property, as
// JS_Function_Init does.
CScriptRef* JS_MakeConstructor(BuiltinFunction call, BuiltinFunction construct, int32_t length,
                               QZObjectBase* prototype)
{
    ScriptValue value;
    CScriptRef* constructor = JS_MakeNativeFunction(&value, call, length);
    constructor->construct = construct;
    JS_SetInternalObject(constructor, kPrototypeSlot, prototype, VALUE_OBJECT, kAttrHidden);
    return constructor;
}

void JS_DefineGlobal(const char* name, QZObjectBase* object, uint32_t attributes)
{
    // Without a global object the definition is silently dropped.
    if (g_GlobalObject)
        g_GlobalObject->AddObject(name, object, attributes);
}

void JS_Function_Init()
{
    CScriptRef* prototype = MakeFunctionPrototype();
    JSPrototypes.function = prototype;
    // Held by the global object under a name no walk reports, for the collector.
    JS_DefineGlobal("[[Function.prototype]]", prototype, 0);
    JS_DefineNativeMethod(prototype, "toString", &FunctionToString, 0, kAttrHidden);
    JS_DefineNativeMethod(prototype, "apply", &FunctionApply, 1, kAttrHidden);
    JS_DefineNativeMethod(prototype, "call", &FunctionCall, 1, kAttrHidden);
    JS_DefineNativeMethod(prototype, "bind", &FunctionBind, 1, kAttrHidden);
    CScriptRef* constructor = JS_MakeConstructor(&DoNothing, &DoNothing, 0, prototype);
    // Closes the loop between the two objects: the constructor already holds the prototype in its
    // prototype slot.
    prototype->AddObject("constructor", constructor, 0);
    JS_DefineGlobal("Function", constructor, 0);
}
