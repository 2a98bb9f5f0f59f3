// Array.prototype and the Array constructor. The first group of methods works on
// the element store directly; the second goes through the named property
// operations so that it also serves objects that only look like arrays.
#include "JSIntrinsics.h"

#include "ArgGetters.h"
#include "GarbageCollector.h"
#include "JSArray.h"
#include "JSCompare.h"
#include "JSConvert.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSObjectReflect.h"
#include "JSRuntime.h"
#include "JSSupport.h"
#include "RefString.h"
#include "ScriptConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The name must match exactly. Array.prototype itself is named "[[Array]]" in JS_Array_Init, so it
// does not count as an array here; a null object or a null class name gives false.
bool IsArray(const QZObjectBase* object)
{
    return object && object->className && std::strcmp(object->className, "Array") == 0;
}

// The store of an array this; anything else is refused, since only an array's
// slot 1 is known to hold a store.
QZObjectBase* StoreOfThis(CInstance* self)
{
    QZObjectBase* object = JS_NativeThis(self);
    QZObjectBase* store = IsArray(object) ? JS_ElementStoreOf(object) : nullptr;
    // A null return leaves a TypeError pending, so callers just return without throwing again.
    if (!store)
        JS_ThrowTypeError("NoMessage");
    return store;
}

uint32_t StoreLength(const QZObjectBase* store)
{
    return static_cast<uint32_t>(JS_ElementStoreLength(store));
}

// Overwrites the value without releasing it, so the target must hold no payload. The truth is kept
// in the real field as 1.0 or 0.0.
void SetBool(ScriptValue* value, bool truth)
{
    value->real = truth ? 1.0 : 0.0;
    value->flags = 0;
    value->kind = VALUE_BOOL;
}

// A false return means the TypeError has already been thrown; method is the bare name that ends
// its message. Callers test this before they touch the elements.
bool CallbackArgument(int32_t count, ScriptValue* arguments, const char* method)
{
    if (count >= 1 && JS_IsCallable(&arguments[0]))
        return true;
    char message[96];
    std::snprintf(message, sizeof message, "Could not call comparison function from Array.prototype.%s", method);
    JS_ThrowTypeError(message);
    return false;
}

// The optional this for callbacks is taken from the second argument when that is an object. A
// number, a string or a missing argument gives null.
QZObjectBase* ThisArgument(int32_t count, ScriptValue* arguments)
{
    return count >= 2 && IsObjectValue(&arguments[1]) ? arguments[1].obj : nullptr;
}

// Calls f(value, index, array) into result (released by the caller); false when
// an exception is pending afterwards.
bool CallElement(QZObjectBase* thisObject, ScriptValue* function, ScriptValue* result, const ScriptValue* value,
                 uint32_t index, QZObjectBase* array)
{
    ScriptValue arguments[3];
    // The value gets its own reference for the length of the call, dropped below. The index needs
    // none, and the array is not released here because the caller keeps it alive.
    CopyValue(&arguments[0], value);
    SetReal(&arguments[1], index);
    SetObjectValue(&arguments[2], array);
    // Callers release result even when the call threw, so it must be a valid value before the
    // function runs.
    SetUndefined(result);
    JS_CallFunctionObject(thisObject, result, static_cast<CScriptRef*>(function->obj), 3, arguments);
    ReleaseValue(&arguments[0]);
    return !JSException.pending;
}

// The walk shared by every, some, forEach, map and filter. visit answers false
// to end the walk.
template <typename Visit>
void WalkElements(CInstance* self, int32_t count, ScriptValue* arguments, const char* method, Visit visit)
{
    QZObjectBase* store = StoreOfThis(self);
    if (!store || !CallbackArgument(count, arguments, method))
        return;
    QZObjectBase* array = JS_NativeThis(self);
    // The callbacks run script, which may drop the last script reference to the array. The hold
    // keeps the array, and with it the store, from being collected during the walk.
    GCContextHold owner(array);
    QZObjectBase* thisObject = ThisArgument(count, arguments);
    // The length is read once, so elements that a callback appends are not visited. With three
    // elements at the start, indices 0 to 2 are walked even if the first call pushes a fourth.
    const uint32_t length = StoreLength(store);
    for (uint32_t i = 0; i < length; ++i) {
        // A callback may also shorten the array. The live length is tested before each cell is
        // read, and the walk ends at the first index past it.
        if (i >= StoreLength(store))
            break;
        ScriptValue value;
        // A copy, not a pointer into the store: the callback may overwrite this cell or make the
        // store move while visit still needs the value.
        CopyValue(&value, JS_ElementStoreCell(store, static_cast<int32_t>(i)));
        // Holes are skipped without a call. A cell that holds undefined is not a hole and is
        // visited.
        if (IsUnsetValue(&value))
            continue;
        ScriptValue answer;
        const bool ok = CallElement(thisObject, &arguments[0], &answer, &value, i, array);
        // visit is not called once an exception is pending, so it can rely on a finished answer.
        // Both values are released afterwards on either outcome.
        const bool goOn = ok && visit(i, value, answer);
        ReleaseValue(&value);
        ReleaseValue(&answer);
        if (!goOn)
            return;
    }
}

void ArrayEvery(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    SetBool(result, false);
    // An array with no elements to visit answers true. The first false answer ends the walk, so
    // later elements get no call.
    bool all = true;
    WalkElements(self, count, arguments, "every", [&](uint32_t, const ScriptValue&, const ScriptValue& answer) {
        all = JS_ToBoolean(&answer);
        return all;
    });
    // After an exception the result stays at the false set on entry.
    if (!JSException.pending)
        SetBool(result, all);
}

void ArraySome(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The mirror of every: starts at false, which is the answer for an empty array, and stops at
    // the first true.
    bool any = false;
    WalkElements(self, count, arguments, "some", [&](uint32_t, const ScriptValue&, const ScriptValue& answer) {
        any = JS_ToBoolean(&answer);
        return !any;
    });
    if (!JSException.pending)
        SetBool(result, any);
}

void ArrayForEach(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    SetUndefined(result);
    WalkElements(self, count, arguments, "forEach", [](uint32_t, const ScriptValue&, const ScriptValue&) {
        // The callback's answer is ignored, so just an exception or a shortened array ends the
        // walk early.
        return true;
    });
}

void ArrayMap(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    // this and the callback are checked before the result array is made, so a bad call allocates
    // nothing. WalkElements repeats both checks; no script runs between the two.
    QZObjectBase* source = IsArray(JS_NativeThis(self)) ? JS_ElementStoreOf(JS_NativeThis(self)) : nullptr;
    if (!source) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    if (!CallbackArgument(count, arguments, "map"))
        return;
    const uint32_t length = StoreLength(source);
    JS_CreateArrayObject(result, nullptr, nullptr, static_cast<int32_t>(length), nullptr);
    QZObjectBase* made = result->obj;
    // Until the method returns, the new array may be known to native code alone, so it is held
    // while the callbacks run.
    GCContextHold owner(made);
    QZObjectBase* store = JS_ElementStoreOf(made);
    // Positions the walk skips stay holes.
    store->slotCount = static_cast<int32_t>(length);
    // The answer lands at the index it came from. Mapping 1, hole, 3 with a doubling function
    // gives 2, hole, 6, with the length still 3.
    WalkElements(self, count, arguments, "map", [&](uint32_t i, const ScriptValue&, const ScriptValue& answer) {
        ScriptValue* cell = JS_ElementStoreCell(store, static_cast<int32_t>(i));
        ScriptValue copy;
        // The walk releases answer after visit returns, so the cell needs a reference of its own.
        CopyValue(&copy, &answer);
        ReleaseValue(cell);
        *cell = copy;
        // The attribute bits that came with the answer are replaced by the full set; the other
        // flag bits are kept.
        cell->flags = (answer.flags & ~kAttrMask) | kAttrAll;
        return true;
    });
}

void ArrayFilter(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* source = StoreOfThis(self);
    if (!source || !CallbackArgument(count, arguments, "filter"))
        return;
    JS_CreateArrayObject(result, nullptr, nullptr, 0, nullptr);
    QZObjectBase* made = result->obj;
    GCContextHold owner(made);
    QZObjectBase* store = JS_ElementStoreOf(made);
    WalkElements(self, count, arguments, "filter", [&](uint32_t i, const ScriptValue&, const ScriptValue& answer) {
        if (!JS_ToBoolean(&answer))
            return true;
        // The callback may have shortened the source, so the index is tested again before its cell
        // is read.
        if (i >= StoreLength(source))
            return true;
        ScriptValue value;
        CopyValue(&value, JS_ElementStoreCell(source, static_cast<int32_t>(i)));
        // Writing at the current length appends, so kept values are packed: keeping indices 0 and
        // 2 of the source fills 0 and 1 of the result. A refused write answers false, which ends
        // the walk with its RangeError pending.
        const bool ok = JS_ElementStore_Set(store, StoreLength(store), &value);
        ReleaseValue(&value);
        return ok;
    });
}

// Folds the elements into one value, in either direction. The accumulator holds exactly one
// reference at each step: it passes into the call's first argument, is released after the call,
// and is replaced by the function's answer.
void Reduce(ScriptValue* result, CInstance* self, int32_t count, ScriptValue* arguments, bool fromRight)
{
    QZObjectBase* store = StoreOfThis(self);
    if (!store || !CallbackArgument(count, arguments, fromRight ? "reduceRight" : "reduce"))
        return;
    QZObjectBase* array = JS_NativeThis(self);
    GCContextHold owner(array);
    // Signed and 64 bits wide, so that the walk from the right can end at -1 and an empty array
    // can start there.
    const int64_t length = StoreLength(store);
    ScriptValue accumulator;
    SetUnset(&accumulator);
    int64_t i = fromRight ? length - 1 : 0;
    // With a start value the walk covers the whole array. Without one the first element in walking
    // order becomes the accumulator and is passed over: for 1, 2, 3 reduce starts with 1 at index
    // 1, reduceRight with 3 at index 1.
    if (count >= 2) {
        CopyValue(&accumulator, &arguments[1]);
    } else {
        if (length > 0)
            CopyValue(&accumulator, JS_ElementStoreCell(store, static_cast<int32_t>(i)));
        i += fromRight ? -1 : 1;
    }
    for (; fromRight ? i >= 0 : i < length; i += fromRight ? -1 : 1) {
        // The callback may have shortened the array. This goes on instead of stopping because a
        // walk from the right can come back to indices that still exist.
        if (i >= StoreLength(store))
            continue;
        ScriptValue call[4];
        CopyValue(&call[1], JS_ElementStoreCell(store, static_cast<int32_t>(i)));
        if (IsUnsetValue(&call[1]))
            continue;
        // A plain copy that moves the reference: accumulator must not be released or used again
        // until next is stored in it.
        call[0] = accumulator;
        SetReal(&call[2], static_cast<double>(i));
        SetObjectValue(&call[3], array);
        ScriptValue next;
        SetUndefined(&next);
        JS_CallFunctionObject(nullptr, &next, static_cast<CScriptRef*>(arguments[0].obj), 4, call);
        ReleaseValue(&call[0]);
        ReleaseValue(&call[1]);
        accumulator = next;
        // The partial answer is dropped, and result is left as the caller passed it.
        if (JSException.pending) {
            ReleaseValue(&accumulator);
            return;
        }
    }
    *result = accumulator;
}

void ArrayReduce(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    Reduce(result, self, count, arguments, false);
}

void ArrayReduceRight(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    Reduce(result, self, count, arguments, true);
}

void ArrayIndexOf(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    SetReal(result, -1);
    QZObjectBase* store = StoreOfThis(self);
    if (!store)
        return;
    const uint32_t length = StoreLength(store);
    ScriptValue missing;
    // With no argument the search is for undefined. A cell that holds undefined matches it; a hole
    // does not, since unset cells are passed over.
    SetUndefined(&missing);
    const ScriptValue* wanted = count >= 1 ? &arguments[0] : &missing;
    const auto start = count >= 2 ? static_cast<uint32_t>(ArgAsInt32(arguments, 1)) : 0u;
    for (uint32_t i = start; i < length; ++i) {
        const ScriptValue* cell = JS_ElementStoreCell(store, static_cast<int32_t>(i));
        if (!IsUnsetValue(cell) && JS_StrictEquals(wanted, cell)) {
            SetReal(result, i);
            return;
        }
    }
}

void ArrayLastIndexOf(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    SetReal(result, -1);
    QZObjectBase* store = StoreOfThis(self);
    if (!store)
        return;
    // Signed, so that an empty array gives a start of -1 and the loop below does not run.
    const int64_t length = StoreLength(store);
    ScriptValue missing;
    SetUndefined(&missing);
    const ScriptValue* wanted = count >= 1 ? &arguments[0] : &missing;
    int64_t start = count >= 2 ? ArgAsInt32(arguments, 1) : length - 1;
    // A start past the end is pulled back to the last index: with length 4, a start of 10 searches
    // from 3 downwards.
    if (start > length - 1)
        start = length - 1;
    for (int64_t i = start; i >= 0; --i) {
        const ScriptValue* cell = JS_ElementStoreCell(store, static_cast<int32_t>(i));
        if (!IsUnsetValue(cell) && JS_StrictEquals(wanted, cell)) {
            SetReal(result, static_cast<double>(i));
            return;
        }
    }
}

// What the sort saw when it began. cells and length are compared with the live store after script
// has run, to notice an array changed by its own comparison.
struct SortContext {
    QZObjectBase* store;
    ScriptValue* cells;
    int32_t length;
    const ScriptValue* function; // null: the default order
};

// A comparison that changed the array under the sort leaves the cells it holds
// invalid: the sort stops there.
int32_t CheckUnmoved(const SortContext* context)
{
    // A different slot pointer means the store was reallocated, a smaller count that it was
    // shortened. Elements added within the same allocation pass, as the sorted range is still
    // there.
    if (context->store->slots == context->cells && context->store->slotCount >= context->length)
        return 0;
    JS_ThrowTypeError("NoMessage");
    return kSortAbortException;
}

// Compares by text, byte by byte, so 10 sorts before 9. undefined is settled before any conversion
// and goes behind other values.
int32_t DefaultOrder(const ScriptValue* x, const ScriptValue* y)
{
    if (ValueKindOf(x) == VALUE_UNDEFINED)
        return 1;
    if (ValueKindOf(y) == VALUE_UNDEFINED)
        return -1;
    ScriptValue texts[2];
    const ScriptValue* values[2] = {x, y};
    for (int k = 0; k < 2; ++k) {
        // A hole has no value to convert, so it takes part under this fixed text.
        if (IsUnsetValue(values[k])) {
            MakeStringValue(&texts[k], "[[unknown]]");
            continue;
        }
        // Converting an object can run its script, so the caller must check that the cells have
        // not moved.
        const int32_t status = F_JS_ToString(&texts[k], values[k]);
        if (status != kConvertDone) {
            // When the second conversion fails, the first text is already owned and has to be
            // released here.
            if (k == 1)
                ReleaseValue(&texts[0]);
            // A failed conversion has thrown nothing yet, so the error is raised here. The other
            // outcomes return the code for an exception without raising a second one.
            if (status == kConvertFailed) {
                JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
                return kSortAbortConversion;
            }
            return kSortAbortException;
        }
    }
    const int order = std::strcmp(ValueStringOrEmpty(&texts[0]), ValueStringOrEmpty(&texts[1]));
    ReleaseValue(&texts[0]);
    ReleaseValue(&texts[1]);
    // strcmp may answer with any negative or positive number. It is reduced to -1, 0 or 1 because
    // the caller also compares this result with the abort codes.
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int32_t CompareForSort(void* opaque, ScriptValue* x, ScriptValue* y)
{
    auto* context = static_cast<SortContext*>(opaque);
    if (!context->function) {
        const int32_t order = DefaultOrder(x, y);
        // Abort codes go straight back to the sort, with no second check that could throw over the
        // first exception.
        if (order == kSortAbortException || order == kSortAbortConversion)
            return order;
        const int32_t moved = CheckUnmoved(context);
        return moved ? moved : order;
    }
    ScriptValue call[2];
    // The function may overwrite the very cells being compared, so the arguments hold their own
    // references during the call.
    CopyValue(&call[0], x);
    CopyValue(&call[1], y);
    ScriptValue answer;
    SetUndefined(&answer);
    JS_CallFunctionObject(nullptr, &answer, static_cast<CScriptRef*>(context->function->obj), 2, call);
    ReleaseValue(&call[0]);
    ReleaseValue(&call[1]);
    if (JSException.pending) {
        ReleaseValue(&answer);
        return kSortAbortException;
    }
    // Any result reads as a number, so a string or an object orders too.
    ScriptValue number;
    SetReal(&number, 0);
    const int32_t status = F_JS_ToNumber(&number, &answer);
    ReleaseValue(&answer);
    if (status == kConvertPending || JSException.pending)
        return kSortAbortException;
    // Checked after the call and after the number conversion, since both can run script, and
    // before the sort goes back to the cells.
    if (const int32_t moved = CheckUnmoved(context))
        return moved;
    // The sign decides, fractions included: truncating first would call 0.5 and
    // 0.2 equal under a - b and leave them unsorted.
    const double n = status == kConvertDone ? number.real : RuntimeNaN();
    if (std::isnan(n) || n < 0)
        return -1;
    return n > 0 ? 1 : 0;
}

void ArraySort(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* store = StoreOfThis(self);
    if (!store)
        return;
    // A comparison that is given must be callable. This is tested before anything moves, so a
    // refused call leaves the order as it was.
    if (count >= 1 && !JS_IsCallable(&arguments[0])) {
        JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        return;
    }
    QZObjectBase* array = JS_NativeThis(self);
    GCContextHold owner(array);
    const int32_t length = JS_ElementStoreLength(store);
    // The context keeps a pointer to the argument, not a copy; it lives on the stack and must not
    // outlast this call.
    SortContext context{store, store->slots, length, count >= 1 ? &arguments[0] : nullptr};
    // Sorts the store's cells in place; arrays of zero or one element skip it. A nonzero answer
    // means an exception is pending, and the elements may be left partly reordered.
    if (length > 1 && JS_QuickSort(store->slots, 0, length - 1, &context, &CompareForSort) != 0)
        return;
    SetObjectValue(result, array);
}

void ArrayConcat(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    JS_CreateArrayObject(result, nullptr, nullptr, 0, nullptr);
    QZObjectBase* made = result->obj;
    GCContextHold owner(made);
    QZObjectBase* store = JS_ElementStoreOf(made);
    uint32_t n = 0;
    // Item -1 stands for this, so the receiver goes through the same two branches as the arguments
    // and comes first in the result.
    for (int32_t item = -1; item < count; ++item) {
        ScriptValue thisValue;
        SetObjectValue(&thisValue, JS_NativeThis(self));
        const ScriptValue* value = item < 0 ? &thisValue : &arguments[item];
        // An array argument is opened one level: its cells are added singly, and an array found
        // among them is added as one element.
        if (IsObjectValue(value) && IsArray(value->obj)) {
            QZObjectBase* source = JS_ElementStoreOf(value->obj);
            const uint32_t length = source ? StoreLength(source) : 0;
            for (uint32_t i = 0; i < length; ++i) {
                const ScriptValue* cell = JS_ElementStoreCell(source, static_cast<int32_t>(i));
                if (IsUnsetValue(cell))
                    continue;
                // A false answer comes with a RangeError pending, so the method stops without
                // throwing again.
                if (!JS_ElementStore_Set(store, n++, cell))
                    return;
            }
            continue;
        }
        ScriptValue text;
        const int32_t status = F_JS_ToString(&text, value);
        if (status == kConvertFailed) {
            JS_ThrowTypeError("Array.concat : toString on element caused exception");
            return;
        }
        if (status != kConvertDone)
            SetUndefined(&text);
        const bool ok = JS_ElementStore_Set(store, n++, &text);
        ReleaseValue(&text);
        if (!ok)
            return;
    }
}

void ArrayUnshift(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* store = StoreOfThis(self);
    if (!store)
        return;
    const uint32_t length = StoreLength(store);
    // Summed in 64 bits, so that the comparison with the cap cannot be fooled by a total that
    // wraps.
    const uint64_t total = static_cast<uint64_t>(length) + static_cast<uint64_t>(count > 0 ? count : 0);
    if (count > 0) {
        // Refused before the store is touched, so an array that would grow too long keeps its
        // elements unchanged.
        if (total > kArrayLengthCap) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        GCContextHold owner(store);
        ScriptValue filler;
        SetUnset(&filler);
        // Writing a hole at the last new index grows the store in one step, before any cell
        // pointer is taken. With length 3 and two arguments this writes index 4.
        if (!JS_ElementStore_Set(store, static_cast<uint32_t>(total - 1), &filler))
            return;
        // Moved one by one so that each value keeps its single reference.
        for (int64_t i = static_cast<int64_t>(length) - 1; i >= 0; --i) {
            // The two ranges overlap, so the walk runs from the top down: with length 3 and two
            // arguments, 2 goes to 4, 1 to 3 and 0 to 2. Going upwards, 0 would overwrite 2 before
            // it was moved.
            ScriptValue* from = JS_ElementStoreCell(store, static_cast<int32_t>(i));
            ScriptValue* to = JS_ElementStoreCell(store, static_cast<int32_t>(i + count));
            // CopyValue is also used on fresh locals here, so it cannot be relied on to drop an
            // old payload; the target is released first.
            ReleaseValue(to);
            CopyValue(to, from);
        }
        for (int32_t k = 0; k < count; ++k) {
            ScriptValue* cell = JS_ElementStoreCell(store, k);
            // These front cells still hold the references of the elements that were copied
            // upwards, and those are dropped before the arguments go in.
            ReleaseValue(cell);
            CopyValue(cell, &arguments[k]);
        }
    }
    SetReal(result, static_cast<double>(total));
}

// The generic methods: index names, the generic length and the named operations.

struct IndexName {
    // Room for the ten digits of 4294967295, the largest index, and the terminator.
    char text[32];
    explicit IndexName(uint32_t index) { std::snprintf(text, sizeof text, "%u", index); }
};

// Reading the length can run script and leave an exception pending, so callers test JSException
// before they act on the number. A missing length is turned from unset into undefined before the
// conversion.
uint32_t GenericLength(QZObjectBase* object)
{
    ScriptValue length;
    SetUndefined(&length);
    JS_Object_GetValue(object, &length, "length");
    if (IsUnsetValue(&length))
        SetUndefined(&length);
    const uint32_t n = ArgAsUInt32(&length, 0);
    ReleaseValue(&length);
    return n;
}

// out holds its own reference afterwards; unset when nothing has the name.
void GetAt(QZObjectBase* object, uint32_t index, ScriptValue* out)
{
    // The temporary name lives until the end of this statement, which covers the call. The pointer
    // must not be kept beyond it.
    JS_Object_GetValue(object, out, IndexName(index).text);
}

// Tells a hole from an element that holds undefined, which GetAt callers need when holes have to
// stay holes.
bool HasAt(QZObjectBase* object, uint32_t index)
{
    ScriptValue found;
    JS_Object_Get(object, &found, IndexName(index).text);
    return !IsUnsetValue(&found);
}

void PutAt(QZObjectBase* object, uint32_t index, const ScriptValue* value)
{
    JS_Object_Put(object, value, IndexName(index).text, false);
}

// Takes a double because ArrayPush can carry a generic length past 32 bits.
void PutLength(QZObjectBase* object, double length)
{
    ScriptValue value;
    SetReal(&value, length);
    JS_Object_Put(object, &value, "length", false);
}

// The answer of the deletion goes to a local and is dropped; callers look at JSException instead.
void DeleteAt(QZObjectBase* object, uint32_t index)
{
    ScriptValue done;
    SetUndefined(&done);
    JS_Object_DeleteProperty(object, &done, IndexName(index).text, true);
}

void DefineAt(QZObjectBase* array, uint32_t index, const ScriptValue* value)
{
    // Borrows the payload of value without a new reference, so the caller must keep value alive
    // until this returns and still releases it. As in ArrayMap, the attributes become the full
    // set.
    ScriptValue descriptor = *value;
    descriptor.flags = (value->flags & ~kAttrMask) | kAttrAll;
    JS_Object_DefineOwn(array, IndexName(index).text, &descriptor, false);
}

// Moves the value at from to to, or deletes to when from has none; false once an
// exception is pending.
bool MoveIndex(QZObjectBase* object, uint32_t from, uint32_t to)
{
    if (HasAt(object, from)) {
        ScriptValue value;
        GetAt(object, from, &value);
        // If the read threw, nothing is written to the target, but the value is released either
        // way.
        if (!JSException.pending)
            PutAt(object, to, &value);
        ReleaseValue(&value);
    } else {
        // A hole moves as a hole: whatever the target held is deleted, so that no stale element
        // stays there.
        DeleteAt(object, to);
    }
    return !JSException.pending;
}

// The generic methods accept any object, not just arrays. A null return leaves a TypeError
// pending.
QZObjectBase* ThisObject(CInstance* self)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (!object)
        JS_ThrowTypeError("NoMessage");
    return object;
}

// The objects whose join or toLocaleString is running: one met again inside its
// own conversion is a cycle and joins as the empty text.
std::vector<const QZObjectBase*> g_joining;

// Marks an object as being joined for the lifetime of a local. For an array that holds 1 and then
// itself, join gives "1,": the inner join finds the outer entry and adds the empty text.
class JoinEntry {
public:
    explicit JoinEntry(const QZObjectBase* object)
        : cyclic(std::find(g_joining.begin(), g_joining.end(), object) != g_joining.end())
    {
        if (!cyclic)
            g_joining.push_back(object);
    }
    ~JoinEntry()
    {
        // Just the entry that added the object removes it. Entries are locals that end in reverse
        // order, so the last item of the list is then this object, on early returns too.
        if (!cyclic)
            g_joining.pop_back();
    }
    // A copy would remove the object a second time, so copying is ruled out.
    JoinEntry(const JoinEntry&) = delete;
    JoinEntry& operator=(const JoinEntry&) = delete;

    const bool cyclic;
};

// Script strings hold at most this many bytes.
constexpr uint64_t kLongestText = 0x7FFFFFFE;

void ThrowTooLong(const char* method)
{
    char message[96];
    std::snprintf(message, sizeof message, "%s : the result is longer than %llu bytes", method,
                  static_cast<unsigned long long>(kLongestText));
    JS_ThrowRangeError(message);
}

// The separators alone of a long generic length can pass the longest text: such a
// join is refused before its positions are walked.
bool SeparatorsFit(uint32_t length, size_t sepLength, const char* method)
{
    // The test for fewer than two positions keeps length - 1 from wrapping at 0, and the product
    // is taken in 64 bits. A length of 4294967295 with a one-byte separator needs 4294967294 bytes
    // and is refused.
    if (length < 2 || uint64_t{length - 1} * sepLength <= kLongestText)
        return true;
    ThrowTooLong(method);
    return false;
}

// A false return has already thrown the RangeError. Used as a loop condition, it ends a join soon
// after the text passes the limit.
bool TextFits(const std::string& text, const char* method)
{
    if (text.size() <= kLongestText)
        return true;
    ThrowTooLong(method);
    return false;
}

// Resolves a position as slice and splice take it: negative values count from the end, and the
// result is held between 0 and length. With length 5, -2 gives 3, -9 gives 0 and 8 gives 5.
int32_t RelativeIndex(int32_t given, uint32_t length)
{
    int64_t at = given;
    if (at < 0) {
        at += length;
        if (at < 0)
            at = 0;
    } else if (at > length) {
        at = length;
    }
    return static_cast<int32_t>(at);
}

void ArrayJoin(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    GCContextHold owner(object);
    const JoinEntry entry(object);
    if (entry.cyclic) {
        MakeStringValue(result, "");
        return;
    }
    ScriptValue separator;
    if (count < 1) {
        MakeStringValue(&separator, ",");
    } else {
        const int32_t status = F_JS_ToString(&separator, &arguments[0]);
        // A failed conversion has not thrown yet, so it does here; any other unfinished conversion
        // just returns.
        if (status == kConvertFailed)
            JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (status != kConvertDone)
            return;
    }
    // sep points into the separator's string, so the separator may not be released until the loop
    // is done.
    const char* sep = ValueStringOrEmpty(&separator);
    const size_t sepLength = std::strlen(sep);
    std::string text;
    const uint32_t length = GenericLength(object);
    if (!JSException.pending && !SeparatorsFit(length, sepLength, "Array.join")) {
        ReleaseValue(&separator);
        return;
    }
    // A hole adds no text and also suppresses the separator after it: 1, hole, 3 joins as "1,3".
    // undefined and null add no text but keep both separators, so 1, null, 3 joins as "1,,3".
    bool previousAbsent = false;
    for (uint32_t k = 0; k < length && !JSException.pending && TextFits(text, "Array.join"); ++k) {
        if (k > 0 && !previousAbsent)
            text.append(sep, sepLength);
        previousAbsent = false;
        ScriptValue value;
        // A getter may throw here. The kind is then looked at but nothing is converted, the value
        // is released, and the loop condition ends the walk.
        GetAt(object, k, &value);
        const uint32_t kind = ValueKindOf(&value);
        if (kind == VALUE_UNSET) {
            previousAbsent = true;
        } else if (kind != VALUE_UNDEFINED && kind != VALUE_NULL && !JSException.pending) {
            ScriptValue piece;
            const int32_t status = F_JS_ToString(&piece, &value);
            if (status == kConvertDone) {
                text.append(ValueStringOrEmpty(&piece));
                ReleaseValue(&piece);
            } else if (status == kConvertFailed) {
                JS_ThrowTypeError("Array.join : toString on element caused exception");
            }
        }
        ReleaseValue(&value);
    }
    ReleaseValue(&separator);
    // The loop tests the size before each position, so the text added by the last one is measured
    // here. If the loop ended on an oversized text, the exception is pending and no second one is
    // thrown.
    if (!JSException.pending && TextFits(text, "Array.join"))
        MakeStringValue(result, text.c_str());
}

void ArrayToString(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    ScriptValue join;
    SetUndefined(&join);
    // join is looked up by name, so an object with its own join is converted through that one.
    JS_Object_GetValue(object, &join, "join");
    if (JSException.pending) {
        ReleaseValue(&join);
        return;
    }
    // Called without arguments, so ArrayJoin uses its default comma. When join is not callable,
    // the plain object conversion answers instead.
    if (JS_IsCallable(&join))
        JS_CallFunctionObject(object, result, static_cast<CScriptRef*>(join.obj), 0, nullptr);
    else
        JS_ObjectProto_toString(result, self, other, count, arguments);
    // The reference is kept until after the call, so the function stays alive even if it removes
    // itself from the object.
    ReleaseValue(&join);
}

void ArrayToLocaleString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    GCContextHold owner(object);
    const JoinEntry entry(object);
    if (entry.cyclic) {
        MakeStringValue(result, "");
        return;
    }
    std::string text;
    const uint32_t length = GenericLength(object);
    // The separator here is a fixed comma, one byte, and no separator value has to be released on
    // the early return.
    if (!JSException.pending && !SeparatorsFit(length, 1, "Array.toLocaleString"))
        return;
    bool previousAbsent = false;
    for (uint32_t k = 0; k < length && !JSException.pending && TextFits(text, "Array.toLocaleString"); ++k) {
        if (k > 0 && !previousAbsent)
            text.push_back(',');
        previousAbsent = false;
        ScriptValue value;
        GetAt(object, k, &value);
        const uint32_t kind = ValueKindOf(&value);
        if (kind == VALUE_UNSET) {
            previousAbsent = true;
        } else if (kind != VALUE_UNDEFINED && kind != VALUE_NULL && !JSException.pending) {
            ScriptValue wrapped;
            if (F_JS_ToObject(&wrapped, &value) != 0) {
                JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            } else {
                // The wrapper made for a plain number or string may be known to this local alone,
                // so it is held while its method is looked up and run.
                GCContextHold wrappedOwner(wrapped.obj);
                ScriptValue method;
                SetUndefined(&method);
                JS_Object_GetValue(wrapped.obj, &method, "toLocaleString");
                // An element whose toLocaleString is not callable adds no text, but its separator
                // stays.
                if (!JSException.pending && JS_IsCallable(&method)) {
                    ScriptValue answer;
                    SetUndefined(&answer);
                    JS_CallFunctionObject(wrapped.obj, &answer, static_cast<CScriptRef*>(method.obj), 0, nullptr);
                    if (!JSException.pending)
                        text.append(ArgAsString(&answer, 0));
                    ReleaseValue(&answer);
                }
                ReleaseValue(&method);
                ReleaseValue(&wrapped);
            }
        }
        ReleaseValue(&value);
    }
    if (!JSException.pending && TextFits(text, "Array.toLocaleString"))
        MakeStringValue(result, text.c_str());
}

void ArrayPop(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    GCContextHold owner(object);
    const uint32_t length = GenericLength(object);
    // An empty object answers with the undefined set on entry, and nothing is deleted or written.
    if (length == 0 || JSException.pending)
        return;
    ScriptValue value;
    GetAt(object, length - 1, &value);
    // A missing last element is returned as undefined; the internal unset kind must not reach
    // script.
    if (IsUnsetValue(&value))
        SetUndefined(&value);
    *result = value;
    // The reference from GetAt has passed to result by now, so none of the returns below releases
    // value.
    if (JSException.pending)
        return;
    DeleteAt(object, length - 1);
    if (!JSException.pending)
        PutLength(object, length - 1);
}

void ArrayPush(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    // The common case, one value on a true array, goes straight to the store. If the store refuses
    // it, the RangeError is pending and result is not written.
    if (IsArray(object) && count == 1) {
        QZObjectBase* store = JS_ElementStoreOf(object);
        if (store && JS_ElementStore_Set(store, StoreLength(store), &arguments[0]))
            SetReal(result, StoreLength(store));
        return;
    }
    GCContextHold owner(object);
    // A double, because the positions may run past 32 bits: pushing two values on an object of
    // length 4294967295 uses the names 4294967295 and 4294967296.
    double n = GenericLength(object);
    for (int32_t i = 0; i < count && !JSException.pending; ++i, ++n) {
        char name[32];
        // Printed without fraction or exponent, so the name has the same form that IndexName gives
        // for smaller indices.
        std::snprintf(name, sizeof name, "%.0f", n);
        JS_Object_Put(object, &arguments[i], name, false);
    }
    if (JSException.pending)
        return;
    // The length is written once, after the elements, and not at all when one of the writes threw.
    PutLength(object, n);
    SetReal(result, n);
}

void ArrayReverse(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    GCContextHold owner(object);
    const uint32_t length = GenericLength(object);
    // With an odd length the middle element stays put: length 5 swaps 0 with 4 and 1 with 3.
    const uint32_t middle = length / 2;
    for (uint32_t lower = 0; lower != middle && !JSException.pending; ++lower) {
        const uint32_t upper = length - lower - 1;
        ScriptValue upperValue;
        ScriptValue lowerValue;
        // Both values are read before either is written, as each write replaces the other side's
        // element.
        GetAt(object, upper, &upperValue);
        GetAt(object, lower, &lowerValue);
        const bool lowerExists = HasAt(object, lower);
        const bool upperExists = HasAt(object, upper);
        // The empty branch skips the writes after an exception while the two releases below still
        // run.
        if (JSException.pending) {
        } else if (lowerExists && upperExists) {
            PutAt(object, upper, &lowerValue);
            PutAt(object, lower, &upperValue);
        } else if (upperExists) {
            // With one side missing, the value moves across and its old place is deleted, so the
            // hole is mirrored too.
            PutAt(object, lower, &upperValue);
            DeleteAt(object, upper);
        } else if (lowerExists) {
            PutAt(object, upper, &lowerValue);
            DeleteAt(object, lower);
        }
        ReleaseValue(&upperValue);
        ReleaseValue(&lowerValue);
    }
    if (!JSException.pending)
        SetObjectValue(result, object);
}

void ArrayShift(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    GCContextHold owner(object);
    const uint32_t length = GenericLength(object);
    if (JSException.pending)
        return;
    if (length == 0) {
        // The length is written even when it is 0, so an object without a length gets one.
        PutLength(object, 0);
        return;
    }
    ScriptValue first;
    GetAt(object, 0, &first);
    if (IsUnsetValue(&first))
        SetUndefined(&first);
    *result = first;
    // Walks upwards, so each element is read before it is overwritten: for a, b, c this copies b
    // to 0 and c to 1. Index 2 then still holds c, which the deletion below removes.
    for (uint32_t k = 1; k < length; ++k)
        if (!MoveIndex(object, k, k - 1))
            return;
    DeleteAt(object, length - 1);
    if (!JSException.pending)
        PutLength(object, length - 1);
}

void ArraySlice(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    GCContextHold owner(object);
    JS_CreateArrayObject(result, nullptr, nullptr, 0, nullptr);
    QZObjectBase* made = result->obj;
    // Reading the length and the elements can run script, so the source and the new array are both
    // held.
    GCContextHold madeOwner(made);
    const uint32_t length = GenericLength(object);
    // With elements 1, 2, 3, 4, slice(1, -1) gives a start of 1 and an end of 3, so 2 and 3 are
    // copied. An end at or before the start copies nothing.
    const int32_t start = count >= 1 ? RelativeIndex(ArgAsInt32(arguments, 0), length) : 0;
    const int64_t end = count >= 2 ? RelativeIndex(ArgAsInt32(arguments, 1), length) : static_cast<int64_t>(length);
    uint32_t n = 0;
    for (int64_t k = start; k < end && !JSException.pending; ++k, ++n) {
        // The target index n advances past a hole as well, so the elements after it keep their
        // distance from the start.
        if (!HasAt(object, static_cast<uint32_t>(k)))
            continue;
        ScriptValue value;
        GetAt(object, static_cast<uint32_t>(k), &value);
        if (!JSException.pending)
            DefineAt(made, n, &value);
        ReleaseValue(&value);
    }
}

// A start or count the call leaves out reads as 0, so splice() and splice(k)
// delete nothing.
int32_t SpliceArgument(int32_t count, ScriptValue* arguments, int32_t i)
{
    return i < count ? ArgAsInt32(arguments, i) : 0;
}

void ArraySplice(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    QZObjectBase* object = ThisObject(self);
    if (!object)
        return;
    GCContextHold owner(object);
    JS_CreateArrayObject(result, nullptr, nullptr, 0, nullptr);
    QZObjectBase* made = result->obj;
    GCContextHold madeOwner(made);
    const int64_t length = GenericLength(object);
    const int64_t start = RelativeIndex(SpliceArgument(count, arguments, 0), static_cast<uint32_t>(length));
    int64_t deleteCount = SpliceArgument(count, arguments, 1);
    // The count is held between 0 and the number of elements from start on: with length 5 and
    // start 3, a count of 9 becomes 2.
    if (deleteCount < 0)
        deleteCount = 0;
    if (deleteCount > length - start)
        deleteCount = length - start;
    // The removed elements are copied to the result before anything moves, under their offset from
    // start; holes stay holes.
    for (int64_t k = 0; k < deleteCount && !JSException.pending; ++k) {
        const auto from = static_cast<uint32_t>(start + k);
        if (!HasAt(object, from))
            continue;
        ScriptValue value;
        GetAt(object, from, &value);
        if (!JSException.pending)
            DefineAt(made, static_cast<uint32_t>(k), &value);
        ReleaseValue(&value);
    }
    const int64_t itemCount = count > 2 ? count - 2 : 0;
    // Fewer items than deletions, with elements behind the gap: the tail moves down, lowest first.
    // With length 5, start 1, two deletions and one item, 3 goes to 2 and 4 to 3, then index 4 is
    // deleted.
    if (itemCount < deleteCount && start < length - deleteCount) {
        for (int64_t k = start; k < length - deleteCount; ++k)
            if (!MoveIndex(object, static_cast<uint32_t>(k + deleteCount), static_cast<uint32_t>(k + itemCount)))
                return;
        for (int64_t k = length - 1; k >= length - deleteCount + itemCount && !JSException.pending; --k)
            DeleteAt(object, static_cast<uint32_t>(k));
    } else if (itemCount < deleteCount) {
        // The deleted range reaches the end, so there is no tail to move and the surplus positions
        // are just deleted, from the last one down.
        for (int64_t k = length - 1; k >= length - deleteCount + itemCount && !JSException.pending; --k)
            DeleteAt(object, static_cast<uint32_t>(k));
    } else if (itemCount > deleteCount && start < length - deleteCount) {
        // More items than deletions: the tail moves up, highest first, so that nothing is
        // overwritten before it is read. With length 5, start 1, one deletion and two items, 4
        // goes to 5, 3 to 4 and 2 to 3.
        for (int64_t k = length - deleteCount; k > start; --k)
            if (!MoveIndex(object, static_cast<uint32_t>(k + deleteCount - 1), static_cast<uint32_t>(k + itemCount - 1)))
                return;
    }
    // The gap now has the width of the items. With equal counts no branch above ran, and the items
    // simply replace the deleted elements.
    for (int64_t i = 0; i < itemCount && !JSException.pending; ++i)
        PutAt(object, static_cast<uint32_t>(start + i), &arguments[2 + i]);
    // Written last, from the length read at the start: 5 elements with two deleted and one
    // inserted give 4.
    if (!JSException.pending)
        PutLength(object, static_cast<double>(length - deleteCount + itemCount));
}

struct MethodRow {
    const char* name;
    BuiltinFunction routine;
    int32_t length;
};

// JS_Array_Init installs each row on the prototype, so a new method needs its routine and a row
// here.
constexpr MethodRow kPrototypeMethods[] = {
    {"toString", &ArrayToString, 0},       {"toLocaleString", &ArrayToLocaleString, 0},
    {"concat", &ArrayConcat, 1},           {"join", &ArrayJoin, 0},
    {"pop", &ArrayPop, 0},                 {"push", &ArrayPush, 1},
    {"reverse", &ArrayReverse, 0},         {"shift", &ArrayShift, 0},
    {"slice", &ArraySlice, 2},             {"sort", &ArraySort, 1},
    {"splice", &ArraySplice, 2},           {"unshift", &ArrayUnshift, 1},
    {"indexOf", &ArrayIndexOf, 1},         {"lastIndexOf", &ArrayLastIndexOf, 1},
    {"every", &ArrayEvery, 1},             {"some", &ArraySome, 1},
    {"forEach", &ArrayForEach, 1},         {"map", &ArrayMap, 1},
    {"filter", &ArrayFilter, 1},           {"reduce", &ArrayReduce, 1},
    {"reduceRight", &ArrayReduceRight, 1},
};

} // namespace

void JS_Array_Init()
{
    QZObjectBase* prototype = JS_NewObject();
    // Deliberately different from the "Array" that IsArray looks for: the methods that work on the
    // store refuse the prototype itself as this.
    prototype->className = "[[Array]]";
    JSPrototypes.array = prototype;
    for (const MethodRow& row : kPrototypeMethods)
        JS_DefineNativeMethod(prototype, row.name, row.routine, row.length, kAttrHidden);
    CScriptRef* constructor = JS_MakeConstructor(&JS_Array_Construct, &JS_Array_Construct, 0, prototype);
    // The constructor and the prototype refer to each other, through this slot and the
    // "constructor" property below. The global name is defined last, when both are complete.
    JS_SetInternalObject(constructor, kPrototypeSlot, prototype, VALUE_OBJECT, 0);
    JS_DefineNativeMethod(constructor, "isArray", &JS_Array_isArray, 0, 0);
    prototype->AddObject("constructor", constructor, 0);
    JS_DefineGlobal("Array", constructor, 0);
}
