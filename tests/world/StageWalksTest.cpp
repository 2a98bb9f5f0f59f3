// The stage walks' shortcuts against what the general form does. The Step walk's own
// dispatch: instances whose type's Step is interpreted code run through the walk (the
// context and the relative flag kept once for the walk, the event found once per
// type). Each scene is played with walks and with every run made the plain way (the
// interpreter's walk refused); both must show the same runs with the same
// event_object, event_type, event_number, relative flag, depth and running unit, also
// after one instance's run changed what the walk had decided. The pre-pass with no
// type answering Animation End: an instance without a sprite only moves its index.
#include "CodeTable.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "GlobalTables.h"
#include "InterfaceHooks.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "VMBuffer.h"
#include "WorldTestSupport.h"

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Its own namespace: the unity build compiles it with the other world tests.
namespace walkedstep {

using worldtest::EventScene;
using worldtest::Handler;

// The interpreter as the hooks see it: each unit runs its test handler.
struct Interpreter {
    std::map<const CCode*, Handler> handlers;
    bool walks = true;  // whether a walk is granted
    int walkRuns = 0;   // runs made through a walk
    int plainRuns = 0;
    int openWalks = 0;
};
Interpreter* g_interpreter = nullptr;

struct Walk {
    CCode* unit;
};

void* BeginWalk(CCode* unit)
{
    if (!g_interpreter->walks)
        return nullptr;
    ++g_interpreter->openWalks;
    return new Walk{unit};
}

void RunInWalk(void* walk, CInstance* self, CInstance* other)
{
    ++g_interpreter->walkRuns;
    g_interpreter->handlers.at(static_cast<Walk*>(walk)->unit)(self, other);
}

void EndWalk(void* walk)
{
    --g_interpreter->openWalks;
    delete static_cast<Walk*>(walk);
}

void RunPlain(CCode* unit, CInstance* self, CInstance* other, ScriptValue*, ScriptValue*)
{
    ++g_interpreter->plainRuns;
    g_interpreter->handlers.at(unit)(self, other);
}

uint8_t g_words[4] = {};

class WalkedStepTest : public EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        g_interpreter = &m_interpreter;
        InterfaceHooks.runBytecode = &RunPlain;
        InterfaceHooks.beginBytecodeWalk = &BeginWalk;
        InterfaceHooks.runBytecodeInWalk = &RunInWalk;
        InterfaceHooks.endBytecodeWalk = &EndWalk;
    }

    void TearDown() override
    {
        ObjectLists_Free();
        EventScene::TearDown();
        g_interpreter = nullptr;
    }

    // The type's own event (type, subtype) as interpreted code running handler.
    ObjectEvent* DefineCode(CObjectType* type, int32_t eventType, int32_t subtype, Handler handler)
    {
        m_units.push_back(std::make_unique<CCode>(-1, 0));
        CCode* unit = m_units.back().get();
        m_events.push_back(std::make_unique<ObjectEvent>());
        ObjectEvent* event = m_events.back().get();
        event->code = unit;
        event->objectIndex = type->objectIndex;
        type->events.Insert(EventKey_Make(eventType, subtype), event);
        unit->bytecode = new VMBuffer;
        unit->bytecode->size = sizeof g_words;
        unit->bytecode->code = g_words;
        unit->bytecode->viewsGameData = true;
        m_interpreter.handlers[unit] = std::move(handler);
        return event;
    }

    // The per-event lists reach only the registry's number of objects.
    void ReserveObjects(int32_t upTo)
    {
        while (Object_Number() < upTo) {
            const int32_t index = Object_Add();
            CObjectType* made = ObjectTypeTable.Find(index);
            ObjectTypeTable.DeleteEntry(index, made);
            delete made;
        }
    }

    Interpreter m_interpreter;
};

struct Row {
    const char* change;
    // Made by the first instance's run, given the room and the scene's types.
    std::function<void(std::vector<CInstance*>& room, CObjectType** types)> make;
    std::string expected; // the runs, in order
    bool throws = false;
};

TEST_F(WalkedStepTest, EveryRunSeesWhatAPlainDispatchWouldAfterAnyChangeMidWalk)
{
    // The scene's types, from base on: A with a Step; C, A's child, inheriting it;
    // B with a Step of its own; T with a Step, for a type change; O with an Other
    // event, run from inside a Step.
    enum { kA, kC, kB, kT, kO, kTypes };
    std::string log;
    std::vector<CInstance*> room;
    int32_t base = 0;
    const auto place = [&room](const CInstance* in) {
        for (size_t i = 0; i < room.size(); ++i)
            if (room[i] == in)
                return std::to_string(i);
        return std::string("new");
    };
    // tag place:event_object,event_type,event_number[R: relative][dN: depth][!: another unit running]
    const auto logger = [&](char tag, CInstance* self) {
        log += tag + place(self) + ":" + std::to_string(CurrentEvent.objectIndex - base) + "," +
               std::to_string(CurrentEvent.eventType) + "," + std::to_string(CurrentEvent.eventSubtype) +
               (Runner.actionRelative ? "R" : "") + (Event_Depth() != 1 ? "d" + std::to_string(Event_Depth()) : "") +
               " ";
    };
    const Row rows[] = {
        {"nothing changes", [](auto&, auto) {}, "a0:0,3,0 a1:0,3,0 a2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"the relative flag left set (a relative action)", [](auto&, auto) { Runner.actionRelative = true; },
         "a0:0,3,0 a1:0,3,0 a2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"the event context left changed (a room's instances placed)",
         [](auto&, auto) {
             CurrentEvent.objectIndex = 99;
             CurrentEvent.eventType = 98;
             CurrentEvent.eventSubtype = 97;
         },
         "a0:0,3,0 a1:0,3,0 a2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"the type's Step replaced",
         [&](auto&, CObjectType** types) {
             DefineCode(types[kA], kEventStep, kStepNormal, [&](CInstance* self, CInstance*) { logger('z', self); });
         },
         // The child keeps the Step it inherited until types are prepared again.
         "a0:0,3,0 z1:0,3,0 z2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"the type's Step removed",
         [](auto&, CObjectType** types) {
             types[kA]->events.RemoveAt(types[kA]->events.Find(EventKey_Make(kEventStep, kStepNormal)));
         },
         "a0:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"the child's Step dropped", [](auto&, CObjectType** types) { types[kC]->RemoveInheritedEvents(); },
         "a0:0,3,0 a1:0,3,0 a2:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"the next instance's type changed",
         [&](std::vector<CInstance*>& in, CObjectType**) { in[1]->ChangeObject(base + kT); },
         "a0:0,3,0 t1:3,3,0 a2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"a room change", [](auto&, auto) { PendingRoomChange = 1; }, "a0:0,3,0 "},
        {"an instance made", [&](auto&, auto) { InRoom(base + kA); },
         "a0:0,3,0 a1:0,3,0 a2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"the next instance destroyed",
         [](std::vector<CInstance*>& in, auto) { in[1]->instanceFlags |= kInstanceMarked; },
         "a0:0,3,0 a2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"an instance of the next type deactivated",
         [](std::vector<CInstance*>& in, auto) { in[4]->SetDeactivated(true); },
         "a0:0,3,0 a1:0,3,0 a2:0,3,0 a3:0,3,0 b5:2,3,0 "},
        {"an event run from inside the run",
         [&](auto&, auto) {
             PerformEvent(room[0], room[0], base + kO, kEventOther, 10);
         },
         "a0:0,3,0 o0:4,7,10d2 a1:0,3,0 a2:0,3,0 a3:0,3,0 b4:2,3,0 b5:2,3,0 "},
        {"a run that throws", [](auto&, auto) { throw std::runtime_error("thrown"); }, "a0:0,3,0 ", true},
    };
    ReserveObjects(100 + 2 * kTypes * static_cast<int32_t>(std::size(rows)) + 1);
    int32_t next = 100;
    for (const Row& row : rows) {
        std::string logs[2];
        for (const bool walks : {true, false}) {
            SCOPED_TRACE(std::string(row.change) + (walks ? " (walks)" : " (plain)"));
            base = next;
            next += kTypes;
            CObjectType* types[kTypes];
            types[kA] = AddNamedType(base + kA, "oA");
            types[kC] = AddNamedType(base + kC, "oC", types[kA]);
            types[kB] = AddNamedType(base + kB, "oB");
            types[kT] = AddNamedType(base + kT, "oT");
            types[kO] = AddNamedType(base + kO, "oO");
            bool changed = false;
            DefineCode(types[kA], kEventStep, kStepNormal, [&](CInstance* self, CInstance*) {
                logger('a', self);
                if (!changed) {
                    changed = true;
                    row.make(room, types);
                }
            });
            DefineCode(types[kB], kEventStep, kStepNormal, [&](CInstance* self, CInstance*) { logger('b', self); });
            DefineCode(types[kT], kEventStep, kStepNormal, [&](CInstance* self, CInstance*) { logger('t', self); });
            Define(types[kO], kEventOther, 10, [&](CInstance* self, CInstance*) { logger('o', self); });
            Inherit({types[kC]});
            room.clear();
            for (int kind : {kA, kA, kA, kC, kB, kB})
                room.push_back(InRoom(base + kind));
            ObjectLists_BuildType(kEventStep, 2);
            log.clear();
            m_interpreter = Interpreter{m_interpreter.handlers, walks};
            CurrentEvent.objectIndex = 21;
            CurrentEvent.eventType = 22;
            CurrentEvent.eventSubtype = 23;
            Runner.actionRelative = true;
            if (row.throws)
                EXPECT_THROW(HandleStep(kStepNormal), std::runtime_error);
            else
                HandleStep(kStepNormal);
            EXPECT_EQ(log, row.expected);
            logs[walks ? 1 : 0] = log;
            // The walk gives back what it found.
            EXPECT_EQ(CurrentEvent.objectIndex, 21);
            EXPECT_EQ(CurrentEvent.eventType, 22);
            EXPECT_EQ(CurrentEvent.eventSubtype, 23);
            EXPECT_TRUE(Runner.actionRelative);
            EXPECT_EQ(Event_Depth(), 0);
            EXPECT_EQ(Code_RunningUnit(), nullptr);
            EXPECT_EQ(m_interpreter.openWalks, 0);
            if (walks)
                EXPECT_GT(m_interpreter.walkRuns, 0) << "the walk's own dispatch ran";
            else
                EXPECT_EQ(m_interpreter.walkRuns, 0);
            PendingRoomChange = kRoomChangeNone;
            for (CInstance* instance = m_room.active.first; instance; instance = instance->next)
                instance->instanceFlags |= kInstanceMarked; // later rows' walks pass over them
            ObjectLists_Free();
        }
        EXPECT_EQ(logs[1], logs[0]) << row.change;
    }
}

// Where one more dispatch would pass the limit, the walk's runs are refused with the
// report, as PerformWalkedEvent refuses them, and not run.
TEST_F(WalkedStepTest, AWalkStartedAtTheDepthLimitRunsNothing)
{
    ReserveObjects(12);
    CObjectType* walker = AddNamedType(10, "oWalker");
    CObjectType* nester = AddNamedType(11, "oNester");
    int32_t steps = 0;
    DefineCode(walker, kEventStep, kStepNormal, [&](CInstance*, CInstance*) { ++steps; });
    Define(nester, kEventOther, 10, [&](CInstance* self, CInstance* other) {
        if (Event_Depth() < kEventDepthLimit)
            PerformEvent(self, other, nester->objectIndex, kEventOther, 10);
        else
            HandleStep(kStepNormal);
    });
    InRoom(walker->objectIndex);
    CInstance* nest = InRoom(nester->objectIndex);
    ObjectLists_BuildType(kEventStep, 2);
    for (const bool walks : {true, false}) {
        SCOPED_TRACE(walks ? "walks" : "plain");
        m_interpreter.walks = walks;
        RunnerHeadless = true;
        testing::internal::CaptureStderr();
        PerformInstanceEvent(nest, nest, kEventOther, 10);
        const std::string report = testing::internal::GetCapturedStderr();
        RunnerHeadless = false;
        EXPECT_EQ(steps, 0);
        EXPECT_NE(report.find("PerformEvent recursion depth failure"), std::string::npos) << report;
        EXPECT_EQ(Event_Depth(), 0);
        PendingRoomChange = kRoomChangeNone;
        RuntimeError_ResetState();
    }
    // Below the limit the same walk runs.
    HandleStep(kStepNormal);
    EXPECT_EQ(steps, 1);
}

// With no type answering Animation End the pre-pass moves a spriteless instance's
// index as the general advance does (no frames: the wrap leaves it as it is), bit for
// bit, over a table of indices and speeds; with a type answering, the same instances
// also run the event.
TEST_F(WalkedStepTest, ThePrePassWithoutAnimationEndMovesIndicesAsTheGeneralAdvance)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float image, speed;
    } rows[] = {{0, 1},    {0.5f, -1}, {nan, 1},   {0, 0},     {-0.0f, 0},  {-0.0f, -0.0f}, {0, 0.25f},
                {5, inf},  {inf, -inf}, {-3, 2.5f}, {1e30f, 1}, {16777216.0f, 1}};
    ReserveObjects(11);
    CObjectType* type = AddNamedType(10, "oImages");
    int ends = 0;
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "a type answers" : "none answers");
        if (answered)
            Define(type, kEventOther, kOtherAnimationEnd, [&](CInstance*, CInstance*) { ++ends; });
        std::vector<CInstance*> room;
        for (const auto& row : rows) {
            CInstance* in = InRoom(type->objectIndex);
            in->imageIndex = row.image;
            in->imageSpeed = row.speed;
            room.push_back(in);
        }
        ends = 0;
        bool anyTimeLine = true, anyPath = true;
        Step_InstancePrePass(&anyTimeLine, &anyPath);
        EXPECT_FALSE(anyTimeLine);
        EXPECT_FALSE(anyPath);
        int numbers = 0;
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(i);
            const float expected = rows[i].image + rows[i].speed;
            numbers += expected == expected ? 1 : 0;
            EXPECT_EQ(0, std::memcmp(&room[i]->imageIndex, &expected, sizeof(float)))
                << room[i]->imageIndex << " " << expected;
            room[i]->instanceFlags |= kInstanceMarked;
            InstanceList_Remove(&m_room.active, room[i]);
        }
        // Every index that is a number has reached the end of no frames.
        EXPECT_EQ(ends, answered ? numbers : 0);
    }
}

} // namespace walkedstep
} // namespace
