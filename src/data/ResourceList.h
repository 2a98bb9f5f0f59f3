// The storage every resource registry shares: a slot count, a capacity, an array
// of owned resource pointers and an array of names, both capacity long. Index i is
// valid when 0 <= i < count; a slot may be empty (no object, no name).
#pragma once

#include "MemoryManager.h"

#include <cstdint>
#include <cstring>

constexpr const char* kUndefinedResourceName = "<undefined>";

// A new memory-manager copy of the text (null for null).
char* Resource_CopyName(const char* text);
// A new memory-manager text of the pattern (one %d) with the index.
char* Resource_NumberedName(const char* pattern, int32_t index);

template <class T>
struct ResourceList {
    int32_t count = 0;
    int32_t capacity = 0;
    T** items = nullptr;
    char** names = nullptr;

    bool Valid(int32_t i) const { return i >= 0 && i < count; }
    T* Data(int32_t i) const { return Valid(i) ? items[i] : nullptr; }
    bool Exists(int32_t i) const { return Data(i) != nullptr; }
    // The name of a resource that exists, else "<undefined>".
    const char* Name(int32_t i) const
    {
        return Exists(i) && names[i] ? names[i] : kUndefinedResourceName;
    }
    int32_t CountUsed() const
    {
        int32_t used = 0;
        for (int32_t i = 0; i < count; ++i)
            used += items[i] != nullptr;
        return used;
    }

    // Both arrays reallocated to exactly newCapacity entries; new entries empty.
    void SetCapacity(int32_t newCapacity)
    {
        const size_t bytes = sizeof(void*) * static_cast<size_t>(newCapacity > 0 ? newCapacity : 1);
        items = static_cast<T**>(MEM_REALLOC(items, bytes));
        names = static_cast<char**>(MEM_REALLOC(names, bytes));
        for (int32_t i = capacity; i < newCapacity; ++i) {
            items[i] = nullptr;
            names[i] = nullptr;
        }
        capacity = newCapacity;
        if (count > capacity)
            count = capacity;
    }

    // The lowest (or, scanning down, the highest) index of an existing resource
    // whose name equals the text exactly; -1 when none.
    int32_t FindFirst(const char* name) const
    {
        for (int32_t i = 0; name && i < count; ++i) {
            if (items[i] && names[i] && std::strcmp(names[i], name) == 0)
                return i;
        }
        return -1;
    }
    int32_t FindLast(const char* name) const
    {
        for (int32_t i = count - 1; name && i >= 0; --i) {
            if (items[i] && names[i] && std::strcmp(names[i], name) == 0)
                return i;
        }
        return -1;
    }

    // Deletes the slot's object and frees its name; the slot stays (indices are
    // never reused).
    void EmptySlot(int32_t i)
    {
        delete items[i];
        items[i] = nullptr;
        MEM_FREE(names[i]);
        names[i] = nullptr;
    }

    // Frees both arrays; the objects and names are the caller's to release first.
    void FreeArrays()
    {
        MEM_FREE(items);
        MEM_FREE(names);
        items = nullptr;
        names = nullptr;
        count = capacity = 0;
    }
    // Frees every name (each an owned copy) and empties the name slots.
    void FreeNames()
    {
        for (int32_t i = 0; i < capacity; ++i) {
            MEM_FREE(names[i]);
            names[i] = nullptr;
        }
    }
};

class ChunkBody;
enum class ChunkStatus;

// The list of a resource chunk: its count, checked so that every entry lies in
// the body; false (with the chunk reported damaged) otherwise.
bool Resource_ListCount(const ChunkBody& body, const char* kind, uint32_t* count);
// A record that could not be read: the chunk is reported damaged, naming the
// record, or the load budget when that is what ran out.
ChunkStatus Resource_RecordFailed(const ChunkBody& body, const char* kind, uint32_t index);
// Charges one resource object and a copy of its name to the load budget.
bool Resource_Charge(size_t objectSize, const char* name);
// The load budget ran out while reading what names.
ChunkStatus Resource_BudgetSpent(const ChunkBody& body, const char* what);
// The name text of record (its first word); false when the reference leaves the image.
bool Resource_RecordName(const ChunkBody& body, uint32_t record, const char** name);
