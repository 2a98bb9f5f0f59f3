// The list behind list handles: script values in one growable array, with the
// nested destruction of the lists and maps its marked entries name.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

class DsNestedDestroy;
struct GCGeneration;

class CDS_List {
public:
    CDS_List() = default;
    // Clears (destroying what the marks name) and frees the storage.
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const ScriptValue* value);
    // Only for 0 <= index <= count.
    void Insert(int32_t index, const ScriptValue* value);
    // Only for 0 <= index < count.
    void Replace(int32_t index, const ScriptValue* value);
    // A negative index raises "DS_LIST index is negative (%d)\n" and answers null.
    // Past the end the list grows to index + 1, the new entries between the
    // number 0. previous (optional) receives the entry's old content. Answers previous.
    ScriptValue* Set(int32_t index, const ScriptValue* value, ScriptValue* previous = nullptr);
    void Delete(int32_t index);
    void Clear();
    // Null: Clear. Otherwise a copy of source's count, capacity and entries.
    void Assign(const CDS_List* source);
    int32_t FindIndex(const ScriptValue* value) const;
    ScriptValue* GetValue(int32_t index) const;
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    int32_t Capacity() const { return m_capacity; }
    void Sort(bool ascending);
    void Shuffle();

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);

    void GatherGCRefs(GCGeneration* generation) const;
    void MarkGCRefs(uint32_t* bitmap, int32_t size) const;

    // Releases every entry, handing its marks to the destruction under way.
    void ReleaseEntries(DsNestedDestroy* nested);

private:
    void Reserve(int32_t capacity);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    ScriptValue* m_values = nullptr;
};
