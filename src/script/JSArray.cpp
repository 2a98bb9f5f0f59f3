// Array objects over a dense element store.
#include "JSArray.h"

#include "ArgGetters.h"
#include "CodeVariable.h"
#include "GarbageCollector.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSNativeObjects.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RefArray.h"

#include <cmath>
#include <cstring>

namespace {

// Implements script arrays as objects whose elements live in a separate store object kept in an
// internal slot. In the store slotCount is the array's length and slotCapacity the number of
// allocated cells; an unset cell is a hole, distinct from undefined. Index names and numeric keys
// are parsed and checked first, and array writes then end in JS_ElementStore_Set, which grows the
// store, while other names go to the generic object functions. Cells own their values, so an old
// value is released before it is replaced, and lengths above kArrayLengthCap raise a range error.
// An object counts as an array by its className.
bool IsArray(const QZObjectBase* object)
{
    return object && object->className && std::strcmp(object->className, "Array") == 0;
}

void MarkUnset(ScriptValue* values, int64_t from, int64_t to)
{
    for (int64_t i = from; i < to; ++i)
        SetUnset(&values[i]);
}

// Reallocates the store's values to a capacity; new ones are unset.
void Reallocate(QZObjectBase* store, int32_t capacity)
{
    const int32_t old = store->slotCapacity;
    if (capacity > old) {
        store->slots = GrowValueBlock(store->slots, old, capacity);
        MarkUnset(store->slots, old, capacity);
    } else {
        // Shrinking moves the surviving cells as raw bytes without touching references, so the
        // caller must already have released the cells past the new capacity. At least one cell is
        // allocated even for capacity 0.
        ScriptValue* moved = GrowValueBlock(nullptr, 0, capacity > 0 ? capacity : 1);
        std::memcpy(static_cast<void*>(moved), store->slots, sizeof(ScriptValue) * static_cast<size_t>(capacity));
        // This call needs the old block's address as well as the new one, so the old block is
        // freed only afterwards.
        RelocateArrayOwners(moved, capacity, store->slots);
        MEM_FREE(store->slots);
        store->slots = moved;
    }
    store->slotCapacity = capacity;
}

QZObjectBase* NewStore(int32_t capacity)
{
    QZObjectBase* store = AllocObjectBase(capacity, VALUE_UNSET, true);
    // Capacity is not length: a new store has no elements until its user raises slotCount.
    store->slotCount = 0;
    return store;
}

QZObjectBase* StoreOf(const ScriptValue* value)
{
    // Null stands for both a non-object and an object that is no array, which lets callers use the
    // result as their array test.
    return IsObjectValue(value) && IsArray(value->obj) ? JS_ElementStoreOf(value->obj) : nullptr;
}

void GetLengthNative(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    JS_Array_GetLength(result, JS_NativeThis(self));
}

void SetLengthNative(ScriptValue*, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments)
{
    JS_Array_SetLength(JS_NativeThis(self), JS_NativeThis(self), JS_NativeThis(other), count, arguments);
}

// The "length" accessor: native getter and setter in a holder.
QZObjectBase* LengthAccessor()
{
    return JS_MakeNativeAccessor(&GetLengthNative, &SetLengthNative);
}

// An array whose store holds n slots, of which the first length are elements.
QZObjectBase* MakeArray(ScriptValue* result, int32_t capacity)
{
    // The array comes back with length 0, so the caller has to set slotCount to make the cells
    // count as elements.
    JS_CreateArrayObject(result, nullptr, nullptr, capacity, nullptr);
    return JS_ElementStoreOf(result->obj);
}

void CopyElement(QZObjectBase* store, int32_t i, const ScriptValue* value)
{
    ScriptValue* cell = &store->slots[i];
    ScriptValue copy;
    // The copy is taken before the old value is released, because value may be the cell itself or
    // depend on what the cell holds.
    CopyValue(&copy, value);
    ReleaseValue(cell);
    *cell = copy;
    // Replaces the source's attribute bits with the full set and keeps its other flags.
    cell->flags = (value->flags & ~kAttrMask) | kAttrAll;
}

bool NumberIndex(const ScriptValue* key, double* index)
{
    if (ValueKindOf(key) == VALUE_NUMBER) {
        *index = key->real;
        return true;
    }
    if (ValueKindOf(key) == VALUE_INT32) {
        *index = key->v32;
        return true;
    }
    // Other kinds, such as VALUE_INT64 or a string, are refused here, so a write with such a key
    // fails in JS_SetElementOrProperty.
    return false;
}

void ThrowTooLong()
{
    JS_ThrowRangeError("NoMessage");
}

} // namespace

int32_t JS_ElementStoreCapacity(const QZObjectBase* store)
{
    return store ? store->slotCapacity : 0;
}

void JS_CreateArrayObject(ScriptValue* result, CInstance*, CInstance*, int32_t capacity, ScriptValue*)
{
    JS_NewObjectValue(result);
    QZObjectBase* array = result->obj;
    // Holds the new array while the accessor, holder and store are allocated, before the caller
    // has it in hand.
    GCContextHold owner(array);
    JS_SetPrototype(array, JSPrototypes.array);
    array->className = "Array";
    array->getOwnProperty = &JS_Array_GetOwnProperty;
    array->defineOwnProperty = &JS_Array_DefineOwnProperty;
    // Length is an accessor rather than a stored number, so it follows slotCount without being
    // updated on each write.
    array->AddObject("length", LengthAccessor(), kAttrHidden);
    QZObjectBase* holder = JS_NewObject();
    holder->AddObject("constructor", array, kAttrHidden);
    JS_SetInternalObject(array, kPrototypeSlot, holder, VALUE_OBJECT, 0);
    JS_SetInternalObject(array, kElementStoreSlot, NewStore(capacity > 0 ? capacity : 0), VALUE_OBJECT, 0);
}

void JS_Array_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // With zero or several arguments the arguments are the elements: (3, 4) gives length 2, and
    // none gives an empty array. A single argument is handled below, where a number means a
    // length.
    if (count != 1) {
        QZObjectBase* store = MakeArray(result, count);
        GCContextHold owner(store);
        store->slotCount = count;
        for (int32_t i = count - 1; i >= 0; --i)
            CopyElement(store, i, &arguments[i]);
        return;
    }
    const ScriptValue* a = &arguments[0];
    uint64_t n = 1;
    bool element = false;
    switch (ValueKindOf(a)) {
    case VALUE_NUMBER:
        // Written as a negated test so that NaN fails too, along with negatives, fractions and
        // values above 32 bits.
        if (!(a->real >= 0 && a->real <= 4294967295.0 && a->real == std::floor(a->real))) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        n = static_cast<uint64_t>(a->real);
        break;
    case VALUE_INT32:
    case VALUE_INT64: {
        const int64_t whole = ValueKindOf(a) == VALUE_INT32 ? a->v32 : a->v64;
        // The unsigned cast catches both ends at once: -1 becomes a huge number with high bits
        // set, and 4294967296 shifted by 32 leaves 1.
        if (static_cast<uint64_t>(whole) >> 32) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        n = static_cast<uint64_t>(whole);
        break;
    }
    default:
        // Not a number, so n stays 1 and the argument becomes the single element.
        element = true;
        break;
    }
    if (n > kArrayLengthCap) {
        ThrowTooLong();
        return;
    }
    QZObjectBase* store = MakeArray(result, static_cast<int32_t>(n));
    // The cells are still unset, so a numeric argument of 5 gives length 5 with five holes.
    store->slotCount = static_cast<int32_t>(n);
    if (element) {
        GCContextHold owner(store);
        CopyElement(store, 0, a);
    }
}

void JS_Array_isArray(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    result->real = count >= 1 && IsObjectValue(&arguments[0]) && IsArray(arguments[0].obj) ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

void JS_Array_GetLength(ScriptValue* result, QZObjectBase* object)
{
    QZObjectBase* store = IsArray(object) ? JS_ElementStoreOf(object) : nullptr;
    SetReal(result, store ? static_cast<double>(static_cast<uint32_t>(store->slotCount)) : 0.0);
}

void JS_Array_SetLength(QZObjectBase*, QZObjectBase* object, QZObjectBase*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* store = IsArray(object) ? JS_ElementStoreOf(object) : nullptr;
    if (!store)
        return;
    // A call without arguments is converted as if undefined had been passed.
    ScriptValue missing;
    SetUndefined(&missing);
    const uint32_t n = ArgAsUInt32(count > 0 ? arguments : &missing, 0);
    if (n > kArrayLengthCap) {
        ThrowTooLong();
        return;
    }
    const int32_t length = static_cast<int32_t>(n);
    const int32_t capacity = store->slotCapacity;
    // Runs to the capacity rather than the old length and must precede the reallocation, which
    // drops cells without releasing them. Length 2 on capacity 5 clears cells 2 to 4, then shrinks
    // the block to 2.
    for (int32_t i = length; i < capacity; ++i) {
        ReleaseValue(&store->slots[i]);
        SetUnset(&store->slots[i]);
    }
    store->slotCount = length;
    if (length != capacity) {
        Reallocate(store, length);
        // Runs only after growth: going from capacity 5 to length 8 turns the new cells 5 to 7
        // from unset into undefined.
        for (int32_t i = capacity; i < length; ++i)
            SetUndefined(&store->slots[i]);
    }
}

// An index name reads the element as it stands (no reference, like any cell read):
// a hole is no property, an index past the length reads as undefined.
void JS_Array_GetOwnProperty(QZObjectBase* object, ScriptValue* out, const char* name)
{
    int64_t index = 0;
    if (JS_NameIsIndex(name, true, &index)) {
        QZObjectBase* store = JS_ElementStoreOf(object);
        if (store && index < store->slotCount)
            *out = store->slots[index];
        else
            SetUndefined(out);
        return;
    }
    JS_Object_GetOwnProperty(object, out, name);
}

int JS_Array_DefineOwnProperty(QZObjectBase* object, const char* name, ScriptValue* descriptor, bool throwFlag)
{
    int64_t index = 0;
    if (JS_NameIsIndex(name, true, &index)) {
        // The index is wrapped as array and key values so that it passes the same checks as any
        // other element write; throwFlag matters only for names that are no index.
        ScriptValue array;
        SetObjectValue(&array, object);
        ScriptValue key;
        SetReal(&key, static_cast<double>(index));
        JS_SetElementOrProperty(&array, &key, descriptor);
        return kDefineDone;
    }
    return JS_Object_DefineOwnProperty(object, name, descriptor, throwFlag);
}

bool JS_Array_PutByName(QZObjectBase* object, const ScriptValue* value, const char* name)
{
    int64_t index = 0;
    if (JS_NameIsIndex(name, true, &index)) {
        ScriptValue array;
        SetObjectValue(&array, object);
        ScriptValue key;
        SetReal(&key, static_cast<double>(index));
        // True means an element was stored; a named property, handled below, answers false even
        // though it was defined.
        return JS_SetElementOrProperty(&array, &key, value);
    }
    ScriptValue descriptor = *value;
    JS_Object_DefineOwn(object, name, &descriptor, false);
    return false;
}

// A write past the store grows it (undefined up to the index), so that nothing
// written through an index is lost.
void JS_Arguments_Put(QZObjectBase* object, const ScriptValue* value, const char* name)
{
    GCContextHold owner(object);
    int64_t index = 0;
    QZObjectBase* store = JS_ElementStoreOf(object);
    // An index at or above the cap is not an error here but becomes an ordinary named property.
    if (store && JS_NameIsIndex(name, true, &index) && index < static_cast<int64_t>(kArrayLengthCap)) {
        // Fills up to and including the target, so the release further down meets a valid value.
        // With count 2 and index 5, cells 2 to 5 become undefined and the count becomes 6.
        for (int32_t i = store->slotCount; i <= index; ++i)
            SetUndefined(JS_ElementStoreCell(store, i));
        if (index >= store->slotCount)
            store->slotCount = static_cast<int32_t>(index) + 1;
        GCContextHold storeOwner(store);
        ScriptValue* cell = JS_ElementStoreCell(store, static_cast<int32_t>(index));
        ScriptValue copy;
        CopyValue(&copy, value);
        ReleaseValue(cell);
        *cell = copy;
        return;
    }
    ScriptValue descriptor = *value;
    JS_Object_DefineOwn(object, name, &descriptor, false);
}

bool JS_GetElementOrProperty(const ScriptValue* object, const ScriptValue* key, ScriptValue* out)
{
    if (QZObjectBase* store = StoreOf(object)) {
        ReleaseValue(out);
        if (ValueKindOf(key) == VALUE_UNDEFINED)
            return true;
        // As unsigned, a negative index fails the length test: -1 becomes 4294967295. An index out
        // of range still answers true, because the array has handled the key.
        const auto index = static_cast<uint32_t>(ArgAsInt32(key, 0));
        if (index < static_cast<uint32_t>(store->slotCount))
            CopyValue(out, &store->slots[index]);
        return true;
    }
    if (!IsObjectValue(object) || ValueKindOf(key) != VALUE_STRING)
        return false;
    QZObjectBase* holder = object->obj;
    const int32_t id = Code_Variable_FindSlot(holder, ValueStringOrEmpty(key));
    const ScriptValue* cell = id >= 0 && holder->slotMap ? holder->slotMap->FindValue(id) : nullptr;
    // On this failure out has not been touched, so the caller's value survives.
    if (!cell)
        return false;
    ReleaseValue(out);
    CopyValue(out, cell);
    return true;
}

bool JS_SetElementOrProperty(const ScriptValue* array, const ScriptValue* key, const ScriptValue* value)
{
    QZObjectBase* store = StoreOf(array);
    double index = 0;
    // The negated comparison also rejects NaN, and a fraction such as 1.5 fails the floor test;
    // these answer false without throwing.
    if (!store || !NumberIndex(key, &index) || !(index >= 0) || index != std::floor(index))
        return false;
    // Compared as a double before the cast, since converting a double too large for uint32_t is
    // undefined.
    if (index >= kArrayLengthCap) {
        ThrowTooLong();
        return false;
    }
    return JS_ElementStore_Set(store, static_cast<uint32_t>(index), value);
}

bool JS_ElementStore_Set(QZObjectBase* store, uint32_t index, const ScriptValue* value)
{
    if (index >= kArrayLengthCap) {
        ThrowTooLong();
        return false;
    }
    GCContextHold owner(store);
    const auto i = static_cast<int32_t>(index);
    const int32_t capacity = store->slotCapacity;
    if (i >= capacity) {
        // Grows by half so that repeated appends seldom reallocate: capacity 10 becomes 15.
        // Capacities 0 and 1 gain nothing that way, so the index itself sets the minimum. The
        // 64-bit product cannot overflow.
        int64_t grown = static_cast<int64_t>(capacity) * 3 / 2;
        if (grown < i + 1)
            grown = i + 1;
        if (grown > kArrayLengthCap)
            grown = kArrayLengthCap;
        Reallocate(store, static_cast<int32_t>(grown));
    }
    if (i >= store->slotCount) {
        // A write past the end fills the gap: length 2 and index 5 make cells 2 to 4 undefined and
        // the length 6. Holes below the old length stay holes.
        for (int32_t j = store->slotCount; j < i; ++j)
            if (IsUnsetValue(&store->slots[j]))
                SetUndefined(&store->slots[j]);
        store->slotCount = i + 1;
    }
    // The cell's address is taken after any reallocation, because growing may move the block.
    ScriptValue* cell = &store->slots[i];
    ScriptValue copy;
    CopyValue(&copy, value);
    ReleaseValue(cell);
    *cell = copy;
    return true;
}
