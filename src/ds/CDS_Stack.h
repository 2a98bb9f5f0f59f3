// The stack behind stack handles. Every entry of the storage owns its value:
// a popped entry keeps it until a later push overwrites it.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

struct GCGeneration;

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack() { Clear(); }
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const ScriptValue* value);
    // Null when empty; else the entry just popped (valid until the next push).
    ScriptValue* Pop();
    ScriptValue* Top() const;
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    int32_t Capacity() const { return m_capacity; }
    void Clear();
    void Assign(const CDS_Stack* source);
    // For the debugger: entry i from the bottom, or null.
    ScriptValue* Entry(int32_t index) const { return index >= 0 && index < m_count ? &m_values[index] : nullptr; }

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GatherGCRefs(GCGeneration* generation) const;
    void MarkGCRefs(uint32_t* bitmap, int32_t size) const;

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    ScriptValue* m_values = nullptr;
};
