// Event dispatch: inherited events and the event context, the nesting limit, the
// guards that put depth, context and the relative flag back, the gates of a
// pending room change and a pending error, and a creation whose Pre-Create threw.
#include "Commands.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "EventStamp.h"
#include "GlobalTables.h"
#include "JSException.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RunnerHooks.h"
#include "WorldTestSupport.h"

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using worldtest::EventScene;

// Tests of event dispatch, in which handlers record what they see while they run and the test then
// compares the records and the global state left behind. Events go in with Define, Inherit passes
// them down to the child types, and InRoom makes the instances that PerformInstanceEvent,
// PerformEventAll, HandleStep or Command_PerformCreation then dispatch to. The dispatcher is
// steered through globals: CurrentEvent, the Runner flags, PendingRoomChange, ErrorState and
// JSException. Tests therefore set these just before a dispatch and check or reset them after it.
struct Seen {
    int32_t eventObject;
    int32_t objectIndex;
    int32_t type;
    int32_t subtype;
    // Compares the four fields, which lets whole vectors of records be checked with one EXPECT_EQ.
    bool operator==(const Seen&) const = default;
};

class EventDispatchTest : public EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        // A chain of three types at indices 0, 1 and 2. The tests use these numbers directly, as
        // in InRoom(2) for a leaf.
        m_base = AddNamedType(0, "oBase");
        m_mid = AddNamedType(1, "oMid", m_base);
        m_leaf = AddNamedType(2, "oLeaf", m_mid);
    }

    // Makes a handler that reads CurrentEvent when it is called, not when it is made. The first
    // field is thus the type the event is running for and the second the instance's own type; the
    // two differ for an inherited event.
    worldtest::Handler Logger()
    {
        return [this](CInstance* self, CInstance*) {
            m_seen.push_back({CurrentEvent.objectIndex, self->objectIndex, CurrentEvent.eventType,
                              CurrentEvent.eventSubtype});
        };
    }

    // Plants a context by hand, so that a test can tell one put back after a dispatch from one
    // merely cleared.
    void SetContext(int32_t object, int32_t type, int32_t subtype)
    {
        CurrentEvent.objectIndex = object;
        CurrentEvent.eventType = type;
        CurrentEvent.eventSubtype = subtype;
    }

    void ExpectContext(int32_t object, int32_t type, int32_t subtype, const char* after)
    {
        EXPECT_EQ(CurrentEvent.objectIndex, object) << after;
        EXPECT_EQ(CurrentEvent.eventType, type) << after;
        EXPECT_EQ(CurrentEvent.eventSubtype, subtype) << after;
    }

    CObjectType* m_base = nullptr;
    CObjectType* m_mid = nullptr;
    CObjectType* m_leaf = nullptr;
    std::vector<Seen> m_seen;
};

TEST_F(EventDispatchTest, InheritedEventRunsWithTheAncestorAsEventObject)
{
    Define(m_base, kEventStep, 0, Logger());
    Define(m_mid, kEventCreate, 0, Logger());
    // Called after the Defines and with the parent before its child, so that m_leaf can receive
    // through m_mid what m_base defines.
    Inherit({m_mid, m_leaf});
    CInstance* leaf = InRoom(2);

    SetContext(7, 8, 9);
    PerformInstanceEvent(leaf, leaf, kEventStep, 0);
    ExpectContext(7, 8, 9, "after the inherited Step");
    PerformInstanceEvent(leaf, leaf, kEventCreate, 0);
    ExpectContext(7, 8, 9, "after the inherited Create");
    // The Step comes from type 0 and the Create from type 1, while self stays of type 2 in both
    // records.
    EXPECT_EQ(m_seen, (std::vector<Seen>{{0, 2, kEventStep, 0}, {1, 2, kEventCreate, 0}}));
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(EventDispatchTest, MissingObjectOrEventRunsNothing)
{
    Define(m_base, kEventStep, 0, Logger());
    CInstance* base = InRoom(0);
    SetContext(3, 4, 5);
    // Five ways to find nothing: an index with no type, a negative index, a subtype without a
    // handler, an event type without a handler, and a null self. None may run the logger or
    // disturb the planted context.
    PerformEvent(base, base, 99, kEventStep, 0);
    PerformEvent(base, base, -1, kEventStep, 0);
    PerformEvent(base, base, 0, kEventStep, 1);
    PerformEvent(base, base, 0, kEventDraw, 0);
    PerformInstanceEvent(nullptr, base, kEventStep, 0);
    EXPECT_TRUE(m_seen.empty());
    ExpectContext(3, 4, 5, "after the dispatches that found nothing");
    // The object index given is the one looked up, whatever self's own is.
    PerformEvent(base, base, 0, kEventStep, 0);
    EXPECT_EQ(m_seen.size(), 1u);
}

TEST_F(EventDispatchTest, RelativeFlagIsClearedWhileTheEventRuns)
{
    // Starts as true so that a handler that did not run would fail the check below.
    bool seenRelative = true;
    Define(m_base, kEventStep, 0, [&](CInstance*, CInstance*) { seenRelative = Runner.actionRelative; });
    CInstance* base = InRoom(0);
    Runner.actionRelative = true;
    PerformInstanceEvent(base, base, kEventStep, 0);
    EXPECT_FALSE(seenRelative);
    EXPECT_TRUE(Runner.actionRelative);
}

TEST_F(EventDispatchTest, ThirtyThirdNestedDispatchIsReportedAndNotRun)
{
    int32_t deepest = 0;
    int32_t finished = 0;
    // The handler dispatches its own event again without an end of its own, so only the nesting
    // limit stops it. The first call runs at depth 1 and the deepest at 32.
    Define(m_base, kEventOther, 10, [&](CInstance* self, CInstance* other) {
        deepest = std::max(deepest, Event_Depth());
        PerformEvent(self, other, 0, kEventOther, 10);
        // Counted after the nested dispatch returns, so the total shows that the refused dispatch
        // comes back normally and each level above it carries on.
        ++finished;
    });
    CInstance* base = InRoom(0);
    RunnerHeadless = true;
    // The capture has to start before the dispatch, since the report is written to stderr in the
    // middle of it.
    testing::internal::CaptureStderr();
    PerformInstanceEvent(base, base, kEventOther, 10);
    const std::string report = testing::internal::GetCapturedStderr();
    RunnerHeadless = false;

    EXPECT_EQ(deepest, kEventDepthLimit);
    EXPECT_EQ(finished, kEventDepthLimit) << "the 32 dispatches below the refused one finish";
    EXPECT_NE(report.find("FATAL ERROR"), std::string::npos) << report;
    EXPECT_NE(report.find("PerformEvent recursion depth failure - check for infinite loops, check objects for "
                          "parenting"),
              std::string::npos)
        << report;
    EXPECT_EQ(PendingRoomChange, kRoomChangeQuit) << "a fatal report ends the game after the step";
    // The refused dispatch must not leave the depth raised, or later dispatches would reach the
    // limit too soon.
    EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(EventDispatchTest, GuardsRestoreEverythingWhenAnExceptionUnwinds)
{
    int32_t levels = 0;
    Define(m_base, kEventOther, 11, [&](CInstance* self, CInstance* other) {
        Runner.actionRelative = true; // as a relative action would
        // The fifth level throws before it dispatches again, so five running dispatches are
        // unwound at once and each has its own saved state to put back.
        if (++levels == 5)
            throw std::runtime_error("innermost");
        PerformEvent(self, other, 0, kEventOther, 11);
    });
    CInstance* base = InRoom(0);
    SetContext(21, 22, 23);
    // The outer flag is tried as true here and as false below. The handler sets it to true at each
    // level, so only the second pass can tell a restored flag from one the handler left behind.
    Runner.actionRelative = true;
    EXPECT_THROW(PerformInstanceEvent(base, base, kEventOther, 11), std::runtime_error);
    EXPECT_EQ(levels, 5);
    EXPECT_EQ(Event_Depth(), 0);
    ExpectContext(21, 22, 23, "after the exception");
    EXPECT_TRUE(Runner.actionRelative);
    Runner.actionRelative = false;
    // Without this the count would go on from 5 to 6 and miss the throw, and the recursion would
    // run into the nesting limit instead.
    levels = 0;
    EXPECT_THROW(PerformInstanceEvent(base, base, kEventOther, 11), std::runtime_error);
    EXPECT_FALSE(Runner.actionRelative);
}

// Pending change x persistent instance or room x event type.
TEST_F(EventDispatchTest, GatesOfAPendingRoomChange)
{
    CRoom room;
    Runner.currentRoom = &room;
    // The first five are the types that a pending change can let through for something persistent;
    // Step is the one it holds back even then.
    const int32_t types[] = {kEventCreate, kEventPreCreate, kEventDestroy, kEventAlarm, kEventOther, kEventStep};
    for (int32_t type : types)
        Define(m_base, type, 0, Logger());
    CInstance* plain = InRoom(0);
    // Same type as plain, so both have the same handlers and only the persistent flag can change
    // the outcome.
    CInstance* persistent = InRoom(0, kInstancePersistent);
    struct Row {
        int32_t pending;
        bool persistentInstance;
        bool persistentRoom;
    };
    // The rows cover no change, a change to room 3 with neither, one or the other side persistent,
    // and a restart with both.
    const Row rows[] = {{kRoomChangeNone, false, false}, {kRoomChangeNone, true, false}, {3, false, false},
                        {3, true, false},                {3, false, true},               {kRoomChangeRestart, true, true}};
    for (const Row& row : rows) {
        for (int32_t type : types) {
            PendingRoomChange = row.pending;
            room.persistent = row.persistentRoom;
            m_seen.clear();
            PerformInstanceEvent(row.persistentInstance ? persistent : plain, plain, type, 0);
            // Either kind of persistence is enough. With room 3 pending and a persistent instance,
            // Alarm is expected once and Step not at all; with nothing persistent, no type runs.
            const bool changeAllows = type != kEventStep && (row.persistentInstance || row.persistentRoom);
            const bool expected = row.pending == kRoomChangeNone || changeAllows;
            EXPECT_EQ(m_seen.size(), expected ? 1u : 0u)
                << "pending " << row.pending << " persistent instance " << row.persistentInstance << " room "
                << row.persistentRoom << " type " << type;
        }
    }
}

TEST_F(EventDispatchTest, CleanUpRunsDuringAChangeButNotWhileAnErrorIsPending)
{
    Define(m_base, kEventCleanUp, 0, Logger());
    CInstance* base = InRoom(0);
    // The instance is not persistent, so with this change pending the gate would hold back an
    // event such as Create.
    PendingRoomChange = 4;
    PerformInstanceEvent(base, base, kEventCleanUp, 0);
    EXPECT_EQ(m_seen.size(), 1u) << "Clean Up is not gated by the room change";
    PendingRoomChange = kRoomChangeNone;
    ErrorState.errorRaised = true;
    PerformInstanceEvent(base, base, kEventCleanUp, 0);
    EXPECT_EQ(m_seen.size(), 1u) << "skipped while an error is pending";
    ErrorState.errorRaised = false;
    // Run again with the flag cleared, to show that the error alone caused the skip; the count
    // goes 1, 1, 2.
    PerformInstanceEvent(base, base, kEventCleanUp, 0);
    EXPECT_EQ(m_seen.size(), 2u);
}

// A Pre-Create that throws (its own or one inherited) hands the exception to the
// creating code's catch: the instance's Create does not run and the exception is
// still pending when the creation returns. One pending before the creation begins
// (a change whose Destroy threw) runs neither event. Each instance is marked created.
TEST_F(EventDispatchTest, ACreationWhosePreCreateThrewRunsNoCreate)
{
    // Stands for a script exception, which is a value and a pending flag rather than a C++ throw.
    // The handler returns normally, so the creation code has to look at the flag between the two
    // events.
    const auto throwing = [](CInstance*, CInstance*) {
        SetReal(&JSException.value, 5);
        JSException.pending = true;
    };
    std::vector<std::pair<int32_t, int32_t>> ran;
    const auto note = [&](int32_t event) {
        // The list is captured by reference but the event by value, because the parameter is gone
        // once note has returned.
        return [&ran, event](CInstance* self, CInstance*) { ran.emplace_back(self->objectIndex, event); };
    };
    // Has no Pre-Create of its own and so inherits the throwing one from m_base, while m_mid's own
    // takes the place of it for m_mid and m_leaf.
    CObjectType* throwingLeaf = AddNamedType(3, "oThrowingLeaf", m_base);
    Define(m_base, kEventPreCreate, 0, throwing);
    Define(m_mid, kEventPreCreate, 0, note(kEventPreCreate));
    for (CObjectType* type : {m_base, m_mid, m_leaf, throwingLeaf})
        Define(type, kEventCreate, 0, note(kEventCreate));
    Inherit({m_mid, m_leaf, throwingLeaf});
    const int32_t mid = m_mid->objectIndex;
    const int32_t leaf = m_leaf->objectIndex;
    using Ran = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        const char* what;
        int32_t object;
        bool pendingBefore;
        // What ran, as pairs of the instance's own type and the event. The leaf's row therefore
        // names leaf although the Pre-Create handler belongs to m_mid.
        Ran events;
        bool pendingAfter;
    } rows[] = {
        {"its own Pre-Create throws", m_base->objectIndex, false, {}, true},
        {"an inherited Pre-Create throws", throwingLeaf->objectIndex, false, {}, true},
        {"its own Pre-Create ends", mid, false, {{mid, kEventPreCreate}, {mid, kEventCreate}}, false},
        {"an inherited Pre-Create ends", leaf, false, {{leaf, kEventPreCreate}, {leaf, kEventCreate}}, false},
        {"an exception pending before", mid, true, {}, true},
    };
    for (const auto& row : rows) {
        ran.clear();
        JSException.pending = row.pendingBefore;
        CInstance* instance = InRoom(row.object);
        Command_PerformCreation(instance);
        EXPECT_EQ(ran, row.events) << row.what;
        EXPECT_EQ(JSException.pending, row.pendingAfter) << row.what;
        EXPECT_TRUE(instance->instanceFlags & kInstanceCreationComplete) << row.what;
        // The last row ends with an exception pending, which would otherwise outlast the test.
        JS_ClearException();
    }
}

TEST_F(EventDispatchTest, RoomGotoInTheFirstStepSkipsTheRestOfTheWalk)
{
    CRoom room;
    Runner.currentRoom = &room;
    std::vector<int32_t> stepped;
    Define(m_base, kEventStep, 0, [&](CInstance* self, CInstance*) {
        stepped.push_back(self->id);
        // Only the first Step requests the change, in the middle of the walk, so the two instances
        // after it meet the gate.
        if (stepped.size() == 1)
            PendingRoomChange = 1; // room_goto
    });
    // Records the id negated, so that an Alarm that ran could not be mistaken for a Step.
    Define(m_base, kEventAlarm, 0, [&](CInstance* self, CInstance*) { stepped.push_back(-self->id); });
    CInstance* first = InRoom(0);
    InRoom(0);
    // Persistent, so a single Alarm dispatched to it would pass the gate. That the later Alarm
    // walk adds nothing shows that the walk itself stops.
    InRoom(0, kInstancePersistent);
    PerformEventAll(kEventStep, 0);
    EXPECT_EQ(stepped, std::vector<int32_t>{first->id}) << "Step is not among the types a change lets through";
    PerformEventAll(kEventAlarm, 0);
    EXPECT_EQ(stepped.size(), 1u) << "a later walk returns at once while the change is pending";
}

TEST_F(EventDispatchTest, EventAllSkipsDestroyedAndDeactivatedAndSurvivesRemovalOfTheCurrent)
{
    std::vector<int32_t> stepped;
    // Set only after the handler is defined; the handler captures it by reference and so sees the
    // instance assigned later.
    CInstance* removed = nullptr;
    Define(m_base, kEventStep, 0, [&](CInstance* self, CInstance*) {
        stepped.push_back(self->id);
        // An instance that leaves the list in its own event does not end the walk:
        // the successor was taken first.
        if (self == removed)
            InstanceList_Remove(&m_room.active, self);
    });
    CInstance* a = InRoom(0);
    CInstance* marked = InRoom(0, kInstanceMarked);
    CInstance* off = InRoom(0, kInstanceDeactivated);
    CInstance* b = InRoom(0);
    removed = InRoom(0);
    // Filed behind the instance that unlinks itself, so its Step shows that the walk got past the
    // removal.
    CInstance* c = InRoom(0);
    PerformEventAll(kEventStep, 0);
    EXPECT_EQ(stepped, (std::vector<int32_t>{a->id, b->id, removed->id, c->id}));
    (void)marked;
    (void)off;
    CurrentRoomInstances = nullptr;
    PerformEventAll(kEventStep, 0);
    EXPECT_EQ(stepped.size(), 4u) << "no current room";
    // Points the global at the scene's room again after the check without a current room.
    CurrentRoomInstances = &m_room;
}

// The Step walk keeps the event it found for the walked type; an edit of an event
// table made by one instance's Step must still reach the next instance of that type.
TEST_F(EventDispatchTest, StepWalkSeesEventTablesChangedDuringIt)
{
    std::vector<char> ran;
    struct Row {
        const char* change;
        bool walkChild; // the instances are of the child, which inherits the Step
        // Run by the first instance's Step, while the walk is still going over instances of that
        // type.
        std::function<void(CObjectType* parent, CObjectType* child)> edit;
        std::vector<char> expected; // the handlers that ran, in order
    };
    const Row rows[] = {
        {"the type's Step replaced", false,
         [&](CObjectType* parent, CObjectType*) {
             Define(parent, kEventStep, 0, [&](CInstance*, CInstance*) { ran.push_back('B'); });
         },
         {'A', 'B', 'B'}},
        {"the type's Step removed", false,
         [](CObjectType* parent, CObjectType*) {
             parent->events.RemoveAt(parent->events.Find(EventKey_Make(kEventStep, 0)));
         },
         {'A'}},
        {"the inherited Step dropped (a new parent)", true,
         [](CObjectType*, CObjectType* child) { child->RemoveInheritedEvents(); }, {'A'}},
        {"the inherited Step replaced by the child's own", true,
         [&](CObjectType*, CObjectType* child) {
             Define(child, kEventStep, 0, [&](CInstance*, CInstance*) { ran.push_back('C'); });
         },
         {'A', 'C', 'C'}},
        {"another event added", false,
         [&](CObjectType* parent, CObjectType*) { Define(parent, kEventAlarm, 0, nullptr); }, {'A', 'A', 'A'}},
    };
    // The per-event lists count object indices up to the registry's number.
    int32_t next = 10;
    // With five rows the loop runs until the number reaches 20, which covers indices 10 to 19, two
    // for each row. Each added object is taken out again and only the raised number stays, leaving
    // the indices free for AddNamedType.
    while (Object_Number() < next + 2 * static_cast<int32_t>(std::size(rows))) {
        const int32_t index = Object_Add();
        CObjectType* made = ObjectTypeTable.Find(index);
        // The entry goes before the object is deleted, so the table does not hold a pointer to
        // freed memory.
        ObjectTypeTable.DeleteEntry(index, made);
        delete made;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        // Each row gets two new types, so an edit made by one row cannot change the events of the
        // next.
        CObjectType* parent = AddNamedType(next, "oStepParent");
        CObjectType* child = AddNamedType(next + 1, "oStepChild", parent);
        next += 2;
        ran.clear();
        bool edited = false;
        Define(parent, kEventStep, 0, [&](CInstance*, CInstance*) {
            ran.push_back('A');
            // The edit happens once. A handler that survives it then only records, so the rest of
            // the sequence shows which event the second and third instances found.
            if (!edited) {
                edited = true;
                row.edit(parent, child);
            }
        });
        // Needed before the instances step: the rows that walk the child rely on it having the
        // parent's Step.
        Inherit({child});
        std::vector<CInstance*> made;
        for (int i = 0; i < 3; ++i)
            made.push_back(InRoom(row.walkChild ? child->objectIndex : parent->objectIndex));
        // Built anew for each row, once its types have their events, since the lists from the row
        // before were made without these two types.
        ObjectLists_BuildType(kEventStep, 2);
        HandleStep(kStepNormal);
        // The first of the three instances gives A and makes the edit. A replaced Step then gives
        // B, B or C, C, a removed one gives nothing more, and an unrelated Alarm leaves A, A.
        EXPECT_EQ(ran, row.expected);
        for (CInstance* instance : made)
            instance->instanceFlags |= kInstanceMarked; // later rows' walks pass over them
    }
    ObjectLists_Free();
}

TEST_F(EventDispatchTest, StageSkipsInstancesMadeAfterItBegan)
{
    CInstance* before = InRoom(0);
    // The order of the declarations is the test: a stage takes its mark when it is constructed,
    // between the two instances.
    EventStage stage;
    CInstance* during = InRoom(0);
    EXPECT_FALSE(stage.Skips(before));
    EXPECT_TRUE(stage.Skips(during));
    // Each stage judges by its own beginning, so an instance skipped by the first takes part in
    // the next.
    EventStage next;
    EXPECT_FALSE(next.Skips(during));
    EXPECT_GT(next.Begin(), stage.Begin());
}

} // namespace
