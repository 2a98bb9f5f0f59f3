// Event dispatch: every event reaches an instance through here. The event is found
// in the object type's event map, nesting is limited, and the event context that
// the error report and the event_* variables read is set around the run.
#pragma once

#include <cstdint>

class CInstance;
class CObjectType;
class CodeWalk;
struct ObjectEvent;

// Event types.
constexpr int32_t kEventCreate = 0;
constexpr int32_t kEventDestroy = 1;
constexpr int32_t kEventAlarm = 2;
constexpr int32_t kEventStep = 3;
constexpr int32_t kEventCollisionType = 4;
constexpr int32_t kEventKeyboard = 5;
constexpr int32_t kEventMouse = 6;
constexpr int32_t kEventOther = 7;
constexpr int32_t kEventDraw = 8;
constexpr int32_t kEventKeyPress = 9;
constexpr int32_t kEventKeyRelease = 10;
constexpr int32_t kEventTrigger = 11;
constexpr int32_t kEventCleanUp = 12;
constexpr int32_t kEventGesture = 13;
constexpr int32_t kEventPreCreate = 14;

// At most this many dispatches may be open at once.
constexpr int32_t kEventDepthLimit = 32;

// The number of dispatches open now.
int32_t Event_Depth();

// Runs the event's code unit on self and other with the relative flag cleared (and
// restored afterwards); answers what the run answered.
bool ObjectEvent_Execute(const ObjectEvent* event, CInstance* self, CInstance* other);

// The dispatch core: the object's event (type, subtype), run with the context set to
// (defining object, type, subtype). Nothing for a missing object or event; past the
// depth limit, a fatal report and nothing run.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// PerformEvent with the object's type already found (not null).
void PerformTypeEvent(CInstance* self, CInstance* other, const CObjectType* objectType, int32_t type, int32_t subtype);
// PerformTypeEvent with the type's event already found (not null).
void PerformFoundEvent(CInstance* self, CInstance* other, const ObjectEvent* event, int32_t type, int32_t subtype);
// PerformFoundEvent for one instance of a stage's walk, whose unit runs through walk.
void PerformWalkedEvent(CodeWalk& walk, CInstance* self, CInstance* other, const ObjectEvent* event, int32_t type,
                        int32_t subtype);
// PerformEvent behind the gates of a pending room change and a pending error.
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// PerformObjectEvent with self's own object; nothing for a null self.
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// The event on every live instance of the current room, each as its own other;
// none on an instance with any of skipFlags.
void PerformEventAll(int32_t type, int32_t subtype, uint32_t skipFlags = 0);
// Whether PerformObjectEvent would run an event of this type on self now.
bool Event_PassesGates(const CInstance* self, int32_t type);

// Puts the event context back as it was when made.
class EventContextScope {
public:
    EventContextScope();
    EventContextScope(int32_t objectIndex, int32_t type, int32_t subtype);
    ~EventContextScope();
    EventContextScope(const EventContextScope&) = delete;
    EventContextScope& operator=(const EventContextScope&) = delete;

private:
    int32_t m_object;
    int32_t m_type;
    int32_t m_subtype;
};
