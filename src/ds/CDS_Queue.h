// The queue behind queue handles: live entries head .. tail - 1 of one array;
// every entry of the storage owns its value, the dequeued ones included.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

struct GCGeneration;

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const ScriptValue* value);
    // Null when empty; else the entry just taken (valid until the next change).
    ScriptValue* Dequeue();
    ScriptValue* Head() const;
    ScriptValue* Tail() const;
    int32_t Size() const { return m_tail - m_head; }
    bool Empty() const { return m_head == m_tail; }
    int32_t HeadIndex() const { return m_head; }
    int32_t Capacity() const { return m_capacity; }
    void Clear();
    void Assign(const CDS_Queue* source);
    // For the debugger: live entry i from the head, or null.
    ScriptValue* Entry(int32_t index) const
    {
        return index >= 0 && index < Size() ? &m_values[m_head + index] : nullptr;
    }

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GatherGCRefs(GCGeneration* generation) const;
    void MarkGCRefs(uint32_t* bitmap, int32_t size) const;

private:
    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    ScriptValue* m_values = nullptr;
    // Entries the storage block holds (it stays allocated across a clear).
    int32_t m_block = 0;
};
