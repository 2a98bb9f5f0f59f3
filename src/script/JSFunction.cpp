// Function objects and the call routine every part of the runtime calls them through.
#include "JSFunction.h"

#include "BuiltinVariables.h"
#include "CCode.h"
#include "CScript.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "CompiledCode.h"
#include "GarbageCollector.h"
#include "InterfaceHooks.h"
#include "JSException.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "ObjectAlloc.h"

#include <cstdio>
#include <vector>

// Every call ends up in one of two places, script code run by CallScript or a native routine run
// by CallNative. JS_CallFunctionObject chooses the this value and the route, and a bound function
// comes back to it through CallBound with its target. Getters and setters enter through
// CallAccessor, which shares those two routines but skips the bound this. Script functions run
// through the hook table below when they have a code unit and execute is set, otherwise through
// their compiled entry. The makers store a prototype object in an internal slot that
// JS_DefaultConstruct and JS_HasInstance read later.
ScriptVMHookTable ScriptVMHooks;

namespace {

// Function objects start as the Function constructor's instances do.
void InitFunctionObject(CScriptRef* function)
{
    JS_SetPrototype(function, JSPrototypes.function);
    function->className = "Function";
    JS_SetDefaultHooks(function);
    function->hasInstance = &JS_HasInstance;
}

// The object a function's internal slot 0 holds: its instances' prototype.
void GivePrototypeObject(CScriptRef* function)
{
    QZObjectBase* prototype = JS_NewObject();
    prototype->className = "FunctionPrototype";
    // The link back to the function closes a cycle: the function holds the prototype in its slot,
    // and the prototype holds the function.
    prototype->AddObject("constructor", function, kAttrHidden);
    JS_SetInternalObject(function, kPrototypeSlot, prototype, VALUE_OBJECT, kAttrHidden);
}

// Reads the "length" cell straight from the slot map, so no getter runs. A real is truncated, so
// 2.9 gives 2; zero, negatives, NaN, values from 65536 up and other kinds give 0, which means no
// padding.
int32_t DeclaredLength(CScriptRef* function)
{
    const int32_t id = JS_LengthSlot();
    const ScriptValue* cell = id >= 0 && function->slotMap ? function->slotMap->FindValue(id) : nullptr;
    if (!cell)
        return 0;
    switch (ValueKindOf(cell)) {
    case VALUE_NUMBER:
        return cell->real > 0 && cell->real < 65536 ? static_cast<int32_t>(cell->real) : 0;
    case VALUE_INT32:
        return cell->v32 > 0 && cell->v32 < 65536 ? cell->v32 : 0;
    default:
        return 0;
    }
}

// The code of a script: its code unit through the interpreter, or the compiled
// entry it is bound to (every script of a compiled game).
void RunScriptCode(CScriptRef* function, QZObjectBase* self, ScriptValue* result, QZObjectBase* locals, int32_t count,
                   ScriptValue* arguments, ScriptValue* argumentsObject)
{
    // Callers must have checked that function->script is set, since the compiled path reads it
    // without a test. When neither path has code to run, result keeps what the caller put there.
    CCode* code = function->code;
    if (code && ScriptVMHooks.execute) {
        ScriptVMHooks.execute(code, self, self, result, locals, count, arguments, argumentsObject);
        return;
    }
    const CompiledCodeEntry* entry = function->script->CompiledEntry();
    if (!entry || !entry->script)
        return;
    // Compiled code takes an array of pointers, not of values. They point into the caller's or the
    // padded array, which must therefore outlive the call.
    std::vector<ScriptValue*> pointers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        pointers[static_cast<size_t>(i)] = &arguments[i];
    auto* instance = reinterpret_cast<CInstance*>(self);
    entry->script(instance, instance, result, count, pointers.data());
}

// A script function's call: its locals object, the padded arguments, the arguments
// object when the code reads it. An accessor call pads nothing and frees its
// locals unless the code keeps them.
void CallScript(CScriptRef* function, QZObjectBase* self, ScriptValue* result, int32_t count, ScriptValue* arguments,
                bool accessorCall)
{
    // A function without a code unit runs with flags 0: its locals object has no slots, it gets no
    // arguments object, and its locals are freed after the call.
    CCode* code = function->code;
    const int32_t flags = code ? code->flags : 0;
    QZObjectBase* locals = CreateLocalsObject(code ? code->localCount : 0);
    if (ValueKindOf(&function->capturedScope) == VALUE_OBJECT && function->capturedScope.obj)
        locals->scopeNext = function->capturedScope.obj;

    std::vector<ScriptValue> padded;
    const int32_t length = accessorCall ? 0 : DeclaredLength(function);
    // With a length of 3 and one argument passed, the code sees that argument and two undefined
    // ones, and count becomes 3. With five passed nothing changes and the surplus arguments go
    // through.
    if (length > count) {
        padded.resize(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i) {
            if (i < count)
                padded[static_cast<size_t>(i)] = arguments[i];
            else
                SetUndefined(&padded[static_cast<size_t>(i)]);
        }
        // From here arguments points into padded, so the vector has to live until the run is over.
        arguments = padded.data();
        count = length;
    }
    ScriptValue argumentsObject;
    SetUndefined(&argumentsObject);
    if (flags & kCodeFlagReadsArguments)
        JS_CreateArgumentsObject(&argumentsObject, function, count, arguments, false);

    // Decided once before the run, so that the end hook follows the same decision as the begin
    // hook even if the profiler is switched during the call. The test of code also guards the
    // index read.
    const bool profiled = code && InterfaceHooks.profilerActive && InterfaceHooks.profilerActive();
    if (profiled && InterfaceHooks.profileBegin)
        InterfaceHooks.profileBegin(code->index);
    RunScriptCode(function, self, result, locals, count, arguments, &argumentsObject);
    if (profiled && InterfaceHooks.profileEnd)
        InterfaceHooks.profileEnd(code->index);

    // With only the reads-arguments flag set (1), an ordinary call tests 1 & 3 and keeps its
    // locals, while an accessor call tests 1 & 2 and frees them. The keeps-locals flag (2) keeps
    // them in both.
    const int32_t keepMask = accessorCall ? kCodeFlagKeepsLocals : kCodeFlagKeepsLocals | kCodeFlagReadsArguments;
    if (!(flags & keepMask)) {
        // The remembered sets must let go of the locals before they are freed, or they would hold
        // a dangling pointer.
        GC_RemoveFromRememberedSets(locals);
        FreeObject(locals, false);
    }
}

// A built-in taken as a function value reads as many arguments as it takes: any
// other count is the error a call with that count makes, thrown where a catch
// can take it.
void CallNative(const CScriptRef* function, QZObjectBase* self, ScriptValue* result, int32_t count,
                ScriptValue* arguments)
{
    const int32_t id = function->builtinId;
    const BuiltinFunctionEntry* builtin = id >= 0 && id < Code_Function_Count() ? &Code_Function_Entry(id) : nullptr;
    // An id outside the function table skips the check, and a negative argumentCount accepts any
    // count.
    if (builtin && builtin->argumentCount >= 0 && builtin->argumentCount != count) {
        char message[160];
        std::snprintf(message, sizeof message, "the call passes %d arguments to %s, which takes %d", count,
                      builtin->name, builtin->argumentCount);
        // The throw returns to this point like any other call, so the return after it is what
        // keeps the native routine from running.
        JS_ThrowTypeError(message);
        return;
    }
    GCContextHold owner(self);
    auto* instance = reinterpret_cast<CInstance*>(self);
    function->native(result, instance, instance, count, arguments);
}

// Getter and setter: a script or native function, or the accessor made for an
// engine built-in variable.
void CallAccessor(const ScriptValue* routine, QZObjectBase* self, ScriptValue* result, int32_t count,
                  ScriptValue* arguments, bool setter)
{
    QZObjectBase* object = routine->obj;
    if (!object || object->kind != OBJECT_KIND_CALLABLE)
        return;
    auto* function = static_cast<CScriptRef*>(object);
    if (function->script) {
        CallScript(function, self, result, count, arguments, true);
        return;
    }
    if (function->native) {
        CallNative(function, self, result, count, arguments);
        return;
    }
    // A callable with neither script nor native may carry a raw accessor pointer in this slot;
    // anything but a non-null pointer value there means nothing is called.
    const int32_t id = Code_Variable_FindSlot(function, "[[Call_Cpp_Builtin]]");
    const ScriptValue* cell = id >= 0 && function->slotMap ? function->slotMap->FindValue(id) : nullptr;
    if (!cell || ValueKindOf(cell) != VALUE_PTR || !cell->ptr)
        return;
    auto accessor = reinterpret_cast<BuiltinVariableAccessor>(cell->ptr);
    GCContextHold owner(self);
    auto* instance = reinterpret_cast<CInstance*>(self);
    // The accessor has a single value parameter for both directions: a setter passes the new value
    // in, a getter passes result to be filled.
    accessor(instance, 0, setter ? arguments : result);
}

} // namespace

void JS_MakeScriptFunction(ScriptValue* result, CScript* script)
{
    MakeScriptRefValue(result);
    result->flags = 0;
    auto* function = static_cast<CScriptRef*>(result->obj);
    InitFunctionObject(function);
    // Without a hook or a running scope, capturedScope stays as it was made and CallScript links
    // no outer scope to the locals.
    if (QZObjectBase* scope = ScriptVMHooks.captureScope ? ScriptVMHooks.captureScope() : nullptr) {
        SetObjectValue(&function->capturedScope, scope);
        GC_WriteBarrier(function, scope);
    }
    function->script = script;
    function->code = script ? script->GetCode() : nullptr;
    // CallScript reads this back through DeclaredLength to decide on padding. A script without a
    // code unit gets 0, so its calls are never padded unless "length" is changed.
    function->AddReal("length", function->code ? function->code->argumentCount : 0, 0);
    function->construct = &JS_DefaultConstruct;
    GivePrototypeObject(function);
}

// No prototype object is stored here, so JS_HasInstance answers 2 for as long as the slot holds no
// object. The "length" does not limit calls either; CallNative checks the built-in's own
// argumentCount.
CScriptRef* JS_MakeNativeFunction(ScriptValue* result, BuiltinFunction routine, int32_t length)
{
    MakeScriptRefValue(result);
    result->flags = 0;
    auto* function = static_cast<CScriptRef*>(result->obj);
    InitFunctionObject(function);
    function->native = routine;
    function->AddReal("length", length, 0);
    return function;
}

namespace {

// A bound function: its "[[BoundArgs]]" elements, then the call's arguments.
void CallBound(CScriptRef* function, QZObjectBase* target, QZObjectBase* self, ScriptValue* result, int32_t count,
               ScriptValue* arguments)
{
    std::vector<ScriptValue> all;
    const ScriptValue* bound = function->FindSlotByName("[[BoundArgs]]");
    QZObjectBase* store = bound && IsObjectValue(bound) ? JS_ElementStoreOf(bound->obj) : nullptr;
    const int32_t boundCount = JS_ElementStoreLength(store);
    all.reserve(static_cast<size_t>(boundCount + count));
    for (int32_t i = 0; i < boundCount; ++i) {
        all.push_back(*JS_ElementStoreCell(store, i));
        // A hole in the stored arguments reaches the target as undefined, not as an unset value.
        if (IsUnsetValue(&all.back()))
            SetUndefined(&all.back());
    }
    for (int32_t i = 0; i < count; ++i)
        all.push_back(arguments[i]);
    // Going through the general routine lets bound functions nest. If f is bound with 1 and the
    // outcome is bound again with 2, a call with 3 first builds 2, 3 and then 1, 2, 3. The
    // innermost bound this wins, because each level replaces the one handed to it.
    JS_CallFunctionObject(self, result, static_cast<CScriptRef*>(target), static_cast<int32_t>(all.size()),
                          all.empty() ? nullptr : all.data());
}

} // namespace

int32_t JS_CallFunctionObject(QZObjectBase* self, ScriptValue* result, CScriptRef* function, int32_t count,
                              ScriptValue* arguments)
{
    QZObjectBase* thisObject = self;
    if (ValueKindOf(&function->boundThis) == VALUE_OBJECT && function->boundThis.obj)
        thisObject = function->boundThis.obj;
    // A function with no script, no native routine and no callable target does nothing: result is
    // left untouched and the return is 0 unless an exception is unwinding.
    if (function->script)
        CallScript(function, thisObject, result, count, arguments, false);
    else if (function->native)
        CallNative(function, thisObject, result, count, arguments);
    else if (QZObjectBase* target = JS_InternalObject(function, kBoundTargetSlot);
             target && target->kind == OBJECT_KIND_CALLABLE)
        CallBound(function, target, thisObject, result, count, arguments);
    return JSException.unwinding ? 2 : 0;
}

int32_t JS_CallIfCallable(QZObjectBase* self, ScriptValue* result, const ScriptValue* value, int32_t count,
                          ScriptValue* arguments)
{
    // The kind test has to come before the cast below, as only callable objects are CScriptRef.
    if (!IsObjectValue(value) || value->obj->kind != OBJECT_KIND_CALLABLE)
        return 1;
    return JS_CallFunctionObject(self, result, static_cast<CScriptRef*>(value->obj), count, arguments);
}

void JS_CallGetter(QZObjectBase* self, ScriptValue* result, const ScriptValue* accessor)
{
    if (!IsAccessorHolderValue(accessor))
        return;
    const ScriptValue* getter = accessor->obj->InternalSlot(kAccessorGetterSlot);
    // A property with no getter reads as undefined, whereas a value that is no accessor holder
    // leaves result untouched.
    if (IsAbsentValue(getter)) {
        SetUndefined(result);
        return;
    }
    CallAccessor(getter, self, result, 0, nullptr, false);
}

void JS_CallSetter(QZObjectBase* self, const ScriptValue* value, const ScriptValue* accessor)
{
    if (!IsAccessorHolderValue(accessor))
        return;
    const ScriptValue* setter = accessor->obj->InternalSlot(kAccessorSetterSlot);
    // Assigning to a property that has only a getter is dropped silently; nothing is thrown here.
    if (IsAbsentValue(setter))
        return;
    // The callee takes a writable argument, so it gets a local copy and the caller's const value
    // is not overwritten.
    ScriptValue argument = *value;
    ScriptValue discarded;
    // Set before the call so that the release below finds a valid value even if the setter writes
    // no result.
    SetUndefined(&discarded);
    CallAccessor(setter, self, &discarded, 1, &argument, true);
    ReleaseValue(&discarded);
}

void JS_DefaultConstruct(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* constructor = JS_NativeThis(self);
    // The object is made before the constructor is checked, so result holds a plain new object
    // even when self is null or not callable.
    JS_NewObjectValue(result);
    QZObjectBase* object = result->obj;
    if (!constructor || constructor->kind != OBJECT_KIND_CALLABLE)
        return;
    const ScriptValue* slot = constructor->InternalSlot(kPrototypeSlot);
    JS_SetPrototype(object, ValueKindOf(slot) == VALUE_OBJECT ? slot->obj : nullptr);
    auto* function = static_cast<CScriptRef*>(constructor);
    // Only script functions run a body on the new object; for other callables, setting the
    // prototype is all that happens.
    if (!function->script)
        return;
    // The body's return value is released, so construction yields the new object even if the
    // script returns another one.
    ScriptValue ignored;
    SetUndefined(&ignored);
    JS_CallFunctionObject(object, &ignored, function, count, arguments);
    ReleaseValue(&ignored);
}

// A value that is not an object answers 0 before the prototype slot is looked at, so 2 comes up
// only for objects.
int JS_HasInstance(CScriptRef* function, ScriptValue* value)
{
    if (!IsObjectValue(value))
        return 0;
    const ScriptValue* slot = function->InternalSlot(kPrototypeSlot);
    if (ValueKindOf(slot) != VALUE_OBJECT || !slot->obj)
        return 2;
    // The walk starts at the value's prototype, not at the value, so a function's prototype object
    // does not count as an instance merely by being that object.
    for (QZObjectBase* p = value->obj->prototype; p; p = p->prototype) {
        GC_WriteBarrier(value->obj, p);
        if (p == slot->obj)
            return 1;
    }
    return 0;
}
