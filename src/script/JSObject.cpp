// The object model's core: the default property hooks, the chain reads, the
// define-own dispatch, the put permission and the generic put.
#include "JSObject.h"

#include "CodeVariable.h"
#include "GarbageCollector.h"
#include "JSArray.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSRuntime.h"
#include "JSSupport.h"
#include "ObjectAlloc.h"
#include "RefString.h"
#include "RuntimeError.h"

#include <cstring>

namespace {

// The cell of a slot id: the slot array's element when the object has one and
// the id lies in it, else the slot map's cell (made when create is set).
ScriptValue* CellOf(QZObjectBase* object, int32_t id, bool create)
{
    // An id outside the array is not an error: it falls through to the slot map, so one object can
    // keep cells in both.
    if (object->slots && id >= 0 && id < object->slotCount)
        return &object->slots[id];
    // A lookup without create answers null here rather than making a map just to search it.
    if (!object->slotMap && !create)
        return nullptr;
    return create ? object->GetOrAllocSlot(id) : object->slotMap->FindValue(id);
}

bool IsArrayLike(const QZObjectBase* object)
{
    return object->className &&
           (std::strcmp(object->className, "Array") == 0 || std::strcmp(object->className, "Arguments") == 0);
}

// Copies desc into a cell with a reference (the define path's copy) and the flags.
void StoreDescriptor(QZObjectBase* object, ScriptValue* cell, const ScriptValue* desc, uint32_t flags)
{
    GCContextHold owner(object);
    ScriptValue copy;
    // The copy takes its reference before the old cell is released, so a value shared by desc and
    // the cell survives the exchange.
    CopyValue(&copy, desc);
    ReleaseValue(cell);
    *cell = copy;
    // Only the three attribute bits come from flags; the other bits of the word are carried over
    // from desc.
    cell->flags = (desc->flags & ~kAttrMask) | (flags & kAttrMask);
}

bool IsDataProperty(const ScriptValue* value)
{
    return !IsAccessorHolderValue(value);
}

void GetOwnThroughHook(QZObjectBase* object, ScriptValue* out, const char* name)
{
    // Set first, so that an object with no hook anywhere on its chain reads as having no such
    // property.
    SetUnset(out);
    if (GetOwnPropertyHook hook = JS_NearestGetOwnHook(object))
        hook(object, out, name);
}

} // namespace

void JS_SetDefaultHooks(QZObjectBase* object)
{
    object->getOwnProperty = &JS_Object_GetOwnProperty;
    object->defineOwnProperty = &JS_Object_DefineOwnProperty;
    object->deleteProperty = &JS_Object_Delete;
}

// A hook set on a prototype also governs the objects below it that have none of their own. The
// define and delete lookups follow the same rule, each for its own hook, so the three may come
// from different objects.
GetOwnPropertyHook JS_NearestGetOwnHook(const QZObjectBase* object)
{
    for (; object; object = object->prototype)
        if (object->getOwnProperty)
            return object->getOwnProperty;
    return nullptr;
}

DefineOwnPropertyHook JS_NearestDefineOwnHook(const QZObjectBase* object)
{
    for (; object; object = object->prototype)
        if (object->defineOwnProperty)
            return object->defineOwnProperty;
    return nullptr;
}

DeletePropertyHook JS_NearestDeleteHook(const QZObjectBase* object)
{
    for (; object; object = object->prototype)
        if (object->deleteProperty)
            return object->deleteProperty;
    return nullptr;
}

// A read never adds its name to the registry: a name nobody wrote has no cell.
void JS_Object_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name)
{
    SetUnset(out);
    // An object without any cells is answered before the name is looked up.
    if (!object->slotMap && !object->slots)
        return;
    const int32_t id = Code_Variable_FindSlot(object, name);
    if (id < 0)
        return;
    // A deleted property keeps its cell in the unset state, so copying it reports the name as
    // absent.
    if (const ScriptValue* cell = CellOf(object, id, false))
        *out = *cell;
}

void JS_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name)
{
    GetOwnThroughHook(object, out, name);
}

void JS_Object_Get(QZObjectBase* object, ScriptValue* out, const char* name)
{
    SetUnset(out);
    for (QZObjectBase* o = object; o; o = o->prototype) {
        GetOwnPropertyHook hook = JS_NearestGetOwnHook(o);
        // The hook search has already walked the rest of the chain, so no later object could
        // supply one either.
        if (!hook)
            break;
        // The hook comes from the nearest object that has one, but it is asked about o, the object
        // whose turn it is on the chain.
        hook(o, out, name);
        if (!IsUnsetValue(out))
            return;
    }
    SetUnset(out);
}

void JS_Object_GetValue(QZObjectBase* object, ScriptValue* out, const char* name)
{
    ScriptValue found;
    JS_Object_Get(object, &found, name);
    // Plain values are copied with a reference of their own, because the chain read only lent the
    // cell's contents.
    if (!IsAccessorHolderValue(&found)) {
        CopyValue(out, &found);
        return;
    }
    // An accessor without a getter reads as undefined. The getter is passed the start object, not
    // the prototype on which the accessor was found.
    SetUndefined(out);
    const ScriptValue* getter = found.obj->InternalSlot(kAccessorGetterSlot);
    if (!IsAbsentValue(getter))
        JS_CallGetter(object, out, &found);
}

int JS_Object_DefineOwnProperty(QZObjectBase* object, const char* name, ScriptValue* desc, bool throwFlag)
{
    GCContextHold owner(object);
    // Both codes mean that nothing was stored; the second tells the caller to raise the TypeError.
    const int reject = throwFlag ? kDefineRefusedThrow : kDefineRefused;
    ScriptValue current;
    // Read through the hook, so a property that a special object reports without a plain cell also
    // counts as existing.
    GetOwnThroughHook(object, &current, name);

    // An own value of undefined counts as absent here, so it is overwritten without the attribute
    // checks below, but only on an extensible object.
    if (IsAbsentValue(&current)) {
        if (!object->IsExtensible())
            return reject;
        const int32_t id = Code_Variable_GetOrAddSlot(object, name);
        if (id < 0)
            return kDefineDone;
        StoreDescriptor(object, CellOf(object, id, true), desc, desc->flags);
        return kDefineDone;
    }
    // An unset descriptor asks for no change to a property that exists.
    if (IsUnsetValue(desc))
        return kDefineDone;
    const uint32_t currentFlags = current.flags & kAttrMask;
    const uint32_t descFlags = desc->flags & kAttrMask;
    // Same value and same attributes: success even for a read-only property, since nothing would
    // change.
    if (JS_SameKindEquals(desc, &current) && descFlags == currentFlags)
        return kDefineDone;
    // A property that is not configurable can gain neither the configurable nor the enumerable
    // bit.
    if (!(currentFlags & kAttrConfigurable)) {
        if (descFlags & kAttrConfigurable)
            return reject;
        if ((descFlags & kAttrEnumerable) && !(currentFlags & kAttrEnumerable))
            return reject;
    }
    uint32_t newFlags = descFlags;
    const bool descData = IsDataProperty(desc);
    const bool currentData = IsDataProperty(&current);
    if (descData && currentData) {
        // A data property that is neither configurable nor writable keeps its value. One that is
        // still writable may change once more and be locked in the same step: current flags 4 with
        // descriptor flags 0 stores the new value with flags 0.
        if (!(currentFlags & (kAttrConfigurable | kAttrWritable)) &&
            ((descFlags & kAttrWritable) || !JS_SameKindEquals(desc, &current)))
            return reject;
    } else if (!descData && !currentData) {
        RaiseRuntimeError("these are both accessors i guess??");
    } else {
        // Changing between data and accessor needs a configurable property.
        if (!(currentFlags & kAttrConfigurable))
            return reject;
        // The enumerable and configurable bits survive only if both sides have them, and writable
        // is dropped: descriptor flags 7 over current flags 6 leave 2.
        newFlags = descFlags & currentFlags & (kAttrEnumerable | kAttrConfigurable);
    }
    const int32_t id = Code_Variable_FindSlot(object, name);
    // The hook can report a property whose name has no slot on the object, in which case the value
    // is added under that name.
    if (id < 0) {
        object->AddValue(name, desc, newFlags);
        return kDefineDone;
    }
    StoreDescriptor(object, CellOf(object, id, true), desc, newFlags);
    return kDefineDone;
}

void JS_Object_Delete(QZObjectBase* object, ScriptValue* result, const char* name, bool strict)
{
    // The result starts as a false bool, so the paths that return without setting 1.0 report a
    // refusal.
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
    int64_t index = 0;
    if (IsArrayLike(object) && JS_NameIsIndex(name, false, &index)) {
        QZObjectBase* store = JS_ElementStoreOf(object);
        // Comparing as 64-bit first ensures the index fits the int32_t cast below. A saturated
        // index is refused here as well, since no length exceeds 2147483647.
        if (!store || index >= JS_ElementStoreLength(store))
            return;
        ReleaseValue(JS_ElementStoreCell(store, static_cast<int32_t>(index)));
        result->real = 1.0;
        return;
    }
    const int32_t id = Code_Variable_FindSlot(object, name);
    ScriptValue* cell = id < 0 ? nullptr : CellOf(object, id, false);
    // Deleting a property that does not exist succeeds.
    if (!cell || IsUnsetValue(cell)) {
        result->real = 1.0;
        return;
    }
    if (cell->flags & kAttrConfigurable) {
        ReleaseValue(cell);
        // The cell stays in place but is marked unset, so reads skip it and a later define treats
        // the name as new.
        SetUnset(cell);
        result->real = 1.0;
        return;
    }
    // Outside strict mode the refusal shows only in the false result.
    if (strict)
        JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
}

int JS_Object_DefineOwn(QZObjectBase* object, const char* name, ScriptValue* descriptor, bool throwFlag)
{
    // A hook found on the chain replaces the default routine entirely; it has to apply the
    // attribute rules itself or call the default.
    if (DefineOwnPropertyHook hook = JS_NearestDefineOwnHook(object))
        return hook(object, name, descriptor, throwFlag);
    return JS_Object_DefineOwnProperty(object, name, descriptor, throwFlag);
}

int JS_Object_DefineOwnByValue(QZObjectBase* object, const ScriptValue* name, ScriptValue* descriptor, bool throwFlag)
{
    return JS_Object_DefineOwn(object, ValueStringOrEmpty(name), descriptor, throwFlag);
}

bool JS_Object_SetOwnAttributes(QZObjectBase* object, const char* name, uint32_t attributes)
{
    const int32_t id = Code_Variable_FindSlot(object, name);
    ScriptValue* cell = id < 0 ? nullptr : CellOf(object, id, false);
    // A deleted property still has a cell, so the unset test is needed as well as the null test.
    if (!cell || IsUnsetValue(cell))
        return false;
    cell->flags = (cell->flags & ~kAttrMask) | (attributes & kAttrMask);
    return true;
}

void JS_Object_DeleteProperty(QZObjectBase* object, ScriptValue* result, const char* name, bool strict)
{
    if (DeletePropertyHook hook = JS_NearestDeleteHook(object)) {
        hook(object, result, name, strict);
        return;
    }
    JS_Object_Delete(object, result, name, strict);
}

// An own property whose value is undefined counts as absent: the answer then
// comes from the prototypes or the extensible flag.
bool JS_Object_CanPut(QZObjectBase* object, const char* name)
{
    ScriptValue own;
    GetOwnThroughHook(object, &own, name);
    if (!IsAbsentValue(&own)) {
        // For an own accessor the setter slot decides, and the writable bit is not consulted.
        if (IsAccessorHolderValue(&own))
            return !IsAbsentValue(own.obj->InternalSlot(kAccessorSetterSlot));
        return (own.flags & kAttrWritable) != 0;
    }
    if (object->prototype) {
        ScriptValue inherited;
        JS_Object_Get(object->prototype, &inherited, name);
        // A read-only data property on a prototype blocks the write, even though the object has no
        // such property of its own.
        if (!IsAbsentValue(&inherited) && !IsAccessorHolderValue(&inherited))
            return (inherited.flags & kAttrWritable) != 0;
    }
    // Nothing on the chain forbids the write, so it depends on whether the object may gain a
    // property.
    return object->IsExtensible();
}

void JS_Object_Put(QZObjectBase* object, const ScriptValue* value, const char* name, bool throwFlag)
{
    if (!JS_Object_CanPut(object, name)) {
        if (throwFlag)
            JS_ThrowTypeError("NoMessage");
        return;
    }
    ScriptValue own;
    GetOwnThroughHook(object, &own, name);
    // A working copy: the attributes are changed in desc while the caller's value stays as it was.
    ScriptValue desc = *value;
    if (IsUnsetValue(&own) || IsAccessorHolderValue(&own)) {
        ScriptValue found;
        // Searches the whole chain, so an inherited setter runs instead of a new own property
        // hiding it.
        JS_Object_Get(object, &found, name);
        if (IsAccessorHolderValue(&found)) {
            // The setter receives the object being written to, even when the accessor belongs to a
            // prototype.
            JS_CallSetter(object, value, &found);
            return;
        }
        desc.flags = (value->flags & ~kAttrMask) | kAttrAll;
    } else {
        // Overwriting keeps the property's attributes: one that was hidden with flags 6 still has
        // flags 6 afterwards.
        desc.flags = (value->flags & ~kAttrMask) | (own.flags & kAttrMask);
        // Only names the array already owns take this route; a new element goes through the
        // define-own dispatch below.
        if (object->className && std::strcmp(object->className, "Array") == 0) {
            JS_Array_PutByName(object, &desc, name);
            return;
        }
        if (object->className && std::strcmp(object->className, "Arguments") == 0) {
            JS_Arguments_Put(object, &desc, name);
            return;
        }
    }
    // The default routine answers this code only when throwFlag is set, so a quiet put stays
    // quiet.
    if (JS_Object_DefineOwn(object, name, &desc, throwFlag) == kDefineRefusedThrow)
        JS_ThrowTypeError("NoMessage");
}

QZObjectBase* JS_NewObject()
{
    ScriptValue value;
    JS_NewObjectValue(&value);
    return value.obj;
}

void JS_NewObjectValue(ScriptValue* value)
{
    MakeObjectValue(value);
    value->flags = 0;
    QZObjectBase* object = value->obj;
    // Objects made before Object.prototype is registered get whatever link JSPrototypes.object
    // holds at that moment, so the order of start-up matters.
    JS_SetPrototype(object, JSPrototypes.object);
    object->className = "Object";
    JS_SetDefaultHooks(object);
}

QZObjectBase* JS_NewAccessorHolder()
{
    // Two internal slots, matching kAccessorGetterSlot and kAccessorSetterSlot.
    QZObjectBase* holder = AllocObjectBase(2, VALUE_UNSET, false);
    // This kind is what IsAccessorHolderValue tests; without it the holder would read as an
    // ordinary object value.
    holder->kind = OBJECT_KIND_ACCESSOR;
    GC_WriteBarrier(CurrentGCContext(), holder);
    return holder;
}

void JS_SetInternalObject(QZObjectBase* holder, int slot, QZObjectBase* object, uint32_t kind, uint32_t attributes)
{
    ScriptValue* cell = holder->InternalSlot(slot);
    ReleaseValue(cell);
    cell->obj = object;
    cell->flags = attributes;
    cell->kind = kind;
    // Reported after the store with the holder as parent. Code that writes the cell directly has
    // to pass the barrier itself.
    GC_WriteBarrier(holder, object);
}

QZObjectBase* JS_InternalObject(QZObjectBase* holder, int slot)
{
    const ScriptValue* cell = holder->InternalSlot(slot);
    const uint32_t kind = ValueKindOf(cell);
    // Both kinds are accepted because accessor holders store their functions as VALUE_ACCESSOR,
    // while other slots use VALUE_OBJECT.
    return kind == VALUE_OBJECT || kind == VALUE_ACCESSOR ? cell->obj : nullptr;
}

void JS_SetPrototype(QZObjectBase* object, QZObjectBase* prototype)
{
    object->prototype = prototype;
    GC_WriteBarrier(object, prototype);
}

QZObjectBase* JS_ElementStoreOf(QZObjectBase* object)
{
    const ScriptValue* cell = object->InternalSlot(kElementStoreSlot);
    // An object whose slot holds no store gives null, which JS_ElementStoreLength takes as length
    // 0.
    return ValueKindOf(cell) == VALUE_OBJECT ? cell->obj : nullptr;
}

int32_t JS_ElementStoreLength(const QZObjectBase* store)
{
    return store ? store->slotCount : 0;
}

ScriptValue* JS_ElementStoreCell(QZObjectBase* store, int32_t index)
{
    // Asks for creation, so an index past the store's array yields a cell in its slot map. Callers
    // that want only existing elements compare with the length first.
    return CellOf(store, index, true);
}

bool JS_NameIsIndex(const char* name, bool allowEmpty, int64_t* index)
{
    if (!name || (!*name && !allowEmpty))
        return false;
    int64_t value = 0;
    for (const char* p = name; *p; ++p) {
        // Signs, spaces and points make the name an ordinary property name, but leading zeros
        // pass: "007" gives 7.
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Clamping after each digit keeps the next multiplication well inside 64 bits however long
        // the name is: "2147483648" and anything larger give 2147483647.
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    *index = value;
    return true;
}
