// The dispatch of one stage's walk: instance after instance runs the same found
// event through one CodeWalk. What PerformWalkedEvent saves and gives back around
// each run (the event context, the relative flag) is saved once for the walk and
// given back when it ends; each run still sets both afresh, since a run may leave
// either changed (a room's instances placed, an action's relative flag). Nothing
// but the runs reads them between two runs of the walk.
#pragma once

#include "CodeTable.h"
#include "EventDispatch.h"
#include "ObjectEvent.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <cstdint>

// The dispatches open now (Event_Depth).
extern int32_t EventDispatchDepth;

class WalkedDispatch {
public:
    WalkedDispatch(int32_t type, int32_t subtype)
        : m_object(CurrentEvent.objectIndex), m_savedType(CurrentEvent.eventType),
          m_savedSubtype(CurrentEvent.eventSubtype), m_relative(Runner.actionRelative), m_type(type), m_subtype(subtype)
    {
    }
    ~WalkedDispatch()
    {
        CurrentEvent.objectIndex = m_object;
        CurrentEvent.eventType = m_savedType;
        CurrentEvent.eventSubtype = m_savedSubtype;
        Runner.actionRelative = m_relative;
    }
    WalkedDispatch(const WalkedDispatch&) = delete;
    WalkedDispatch& operator=(const WalkedDispatch&) = delete;

    // Whether Run may stand in for PerformWalkedEvent with this event: its unit is
    // the walk's, and one more dispatch stays within the limit. Both hold until the
    // walk is aimed again or the event is found again (a run that nests dispatches
    // closes them all before it returns).
    static bool Runs(const CodeWalk& walk, const ObjectEvent* event)
    {
        return walk.Runs(event->code) && EventDispatchDepth < kEventDepthLimit;
    }

    // PerformWalkedEvent(walk, self, other, event, type, subtype) where Runs answered true.
    [[gnu::always_inline]] void Run(CodeWalk& walk, CInstance* self, CInstance* other, const ObjectEvent* event)
    {
        struct Level {
            Level() { ++EventDispatchDepth; }
            ~Level() { --EventDispatchDepth; }
            Level(const Level&) = delete;
            Level& operator=(const Level&) = delete;
        } level;
        CurrentEvent.objectIndex = event->objectIndex;
        CurrentEvent.eventType = m_type;
        CurrentEvent.eventSubtype = m_subtype;
        Runner.actionRelative = false;
        walk.RunAimed(self, other);
    }

private:
    int32_t m_object;
    int32_t m_savedType;
    int32_t m_savedSubtype;
    bool m_relative;
    int32_t m_type;
    int32_t m_subtype;
};
