// Time lines: the record reader and the sorted moment list.
#include "CTimeLine.h"

#include "CCode.h"
#include "GameDataLayout.h"
#include "LoadBudget.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <cstring>

namespace TL = TimeLineLayout;

// Null is accepted because callers pass on TimeLineEntry_Event's result, which is null for a
// script entry. The code unit goes first, while the event that holds its pointer still exists.
void ObjectEvent_Destroy(ObjectEvent* event)
{
    if (!event)
        return;
    delete event->code;
    delete event;
}

CTimeLine::~CTimeLine()
{
    Clear();
}

// Retired events are destroyed here too, the only place that frees them. Resetting the pointers
// and counts lets LoadFromChunk refill the object and the destructor run after an earlier Clear.
void CTimeLine::Clear()
{
    for (int32_t i = 0; i < m_count; ++i)
        ObjectEvent_Destroy(TimeLineEntry_Event(m_events[i]));
    for (int32_t i = 0; i < m_retiredCount; ++i)
        ObjectEvent_Destroy(m_retired[i]);
    MEM_FREE(m_events);
    MEM_FREE(m_times);
    MEM_FREE(m_retired);
    m_events = nullptr;
    m_times = nullptr;
    m_retired = nullptr;
    m_count = m_retiredCount = 0;
}

void CTimeLine::Resize(int32_t count)
{
    // At least one element is requested, so a count of 0 does not become a zero-byte reallocation.
    const size_t n = static_cast<size_t>(count > 0 ? count : 1);
    m_events = static_cast<TimeLineEntry*>(MEM_REALLOC(m_events, sizeof(TimeLineEntry) * n));
    m_times = static_cast<int32_t*>(MEM_REALLOC(m_times, sizeof(int32_t) * n));
    m_count = count;
}

// A record holds a count followed by word pairs, a time and then an event reference: moment 3 has
// its time at kMomentsWord + 6 and its event at kMomentsWord + 7. The index is computed in 64 bits
// so that a large count cannot wrap it.
bool CTimeLine::LoadFromChunk(const ObjectCodeContext& context, uint32_t record)
{
    Clear();
    RecordReader r(context.image, record);
    const uint32_t count = r.Word<uint32_t>(TL::kMomentCountWord);
    // Each moment costs its entry, its event and the event's code unit.
    if (!r.Ok() || count > INT32_MAX || !r.Holds(TL::kMomentsWord, count, TL::kMomentSize) ||
        !LoadBudget_ChargeItems(count, sizeof(TimeLineEntry) + sizeof(int32_t) + sizeof(ObjectEvent) + kLoadBudgetCodeUnit))
        return false;
    // Every event record is checked before any code unit is made.
    for (uint32_t i = 0; i < count; ++i) {
        int32_t code = 0;
        // The index itself is not used; only the success of the lookup matters. Failing here
        // leaves the time line cleared, since nothing has been allocated yet.
        if (!ObjectEvent_CodeIndex(context.image, r.Word<uint32_t>(TL::kMomentsWord + uint64_t{i} * 2 + 1), &code))
            return false;
    }
    Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        m_times[i] = r.Word(TL::kMomentsWord + uint64_t{i} * 2);
        auto* event = new ObjectEvent();
        ObjectEvent_Load(event, r.Word<uint32_t>(TL::kMomentsWord + uint64_t{i} * 2 + 1), context);
        // The pointer's alignment keeps its low bit 0, so the entry cannot be taken for a script
        // reference.
        m_events[i] = reinterpret_cast<TimeLineEntry>(event);
    }
    return true;
}

TimeLineEntry CTimeLine::GetEvent(int32_t i) const
{
    // 0 cannot be mistaken for a script, because script 0 is stored as 1.
    return i >= 0 && i < m_count ? m_events[i] : 0;
}

int32_t CTimeLine::GetTime(int32_t i) const
{
    return i >= 0 && i < m_count ? m_times[i] : 0;
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_times[i] == time)
            return i;
    }
    return -1;
}

int32_t CTimeLine::FirstAtOrAfter(double time) const
{
    // With times 10 and 20, an argument of 10.5 gives position 1 and 20.5 gives 2, the count.
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_times[i] >= time)
            return i;
    }
    return m_count;
}

int32_t CTimeLine::LastAtOrBefore(double time) const
{
    for (int32_t i = m_count - 1; i >= 0; --i) {
        if (m_times[i] <= time)
            return i;
    }
    return -1;
}

// The position must lie between 0 and the old count; the caller picks it so that times stay
// ascending.
void CTimeLine::InsertAt(int32_t position, int32_t time, TimeLineEntry entry)
{
    Resize(m_count + 1);
    // m_count already includes the new moment: inserting at 1 among 3 moments gives 4 - 1 - 1 = 2
    // entries to shift.
    const size_t after = static_cast<size_t>(m_count - 1 - position);
    std::memmove(m_times + position + 1, m_times + position, sizeof(int32_t) * after);
    std::memmove(m_events + position + 1, m_events + position, sizeof(TimeLineEntry) * after);
    m_times[position] = time;
    m_events[position] = entry;
}

void CTimeLine::AddScriptMoment(int32_t time, int32_t script)
{
    int32_t position = 0;
    // The first time being at most the argument guarantees that the backward search stops by
    // position 0. With times 10, 20 and 30, adding 25 stops at 20 (position 1) and inserts at 2.
    if (m_count > 0 && m_times[0] <= time) {
        position = m_count - 1;
        while (m_times[position] > time)
            --position;
        if (m_times[position] == time)
            return;
        ++position;
    }
    InsertAt(position, time, TimeLineEntry_FromScript(script));
}

void CTimeLine::Retire(TimeLineEntry entry)
{
    ObjectEvent* event = TimeLineEntry_Event(entry);
    if (!event)
        return;
    m_retired = static_cast<ObjectEvent**>(MEM_REALLOC(m_retired, sizeof(ObjectEvent*) * static_cast<size_t>(m_retiredCount + 1)));
    m_retired[m_retiredCount++] = event;
}

void CTimeLine::SetScriptMoment(int32_t time, int32_t script)
{
    const int32_t i = FindMoment(time);
    if (i < 0)
        return;
    // The old event must be retired before its entry is overwritten, or its only pointer would be
    // lost.
    Retire(m_events[i]);
    m_events[i] = TimeLineEntry_FromScript(script);
}

void CTimeLine::DeleteMoment(int32_t time)
{
    if (m_count == 0)
        return;
    int32_t i = FirstAtOrAfter(time);
    // When every time is earlier, the last moment is taken instead so that the index is valid; the
    // comparison below then rejects it.
    if (i == m_count)
        i = m_count - 1;
    if (m_times[i] != time)
        return;
    ObjectEvent_Destroy(TimeLineEntry_Event(m_events[i]));
    const size_t after = static_cast<size_t>(m_count - 1 - i);
    std::memmove(m_times + i, m_times + i + 1, sizeof(int32_t) * after);
    std::memmove(m_events + i, m_events + i + 1, sizeof(TimeLineEntry) * after);
    --m_count;
}

bool CTimeLine::Prepare(int32_t index)
{
    for (int32_t i = 0; i < m_count; ++i) {
        // The moment's time serves as the event subtype. CurrentEvent is not restored, so it still
        // names the last moment on return.
        CurrentEvent.objectIndex = index;
        CurrentEvent.eventType = kEventTimeLineMoment;
        CurrentEvent.eventSubtype = m_times[i];
        // Every moment is bound to compiled code already: nothing can fail here.
    }
    return true;
}
