// The compiler-support built-ins: the object-oriented parts of the script
// language, as compiled code calls them through the built-in table.
#include "JSCompilerSupport.h"

#include "ArgGetters.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "Console.h"
#include "GarbageCollector.h"
#include "JSArray.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSPropertyIterator.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "RuntimeError.h"
#include "ScriptConvert.h"

// JS_Builtin_ScriptRef tests scriptData before calling it and does nothing while that hook is
// null.
JSCompilerSupportHookTable JSCompilerSupportHooks;

namespace {

constexpr const char* kForInImbalance =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

// Without arguments the text is empty, so Print and Fail need no count check of their own.
const char* TextOfFirst(int32_t count, ScriptValue* arguments)
{
    return count > 0 ? ArgAsString(arguments, 0) : "";
}

// The old value is released before its fields are overwritten; afterwards there would be nothing
// left to release it by.
void SetBoolResult(ScriptValue* result, bool on)
{
    ReleaseValue(result);
    result->real = on ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

// An unset argument stands for a name that no scope holds.
bool IsSet(int32_t count, ScriptValue* arguments, int32_t i)
{
    return i < count && !IsUnsetValue(&arguments[i]);
}

// The null test matters because JS_Builtin_ForInIteratorDelete clears the pointer but leaves the
// kind, so a deleted iterator no longer counts as one.
bool IsIterator(int32_t count, ScriptValue* arguments)
{
    return count > 0 && ValueKindOf(&arguments[0]) == VALUE_ITERATOR && arguments[0].ptr;
}

void SetObjectResult(ScriptValue* result, QZObjectBase* object)
{
    ReleaseValue(result);
    SetObjectValue(result, object);
}

struct CompilerBuiltin {
    const char* name;
    int32_t argumentCount;
    BuiltinFunction routine;
};

// Several names may share a routine, as the four failure names do. The count is what gets
// registered, not a limit the routines rely on: "@@NewArray@@" is listed with 0 yet its routine
// stores as many elements as it receives. Routines that read arguments therefore check the count
// they are passed.
constexpr CompilerBuiltin kCompilerBuiltins[] = {
    {"$PRINT", 1, &JS_Builtin_Print},
    {"$FAIL", 1, &JS_Builtin_Fail},
    {"$ERROR", 1, &JS_Builtin_Fail},
    {"ERROR", 1, &JS_Builtin_Fail},
    {"testFailed", 1, &JS_Builtin_Fail},
    {"@@typeof@@", 1, &JS_Builtin_TypeOf},
    {"@@new@@", 1, &JS_Builtin_New},
    {"@@delete@@", 1, &JS_Builtin_Delete},
    {"@@try_hook@@", 2, &JS_Builtin_TryHook},
    {"@@try_unhook@@", 0, &JS_Builtin_TryUnhook},
    {"@@throw@@", 1, &JS_Builtin_Throw},
    {"@@finish_catch@@", 0, &JS_Builtin_FinishCatch},
    {"@@finish_finally@@", 0, &JS_Builtin_FinishFinally},
    {"@@script_ref@@", 0, &JS_Builtin_ScriptRef},
    {"@@instanceof@@", 2, &JS_Builtin_InstanceOf},
    {"@@This@@", 0, &JS_Builtin_This},
    {"@@Null@@", 0, &JS_Builtin_Null},
    {"@@Other@@", 0, &JS_Builtin_Other},
    {"@@GlobalScope@@", 0, &JS_Builtin_GlobalScope},
    {"@@NewKZLArray@@", 0, &JS_Builtin_NewKZLArray},
    {"@@NewArray@@", 0, &JS_Builtin_NewArray},
    {"@@NewObject@@", 0, &JS_Builtin_NewObject},
    {"@@NewProperty@@", 0, &JS_Builtin_NewProperty},
    {"@@ForInIterator@@", 0, &JS_Builtin_ForInIterator},
    {"@@ForInIteratorGetNext@@", 0, &JS_Builtin_ForInIteratorGetNext},
    {"@@ForInIteratorDelete@@", 0, &JS_Builtin_ForInIteratorDelete},
};

} // namespace

void JS_RegisterCompilerBuiltins()
{
    for (const CompilerBuiltin& row : kCompilerBuiltins)
        Code_Function_Add(row.name, row.routine, row.argumentCount);
}

void JS_Builtin_Print(ScriptValue*, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The text is passed as an argument and not as the format, so a percent sign in script text is
    // printed literally.
    DebugConsole->Output("%s", TextOfFirst(count, arguments));
}

void JS_Builtin_Fail(ScriptValue*, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    RaiseRuntimeError("%s", TextOfFirst(count, arguments));
}

void JS_Builtin_TypeOf(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    const char* name = "[[unknown]]";
    // A missing argument is treated like an unset one, and both give "undefined", so typeof on an
    // undeclared name does not throw.
    switch (count > 0 ? ValueKindOf(&arguments[0]) : VALUE_UNSET) {
    case VALUE_UNSET:
    case VALUE_UNDEFINED:
        name = "undefined";
        break;
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
        name = "number";
        break;
    case VALUE_STRING:
        name = "string";
        break;
    case VALUE_OBJECT:
        // The pointer is tested first, so an object value with a null pointer reads as "object".
        name = arguments[0].obj && arguments[0].obj->kind == OBJECT_KIND_CALLABLE ? "function" : "object";
        break;
    case VALUE_NULL:
        // The language defines typeof null as "object".
        name = "object";
        break;
    case VALUE_BOOL:
        name = "boolean";
        break;
    default:
        break;
    }
    AssignCString(result, name);
}

void JS_Builtin_New(ScriptValue* result, CInstance*, CInstance* other, int32_t count, ScriptValue* arguments)
{
    // The checks build on one another: the value must be set before its kind counts, be an object
    // before obj is read, and be callable before the cast to CScriptRef.
    if (count < 1 || IsUnsetValue(&arguments[0])) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    if (!IsObjectValue(&arguments[0])) {
        JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    QZObjectBase* object = arguments[0].obj;
    if (object->kind != OBJECT_KIND_CALLABLE) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    auto* constructor = static_cast<CScriptRef*>(object);
    if (!constructor->construct) {
        JS_ThrowTypeError("Trying to construct something that does not have a constructor");
        return;
    }
    // The hold is a local, so it covers the whole construct call and ends when this routine
    // returns.
    GCContextHold owner(constructor);
    // The first argument is the constructor itself and is not passed on. For new F(1, 2) count is
    // 3, and the constructor receives 2 arguments starting at the 1. The function object also
    // takes the place of self.
    constructor->construct(result, reinterpret_cast<CInstance*>(constructor), other, count - 1, arguments + 1);
}

void JS_Builtin_Delete(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (count > 0) {
        ReleaseValue(&arguments[0]);
        SetUndefined(&arguments[0]);
    }
    ReleaseValue(result);
    SetUndefined(result);
}

void JS_Builtin_ScriptRef(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (count < 1 || !JSCompilerSupportHooks.scriptData)
        return;
    // Script references arrive offset by kCallableScriptBase, so an argument of
    // kCallableScriptBase + 3 asks the hook for script 3. If no script comes back, result keeps
    // its old value.
    CScript* script = JSCompilerSupportHooks.scriptData(ArgAsInt32(arguments, 0) - kCallableScriptBase);
    if (!script)
        return;
    ReleaseValue(result);
    JS_MakeScriptFunction(result, script);
}

void JS_Builtin_InstanceOf(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The operands arrive reversed: argument 1 is the left-hand side and argument 0 the right.
    if (!IsSet(count, arguments, 1)) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (!IsSet(count, arguments, 0)) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // Set before the type checks, so result is a valid false on the paths that throw and on the
    // one that returns quietly for a null object pointer.
    SetBoolResult(result, false);
    const ScriptValue* rhs = &arguments[0];
    if (ValueKindOf(rhs) != VALUE_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (!rhs->obj)
        return;
    if (rhs->obj->kind != OBJECT_KIND_CALLABLE) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* function = static_cast<CScriptRef*>(rhs->obj);
    if (!function->hasInstance) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The answer has three outcomes: 1 means an instance, 2 means the left side is not an object,
    // and other values count as false.
    const int answer = function->hasInstance(function, &arguments[1]);
    if (answer == 2)
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    else
        SetBoolResult(result, answer == 1);
}

void JS_Builtin_This(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    SetObjectResult(result, self);
}

void JS_Builtin_Null(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReleaseValue(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_NULL;
}

void JS_Builtin_Other(ScriptValue* result, CInstance*, CInstance* other, int32_t, ScriptValue*)
{
    SetObjectResult(result, other);
}

void JS_Builtin_GlobalScope(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetObjectResult(result, g_GlobalObject);
}

void JS_Builtin_NewKZLArray(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ReleaseValue(result);
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = CreateRefArray(result);
    // No owning object is named while the elements are stored, unlike JS_Builtin_NewArray, which
    // names its element store.
    GCContextHold noOwner(nullptr);
    for (int32_t i = 0; i < count; ++i)
        ArraySetValue(result, &arguments[i], i);
}

void JS_Builtin_NewArray(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ReleaseValue(result);
    // Room for at least 8 elements is requested: 3 elements ask for 8, 12 ask for 12. slotCount is
    // then set to the real count, so the spare room is not taken for elements.
    JS_CreateArrayObject(result, nullptr, nullptr, count > 8 ? count : 8, nullptr);
    QZObjectBase* store = JS_ElementStoreOf(result->obj);
    store->slotCount = count;
    GCContextHold owner(store);
    for (int32_t i = count - 1; i >= 0; --i) {
        ScriptValue* cell = JS_ElementStoreCell(store, i);
        CopyValue(cell, &arguments[i]);
        // Replaces just the attribute bits with the full set and keeps the other flag bits, so
        // attributes on the copied value do not carry over to the element.
        cell->flags = (cell->flags & ~kAttrMask) | kAttrAll;
    }
}

void JS_Builtin_NewObject(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ReleaseValue(result);
    JS_NewObjectValue(result);
    QZObjectBase* object = result->obj;
    GCContextHold owner(object);
    // Arguments come as name and value pairs. The bound i + 1 < count drops a trailing name
    // without a value: with count 5, pairs 0-1 and 2-3 are stored and argument 4 is ignored.
    for (int32_t i = 0; i + 1 < count; i += 2) {
        const int32_t id = Code_Variable_GetOrAddSlot(object, ValueStringOrEmpty(&arguments[i]));
        // A negative id means no slot was obtained, so this pair is skipped and the rest are still
        // stored.
        if (id < 0)
            continue;
        ScriptValue* cell = object->GetSlot(id);
        // A repeated name finds the slot it already has, so the earlier value is released here and
        // the last one wins: {a: 1, a: 2} ends with a as 2.
        ReleaseValue(cell);
        CopyValue(cell, &arguments[i + 1]);
        cell->flags = (cell->flags & ~kAttrMask) | kAttrAll;
    }
}

void JS_Builtin_NewProperty(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* holder = JS_NewAccessorHolder();
    ReleaseValue(result);
    SetObjectValue(result, holder);
    // The getter is argument 1 and the setter argument 0. An argument that is missing or not an
    // object leaves its slot unfilled, which is how a property with only one accessor is
    // expressed.
    if (count > 1 && IsObjectValue(&arguments[1]))
        JS_SetInternalObject(holder, kAccessorGetterSlot, arguments[1].obj, VALUE_ACCESSOR, 0);
    if (count > 0 && IsObjectValue(&arguments[0]))
        JS_SetInternalObject(holder, kAccessorSetterSlot, arguments[0].obj, VALUE_ACCESSOR, 0);
}

void JS_Builtin_ForInIterator(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    const uint32_t kind = count > 0 ? ValueKindOf(&arguments[0]) : VALUE_UNSET;
    ReleaseValue(result);
    SetUndefined(result);
    // Looping over undefined or null is not an error. The undefined result stands for no iterator:
    // JS_Builtin_ForInIteratorDelete accepts it, but JS_Builtin_ForInIteratorGetNext raises an
    // error on it, so the calling code must test for it before asking for a name.
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == VALUE_UNSET)
        return;
    ScriptValue object;
    // Starts unset so that IsObjectValue rejects it unless the conversion stored an object.
    SetUnset(&object);
    if (F_JS_ToObject(&object, &arguments[0]) != kConvertDone || !IsObjectValue(&object)) {
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    // The iterator is held by result as a raw pointer and is freed by
    // JS_Builtin_ForInIteratorDelete, so each successful call here needs a matching delete,
    // including when the loop is left early.
    auto* it = new PropertyIterator;
    PropertyIterator_Init(it, object.obj);
    // Makes the loop visit inherited names as well as the object's own.
    it->walkPrototypes = true;
    result->ptr = it;
    result->flags = 0;
    result->kind = VALUE_ITERATOR;
}

void JS_Builtin_ForInIteratorGetNext(ScriptValue* result, CInstance*, CInstance*, int32_t count,
                                     ScriptValue* arguments)
{
    if (!IsIterator(count, arguments)) {
        RaiseRuntimeError("%s", kForInImbalance);
        return;
    }
    ReleaseValue(result);
    SetUndefined(result);
    // When the names run out, result is set to undefined again whatever the iterator wrote there,
    // and the loop can take that as its end.
    if (!PropertyIterator_Next(static_cast<PropertyIterator*>(arguments[0].ptr), result))
        SetUndefined(result);
}

void JS_Builtin_ForInIteratorDelete(ScriptValue*, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // Undefined is what JS_Builtin_ForInIterator returned for a loop over nothing, so there is
    // nothing to free.
    if (count < 1 || ValueKindOf(&arguments[0]) == VALUE_UNDEFINED)
        return;
    if (!IsIterator(count, arguments)) {
        RaiseRuntimeError("%s", kForInImbalance);
        return;
    }
    delete static_cast<PropertyIterator*>(arguments[0].ptr);
    // With the pointer cleared, a second delete fails the IsIterator test and raises the imbalance
    // error instead of freeing the memory twice.
    arguments[0].ptr = nullptr;
}
