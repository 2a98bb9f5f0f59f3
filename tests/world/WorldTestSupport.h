// Helpers of the world tests: events whose code units are C++ functions of the test
// (each run calls a handler the test sets), object trees with their events, and a
// scene whose current room holds the instances the tests make.
#pragma once

#include "CCode.h"
#include "CRoom.h"
#include "CObjectType.h"
#include "CompiledCode.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "interface/InstanceScene.h"

#include <functional>
#include <memory>
#include <vector>

namespace worldtest {

using Handler = std::function<void(CInstance* self, CInstance* other)>;

constexpr int kHandlerSlots = 64;

inline Handler& HandlerAt(int slot)
{
    static Handler handlers[kHandlerSlots];
    return handlers[slot];
}

template <int N>
void RunHandler(CInstance* self, CInstance* other)
{
    if (HandlerAt(N))
        HandlerAt(N)(self, other);
}

template <int... N>
constexpr CompiledEventFn EntryFunction(int slot, std::integer_sequence<int, N...>)
{
    constexpr CompiledEventFn table[] = {&RunHandler<N>...};
    return table[slot];
}

// An object tree whose events run test handlers. Types and events are owned here
// and taken out of the registry table at the end.
class EventScene : public InstanceScene {
protected:
    void TearDown() override
    {
        for (int i = 0; i < kHandlerSlots; ++i)
            HandlerAt(i) = nullptr;
        CurrentEvent = CurrentEventState{};
        PendingRoomChange = kRoomChangeNone;
        Runner.actionRelative = false;
        Runner.currentRoom = nullptr;
        InstanceScene::TearDown();
        m_units.clear();
        m_events.clear();
        RuntimeError_ResetState();
    }

    // Gives the object its own event (type, subtype) running the handler.
    ObjectEvent* Define(CObjectType* type, int32_t eventType, int32_t subtype, Handler handler)
    {
        const int slot = m_nextSlot++;
        HandlerAt(slot) = std::move(handler);
        m_entries.push_back(std::make_unique<CompiledCodeEntry>());
        m_entries.back()->name = "test_event";
        m_entries.back()->event = EntryFunction(slot, std::make_integer_sequence<int, kHandlerSlots>{});
        m_units.push_back(std::make_unique<CCode>(-1, 0));
        m_units.back()->compiledEntry = m_entries.back().get();
        m_events.push_back(std::make_unique<ObjectEvent>());
        ObjectEvent* event = m_events.back().get();
        event->code = m_units.back().get();
        event->objectIndex = type->objectIndex;
        type->events.Insert(EventKey_Make(eventType, subtype), event);
        return event;
    }

    // Every type takes its ancestors' events, as the object preparation does.
    void Inherit(std::initializer_list<CObjectType*> types)
    {
        for (CObjectType* type : types)
            type->InheritEvents();
    }

    int m_nextSlot = 0;
    std::vector<std::unique_ptr<CompiledCodeEntry>> m_entries;
    std::vector<std::unique_ptr<CCode>> m_units;
    std::vector<std::unique_ptr<ObjectEvent>> m_events;
};

} // namespace worldtest
