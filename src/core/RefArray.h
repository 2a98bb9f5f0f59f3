// Shared two-dimensional arrays: array values point to a RefArray and share it.
// One owner value may write in place while it is shared; any other holder copies
// the array before writing. Compiled code passes one index first * 32000 + second.
#pragma once

#include <atomic>
#include <cstdint>

struct ScriptValue;

constexpr int32_t kArrayIndexStride = 32000;
// The combined index that selects the whole value rather than an element.
constexpr int32_t kArrayNoIndex = INT32_MIN;

struct ArrayRow {
    int32_t length;          // element count
    ScriptValue* elements;   // memory-manager block of length values
};

struct RefArray {
    std::atomic<int32_t> refCount;     // 1 when made
    ArrayRow* rows;                    // memory-manager block of rowCount rows
    // The one value that writes without copying, or null. The main thread sets it;
    // a release on any thread clears it only when it still names the released value.
    std::atomic<ScriptValue*> owner;
    int32_t visitMark;                 // the text rendering's cycle stop
    int32_t rowCount;

    void IncRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    ScriptValue* Owner() const { return owner.load(std::memory_order_relaxed); }
    // Makes value the owner when the array has none.
    void ClaimOwner(const ScriptValue* value)
    {
        ScriptValue* none = nullptr;
        if (owner.load(std::memory_order_relaxed) == nullptr)
            owner.compare_exchange_strong(none, const_cast<ScriptValue*>(value), std::memory_order_relaxed);
    }
    // Clears the owner when it is value.
    void DropOwner(const ScriptValue* value)
    {
        ScriptValue* expected = const_cast<ScriptValue*>(value);
        owner.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
    }
};

static_assert(sizeof(std::atomic<ScriptValue*>) == sizeof(ScriptValue*));
static_assert(std::atomic<ScriptValue*>::is_always_lock_free);

// What the last indexed read or element store found out of range (main thread).
struct ArrayOutOfRangeRecord {
    uint8_t flag;
    int32_t first;
    int32_t second;
    int32_t rowCount;
    int32_t rowLength; // -1 when the addressed row does not exist
};
extern ArrayOutOfRangeRecord g_ArrayOutOfRange;

// Splits a combined index, both parts truncated toward zero.
inline int32_t ArrayIndexFirst(int32_t index) { return index / kArrayIndexStride; }
inline int32_t ArrayIndexSecond(int32_t index) { return index % kArrayIndexStride; }

RefArray* CreateRefArray(ScriptValue* owner);
// A one-level copy of source for owner to write into; owner's reference on source
// is dropped (freeing source when it was the last). Null for null.
RefArray* CopyRefArray(RefArray* source, ScriptValue* owner);
// Drops one reference of the array that value holds, under the value-release lock.
void ReleaseRefArray(RefArray* array, const ScriptValue* value);

// Compiled code's indexed read: raises on a non-array or an index out of range.
ScriptValue* ArrayElementAt(ScriptValue* value, int32_t index);
// The element, or null when value is not an array or the index is out of range.
ScriptValue* GetArrayElement(ScriptValue* value, int32_t index);
// An element that may be written, after copy-on-write and growth; null for a
// negative index part.
ScriptValue* GetArrayElementForWrite(ScriptValue* value, int32_t index);
bool ReadIndexedValue(ScriptValue* destination, ScriptValue* source, int32_t index);
void WriteIndexedValue(ScriptValue* target, const ScriptValue* source, int32_t index);
void ArraySetValue(ScriptValue* target, const ScriptValue* source, int32_t index);

// Owner fields point into blocks of values. Whoever moves such a block calls this
// with the new block (holding the same values, in the same order) and the old
// address: owners that lay in the old block follow their value, or are cleared.
void RelocateArrayOwners(ScriptValue* moved, int64_t count, const ScriptValue* oldBlock);
// Grows a block of values (null for none) from oldCount to newCount values through
// the memory manager: the new values are the number 0 and owners are relocated.
ScriptValue* GrowValueBlock(ScriptValue* block, int64_t oldCount, int64_t newCount);

// Tells whether a release on this thread, while the watch lives, freed the element
// block that holds the watched value (assignment uses it to keep the owner field
// off freed storage).
class ValueReleaseWatch {
public:
    explicit ValueReleaseWatch(const ScriptValue* value);
    ~ValueReleaseWatch();
    ValueReleaseWatch(const ValueReleaseWatch&) = delete;
    ValueReleaseWatch& operator=(const ValueReleaseWatch&) = delete;
    bool Died() const;

private:
    const ScriptValue* m_outerValue;
    bool m_outerDied;
};
