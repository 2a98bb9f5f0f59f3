// Object called and constructed, the reflection functions and the methods of
// Object.prototype: the script-visible face of the property model.
#include "JSObjectReflect.h"

#include "GarbageCollector.h"
#include "JSArray.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSPropertyDescriptor.h"
#include "JSPropertyIterator.h"
#include "ObjectAlloc.h"
#include "ScriptConvert.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Implements Object as a call and as a constructor, the reflection functions and the prototype
// methods. Apart from JS_Object_create, which also admits null, the reflection functions take
// their object from ObjectArgument and stop when it raises a TypeError; the prototype methods take
// theirs from JS_NativeThis. Code that goes over properties first collects the names with OwnNames
// and only then reads or changes the object, so no walk is open while properties are redefined.
// Failures are left as a pending exception, and the status of a name conversion tells whether one
// is pending already or still has to be raised.
void SetBool(ScriptValue* result, bool on)
{
    result->real = on ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

// O: argument 0 when it is an object; otherwise TypeError "NoMessage" and null.
QZObjectBase* ObjectArgument(int32_t count, ScriptValue* arguments)
{
    // The count is tested first, so arguments[0] is not read on a call without arguments.
    if (count > 0 && IsObjectValue(&arguments[0]))
        return arguments[0].obj;
    JS_ThrowTypeError("NoMessage");
    return nullptr;
}

// The result is O as it stands: its 16 bytes, no reference of its own.
void ResultIsO(ScriptValue* result, ScriptValue* arguments)
{
    *result = arguments[0];
}

// The returned pointer leads either into arguments or to the caller's own undefined, so that
// storage must outlive the use of the pointer. With count 1, i = 0 gives the argument and i = 1
// gives undefined.
const ScriptValue* ArgumentOrUndefined(int32_t count, ScriptValue* arguments, int32_t i, ScriptValue* undefined)
{
    SetUndefined(undefined);
    return i < count ? &arguments[i] : undefined;
}

// ToString of argument i into name (a string the caller releases); the status.
int32_t NameArgument(int32_t count, ScriptValue* arguments, int32_t i, ScriptValue* name)
{
    ScriptValue undefined;
    // name gets a value before the conversion starts, since callers release it whatever the status
    // is. A missing argument is not an error here: it is converted as undefined.
    SetUndefined(name);
    return F_JS_ToString(name, ArgumentOrUndefined(count, arguments, i, &undefined));
}

// out stays unset when no hook is found, so callers test the value itself instead of a status.
void ReadOwnThroughHook(QZObjectBase* object, ScriptValue* out, const char* name)
{
    SetUnset(out);
    if (GetOwnPropertyHook hook = JS_NearestGetOwnHook(object))
        hook(object, out, name);
}

// The names of an own walk of a mode (no prototypes, no internal names).
std::vector<std::string> OwnNames(QZObjectBase* object, int32_t mode)
{
    std::vector<std::string> names;
    PropertyIterator it;
    PropertyIterator_InitMode(&it, object, mode);
    ScriptValue name;
    // Copying each name into a std::string lets the script string be released at once and leaves
    // the caller with a list that later changes to the object cannot disturb.
    while (PropertyIterator_Next(&it, &name)) {
        names.emplace_back(ValueStringOrEmpty(&name));
        ReleaseValue(&name);
    }
    return names;
}

// An array object of the names of an own walk, each element a string with attributes 7.
void NamesArray(ScriptValue* result, QZObjectBase* object, int32_t mode)
{
    const std::vector<std::string> names = OwnNames(object, mode);
    const auto n = static_cast<int32_t>(names.size());
    JS_CreateArrayObject(result, nullptr, nullptr, n, nullptr);
    QZObjectBase* store = JS_ElementStoreOf(result->obj);
    // The hold lasts until the function returns, so it covers the writes of the strings into the
    // store below.
    GCContextHold owner(store);
    // The cells are filled directly through JS_ElementStoreCell and not by property writes, so the
    // count is set by hand.
    store->slotCount = n;
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue* cell = JS_ElementStoreCell(store, i);
        MakeStringValue(cell, names[static_cast<size_t>(i)].c_str());
        cell->flags = kAttrAll;
    }
}

// A name with its converted descriptor, waiting for the second pass of DefineProperties. The entry
// takes over the descriptor, as the local it came from is not released; the struct has no
// destructor for it, so each exit must go through FreeDefinitions.
struct PendingDefinition {
    std::string name;
    ScriptValue descriptor;
};

void FreeDefinitions(std::vector<PendingDefinition>& list)
{
    for (PendingDefinition& entry : list)
        ReleaseValue(&entry.descriptor);
    list.clear();
}

// Defines the enumerable own properties of properties on target, each as a
// descriptor; false once a TypeError (or another exception) is pending.
bool DefineProperties(QZObjectBase* target, const ScriptValue* properties)
{
    ScriptValue holder;
    if (JS_DefinePropertiesToObject(&holder, properties) != kConvertDone || !IsObjectValue(&holder)) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    QZObjectBase* source = holder.obj;
    // Conversion and definition are separate passes. If the third of three descriptors is
    // malformed, target has not received the first two either. A refusal in the second pass is
    // different: definitions made before it stay.
    std::vector<PendingDefinition> list;
    for (const std::string& name : OwnNames(source, kWalkEnumerable)) {
        ScriptValue value;
        JS_Object_GetValue(source, &value, name.c_str());
        // Reading the value can leave an exception pending. That exception stands, without a
        // TypeError put over it, and the descriptors gathered so far are released.
        if (JSException.pending) {
            ReleaseValue(&value);
            FreeDefinitions(list);
            return false;
        }
        if (IsUnsetValue(&value))
            continue;
        ScriptValue descriptor;
        const int32_t status = JS_ToPropertyDescriptor(&descriptor, &value);
        // The value is no longer needed once converted, so releasing it before the status test
        // covers both outcomes.
        ReleaseValue(&value);
        // On failure JS_ToPropertyDescriptor leaves nothing in descriptor to release, so only the
        // list has to be freed.
        if (status != 0) {
            FreeDefinitions(list);
            JS_ThrowTypeError("NoMessage");
            return false;
        }
        list.push_back({name, descriptor});
    }
    bool defined = true;
    for (PendingDefinition& entry : list) {
        if (JS_Object_DefineOwn(target, entry.name.c_str(), &entry.descriptor, true) == kDefineRefusedThrow) {
            JS_ThrowTypeError("NoMessage");
            defined = false;
            break;
        }
    }
    // Success and refusal both arrive here, so the descriptors are released either way.
    FreeDefinitions(list);
    return defined;
}

// Seal and freeze: every own property loses the bits, then O is not extensible.
void RestrictProperties(ScriptValue* result, int32_t count, ScriptValue* arguments, uint32_t dropped)
{
    QZObjectBase* object = ObjectArgument(count, arguments);
    if (!object)
        return;
    for (const std::string& name : OwnNames(object, kWalkEveryProperty)) {
        ScriptValue property;
        ReadOwnThroughHook(object, &property, name.c_str());
        // dropped is configurable for seal, and configurable plus writable for freeze. A property
        // that has enumerable, configurable and writable therefore keeps enumerable and writable
        // after seal, but only enumerable after freeze.
        const uint32_t attributes = property.flags & kAttrMask & ~dropped;
        // An accessor keeps its holder: only its bits change, which a redefinition
        // as accessor over accessor would report as a run-time error.
        if (IsAccessorHolderValue(&property)) {
            JS_Object_SetOwnAttributes(object, name.c_str(), attributes);
            continue;
        }
        // Only the bits under kAttrMask are replaced; the other flag bits of the value go back as
        // they were read.
        property.flags = (property.flags & ~kAttrMask) | attributes;
        // A refusal returns before the extensible flag is cleared and before result is written,
        // while properties handled earlier keep their reduced attributes.
        if (JS_Object_DefineOwnProperty(object, name.c_str(), &property, true) == kDefineRefusedThrow) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    object->flags &= ~kObjectFlagExtensible;
    ResultIsO(result, arguments);
}

// isSealed and isFrozen walk the enumerable properties only.
void TestRestricted(ScriptValue* result, int32_t count, ScriptValue* arguments, bool frozen)
{
    QZObjectBase* object = ObjectArgument(count, arguments);
    if (!object)
        return;
    for (const std::string& name : OwnNames(object, kWalkEnumerable)) {
        ScriptValue property;
        ReadOwnThroughHook(object, &property, name.c_str());
        const bool data = !IsUnsetValue(&property) && !IsAccessorHolderValue(&property);
        // One offending property settles the answer. Configurable counts for both tests, writable
        // only for isFrozen and only on a data value: a property that is writable but not
        // configurable passes as sealed and fails as frozen.
        if ((property.flags & kAttrConfigurable) || (frozen && data && (property.flags & kAttrWritable))) {
            SetBool(result, false);
            return;
        }
    }
    // With no offending property, extensibility decides, so an empty object that is still
    // extensible is neither sealed nor frozen.
    SetBool(result, !object->IsExtensible());
}

} // namespace

void JS_Object_Call(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments)
{
    // A call without arguments is treated like undefined, and both, like null, give a new object.
    const uint32_t kind = count > 0 ? ValueKindOf(&arguments[0]) : VALUE_UNDEFINED;
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL) {
        JS_NewObjectValue(result);
        return;
    }
    // Only kConvertFailed raises a TypeError here; a pending exception is not replaced by a second
    // one.
    if (JS_ObjectConstructorToObject(result, self, other, count, arguments) == kConvertFailed)
        JS_ThrowTypeError("NoMessage");
}

// Wraps the five primitive kinds through F_JS_ToObject and passes on the value of an object
// argument. The remaining kinds, undefined and null among them, give a new object just as a
// missing argument does.
void JS_Object_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (count < 1) {
        JS_NewObjectValue(result);
        return;
    }
    const ScriptValue* value = &arguments[0];
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        // The conversion writes to a local, so result changes only once it has succeeded.
        ScriptValue object;
        if (F_JS_ToObject(&object, value) != kConvertDone) {
            JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        }
        *result = object;
        return;
    }
    case VALUE_OBJECT: {
        ScriptValue copy;
        // The copy is taken before result is released. If both refer to the same object, the
        // release then cannot take away the last reference before the copy exists.
        CopyValue(&copy, value);
        ReleaseValue(result);
        *result = copy;
        return;
    }
    default:
        JS_NewObjectValue(result);
        return;
    }
}

void JS_Object_getPrototypeOf(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (QZObjectBase* object = ObjectArgument(count, arguments))
        SetObjectValue(result, object->prototype);
}

void JS_Object_getOwnPropertyDescriptor(ScriptValue* result, CInstance*, CInstance*, int32_t count,
                                        ScriptValue* arguments)
{
    QZObjectBase* object = ObjectArgument(count, arguments);
    if (!object)
        return;
    ScriptValue name;
    const int32_t status = NameArgument(count, arguments, 1, &name);
    // Pending means an exception is already set, so nothing is thrown on top of it; failed means
    // none has been raised yet and the TypeError is due here. The name is released in both cases.
    if (status == kConvertPending) {
        ReleaseValue(&name);
        return;
    }
    if (status == kConvertFailed) {
        ReleaseValue(&name);
        JS_ThrowTypeError("Could not convert property name to a string");
        return;
    }
    ScriptValue property;
    SetUndefined(&property);
    JS_GetOwnProperty(object, &property, ValueStringOrEmpty(&name));
    // The lookup uses the text inside name, so the release has to come after it.
    ReleaseValue(&name);
    // An absent property is no error: JS_FromPropertyDescriptor answers it with undefined.
    JS_FromPropertyDescriptor(result, &property);
}

void JS_Object_getOwnPropertyNames(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The walk differs from that of JS_Object_keys only in its mode. Names that are not enumerable
    // are included, while internal names starting with two brackets are still left out.
    if (QZObjectBase* object = ObjectArgument(count, arguments))
        NamesArray(result, object, kWalkEveryProperty);
}

void JS_Object_keys(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (QZObjectBase* object = ObjectArgument(count, arguments))
        NamesArray(result, object, kWalkEnumerable);
}

void JS_Object_create(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    const uint32_t kind = count > 0 ? ValueKindOf(&arguments[0]) : VALUE_UNDEFINED;
    // Null is accepted and gives an object without a prototype. A missing argument counts as
    // undefined and is refused like a number or a string.
    if (kind != VALUE_NULL && !(count > 0 && IsObjectValue(&arguments[0]))) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_NewObjectValue(result);
    JS_SetPrototype(result->obj, kind == VALUE_NULL ? nullptr : arguments[0].obj);
    // If a definition fails, the exception is left pending and result still holds the new object.
    if (count > 1)
        DefineProperties(result->obj, &arguments[1]);
}

void JS_Object_defineProperties(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = ObjectArgument(count, arguments);
    if (!object)
        return;
    // Storage for a missing second argument; it must live here because ArgumentOrUndefined may
    // return its address.
    ScriptValue undefined;
    if (DefineProperties(object, ArgumentOrUndefined(count, arguments, 1, &undefined)))
        ResultIsO(result, arguments);
}

void JS_Object_defineProperty(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = ObjectArgument(count, arguments);
    if (!object)
        return;
    ScriptValue name;
    const int32_t status = NameArgument(count, arguments, 1, &name);
    // The name is converted before the descriptor is looked at, so a bad name is reported first.
    // From here on each early exit releases the name.
    if (status != kConvertDone) {
        ReleaseValue(&name);
        if (status == kConvertFailed)
            JS_ThrowTypeError("NoMessage");
        return;
    }
    ScriptValue undefined;
    ScriptValue descriptor;
    if (JS_ToPropertyDescriptor(&descriptor, ArgumentOrUndefined(count, arguments, 2, &undefined)) != 0) {
        ReleaseValue(&name);
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const int defined = JS_Object_DefineOwnByValue(object, &name, &descriptor, true);
    // Both values are released before the outcome is tested, so refusal and success share the
    // cleanup.
    ReleaseValue(&descriptor);
    ReleaseValue(&name);
    if (defined == kDefineRefusedThrow) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ResultIsO(result, arguments);
}

void JS_Object_seal(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    RestrictProperties(result, count, arguments, kAttrConfigurable);
}

void JS_Object_freeze(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    RestrictProperties(result, count, arguments, kAttrConfigurable | kAttrWritable);
}

void JS_Object_preventExtensions(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (QZObjectBase* object = ObjectArgument(count, arguments)) {
        // Only the object's own flag changes; existing properties keep their attributes and can
        // still be altered as those allow. None of the functions here sets the flag again.
        object->flags &= ~kObjectFlagExtensible;
        ResultIsO(result, arguments);
    }
}

void JS_Object_isSealed(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    TestRestricted(result, count, arguments, false);
}

void JS_Object_isFrozen(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    TestRestricted(result, count, arguments, true);
}

void JS_Object_isExtensible(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (QZObjectBase* object = ObjectArgument(count, arguments))
        SetBool(result, object->IsExtensible());
}

void JS_ObjectProto_toString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    const QZObjectBase* object = JS_NativeThis(self);
    // A missing object and a missing class name are treated alike and give "[object ]" instead of
    // an error.
    const char* className = object && object->className ? object->className : "";
    const std::string text = std::string("[object ") + className + "]";
    MakeStringValue(result, text.c_str());
}

void JS_ObjectProto_toLocaleString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = JS_NativeThis(self);
    ScriptValue method;
    // Without an object the method stays unset, fails the callable test below and so ends in the
    // TypeError.
    SetUnset(&method);
    if (object)
        JS_Object_Get(object, &method, "toString");
    if (!JS_IsCallable(&method)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The method was looked up by name on the object, so a toString defined by script decides the
    // text in place of JS_ObjectProto_toString.
    JS_CallFunctionObject(object, result, static_cast<CScriptRef*>(method.obj), 0, nullptr);
}

void JS_ObjectProto_valueOf(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    SetObjectValue(result, JS_NativeThis(self));
}

void JS_ObjectProto_hasOwnProperty(ScriptValue* result, CInstance* self, CInstance*, int32_t count,
                                   ScriptValue* arguments)
{
    QZObjectBase* object = JS_NativeThis(self);
    ScriptValue name;
    const int32_t status = NameArgument(count, arguments, 0, &name);
    bool present = false;
    if (status == kConvertDone && object && JS_NearestGetOwnHook(object)) {
        ScriptValue property;
        ReadOwnThroughHook(object, &property, ValueStringOrEmpty(&name));
        // Presence is judged by the unset state, not by the value: a property that holds undefined
        // still counts as present.
        present = !IsUnsetValue(&property);
    }
    ReleaseValue(&name);
    // A name that fails to convert answers false. Only a pending exception leaves result
    // untouched.
    if (status != kConvertPending)
        SetBool(result, present);
}

void JS_ObjectProto_isPrototypeOf(ScriptValue* result, CInstance* self, CInstance*, int32_t count,
                                  ScriptValue* arguments)
{
    if (count < 1 || ValueKindOf(&arguments[0]) != VALUE_OBJECT) {
        SetReal(result, 0);
        return;
    }
    const QZObjectBase* object = JS_NativeThis(self);
    bool found = false;
    // The walk starts at the argument's prototype, so an object is not reported as its own
    // prototype. It ends at the first match or at the null link, and a null this matches nothing
    // because p is not null inside the loop.
    for (const QZObjectBase* p = arguments[0].obj ? arguments[0].obj->prototype : nullptr; p && !found;
         p = p->prototype)
        found = p == object;
    SetBool(result, found);
}

void JS_ObjectProto_propertyIsEnumerable(ScriptValue* result, CInstance* self, CInstance*, int32_t count,
                                         ScriptValue* arguments)
{
    QZObjectBase* object = JS_NativeThis(self);
    ScriptValue name;
    const int32_t status = NameArgument(count, arguments, 0, &name);
    bool enumerable = false;
    if (status == kConvertDone && object) {
        ScriptValue property;
        ReadOwnThroughHook(object, &property, ValueStringOrEmpty(&name));
        // The absent test guards the flag test, so a name the object does not have itself answers
        // as not enumerable, even if a prototype has it.
        enumerable = !IsAbsentValue(&property) && (property.flags & kAttrEnumerable);
    }
    ReleaseValue(&name);
    if (status != kConvertPending)
        SetReal(result, enumerable ? 1 : 0);
}
