// List entries are owned from 0 to count - 1; entries past the count hold no
// value of their own (deletes shift raw bytes), so they are never released.
#include "CDS_List.h"

#include "DsNested.h"
#include "DsSlots.h"
#include "DsTextForm.h"
#include "DsValue.h"
#include "GarbageCollector.h"
#include "MemoryManager.h"
#include "Random.h"
#include "RuntimeError.h"

#include <algorithm>
#include <cstring>

// Keeps script values in one growable array and turns it into text and back. Growth goes through
// Reserve, which replaces the storage, so a pointer into the array must not be kept across a call
// that adds entries. Emptying runs through ReleaseEntries, which shows each entry to a
// DsNestedDestroy before releasing it; the destructor does this before freeing the array because
// the entries own their payloads.
CDS_List::~CDS_List()
{
    Clear();
    MEM_FREE(m_values);
}

void CDS_List::Reserve(int32_t capacity)
{
    if (capacity <= m_capacity)
        return;
    m_values = DsGrowValues(m_values, m_capacity, capacity);
    m_capacity = capacity;
}

void CDS_List::Add(const ScriptValue* value)
{
    // Grows by an eighth of the capacity but at least 16: a full list of 800 goes to 900, a full
    // list of 40 to 56.
    if (m_count >= m_capacity)
        Reserve(m_count + std::max(m_capacity >> 3, 16));
    CopyValue(&m_values[m_count], value);
    ++m_count;
}

void CDS_List::Insert(int32_t index, const ScriptValue* value)
{
    if (index < 0 || index > m_count)
        return;
    // The copy is taken before the array grows or shifts, since value may point into it. Its bytes
    // then move into the gap with their ownership, so the copy is not released.
    ScriptValue copy;
    CopyValue(&copy, value);
    if (m_count >= m_capacity)
        Reserve(m_count + 16);
    std::memmove(static_cast<void*>(&m_values[index + 1]), &m_values[index],
                 static_cast<size_t>(m_count - index) * sizeof(ScriptValue));
    m_values[index] = copy;
    ++m_count;
}

void CDS_List::Replace(int32_t index, const ScriptValue* value)
{
    if (index >= 0 && index < m_count)
        DsStore(&m_values[index], value);
}

ScriptValue* CDS_List::Set(int32_t index, const ScriptValue* value, ScriptValue* previous)
{
    if (index < 0) {
        RaiseRuntimeError("DS_LIST index is negative (%d)\n", index);
        return nullptr;
    }
    // With 2 entries, index 5 sets entries 2 to 5 to the number 0 and makes the count 6. The entry
    // at index is zeroed too, because DsStore below reads and replaces its old content.
    if (index >= m_count) {
        if (index >= m_capacity)
            Reserve(index + 16);
        // Entries past the old count may hold the bytes of deleted ones.
        for (int32_t i = m_count; i <= index; ++i)
            SetReal(&m_values[i], 0.0);
        m_count = index + 1;
    }
    if (previous)
        DsStore(previous, &m_values[index]);
    DsStore(&m_values[index], value);
    return previous;
}

void CDS_List::Delete(int32_t index)
{
    if (index < 0 || index >= m_count)
        return;
    FreeValuePayload(&m_values[index]);
    // Shifts raw bytes without copying payloads; deleting index 1 of 5 moves three entries down.
    std::memmove(static_cast<void*>(&m_values[index]), &m_values[index + 1],
                 static_cast<size_t>(m_count - index - 1) * sizeof(ScriptValue));
    --m_count;
}

void CDS_List::ReleaseEntries(DsNestedDestroy* nested)
{
    for (int32_t i = 0; i < m_count; ++i) {
        // Collect must see the entry before the mask clears the kind's bits above the low 16.
        nested->Collect(&m_values[i]);
        m_values[i].kind &= 0xFFFFu;
        DsRelease(&m_values[i]);
    }
    m_count = 0;
}

void CDS_List::Clear()
{
    DsNestedDestroy nested(this);
    ReleaseEntries(&nested);
}

void CDS_List::Assign(const CDS_List* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this)
        return;
    Reserve(source->m_capacity);
    // Entries this list does not own hold no value: make them the number 0 first.
    for (int32_t i = m_count; i < m_capacity; ++i)
        SetReal(&m_values[i], 0.0);
    // With 5 entries here and 3 in source, 0 to 2 are overwritten, 3 and 4 released.
    for (int32_t i = 0; i < source->m_count; ++i)
        DsStore(&m_values[i], &source->m_values[i]);
    for (int32_t i = source->m_count; i < m_count; ++i)
        DsRelease(&m_values[i]);
    m_count = source->m_count;
}

int32_t CDS_List::FindIndex(const ScriptValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (DsEqual(&m_values[i], value))
            return i;
    return -1;
}

ScriptValue* CDS_List::GetValue(int32_t index) const
{
    return index >= 0 && index < m_count ? &m_values[index] : nullptr;
}

void CDS_List::Sort(bool ascending)
{
    // Insertion sort by neighbour swaps. Ascending stops at equal entries, keeping their order;
    // descending swaps them as well, reversing it.
    for (int32_t i = 1; i < m_count; ++i) {
        for (int32_t j = i; j > 0; --j) {
            const int32_t c = DsCompare(&m_values[j - 1], &m_values[j]);
            if ((c > 0) != ascending)
                break;
            std::swap(m_values[j - 1], m_values[j]);
        }
    }
}

void CDS_List::Shuffle()
{
    // An empty list makes no steps, so Random_Below is not asked for a number below 0.
    const int32_t steps = m_count * 8;
    for (int32_t s = 0; s < steps; ++s) {
        const auto i = static_cast<int32_t>(Random_Below(m_count));
        const auto j = static_cast<int32_t>(Random_Below(m_count));
        std::swap(m_values[i], m_values[j]);
    }
}

char* CDS_List::WriteToString() const
{
    DsTextWriter writer(kDsHeaderList);
    writer.WriteInteger(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        writer.WriteValue(&m_values[i]);
    return writer.Finish();
}

bool CDS_List::ReadFromString(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t header = reader.ReadInteger();
    if (!DsHeaderAccepted(header, kDsHeaderList))
        return false;
    const DsLayout layout = legacy ? DsLayout::Legacy : header == kDsHeaderList ? DsLayout::Current : DsLayout::Older;
    int32_t count = 0;
    if (!reader.ReadCount(&count))
        return false;
    // Entries are read into a separate array, so a failed read leaves this list unchanged.
    ScriptValue* values = DsGrowValues(nullptr, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        if (!reader.ReadValue(&values[i], layout)) {
            DsFreeValues(values, count);
            return false;
        }
    }
    Clear();
    MEM_FREE(m_values);
    m_values = values;
    m_count = count;
    m_capacity = count;
    return true;
}

void CDS_List::GatherGCRefs(GCGeneration* generation) const
{
    // Stops at the count, as later entries may hold stale bytes of deleted values.
    for (int32_t i = 0; i < m_count; ++i)
        GC_PushGray(&m_values[i], generation);
}

void CDS_List::MarkGCRefs(uint32_t* bitmap, int32_t size) const
{
    for (int32_t i = 0; i < m_count; ++i)
        GC_MarkValue(&m_values[i], bitmap, size);
}
