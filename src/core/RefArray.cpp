// Array holders: release, copy-on-write, growth and element access by combined index.
#include "RefArray.h"

#include "MemoryManager.h"
#include "ScriptValue.h"

#include <cstring>

// Shared two-dimensional arrays, counted by reference and copied when written through a value that
// neither owns them nor holds the sole reference. An indexed write settles which array the value
// may change, grows the row table and then the addressed row as needed, and hands out or assigns
// the element; reads grow nothing. Owner fields are raw addresses of values, so growing a row goes
// through GrowValueBlock, which redirects them when the block moves. Releases run under the memory
// manager's lock and tell a per-thread watch when the block holding its value is freed.
ArrayOutOfRangeRecord g_ArrayOutOfRange = {};

namespace {

// The innermost watch of this thread; a null value means nothing is watched. Being thread-local,
// it notices only releases made on its own thread.
struct ReleaseWatchState {
    const ScriptValue* value;
    bool died;
};
thread_local ReleaseWatchState t_watch = {nullptr, false};

// Holds the lock for a scope. Freeing an array can release nested arrays, which take the lock
// again on the same thread, so it has to be re-entrant.
class ValueReleaseLock {
public:
    ValueReleaseLock() { MemoryManager::Lock(); }
    ~ValueReleaseLock() { MemoryManager_Unlock(); }
    ValueReleaseLock(const ValueReleaseLock&) = delete;
    ValueReleaseLock& operator=(const ValueReleaseLock&) = delete;
};

// Compares addresses as integers because value may lie in an unrelated block and block may already
// have been given back. The end is exclusive, and a count of 0 holds nothing.
bool BlockHolds(uintptr_t block, int64_t count, const void* value)
{
    auto at = reinterpret_cast<uintptr_t>(value);
    return at >= block && at < block + static_cast<uint64_t>(count) * sizeof(ScriptValue);
}

// Runs under the value-release lock; nested arrays are released the same way.
void FreeArrayStorage(RefArray* array)
{
    for (int32_t r = 0; r < array->rowCount; ++r) {
        ArrayRow& row = array->rows[r];
        for (int32_t i = 0; i < row.length; ++i) {
            if (IsReleasingKind(row.elements[i].kind))
                FreeValuePayload(&row.elements[i]);
            SetUndefined(&row.elements[i]);
        }
        // Checked per row, before the block goes: a watched value in this row is about to lose its
        // storage.
        if (t_watch.value && BlockHolds(reinterpret_cast<uintptr_t>(row.elements), row.length, t_watch.value))
            t_watch.died = true;
        MEM_FREE(row.elements);
    }
    MEM_FREE(array->rows);
    delete array;
}

// rowCount must exceed the present count, as the length of the cleared tail is their difference.
// Cleared rows have length 0 and no elements, so growing from 1 to 3 rows adds two empty ones.
void GrowRows(RefArray* array, int32_t rowCount)
{
    size_t bytes = static_cast<size_t>(rowCount) * sizeof(ArrayRow);
    auto* rows = static_cast<ArrayRow*>(MEM_REALLOC(array->rows, bytes));
    if (!rows)
        OutOfMemoryHandler(bytes);
    std::memset(rows + array->rowCount, 0, (rowCount - array->rowCount) * sizeof(ArrayRow));
    array->rows = rows;
    array->rowCount = rowCount;
}

// *follow, when it pointed into the row, points at the same value afterwards.
void GrowRow(ArrayRow& row, int32_t length, const ScriptValue** follow)
{
    // The old address is kept as a number, since the pointer may not be used once the block has
    // been reallocated. A followed value at old element 3 is found again at new element 3.
    auto old = reinterpret_cast<uintptr_t>(row.elements);
    int32_t oldLength = row.length;
    row.elements = GrowValueBlock(row.elements, oldLength, length);
    row.length = length;
    if (follow && old && BlockHolds(old, oldLength, *follow))
        *follow = row.elements + (reinterpret_cast<uintptr_t>(*follow) - old) / sizeof(ScriptValue);
}

void RecordOutOfRange(int32_t first, int32_t second, const RefArray* array)
{
    g_ArrayOutOfRange.flag = 1;
    g_ArrayOutOfRange.first = first;
    g_ArrayOutOfRange.second = second;
    g_ArrayOutOfRange.rowCount = array ? array->rowCount : 0;
    // A missing row is told apart from an empty one: -1 against 0.
    bool rowExists = array && first >= 0 && first < array->rowCount;
    g_ArrayOutOfRange.rowLength = rowExists ? array->rows[first].length : -1;
}

// The element at (first, second), or null when either lies outside the array.
ScriptValue* ElementInRange(RefArray* array, int32_t first, int32_t second)
{
    if (!array || first < 0 || first >= array->rowCount)
        return nullptr;
    ArrayRow& row = array->rows[first];
    return second >= 0 && second < row.length ? &row.elements[second] : nullptr;
}

// Copy-on-write for an indexed write through value; answers the array it may write.
RefArray* PrepareArrayForWrite(ScriptValue* value, bool clearFlags)
{
    // A value of another kind loses its payload and becomes an array without storage, which the
    // next step creates.
    if (ValueKindOf(value) != VALUE_ARRAY) {
        FreeValuePayload(value);
        value->v64 = 0;
        value->kind = VALUE_ARRAY;
        if (clearFlags)
            value->flags = 0;
    }
    RefArray* array = value->arr;
    // The owner writes in place even when others share the array, and so does the holder of the
    // only reference. Anyone else gets a copy, and CopyRefArray gives back the reference this
    // value had on the shared array.
    if (!array)
        array = value->arr = CreateRefArray(value);
    else if (array->Owner() != value && array->refCount.load(std::memory_order_acquire) != 1)
        array = value->arr = CopyRefArray(array, value);
    array->ClaimOwner(value);
    return array;
}

} // namespace

ValueReleaseWatch::ValueReleaseWatch(const ScriptValue* value)
    : m_outerValue(t_watch.value), m_outerDied(t_watch.died)
{
    // The enclosing watch is saved in the members, so watches nest and must end in reverse order.
    t_watch = {value, false};
}

ValueReleaseWatch::~ValueReleaseWatch()
{
    t_watch = {m_outerValue, m_outerDied};
}

bool ValueReleaseWatch::Died() const
{
    // Reads the thread's current record, so ask only while this is the innermost watch.
    return t_watch.died;
}

RefArray* CreateRefArray(ScriptValue* owner)
{
    auto* array = new RefArray;
    // The first reference belongs to the value that is to hold the new array; storing the pointer
    // there is left to the caller.
    array->refCount.store(1, std::memory_order_relaxed);
    array->rows = nullptr;
    array->owner.store(owner, std::memory_order_relaxed);
    array->visitMark = 0;
    array->rowCount = 0;
    return array;
}

RefArray* CopyRefArray(RefArray* source, ScriptValue* owner)
{
    if (!source)
        return nullptr;
    RefArray* copy = CreateRefArray(owner);
    if (source->rowCount > 0) {
        // Cleared memory lets the loop below skip empty rows: they already read as length 0 with
        // no elements.
        copy->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(source->rowCount * sizeof(ArrayRow)));
        copy->rowCount = source->rowCount;
    }
    for (int32_t r = 0; r < source->rowCount; ++r) {
        const ArrayRow& from = source->rows[r];
        if (from.length <= 0)
            continue;
        ArrayRow& to = copy->rows[r];
        to.elements = static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(from.length * sizeof(ScriptValue)));
        to.length = from.length;
        for (int32_t i = 0; i < from.length; ++i)
            CopyValue(&to.elements[i], &from.elements[i]);
    }
    // Another thread may have dropped its reference meanwhile: this one may be the last.
    ReleaseRefArray(source, owner);
    return copy;
}

void ReleaseRefArray(RefArray* array, const ScriptValue* value)
{
    ValueReleaseLock hold;
    // The owner is dropped before the count, because the array may be gone after the next
    // statement. fetch_sub gives the count before the subtraction, so 1 means this was the last
    // reference.
    array->DropOwner(value);
    if (array->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        FreeArrayStorage(array);
}

ScriptValue* ArrayElementAt(ScriptValue* value, int32_t index)
{
    if (ValueKindOf(value) != VALUE_ARRAY || !value->arr) {
        Value_RaiseError("trying to index variable that is not an array");
        return value;
    }
    RefArray* array = value->arr;
    // Reading through a value makes it the owner when there is none, so its later writes go in
    // place.
    array->ClaimOwner(value);
    int32_t first = ArrayIndexFirst(index);
    int32_t second = ArrayIndexSecond(index);
    if (first < 0 || first >= array->rowCount) {
        Value_RaiseError("first index out of bounds request %d maximum size is %d", first, array->rowCount);
        return nullptr;
    }
    ArrayRow& row = array->rows[first];
    if (second < 0 || second >= row.length) {
        Value_RaiseError("second index out of bounds request %d,%d maximum size is %d", first, second, row.length);
        return nullptr;
    }
    return &row.elements[second];
}

ScriptValue* GetArrayElement(ScriptValue* value, int32_t index)
{
    if (ValueKindOf(value) == VALUE_UNSET) {
        Value_RaiseError("ARRAY argument is unset");
        return nullptr;
    }
    // Unlike ArrayElementAt, a value that is no array gives null without an error, and ownership
    // is left alone.
    if (ValueKindOf(value) != VALUE_ARRAY)
        return nullptr;
    return ElementInRange(value->arr, ArrayIndexFirst(index), ArrayIndexSecond(index));
}

ScriptValue* GetArrayElementForWrite(ScriptValue* value, int32_t index)
{
    // Runs before the index is examined, so even a negative index leaves value an array.
    RefArray* array = PrepareArrayForWrite(value, true);
    int32_t first = ArrayIndexFirst(index);
    int32_t second = ArrayIndexSecond(index);
    if (first < 0)
        return nullptr;
    // With index 64005 on an empty array, first is 2 and second is 5: the table grows to 3 rows
    // and row 2 to 6 elements, while rows 0 and 1 stay empty.
    if (first >= array->rowCount)
        GrowRows(array, first + 1);
    if (second < 0)
        return nullptr;
    ArrayRow& row = array->rows[first];
    if (second >= row.length)
        GrowRow(row, second + 1, nullptr);
    return &row.elements[second];
}

bool ReadIndexedValue(ScriptValue* destination, ScriptValue* source, int32_t index)
{
    g_ArrayOutOfRange.flag = 0;
    if (ValueKindOf(source) != VALUE_ARRAY) {
        if (index != kArrayNoIndex)
            Value_RaiseError("trying to index a variable which is not an array");
        AssignValue(destination, source);
        return true;
    }
    RefArray* array = source->arr;
    if (array)
        array->ClaimOwner(source);
    // Tested before splitting, because kArrayNoIndex would otherwise divide into the
    // ordinary-looking pair -67108 and -27648.
    if (index == kArrayNoIndex) {
        AssignValue(destination, source);
        return true;
    }
    int32_t first = ArrayIndexFirst(index);
    int32_t second = ArrayIndexSecond(index);
    if (ScriptValue* element = ElementInRange(array, first, second)) {
        AssignValue(destination, element);
        return true;
    }
    // Recorded while the array is still held: destination may be source itself, and releasing it
    // could free the array.
    RecordOutOfRange(first, second, array);
    FreeValuePayload(destination);
    SetReal(destination, 0.0);
    return false;
}

void WriteIndexedValue(ScriptValue* target, const ScriptValue* source, int32_t index)
{
    if (index == kArrayNoIndex) {
        AssignValue(target, source);
        return;
    }
    // ArraySetValue does no copy-on-write, so a shared array must be separated here first. The
    // target's flags are kept.
    PrepareArrayForWrite(target, false);
    ArraySetValue(target, source, index);
}

void ArraySetValue(ScriptValue* target, const ScriptValue* source, int32_t index)
{
    g_ArrayOutOfRange.flag = 0;
    if (ValueKindOf(target) != VALUE_ARRAY)
        return;
    RefArray* array = target->arr;
    if (!array)
        array = target->arr = CreateRefArray(target);
    int32_t first = ArrayIndexFirst(index);
    int32_t second = ArrayIndexSecond(index);
    if (first >= array->rowCount)
        GrowRows(array, first + 1);
    // Index -5 splits into 0 and -5, so an array without rows has gained an empty row 0 by now,
    // and the record shows row count 1 and row length 0.
    if (first < 0 || second < 0) {
        RecordOutOfRange(first, second, array);
        return;
    }
    ArrayRow& row = array->rows[first];
    if (second >= row.length)
        GrowRow(row, second + 1, &source); // source may be an element of this very row
    AssignValue(&row.elements[second], source);
}

void RelocateArrayOwners(ScriptValue* moved, int64_t count, const ScriptValue* oldBlock)
{
    auto old = reinterpret_cast<uintptr_t>(oldBlock);
    for (int64_t i = 0; i < count; ++i) {
        if (ValueKindOf(&moved[i]) != VALUE_ARRAY || !moved[i].arr)
            continue;
        RefArray* array = moved[i].arr;
        ScriptValue* owner = array->Owner();
        // Also skips an array met a second time in the block, its owner having been redirected
        // already.
        if (!BlockHolds(old, count, owner))
            continue;
        ScriptValue* now = moved + (reinterpret_cast<uintptr_t>(owner) - old) / sizeof(ScriptValue);
        bool stillHolds = ValueKindOf(now) == VALUE_ARRAY && now->arr == array;
        // The exchange fails if a release on another thread has cleared the owner meanwhile, and
        // the owner then stays null. It is also cleared when the value at the new place no longer
        // holds this array.
        array->owner.compare_exchange_strong(owner, stillHolds ? now : nullptr, std::memory_order_relaxed);
    }
}

ScriptValue* GrowValueBlock(ScriptValue* block, int64_t oldCount, int64_t newCount)
{
    if (newCount <= oldCount)
        return block;
    auto old = reinterpret_cast<uintptr_t>(block);
    size_t bytes = static_cast<size_t>(newCount) * sizeof(ScriptValue);
    auto* grown = static_cast<ScriptValue*>(MEM_REALLOC(block, bytes));
    if (!grown)
        OutOfMemoryHandler(bytes);
    // The manager may hand back the same block when it has room: clear the new
    // values here rather than trust its tail.
    std::memset(static_cast<void*>(grown + oldCount), 0, static_cast<size_t>(newCount - oldCount) * sizeof(ScriptValue));
    if (block && reinterpret_cast<uintptr_t>(grown) != old)
        RelocateArrayOwners(grown, oldCount, reinterpret_cast<const ScriptValue*>(old));
    return grown;
}
