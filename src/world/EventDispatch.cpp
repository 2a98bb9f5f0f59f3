// Event dispatch. Depth, context and the relative flag come back through guards, so
// a run-time error or an exception unwinding through a dispatch leaves them as they
// were before it.
#include "EventDispatch.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CodeTable.h"
#include "InstanceList.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "WalkedDispatch.h"

// Runs the code of an object's event on an instance. Control narrows step by step:
// PerformInstanceEvent supplies self's object, PerformObjectEvent asks the gates, PerformEvent
// finds the type, PerformTypeEvent the event, and PerformFoundEvent counts the depth, sets the
// context and runs the code. A caller that enters further down skips the checks above, so it must
// have made them itself, as PerformEventAll does with the gates.
int32_t EventDispatchDepth = 0;

namespace {

// Goes up before the limit is tested; the destructor also balances the early return taken past the
// limit.
class DepthScope {
public:
    DepthScope() { ++EventDispatchDepth; }
    ~DepthScope() { --EventDispatchDepth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

class RelativeScope {
public:
    // The initializer saves the flag before the body clears it, so a nested dispatch gives the
    // outer one its own value back.
    RelativeScope() : m_saved(Runner.actionRelative) { Runner.actionRelative = false; }
    ~RelativeScope() { Runner.actionRelative = m_saved; }
    RelativeScope(const RelativeScope&) = delete;
    RelativeScope& operator=(const RelativeScope&) = delete;

private:
    bool m_saved;
};

bool RoomIsPersistent()
{
    return Runner.currentRoom && Runner.currentRoom->persistent;
}

// The events a room change lets through: Create, Pre-Create, Destroy, Alarm, Other.
bool RunsDuringRoomChange(int32_t type)
{
    return type == kEventCreate || type == kEventPreCreate || type == kEventDestroy || type == kEventAlarm ||
           type == kEventOther;
}

} // namespace

int32_t Event_Depth()
{
    return EventDispatchDepth;
}

EventContextScope::EventContextScope()
    : m_object(CurrentEvent.objectIndex), m_type(CurrentEvent.eventType), m_subtype(CurrentEvent.eventSubtype)
{
}

// Delegates first, so the members hold the old context before the body overwrites it.
EventContextScope::EventContextScope(int32_t objectIndex, int32_t type, int32_t subtype) : EventContextScope()
{
    CurrentEvent.objectIndex = objectIndex;
    CurrentEvent.eventType = type;
    CurrentEvent.eventSubtype = subtype;
}

EventContextScope::~EventContextScope()
{
    CurrentEvent.objectIndex = m_object;
    CurrentEvent.eventType = m_type;
    CurrentEvent.eventSubtype = m_subtype;
}

bool ObjectEvent_Execute(const ObjectEvent* event, CInstance* self, CInstance* other)
{
    RelativeScope relative;
    return Code_ExecuteOrReport(self, other, event->code, nullptr, nullptr);
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    if (const CObjectType* objectType = ObjectType_Find(objectIndex))
        PerformTypeEvent(self, other, objectType, type, subtype);
}

void PerformTypeEvent(CInstance* self, CInstance* other, const CObjectType* objectType, int32_t type, int32_t subtype)
{
    if (const ObjectEvent* event = objectType->FindEvent(type, subtype))
        PerformFoundEvent(self, other, event, type, subtype);
}

void PerformFoundEvent(CInstance* self, CInstance* other, const ObjectEvent* event, int32_t type, int32_t subtype)
{
    DepthScope depth;
    // The count already includes this dispatch: the 32nd nested one still runs, the 33rd is
    // reported and dropped.
    if (EventDispatchDepth > kEventDepthLimit) {
        ShowRuntimeError(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        return;
    }
    // Takes the object index from the event, not from self, since an inherited event belongs to
    // another object.
    EventContextScope context(event->objectIndex, type, subtype);
    ObjectEvent_Execute(event, self, other);
}

void PerformWalkedEvent(CodeWalk& walk, CInstance* self, CInstance* other, const ObjectEvent* event, int32_t type,
                        int32_t subtype)
{
    DepthScope depth;
    if (EventDispatchDepth > kEventDepthLimit) {
        ShowRuntimeError(
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
        return;
    }
    EventContextScope context(event->objectIndex, type, subtype);
    // The walk runs the code without ObjectEvent_Execute, so the flag must be cleared here.
    RelativeScope relative;
    walk.Execute(self, other, event->code);
}

bool Event_PassesGates(const CInstance* self, int32_t type)
{
    // Clean Up ignores a pending room change and is stopped only by a raised error; the other
    // types never look at the error flag.
    if (type == kEventCleanUp)
        return !ErrorState.errorRaised;
    if (PendingRoomChange == kRoomChangeNone)
        return true;
    // A null self can still pass, through a persistent room.
    const bool persistent = (self && (self->instanceFlags & kInstancePersistent)) || RoomIsPersistent();
    // Both are needed: during a change a persistent instance still gets Alarm (2) but not Step
    // (3).
    return persistent && RunsDuringRoomChange(type);
}

void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    if (Event_PassesGates(self, type))
        PerformEvent(self, other, objectIndex, type, subtype);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype)
{
    if (self)
        PerformObjectEvent(self, other, self->objectIndex, type, subtype);
}

void PerformEventAll(int32_t type, int32_t subtype, uint32_t skipFlags)
{
    if (PendingRoomChange != kRoomChangeNone || !CurrentRoomInstances)
        return;
    CInstance* next = nullptr;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
        // Read before the event runs, which may change the instance's links.
        next = instance->next;
        if (instance->IsMarked() || instance->IsDeactivated() || (instance->instanceFlags & skipFlags))
            continue;
        // Asked for each instance because an earlier event in this walk may have requested a room
        // change after the test at the top.
        if (Event_PassesGates(instance, type))
            PerformEvent(instance, instance, instance->objectIndex, type, subtype);
    }
}
