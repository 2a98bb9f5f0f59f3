// Priority selection scans every pair; deletions move the last pair into the hole.
#include "CDS_Priority.h"

#include "DsTextForm.h"
#include "DsValue.h"
#include "GarbageCollector.h"

// Keeps values with priorities, unsorted, in two arrays where index i of one belongs to index i of
// the other. Adding appends; finding the greatest or least priority goes through Select and
// lookups by value go through Find, and both scan from the front. Slots past the count are still
// owned storage, which is why clearing, assigning and the collector walks run over capacity
// instead of count. Both capacities must stay equal, because Add tests just one of them.
void CDS_Priority::Add(const ScriptValue* value, const ScriptValue* priority)
{
    if (m_count >= m_valueCapacity) {
        // With 16 pairs in 16 slots, the next add grows both arrays to 32; growing one alone would
        // let a store below run past the other.
        const int32_t grown = m_count + 16;
        m_values = DsGrowValues(m_values, m_valueCapacity, grown);
        m_priorities = DsGrowValues(m_priorities, m_priorityCapacity, grown);
        m_valueCapacity = grown;
        m_priorityCapacity = grown;
    }
    DsStore(&m_values[m_count], value);
    DsStore(&m_priorities[m_count], priority);
    ++m_count;
}

// Compares from index 0 up, so of several equal values only the first is found, changed or deleted
// by value.
int32_t CDS_Priority::Find(const ScriptValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (DsEqual(&m_values[i], value))
            return i;
    return -1;
}

// An absent value changes nothing. No order needs mending afterwards, since Select compares the
// priorities afresh on each call.
void CDS_Priority::ChangePriority(const ScriptValue* value, const ScriptValue* priority)
{
    const int32_t i = Find(value);
    if (i >= 0)
        DsStore(&m_priorities[i], priority);
}

// Points into the array itself, so the pointer must not be kept across an Add that grows the
// storage or a Clear.
ScriptValue* CDS_Priority::FindPriority(const ScriptValue* value) const
{
    const int32_t i = Find(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

void CDS_Priority::DeleteValue(const ScriptValue* value)
{
    const int32_t i = Find(value);
    if (i < 0)
        return;
    const int32_t last = m_count - 1;
    // The stores copy, so the vacated last slot keeps its own value until a later Add stores over
    // it or Clear releases it.
    DsStore(&m_values[i], &m_values[last]);
    DsStore(&m_priorities[i], &m_priorities[last]);
    --m_count;
}

// Expects a non-empty queue: with no pairs it still gives 0, so callers test the count first. The
// strict comparison keeps the lower index on ties: priorities 5, 9, 9 with sign 1 give index 1.
int32_t CDS_Priority::Select(int32_t sign) const
{
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        const int32_t c = DsCompare(&m_priorities[i], &m_priorities[best]);
        if (sign > 0 ? c > 0 : c < 0)
            best = i;
    }
    return best;
}

void CDS_Priority::DeleteSelected(int32_t sign, ScriptValue* result)
{
    DsRelease(result);
    SetReal(result, 0.0);
    if (m_count == 0)
        return;
    const int32_t i = Select(sign);
    DsStore(result, &m_values[i]);
    // Released by hand because the assignments below take over the last pair without DsStore; the
    // result already has its value.
    DsRelease(&m_values[i]);
    DsRelease(&m_priorities[i]);
    const int32_t last = m_count - 1;
    m_values[i] = m_values[last];
    m_priorities[i] = m_priorities[last];
    // The vacated pair gave its values away: it owns nothing now.
    if (last != i) {
        // Of three pairs with index 0 selected, pair 2 lands in slot 0 and slot 2 becomes 0;
        // otherwise both slots would own the same value and it would be released twice.
        SetReal(&m_values[last], 0.0);
        SetReal(&m_priorities[last], 0.0);
    } else {
        SetReal(&m_values[i], 0.0);
        SetReal(&m_priorities[i], 0.0);
    }
    --m_count;
}

void CDS_Priority::DeleteMax(ScriptValue* result)
{
    DeleteSelected(1, result);
}

void CDS_Priority::DeleteMin(ScriptValue* result)
{
    DeleteSelected(-1, result);
}

ScriptValue* CDS_Priority::FindMax() const
{
    return m_count > 0 ? &m_values[Select(1)] : nullptr;
}

ScriptValue* CDS_Priority::FindMin() const
{
    return m_count > 0 ? &m_values[Select(-1)] : nullptr;
}

void CDS_Priority::Clear()
{
    DsFreeValues(m_values, m_valueCapacity);
    DsFreeValues(m_priorities, m_priorityCapacity);
    m_values = nullptr;
    m_priorities = nullptr;
    m_valueCapacity = 0;
    m_priorityCapacity = 0;
    m_count = 0;
}

void CDS_Priority::Assign(const CDS_Priority* source)
{
    if (source == this)
        return;
    if (!source) {
        Clear();
        return;
    }
    // Storage only grows here; slots beyond a smaller source keep their old values, still owned.
    if (source->m_valueCapacity > m_valueCapacity) {
        m_values = DsGrowValues(m_values, m_valueCapacity, source->m_valueCapacity);
        m_valueCapacity = source->m_valueCapacity;
    }
    if (source->m_priorityCapacity > m_priorityCapacity) {
        m_priorities = DsGrowValues(m_priorities, m_priorityCapacity, source->m_priorityCapacity);
        m_priorityCapacity = source->m_priorityCapacity;
    }
    for (int32_t i = 0; i < source->m_valueCapacity; ++i)
        DsStore(&m_values[i], &source->m_values[i]);
    for (int32_t i = 0; i < source->m_priorityCapacity; ++i)
        DsStore(&m_priorities[i], &source->m_priorities[i]);
    m_count = source->m_count;
}

char* CDS_Priority::WriteToString() const
{
    DsTextWriter writer(kDsHeaderPriority);
    writer.WriteInteger(m_count);
    // Priorities go before values, and ReadFromString relies on that order.
    for (int32_t i = 0; i < m_count; ++i)
        writer.WriteValue(&m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i)
        writer.WriteValue(&m_values[i]);
    return writer.Finish();
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t header = reader.ReadInteger();
    if (!DsHeaderAccepted(header, kDsHeaderPriority))
        return false;
    // The legacy flag outranks the header; without it, the header tells the current layout from an
    // older one.
    const DsLayout layout =
        legacy ? DsLayout::Legacy : header == kDsHeaderPriority ? DsLayout::Current : DsLayout::Older;
    // The count is bounded before anything is allocated: with 40 left, 5 pairs pass and 6 are
    // refused.
    int32_t count = 0;
    // Two records per pair.
    if (!reader.ReadCount(&count) || count > reader.Left() / 8)
        return false;
    // Filled aside, so a text that fails midway leaves the queue as it was.
    ScriptValue* priorities = DsGrowValues(nullptr, 0, count);
    ScriptValue* values = DsGrowValues(nullptr, 0, count);
    bool read = true;
    for (int32_t i = 0; read && i < count; ++i)
        read = reader.ReadValue(&priorities[i], layout);
    for (int32_t i = 0; read && i < count; ++i)
        read = reader.ReadValue(&values[i], layout);
    if (!read) {
        DsFreeValues(priorities, count);
        DsFreeValues(values, count);
        return false;
    }
    Clear();
    m_priorities = priorities;
    m_values = values;
    m_count = count;
    m_valueCapacity = count;
    m_priorityCapacity = count;
    return true;
}

void CDS_Priority::GatherGCRefs(GCGeneration* generation) const
{
    for (int32_t i = 0; i < m_valueCapacity; ++i)
        GC_PushGray(&m_values[i], generation);
    for (int32_t i = 0; i < m_priorityCapacity; ++i)
        GC_PushGray(&m_priorities[i], generation);
}

void CDS_Priority::MarkGCRefs(uint32_t* bitmap, int32_t size) const
{
    for (int32_t i = 0; i < m_valueCapacity; ++i)
        GC_MarkValue(&m_values[i], bitmap, size);
    for (int32_t i = 0; i < m_priorityCapacity; ++i)
        GC_MarkValue(&m_priorities[i], bitmap, size);
}
