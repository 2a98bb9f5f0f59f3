// Queue storage grows 16 entries at a time and compacts once more than half of
// the used range and at least 17 entries lie before the head.
#include "CDS_Queue.h"

#include "DsTextForm.h"
#include "DsValue.h"
#include "GarbageCollector.h"
#include "MemoryManager.h"

// Appends at the tail and takes from the head of one array, moving entries only when the dequeued
// front has grown large. Head and tail bound the live entries, m_capacity bounds what is written,
// copied and walked by the collector, and m_block is what is allocated, so m_capacity must not
// exceed it. A clear keeps the block for later enqueues, hence the destructor frees it separately.
CDS_Queue::~CDS_Queue()
{
    Clear();
    MEM_FREE(m_values);
}

void CDS_Queue::Enqueue(const ScriptValue* value)
{
    if (m_tail >= m_capacity) {
        const int32_t grown = m_tail + 16;
        // After a clear the capacity is 0 while the block may hold 32 entries: the first enqueue
        // then just raises the capacity to 16.
        if (grown > m_block) {
            m_values = DsGrowValues(m_values, m_block, grown);
            m_block = grown;
        }
        m_capacity = grown;
    }
    DsStore(&m_values[m_tail], value);
    ++m_tail;
}

ScriptValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail)
        return nullptr;
    ScriptValue* taken = &m_values[m_head++];
    const int32_t h = m_head;
    // With the tail at 33, the 17th dequeue makes h 17: entries 17 to 32 are copied to 0 to 15 and
    // the tail becomes 16. As h is over half the tail, the copies stop short of slot h - 1, so the
    // returned pointer still shows the taken value.
    if (h >= 17 && h > m_tail / 2) {
        for (int32_t k = 0; k < m_tail - h; ++k)
            DsStore(&m_values[k], &m_values[h + k]);
        m_tail -= h;
        m_head = 0;
    }
    return taken;
}

ScriptValue* CDS_Queue::Head() const
{
    return m_head < m_tail ? &m_values[m_head] : nullptr;
}

ScriptValue* CDS_Queue::Tail() const
{
    return m_head < m_tail ? &m_values[m_tail - 1] : nullptr;
}

void CDS_Queue::Clear()
{
    for (int32_t i = 0; i < m_block; ++i)
        DsRelease(&m_values[i]);
    // Set to 0 so that the next clear does not release the same values again.
    for (int32_t i = 0; i < m_block; ++i)
        SetReal(&m_values[i], 0.0);
    m_tail = 0;
    m_head = 0;
    m_capacity = 0;
}

void CDS_Queue::Assign(const CDS_Queue* source)
{
    if (source == this)
        return;
    if (!source) {
        Clear();
        return;
    }
    if (source->m_capacity > m_block) {
        m_values = DsGrowValues(m_values, m_block, source->m_capacity);
        m_block = source->m_capacity;
    }
    for (int32_t i = 0; i < source->m_capacity; ++i)
        DsStore(&m_values[i], &source->m_values[i]);
    m_tail = source->m_tail;
    m_head = source->m_head;
    m_capacity = source->m_capacity;
}

char* CDS_Queue::WriteToString() const
{
    DsTextWriter writer(kDsHeaderQueue);
    writer.WriteInteger(m_tail);
    writer.WriteInteger(m_head);
    writer.WriteInteger(m_capacity);
    // Dequeued and unused entries are written too, so head and tail still fit when read back.
    for (int32_t i = 0; i < m_capacity; ++i)
        writer.WriteValue(&m_values[i]);
    return writer.Finish();
}

bool CDS_Queue::ReadFromString(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t header = reader.ReadInteger();
    if (!DsHeaderAccepted(header, kDsHeaderQueue))
        return false;
    const DsLayout layout = legacy ? DsLayout::Legacy : header == kDsHeaderQueue ? DsLayout::Current : DsLayout::Older;
    const int32_t tail = reader.ReadInteger();
    const int32_t head = reader.ReadInteger();
    int32_t capacity = 0;
    // A head or tail outside the storage would lead the queue outside it.
    if (!reader.ReadCount(&capacity) || head < 0 || head > tail || tail > capacity)
        return false;
    ScriptValue* values = DsGrowValues(nullptr, 0, capacity);
    for (int32_t i = 0; i < capacity; ++i) {
        if (!reader.ReadValue(&values[i], layout)) {
            DsFreeValues(values, capacity);
            return false;
        }
    }
    Clear();
    // Clear released the values but kept the block, which would leak once m_values is replaced.
    MEM_FREE(m_values);
    m_values = values;
    m_block = capacity;
    m_tail = tail;
    m_head = head;
    m_capacity = capacity;
    return true;
}

void CDS_Queue::GatherGCRefs(GCGeneration* generation) const
{
    for (int32_t i = 0; i < m_capacity; ++i)
        GC_PushGray(&m_values[i], generation);
}

void CDS_Queue::MarkGCRefs(uint32_t* bitmap, int32_t size) const
{
    for (int32_t i = 0; i < m_capacity; ++i)
        GC_MarkValue(&m_values[i], bitmap, size);
}
