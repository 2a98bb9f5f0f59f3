// A time line: moments kept in ascending step order, each with the event to run
// when an instance's time-line position passes it: an owned event read from the
// data file, or a reference to a script (tagged by the low bit).
#pragma once

#include "GameImage.h"
#include "ObjectEvent.h"

#include <cstdint>

// A moment's entry: an ObjectEvent pointer (low bit 0) or script index x 2 + 1.
using TimeLineEntry = uintptr_t;

constexpr bool TimeLineEntry_IsScript(TimeLineEntry entry)
{
    return (entry & 1) != 0;
}
constexpr TimeLineEntry TimeLineEntry_FromScript(int32_t script)
{
    return static_cast<TimeLineEntry>(static_cast<intptr_t>(script) * 2 + 1);
}
constexpr int32_t TimeLineEntry_Script(TimeLineEntry entry)
{
    return static_cast<int32_t>(static_cast<intptr_t>(entry) >> 1);
}
inline ObjectEvent* TimeLineEntry_Event(TimeLineEntry entry)
{
    return TimeLineEntry_IsScript(entry) ? nullptr : reinterpret_cast<ObjectEvent*>(entry);
}

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Empties both arrays; owned events are destroyed, script references dropped.
    void Clear();
    // Reads one "TMLN" record; false (cleared) when it or a moment's event record
    // leaves the image.
    bool LoadFromChunk(const ObjectCodeContext& context, uint32_t record);

    int32_t GetMomentCount() const { return m_count; }
    // Entry i, or 0 outside 0 to count - 1.
    TimeLineEntry GetEvent(int32_t i) const;
    // Time i, or 0 outside 0 to count - 1.
    int32_t GetTime(int32_t i) const;
    // The position whose time equals the argument, or -1.
    int32_t FindMoment(int32_t time) const;
    // The first position whose time is at least the argument (the count past the
    // last; 0 when empty).
    int32_t FirstAtOrAfter(double time) const;
    // The last position whose time is at most the argument, or -1.
    int32_t LastAtOrBefore(double time) const;
    // A script moment at its place in step order; nothing when the time has one.
    void AddScriptMoment(int32_t time, int32_t script);
    // The moment at that time runs the script instead (nothing without one).
    void SetScriptMoment(int32_t time, int32_t script);
    // Removes the moment at that time; later moments move down.
    void DeleteMoment(int32_t time);
    // Records each moment as the current event (for error reports); true.
    bool Prepare(int32_t index);

private:
    void InsertAt(int32_t position, int32_t time, TimeLineEntry entry);
    void Retire(TimeLineEntry entry);
    void Resize(int32_t count);

    int32_t m_count = 0;
    TimeLineEntry* m_events = nullptr; // owned
    int32_t* m_times = nullptr;        // owned
    // Events replaced by a script moment: code that runs one of them may still be
    // on the stack, so they are freed with the time line.
    int32_t m_retiredCount = 0;
    ObjectEvent** m_retired = nullptr;
};

// Destroys an owned event and its code unit.
void ObjectEvent_Destroy(ObjectEvent* event);
