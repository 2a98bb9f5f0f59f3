// The priority queue behind priority handles: (value, priority) pairs in two
// parallel arrays, kept in insertion order except where a deletion fills a hole.
// Every entry of both arrays owns its value (unused ones are the number 0).
#pragma once

#include "ScriptValue.h"

#include <cstdint>

struct GCGeneration;

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority() { Clear(); }
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const ScriptValue* value, const ScriptValue* priority);
    void ChangePriority(const ScriptValue* value, const ScriptValue* priority);
    ScriptValue* FindPriority(const ScriptValue* value) const;
    void DeleteValue(const ScriptValue* value);
    // result becomes the number 0, then (when not empty) a copy of the selected value.
    void DeleteMax(ScriptValue* result);
    void DeleteMin(ScriptValue* result);
    ScriptValue* FindMax() const;
    ScriptValue* FindMin() const;
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Assign(const CDS_Priority* source);
    // For the debugger: pair i's value and priority, or null.
    ScriptValue* ValueAt(int32_t index) const { return index >= 0 && index < m_count ? &m_values[index] : nullptr; }
    ScriptValue* PriorityAt(int32_t index) const
    {
        return index >= 0 && index < m_count ? &m_priorities[index] : nullptr;
    }

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GatherGCRefs(GCGeneration* generation) const;
    void MarkGCRefs(uint32_t* bitmap, int32_t size) const;

private:
    int32_t Find(const ScriptValue* value) const;
    // The pair of greatest (sign 1) or least (sign -1) priority; the earliest wins ties.
    int32_t Select(int32_t sign) const;
    void DeleteSelected(int32_t sign, ScriptValue* result);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    ScriptValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    ScriptValue* m_priorities = nullptr;
};
