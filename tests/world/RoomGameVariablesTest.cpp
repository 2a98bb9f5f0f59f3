// The room and game variables through the variable table: refused room speeds,
// transitions, lives and health events, instance ids, directories, room changes.
#include "BuiltinVariables.h"
#include "EventDispatch.h"
#include "InstanceList.h"
#include "MemoryManager.h"
#include "PointerList.h"
#include "RefString.h"
#include "RoomGameVariables.h"
#include "RunnerHooks.h"
#include "VariableAccess.h"
#include "WorldTestSupport.h"
#include "core/ValueTestSupport.h"

namespace {

// The tests reach the variables by name through the built-in table, with no instance, then check
// the value read back, the fields of m_running or the events raised. Two rooms are in play:
// settings such as room_speed land in m_running, while instances made with InRoom are listed in
// m_room of the base scene.
class RoomGameVariablesTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        RoomGameVariables_Install();
        InitBuiltinVariables();
        Runner.currentRoom = &m_running;
        // Starts below zero, so the first write of 1 in the lives test is a rise and raises
        // nothing.
        Runner.lives = -1;
        Runner.health = 100.0;
    }
    void TearDown() override
    {
        ReplaceOwnedText(Runner.gameDirectory, nullptr);
        EventScene::TearDown();
    }

    static ScopedValue* Read(const char* name, int32_t index = NI)
    {
        // The caller owns the result and must delete it, as Number does with a unique_ptr. A
        // failed read is reported but still returns the value object.
        auto* out = new ScopedValue();
        EXPECT_TRUE(GetVariableDirect(nullptr, FindBuiltinVariable(name), index, &out->v)) << name;
        return out;
    }
    static double Number(const char* name, int32_t index = NI)
    {
        std::unique_ptr<ScopedValue> value(Read(name, index));
        // Takes the real field without looking at the kind of value, so use this for numeric
        // variables; text goes through Read and ValueStringText.
        return value->v.real;
    }
    static bool Write(const char* name, double number)
    {
        ScopedValue value(number);
        return SetVariableDirect(nullptr, FindBuiltinVariable(name), NI, &value.v);
    }

    CRoom m_running;
};

TEST_F(RoomGameVariablesTest, RoomSpeedRefusesZeroAndTruncates)
{
    RunnerHeadless = true;
    testing::internal::CaptureStderr();
    // 0.4 is refused although it is above zero, while 0.6 passes the same check and is still
    // stored as 0.
    EXPECT_FALSE(Write("room_speed", 0.4));
    const std::string report = testing::internal::GetCapturedStderr();
    RunnerHeadless = false;
    EXPECT_NE(report.find("Trying to set the room speed to a value <= 0."), std::string::npos) << report;
    // A refused write leaves the speed a fresh room starts with.
    EXPECT_EQ(m_running.speed, 30);
    EXPECT_TRUE(Write("room_speed", 0.6));
    EXPECT_EQ(m_running.speed, 0) << "passes the check, then truncates";
}

TEST_F(RoomGameVariablesTest, TransitionKindAlwaysReadsZero)
{
    EXPECT_TRUE(Write("transition_kind", 3));
    EXPECT_EQ(Number("transition_kind"), 0.0);
    EXPECT_TRUE(Write("transition_steps", 9));
    EXPECT_EQ(Number("transition_steps"), 0.0);
}

TEST_F(RoomGameVariablesTest, LivesAndHealthRaiseTheirEventsOnTheWayDown)
{
    CObjectType* type = AddNamedType(0, "oHud");
    std::vector<int32_t> seen;
    // Each handler pushes its own event number, so one vector shows which event ran and how often.
    Define(type, kEventOther, 6, [&](CInstance*, CInstance*) { seen.push_back(6); });
    Define(type, kEventOther, 9, [&](CInstance*, CInstance*) { seen.push_back(9); });
    InRoom(0);
    Write("lives", 1);
    // From 1 to 0 raises event 6; the next write, 0 to -1, starts at zero already and raises
    // nothing more.
    Write("lives", 0);
    Write("lives", -1);
    EXPECT_EQ(seen, std::vector<int32_t>{6});
    seen.clear();
    Write("health", 10);
    // 100 to 10 stays above zero, 10 to 0 raises event 9, and 0 to -5 is silent.
    Write("health", 0);
    Write("health", -5);
    EXPECT_EQ(seen, std::vector<int32_t>{9});
    EXPECT_EQ(Number("lives"), -1.0);
}

TEST_F(RoomGameVariablesTest, InstanceIdsAndCount)
{
    AddNamedType(0, "oThing");
    CInstance* a = InRoom(0);
    CInstance* b = InRoom(0);
    EXPECT_EQ(Number("instance_count"), 2.0);
    EXPECT_EQ(Number("instance_id"), -4.0) << "no index";
    EXPECT_EQ(Number("instance_id", 0), a->id);
    EXPECT_EQ(Number("instance_id", 1), b->id);
    // Index 2 is one past the last of two instances: the read succeeds and gives -4, as it does
    // without an index.
    EXPECT_EQ(Number("instance_id", 2), -4.0);
}

// instance_id[n] read in a loop keeps its place in the list: a link or an unlink
// between two reads is seen.
TEST_F(RoomGameVariablesTest, InstanceIdFollowsTheListBetweenReads)
{
    AddNamedType(0, "oThing");
    std::vector<CInstance*> made;
    for (int i = 0; i < 40; ++i)
        made.push_back(InRoom(0));
    // The expected answer comes from a plain walk from the head, which keeps no place between
    // calls.
    const auto listed = [this](int32_t n) {
        CInstance* instance = m_room.active.first;
        for (int32_t i = 0; i < n && instance; ++i)
            instance = instance->next;
        return instance ? static_cast<double>(instance->id) : -4.0;
    };
#ifdef ENGINE_ASAN
    const int64_t before = ListScanSteps;
#endif
    for (int32_t n = 0; n < 40; ++n)
        EXPECT_EQ(Number("instance_id", n), made[static_cast<size_t>(n)]->id) << n;
#ifdef ENGINE_ASAN
    // About one step a place from the place read last, not n from the head.
    EXPECT_GE(ListScanSteps - before, 40 - 2) << "the walk is counted";
    // Walking from the head each time would cost 0 + 1 + ... + 39 = 780 steps, far over this limit
    // of 80.
    EXPECT_LE(ListScanSteps - before, 2 * 40) << "steps for a loop over 40 places";
#endif
    // Leaves the kept place at 10, past made[3], so the unlink shifts the instances under it by
    // one.
    Number("instance_id", 10);
    InstanceList_Remove(&m_room.active, made[3]);
    // Steps to both sides of the kept place, then jumps far forward and back, reads the gap left
    // at 3 and ends on the new last place, 38.
    for (const int32_t n : {11, 9, 10, 20, 2, 3, 38})
        EXPECT_EQ(Number("instance_id", n), listed(n)) << "after an unlink, " << n;
    EXPECT_EQ(Number("instance_id", 39), -4.0) << "one fewer";
    InstanceList_Append(&m_room.active, made[3]);
    for (const int32_t n : {38, 39, 0})
        EXPECT_EQ(Number("instance_id", n), listed(n)) << "after an append, " << n;
}

TEST_F(RoomGameVariablesTest, DirectoriesEndInASeparator)
{
    // A path that already ends in a backslash gets no second one, while an empty path becomes a
    // lone backslash.
    ReplaceOwnedText(Runner.gameDirectory, "C:\\games\\");
    std::unique_ptr<ScopedValue> backslashed(Read("working_directory"));
    EXPECT_STREQ(ValueStringText(&backslashed->v), "C:\\games\\");
    ReplaceOwnedText(Runner.gameDirectory, "");
    std::unique_ptr<ScopedValue> empty(Read("working_directory"));
    EXPECT_STREQ(ValueStringText(&empty->v), "\\");
}

TEST_F(RoomGameVariablesTest, RoomWritesAndCaption)
{
    // Rounds to nearest, unlike room_speed, which truncates.
    Write("room_width", 320.6);
    EXPECT_EQ(m_running.width, 321);
    Write("room_persistent", 0.5);
    EXPECT_TRUE(m_running.persistent);
    ScopedValue caption("Level 1");
    SetVariableDirect(nullptr, FindBuiltinVariable("room_caption"), NI, &caption.v);
    std::unique_ptr<ScopedValue> back(Read("room_caption"));
    EXPECT_STREQ(ValueStringText(&back->v), "Level 1");
    Write("room_caption", 5);
    EXPECT_EQ(m_running.caption, nullptr) << "a value that is not a string leaves no caption";
}

} // namespace
