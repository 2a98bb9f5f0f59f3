// Stack storage grows 16 entries at a time; clearing frees it.
#include "CDS_Stack.h"

#include "DsTextForm.h"
#include "DsValue.h"
#include "GarbageCollector.h"

// Keeps a last-in, first-out pile in one array, with the count as the index of the next free slot.
// Popping lowers the count and returns a pointer to the slot without releasing it; the next push
// stores over that slot. Texts are loaded into new storage, which replaces the old only when every
// entry was read.
void CDS_Stack::Push(const ScriptValue* value)
{
    if (m_count >= m_capacity) {
        // A stack read from text has no spare room: with 3 of 3 slots used, the push grows it to
        // 19.
        m_values = DsGrowValues(m_values, m_capacity, m_count + 16);
        m_capacity = m_count + 16;
    }
    DsStore(&m_values[m_count], value);
    ++m_count;
}

ScriptValue* CDS_Stack::Pop()
{
    if (m_count == 0)
        return nullptr;
    return &m_values[--m_count];
}

ScriptValue* CDS_Stack::Top() const
{
    return m_count > 0 ? &m_values[m_count - 1] : nullptr;
}

void CDS_Stack::Clear()
{
    // Popped entries still own their values, so the whole storage is released.
    DsFreeValues(m_values, m_capacity);
    m_values = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void CDS_Stack::Assign(const CDS_Stack* source)
{
    if (source == this)
        return;
    if (!source) {
        Clear();
        return;
    }
    if (source->m_capacity > m_capacity) {
        m_values = DsGrowValues(m_values, m_capacity, source->m_capacity);
        m_capacity = source->m_capacity;
    }
    // Goes by capacity, so popped entries of the source are copied as well; own slots past it keep
    // what they hold.
    for (int32_t i = 0; i < source->m_capacity; ++i)
        DsStore(&m_values[i], &source->m_values[i]);
    m_count = source->m_count;
}

char* CDS_Stack::WriteToString() const
{
    DsTextWriter writer(kDsHeaderStack);
    writer.WriteInteger(m_count);
    // Bottom first, so that reading in the same order restores the top.
    for (int32_t i = 0; i < m_count; ++i)
        writer.WriteValue(&m_values[i]);
    return writer.Finish();
}

bool CDS_Stack::ReadFromString(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t header = reader.ReadInteger();
    if (!DsHeaderAccepted(header, kDsHeaderStack))
        return false;
    const DsLayout layout = legacy ? DsLayout::Legacy : header == kDsHeaderStack ? DsLayout::Current : DsLayout::Older;
    int32_t count = 0;
    if (!reader.ReadCount(&count))
        return false;
    // A failed read frees this storage and leaves the stack unchanged.
    ScriptValue* values = DsGrowValues(nullptr, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        if (!reader.ReadValue(&values[i], layout)) {
            DsFreeValues(values, count);
            return false;
        }
    }
    Clear();
    m_values = values;
    m_count = count;
    m_capacity = count;
    return true;
}

void CDS_Stack::GatherGCRefs(GCGeneration* generation) const
{
    for (int32_t i = 0; i < m_count; ++i)
        GC_PushGray(&m_values[i], generation);
}

void CDS_Stack::MarkGCRefs(uint32_t* bitmap, int32_t size) const
{
    for (int32_t i = 0; i < m_count; ++i)
        GC_MarkValue(&m_values[i], bitmap, size);
}
