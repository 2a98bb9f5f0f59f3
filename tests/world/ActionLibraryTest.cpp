// The action library called through the built-in table: the relative switch on
// coordinates and values, the keypad motion, lives and health with their events,
// the tests, the time-line actions and the health bar's colours as they reach a
// recording batch, and the particle actions' private set of slots.
#include "WorldTestSupport.h"
#include "BuiltinCallSupport.h"

#include "ActionLibrary.h"
#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "DrawState.h"
#include "Effects.h"
#include "EventDispatch.h"
#include "MiscBuiltins.h"
#include "MiscHooks.h"
#include "ObjectAlloc.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "RefString.h"
#include "draw/RecordingBatch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using worldtest::Arg;

// Gives "" when no error is held or the error has no text, so a test can print the result or
// compare it directly. An old error stays readable until RuntimeError_ResetState, so a test that
// expects no message resets the state first.
std::string LastError()
{
    return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
}

// Shared scene for the tests below: one instance of object 0 at (10, 20), with the action
// built-ins registered. The derived fixtures add a struct as self, a recording batch or an empty
// particle state, and call this SetUp first and this TearDown last.
class Actions : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        // The base scene comes first, because the object type and the instance below are made
        // through it.
        EventScene::SetUp();
        m_type = AddNamedType(0, "oThing");
        // The runner keeps a plain pointer to the fixture's own record, so the record has to live
        // as long as the test does.
        Runner.currentRoom = &m_roomRecord;
        // Several tests raise errors on purpose. The stub answers 0 at once, so no dialog holds up
        // the run.
        ErrorHooks.showErrorDialog = [] { return 0; };
        // The table is emptied before registering, so the names called below are the ones
        // RegisterActionBuiltins adds, not entries left by an earlier test.
        Code_Function_Free();
        RegisterActionBuiltins();
        m_self = InRoom(0);
        // The relative cases count from this position: an argument of 5 for x gives 15, and 6 for
        // y gives 26. Moving the instance changes those expected numbers.
        m_self->SetPosition(10, 20);
        // Runner is global, so the counters are set here and put back to the same values in
        // TearDown.
        Runner.lives = -1;
        Runner.health = 100;
        Runner.score = 0;
    }

    void TearDown() override
    {
        Code_Function_Free();
        ErrorHooks = RuntimeErrorHooks();
        Runner.lives = -1;
        Runner.health = 100;
        Runner.score = 0;
        EventScene::TearDown();
    }

    // Looks the action up by name and runs it with m_self as self. The result can hold a payload,
    // such as a string, that the caller then has to free.
    ScriptValue Call(const char* name, std::vector<Arg> arguments = {})
    {
        return worldtest::CallBuiltin(name, m_self, std::move(arguments));
    }

    // For actions that answer with a number, so no payload is left to release.
    double Number(const char* name, std::vector<Arg> arguments = {})
    {
        return worldtest::CallNumber(name, m_self, std::move(arguments));
    }

    CRoom m_roomRecord;
    CObjectType* m_type = nullptr;
    CInstance* m_self = nullptr;
};

// The switch is runner state, not an argument: it stays as set for the later calls until another
// action_set_relative changes it.
TEST_F(Actions, RelativeSwitchCountsCoordinatesFromSelf)
{
    Call("action_set_relative", {1});
    EXPECT_TRUE(Runner.actionRelative);
    // Relative: x is 10 + 5 = 15, and the 0 leaves y at 20. The same call with the switch off puts
    // the instance at (5, 0).
    Call("action_move_to", {5, 0});
    EXPECT_EQ(m_self->x, 15);
    EXPECT_EQ(m_self->y, 20);
    Call("action_set_relative", {0});
    Call("action_move_to", {5, 0});
    EXPECT_EQ(m_self->x, 5);
    EXPECT_EQ(m_self->y, 0);
}

TEST_F(Actions, RelativeValuesAddToTheCurrentOnes)
{
    struct Row {
        int32_t before;
        int32_t steps;
        bool relative;
        int32_t after;
    };
    // An alarm at -1 is not running and counts as 0 when added to: -1 with 10 steps gives 10, not
    // 9. A running alarm adds plainly, 3 + 10 = 13, and with the switch off the old value is
    // ignored.
    const Row rows[] = {{-1, 10, true, 10}, {3, 10, true, 13}, {3, 10, false, 10}, {0, 10, true, 10}};
    for (const Row& row : rows) {
        m_self->SetAlarm(0, row.before);
        Call("action_set_relative", {row.relative ? 1.0 : 0.0});
        // The steps come first and the alarm's number second.
        Call("action_set_alarm", {static_cast<double>(row.steps), 0});
        EXPECT_EQ(m_self->GetAlarm(0), row.after) << row.before << (row.relative ? " relative" : "");
    }
    Call("action_set_relative", {1});
    m_self->SetHSpeed(2);
    Call("action_set_hspeed", {3});
    EXPECT_EQ(m_self->hspeed, 5);
    // Friction adds up over the two calls, 0.5 + 0.25. Both values are exact in binary, so the
    // float can be compared with ==.
    Call("action_set_friction", {0.5});
    Call("action_set_friction", {0.25});
    EXPECT_EQ(m_self->friction, 0.75f);
    // Two relative calls give 7 + 7 = 14; with the switch off the same call replaces the sum with
    // 7.
    Call("action_set_score", {7});
    Call("action_set_score", {7});
    EXPECT_EQ(Runner.score, 14);
    Call("action_set_relative", {0});
    Call("action_set_score", {7});
    EXPECT_EQ(Runner.score, 7);
}

// The first argument is a string of nine characters, one per keypad key, with '1' for a direction
// that may be taken. Index 0 is down-left (225), 4 the centre, 6 up-left (135) and 8 up-right
// (45).
TEST_F(Actions, KeypadMotion)
{
    m_self->SetDirection(90);
    m_self->SetSpeed(3);
    // The centre key means stop: the speed becomes 0 although 4 is passed, and the direction goes
    // from 90 back to 0.
    Call("action_move", {"000010000", 4});
    EXPECT_EQ(m_self->direction, 0);
    EXPECT_EQ(m_self->speed, 0);

    m_self->SetSpeed(3);
    // Eight characters instead of nine: the action reports the wrong argument and leaves the
    // motion as it was, so the speed is still 3.
    Call("action_move", {"00001000", 4});
    EXPECT_EQ(LastError().find("Wrong argument to action_move().") != std::string::npos, true) << LastError();
    EXPECT_EQ(m_self->speed, 3);
    // A number in place of the string changes nothing either.
    Call("action_move", {5, 4});
    EXPECT_EQ(m_self->speed, 3);

    Call("action_move", {"000000000", 4});
    EXPECT_EQ(m_self->speed, 3) << "no direction: not even the speed changes";

    Call("action_set_relative", {1});
    // With the switch on, the speed is added to the current one, 3 + 4 = 7, while the direction is
    // the key's own and is not added to the old one.
    Call("action_move", {"100000000", 4});
    EXPECT_EQ(m_self->speed, 7);
    EXPECT_EQ(m_self->direction, 225);
    Call("action_set_relative", {0});
    // With two keys set, one is picked at random, so each of the twenty calls may give either
    // direction. The loop checks that no other direction turns up, not that both do.
    for (int i = 0; i < 20; ++i) {
        Call("action_move", {"000000101", 2});
        EXPECT_TRUE(m_self->direction == 135 || m_self->direction == 45) << m_self->direction;
    }
}

// The events belong to the change from above zero to zero or below, not to the value itself, so
// setting a counter that is already down must not run them again.
TEST_F(Actions, NoMoreLivesAndNoMoreHealthFireOnceWhenCrossing)
{
    int lives = 0;
    int health = 0;
    // Event numbers 6 and 9 of the "other" group are the ones the life and health actions perform.
    // The handlers only count, through references to the two locals above.
    Define(m_type, kEventOther, 6, [&](CInstance*, CInstance*) { ++lives; });
    Define(m_type, kEventOther, 9, [&](CInstance*, CInstance*) { ++health; });
    Runner.lives = 1;
    Call("action_set_life", {0});
    EXPECT_EQ(lives, 1);
    Call("action_set_life", {0});
    EXPECT_EQ(lives, 1) << "already below one";
    // From 0, adding 2 and taking 1 leaves one life, so nothing fires. The next -1 reaches 0 and
    // crosses again, which makes the second event.
    Call("action_set_relative", {1});
    Call("action_set_life", {2});
    Call("action_set_life", {-1});
    EXPECT_EQ(lives, 1);
    Call("action_set_life", {-1});
    EXPECT_EQ(Runner.lives, 0);
    EXPECT_EQ(lives, 2);

    // The switch is still on, so health goes 100, 40, 0, -1. Only the step from 40 to 0 crosses,
    // and the step below zero adds no event.
    Call("action_set_health", {-60});
    EXPECT_EQ(health, 0);
    Call("action_set_health", {-40});
    EXPECT_EQ(Runner.health, 0);
    EXPECT_EQ(health, 1);
    Call("action_set_health", {-1});
    EXPECT_EQ(health, 1);
}

TEST_F(Actions, TestsAnswerTheCondition)
{
    // A die with one side or less has one outcome, so the answer must be 1 every time; the fifty
    // rounds would show a stray random answer.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Number("action_if_dice", {1}), 1);
        EXPECT_EQ(Number("action_if_dice", {0.5}), 1);
    }
    // Four sides should give about 400 / 4 = 100 ones. The bounds of 40 and 200 are many standard
    // deviations (about 8.7) away, so chance alone practically never fails the test.
    int ones = 0;
    for (int i = 0; i < 400; ++i)
        ones += Number("action_if_dice", {4}) == 1 ? 1 : 0;
    EXPECT_GT(ones, 40);
    EXPECT_LT(ones, 200);

    Runner.lives = 3;
    // Each row is a value and an operation, with lives on the left: 0 is equal, 1 less, 2 greater.
    // With 3 lives, {4, 1} asks 3 < 4 and gives 1, while {3, 1} gives 0. The unknown operation 7
    // still answers 1 for equal values.
    const std::pair<std::vector<Arg>, double> lifeRows[] = {
        {{3, 0}, 1}, {{4, 0}, 0}, {{4, 1}, 1}, {{3, 1}, 0}, {{2, 2}, 1}, {{3, 7}, 1}};
    for (const auto& [arguments, answer] : lifeRows)
        EXPECT_EQ(Number("action_if_life", arguments), answer);
    EXPECT_EQ(Number("action_if_variable", {2, 2.000001, 0}), 1) << "within the epsilon";
    EXPECT_EQ(Number("action_if_variable", {1, 2, 1}), 1);
    EXPECT_EQ(Number("action_if_variable", {1, 2, 4}), 0);
    EXPECT_EQ(Number("action_if_variable", {2, 2, 3}), 1);
    // action_if hands back its argument rather than 0 or 1, so a string comes out as a string. The
    // test then owns that result and frees it.
    const ScriptValue same = Call("action_if", {"kept"});
    ASSERT_EQ(ValueKindOf(&same), static_cast<uint32_t>(VALUE_STRING));
    FreeValuePayload(const_cast<ScriptValue*>(&same));
    // The arguments are an object, a number and an operation. The fixture's own instance is the
    // first one counted; the InRoom call below brings the count to 2, so 2 == 2 and 2 < 3 both
    // hold.
    EXPECT_EQ(Number("action_if_number", {0, 1, 0}), 1);
    InRoom(0);
    EXPECT_EQ(Number("action_if_number", {0, 2, 0}), 1);
    EXPECT_EQ(Number("action_if_number", {0, 3, 1}), 1);
}

TEST_F(Actions, TimeLineValuesStartFromMinusOneWithoutState)
{
    Call("action_set_relative", {1});
    // The instance has no path state yet, so the action makes one. Its position starts at -1, not
    // 0: -1 + 5 = 4, and the second call gives 4 + 5 = 9.
    Call("action_set_timeline_position", {5});
    // A fatal check, because the lines after it read through the pointer.
    ASSERT_NE(m_self->pathState, nullptr);
    EXPECT_EQ(m_self->pathState->timelinePosition, 4);
    Call("action_set_timeline_position", {5});
    EXPECT_EQ(m_self->pathState->timelinePosition, 9);
    Call("action_set_relative", {0});
    // The arguments are the time line, the position, the start mode and the loop mode. Start mode
    // 0 sets it running and loop mode 1 makes it loop.
    Call("action_timeline_set", {3, 2, 0, 1});
    EXPECT_EQ(m_self->pathState->timelineIndex, 3);
    EXPECT_TRUE(m_self->instanceFlags & kInstanceTimelineRunning);
    EXPECT_TRUE(m_self->instanceFlags & kInstanceTimelineLoop);
    // Stopping also rewinds: the position was 2 and goes to 0.
    Call("action_timeline_stop");
    EXPECT_EQ(m_self->pathState->timelinePosition, 0);
    EXPECT_FALSE(m_self->instanceFlags & kInstanceTimelineRunning);
    // Start mode 1 leaves the time line standing, and loop mode 2 clears the loop flag set above,
    // so loop mode is not a plain zero or non-zero switch.
    Call("action_timeline_set", {3, 2, 1, 2});
    EXPECT_FALSE(m_self->instanceFlags & kInstanceTimelineRunning);
    EXPECT_FALSE(m_self->instanceFlags & kInstanceTimelineLoop);
}

// The flag says that the sprite has no blend, alpha or scale to apply. It has to be cleared when a
// colour is set and to come back once white and alpha 1 are restored, through either spelling of
// the action.
TEST_F(Actions, SpriteColourKeepsTheUntransformedFlagTrue)
{
    Call("action_sprite_colour", {0x00FF00, 0.5});
    EXPECT_EQ(m_self->imageBlend, 0x00FF00u);
    EXPECT_FALSE(m_self->instanceFlags & kInstanceUntransformed);
    Call("action_sprite_color", {0xFFFFFF, 1});
    EXPECT_TRUE(m_self->instanceFlags & kInstanceUntransformed);
    // The last argument picks the mirroring: 3 flips both axes, so scales of 2 and 3 are stored as
    // -2 and -3.
    Call("action_sprite_transform", {2, 3, 0, 3});
    EXPECT_EQ(m_self->imageXScale, -2);
    EXPECT_EQ(m_self->imageYScale, -3);
}

TEST_F(Actions, CreatingSetsMotionBeforeTheCreationEventsAndReportsMissingObjects)
{
    CObjectType* made = AddNamedType(1, "oMade");
    std::vector<std::pair<float, float>> seen;
    // The handler takes down speed and x while Create runs. Values set after the event would show
    // here as 0, even if the finished instance looked right.
    Define(made, kEventCreate, 0, [&](CInstance* self, CInstance*) { seen.emplace_back(self->speed, self->x); });
    Call("action_set_relative", {1});
    Call("action_create_object_motion", {1, 5, 0, 3, 90});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(3.0f, 15.0f)) << "speed set before Create, x counted from self";
    Call("action_set_relative", {0});
    Call("action_create_object", {1, 5, 0});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair(0.0f, 5.0f));

    // Object 7 was not added, so nothing is made and the message names the index.
    Call("action_create_object", {7, 0, 0});
    EXPECT_NE(LastError().find("Creating instance for non-existing object: 7"), std::string::npos) << LastError();
    // Clears the message above, so that the empty text expected next shows that the random action
    // itself stayed silent.
    RuntimeError_ResetState();
    Call("action_create_object_random", {7, 8, 9, -1, 0, 0});
    EXPECT_EQ(LastError(), "") << "none exists: nothing, without a message";
    EXPECT_EQ(seen.size(), 2u);
    // Of the four candidates only object 1 exists, listed twice. An instance is expected whatever
    // the random draw gives, so missing objects must be left out of the choice.
    Call("action_create_object_random", {7, 1, 9, 1, 0, 0});
    EXPECT_EQ(seen.size(), 3u);
}

// The second call meets an instance that is already marked and must not run the event again. A
// marked instance is still in memory here, so m_self can be read afterwards.
TEST_F(Actions, KillObjectRunsTheDestroyEventOnce)
{
    int destroyed = 0;
    Define(m_type, kEventDestroy, 0, [&](CInstance*, CInstance*) { ++destroyed; });
    Call("action_kill_object");
    Call("action_kill_object");
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(m_self->IsMarked());
}

TEST_F(Actions, InheritedPerformsTheParentsEvent)
{
    CObjectType* child = AddNamedType(1, "oChild", m_type);
    std::vector<int> ran;
    Define(m_type, kEventStep, 0, [&](CInstance*, CInstance*) { ran.push_back(0); });
    // Call passes m_self, an instance of the parent object, and not the instance whose event is
    // running. The parent's step is still found, so the lookup follows the event in progress
    // rather than self's own object.
    Define(child, kEventStep, 0, [&](CInstance*, CInstance*) {
        ran.push_back(1);
        Call("action_inherited");
    });
    CInstance* instance = InRoom(1);
    PerformInstanceEvent(instance, instance, kEventStep, 0);
    // The whole list is compared, which fixes the order, child then parent, and that each ran
    // once.
    EXPECT_EQ(ran, (std::vector<int>{1, 0}));
}

TEST_F(Actions, CaptionsAndMissingResources)
{
    // The arguments are three pairs of a show flag and a caption. showScoreSet becomes true even
    // though the flag given is 0: it records that a choice was made, while showScore holds the
    // choice.
    Call("action_set_caption", {0, "S:", 1, "L:", 1, "H:"});
    EXPECT_TRUE(Runner.showScoreSet);
    EXPECT_FALSE(Runner.showScore);
    EXPECT_TRUE(Runner.showLives);
    EXPECT_STREQ(Runner.captionLives, "L:");
    EXPECT_STREQ(Runner.captionHealth, "H:");
    // No resource 3 exists for any of these three actions. Each has its own message text, so the
    // checks need no reset in between.
    Call("action_replace_sprite", {3, "nothing.png", 1});
    EXPECT_NE(LastError().find("Trying to replace non-existing resource."), std::string::npos) << LastError();
    Call("action_sound", {3, 0});
    EXPECT_NE(LastError().find("Trying to play non-existing sound."), std::string::npos) << LastError();
    Call("action_draw_sprite", {3, 0, 0, -1});
    EXPECT_NE(LastError().find("Trying to draw a non-existing sprite."), std::string::npos) << LastError();
}

// Called from a struct's method, an action has the struct as self and the instance
// that called the method as other: it acts as with no self, never on the caller,
// and counts relative coordinates from nothing.
class StructSelf : public Actions {
protected:
    void SetUp() override
    {
        Actions::SetUp();
        // The table below includes drawing actions; the batch takes their output during the test.
        RecordingBatch_Install();
        Draw_ResetState();
        m_made = AddNamedType(1, "oMade");
        Define(m_made, kEventCreate, 0, [this](CInstance* self, CInstance*) { m_seen.emplace_back(self->x, self->y); });
        // A bare object with no members stands for the struct. The fixture owns it and frees it in
        // TearDown, before the base scene goes.
        m_record = AllocObjectBase(0, VALUE_UNSET, false);
        // Gives the caller values that differ from what the actions in the table would set, so
        // that an action reaching it by mistake shows up in the checks.
        m_self->SetSpriteIndex(-1);
        m_self->SetSpeed(2);
        m_self->SetDirection(45);
        m_self->SetAlarm(0, 7);
    }
    void TearDown() override
    {
        FreeObject(m_record, false);
        RecordingBatch_Remove();
        Actions::TearDown();
    }

    // The struct travels through the CInstance pointer that built-ins take as self, as it would
    // from a method, with m_self as other. An action therefore has to look at the object's kind
    // before it uses self as an instance.
    ScriptValue FromMethod(const char* name, std::vector<Arg> arguments)
    {
        return worldtest::CallBuiltinWithOther(name, reinterpret_cast<CInstance*>(m_record), m_self,
                                               std::move(arguments));
    }

    CObjectType* m_made = nullptr;
    QZObjectBase* m_record = nullptr;
    std::vector<std::pair<float, float>> m_seen;
};

TEST_F(StructSelf, ActionsActAsWithNoSelf)
{
    // One call for each action that works on self or on its position. The arguments would move,
    // change, kill or draw with a real instance, so doing nothing to the caller is a result and
    // not an accident of the values.
    const std::pair<const char*, std::vector<Arg>> rows[] = {
        {"action_set_alarm", {3, 0}},
        {"action_if_empty", {5, 5, 0}},
        {"action_if_collision", {5, 5, 0}},
        {"action_if_object", {0, 5, 5}},
        {"action_if_aligned", {16, 16}},
        {"action_move", {"111111111", 3}},
        {"action_set_motion", {90, 4}},
        {"action_set_hspeed", {3}},
        {"action_set_vspeed", {3}},
        {"action_set_gravity", {270, 1}},
        {"action_set_friction", {0.5}},
        {"action_move_point", {100, 100, 4}},
        {"action_move_to", {5, 5}},
        {"action_move_start", {}},
        {"action_move_random", {1, 1}},
        {"action_snap", {16, 16}},
        {"action_wrap", {2}},
        {"action_reverse_xdir", {}},
        {"action_reverse_ydir", {}},
        {"action_move_contact", {0, 10, 0}},
        {"action_bounce", {0, 0}},
        {"action_path", {0, 4, 0, 0}},
        {"action_path_end", {}},
        {"action_path_position", {0.5}},
        {"action_path_speed", {2}},
        {"action_linear_step", {100, 100, 4, 0}},
        {"action_potential_step", {100, 100, 4, 0}},
        {"action_kill_object", {}},
        {"action_change_object", {1, 0}},
        {"action_kill_position", {500, 500}},
        {"action_set_sprite", {-1, 2}},
        {"action_sprite_set", {-1, 0, 1}},
        {"action_sprite_transform", {2, 3, 0, 3}},
        {"action_sprite_color", {0xFF, 0.5}},
        {"action_set_timeline", {3, 0}},
        {"action_set_timeline_position", {5}},
        {"action_set_timeline_speed", {2}},
        {"action_timeline_set", {3, 2, 0, 1}},
        {"action_timeline_start", {}},
        {"action_timeline_pause", {}},
        {"action_timeline_stop", {}},
        {"action_draw_variable", {5, 5, 5}},
        {"action_draw_score", {5, 5, "S:"}},
        {"action_draw_life", {5, 5, "L:"}},
        {"action_draw_life_images", {5, 5, 3}},
        {"action_draw_health", {0, 0, 50, 10, 0, 0}},
        {"action_draw_sprite", {3, 0, 0, -1}},
        {"action_draw_background", {3, 0, 0, 0}},
        {"action_draw_text", {"t", 5, 5}},
        {"action_draw_text_transformed", {"t", 5, 5, 1, 1, 0}},
        {"action_draw_rectangle", {0, 0, 10, 10, 0}},
        {"action_draw_gradient_hor", {0, 0, 10, 10, 0, 0xFF}},
        {"action_draw_gradient_vert", {0, 0, 10, 10, 0, 0xFF}},
        {"action_draw_ellipse", {0, 0, 10, 10, 0}},
        {"action_draw_ellipse_gradient", {0, 0, 10, 10, 0, 0xFF}},
        {"action_draw_line", {0, 0, 10, 10}},
        {"action_draw_arrow", {0, 0, 10, 10, 4}},
    };
    for (const bool relative : {false, true}) {
        Runner.actionRelative = relative;
        for (const auto& [name, arguments] : rows) {
            // The same call is made with the struct and with a null self, and both must give the
            // same kind of value and, for numbers, the same number.
            const ScriptValue got = FromMethod(name, arguments);
            const ScriptValue none = worldtest::CallBuiltinWithOther(name, nullptr, m_self, arguments);
            ASSERT_EQ(ValueKindOf(&got), ValueKindOf(&none)) << name;
            if (ValueKindOf(&got) == VALUE_NUMBER) {
                EXPECT_EQ(got.real, none.real) << name;
            }
            // Checked after every action, with its name in the message, so the first failure names
            // the action that touched the caller.
            EXPECT_EQ(m_self->x, 10) << name;
            EXPECT_EQ(m_self->y, 20) << name;
            EXPECT_FLOAT_EQ(m_self->speed, 2) << name;
            EXPECT_FLOAT_EQ(m_self->direction, 45) << name;
            EXPECT_EQ(m_self->gravity, 0) << name;
            EXPECT_EQ(m_self->friction, 0) << name;
            EXPECT_EQ(m_self->GetAlarm(0), 7) << name;
            EXPECT_EQ(m_self->imageXScale, 1) << name;
            EXPECT_EQ(m_self->imageBlend, 0xFFFFFFu) << name;
            // Setting a time-line position gives an instance without path state a new one, so a
            // null pointer shows that neither the time-line nor the path actions reached the
            // caller.
            EXPECT_EQ(m_self->pathState, nullptr) << name;
            EXPECT_EQ(m_self->objectIndex, m_type->objectIndex) << name;
            EXPECT_FALSE(m_self->IsMarked()) << name;
        }
    }

    // Made where the arguments say, relative or not: the struct is no position.
    Runner.actionRelative = true;
    // The switch is on and the caller is at (10, 20), so counting from it would give (15, 26). All
    // three instances must appear at (5, 6) instead. The random action gets object 1 four times,
    // which takes chance out of it.
    FromMethod("action_create_object", {1, 5, 6});
    FromMethod("action_create_object_motion", {1, 5, 6, 3, 90});
    FromMethod("action_create_object_random", {1, 1, 1, 1, 5, 6});
    EXPECT_EQ(m_seen, (std::vector<std::pair<float, float>>(3, {5.0f, 6.0f})));
}

// An object's event runs for an instance only: from a struct's method, the
// inherited, performed and user events run nothing.
TEST_F(StructSelf, EventsRunForAnInstanceOnly)
{
    RegisterEventBuiltins();
    // The event built-ins reach the dispatcher through these global hooks. They are cleared at the
    // end of the test, and since the check before that is not a fatal one, the clearing is reached
    // even when it fails.
    MiscServices.performObjectEvent = PerformObjectEvent;
    MiscServices.performInstanceEvent = PerformInstanceEvent;
    CObjectType* child = AddNamedType(2, "oChild", m_type);
    std::vector<int> ran;
    Define(m_type, kEventStep, 0, [&](CInstance*, CInstance*) { ran.push_back(0); });
    Define(m_type, kEventOther, 10, [&](CInstance*, CInstance*) { ran.push_back(2); }); // user event 0
    // Runs as a real instance's step, so there is an event in progress to inherit from, and then
    // calls each event action with the struct as self. A 0 or a 2 in the list would mean that the
    // parent's step or user event ran.
    Define(child, kEventStep, 0, [&](CInstance*, CInstance*) {
        ran.push_back(1);
        FromMethod("action_inherited", {});
        FromMethod("event_inherited", {});
        FromMethod("event_perform", {kEventStep, 0});
        FromMethod("event_user", {0});
        // Names the object outright, so there is no doubt which handler is meant; it still must
        // not run without an instance as self.
        FromMethod("event_perform_object", {static_cast<double>(m_type->objectIndex), kEventStep, 0});
    });
    CInstance* instance = InRoom(2);
    PerformInstanceEvent(instance, instance, kEventStep, 0);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    MiscServices.performObjectEvent = nullptr;
    MiscServices.performInstanceEvent = nullptr;
}

// Drawing goes to the recording batch, which lists the draws in g_draws for the test to count and
// read. The batch is installed before the draw state is reset and removed before the base scene is
// torn down.
class HealthBar : public Actions {
protected:
    void SetUp() override
    {
        Actions::SetUp();
        RecordingBatch_Install();
        Draw_ResetState();
    }
    void TearDown() override
    {
        RecordingBatch_Remove();
        Actions::TearDown();
    }
};

TEST_F(HealthBar, BarColoursFollowTheAmountAndTheBackColourIndex)
{
    // Bar colours 0 run red, yellow, lime; an empty bar draws nothing, so the
    // red end is read just above it.
    const std::pair<double, uint32_t> amounts[] = {{50, 0x00FFFF}, {100, 0x00FF00}};
    // Colours hold red in the low byte, so 0x00FFFF is yellow, the middle of the run at 50, and
    // 0x00FF00 is lime at 100.
    for (const auto& [amount, colour] : amounts) {
        Runner.health = amount;
        // The list keeps growing across calls, so it is emptied before each one; the sizes and
        // indices below then belong to a single bar.
        g_draws.clear();
        Call("action_draw_health", {0, 0, 100, 10, 0, 0});
        ASSERT_EQ(g_draws.size(), 2u) << "bar and its border; no background for back colour 0";
        // The mask drops the top byte, which is not part of the colour compared here.
        EXPECT_EQ(g_draws[0].Colour(0) & 0xFFFFFF, colour) << amount;
        EXPECT_EQ(g_draws[1].Colour(0) & 0xFFFFFF, 0u) << "black border";
    }
    // A straight run from red at 0 to yellow at 50 gives a green of about 255 / 50 = 5 at 1, hence
    // the limit of 8. The mask in the first check leaves green out and asks for full red and no
    // blue.
    Runner.health = 1;
    g_draws.clear();
    Call("action_draw_health", {0, 0, 100, 10, 0, 0});
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].Colour(0) & 0xFF00FF, 0x0000FFu);
    EXPECT_LT((g_draws[0].Colour(0) >> 8) & 0xFF, 8u) << "nearly pure red";
    Runner.health = 0;
    g_draws.clear();
    Call("action_draw_health", {0, 0, 100, 10, 0, 0});
    EXPECT_TRUE(g_draws.empty());

    Runner.health = 50;
    g_draws.clear();
    // The last two arguments are the back colour and the bar colour. A back colour other than 0
    // adds two draws in front, so the bar moves from index 0 to index 2.
    Call("action_draw_health", {0, 0, 100, 10, 1, 1});
    ASSERT_EQ(g_draws.size(), 4u) << "background, its border, bar, its border";
    EXPECT_EQ(g_draws[0].Colour(0) & 0xFFFFFF, 0x000000u) << "back colour 1 is a black background";
    EXPECT_EQ(g_draws[2].Colour(0) & 0xFFFFFF, 0x808080u) << "bar colours 1: black, gray, white";
    g_draws.clear();
    Call("action_draw_health", {0, 0, 100, 10, 15, 17});
    ASSERT_EQ(g_draws.size(), 4u);
    EXPECT_EQ(g_draws[0].Colour(0) & 0xFFFFFF, 0xFF00FFu) << "back colour 15 is fuchsia";
    EXPECT_EQ(g_draws[2].Colour(0) & 0xFFFFFF, 0xFFFF00u) << "bar colour 17 is aqua";

    // Turned on after the absolute cases, because it stays on for every later call. The left edge
    // is then 0 + 10 = 10.
    Call("action_set_relative", {1});
    g_draws.clear();
    Call("action_draw_health", {0, 0, 100, 10, 0, 99});
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].X(0), 10) << "offset by self's position";
    EXPECT_EQ(g_draws[0].Colour(0) & 0xFFFFFF, 0x000000u) << "an unknown bar colour is black";
}

// Starts each test with no particle systems or types, since the tests count the ones in use from
// zero and expect the action slots to be empty.
class ParticleActions : public Actions {
protected:
    void SetUp() override
    {
        Actions::SetUp();
        FreeParticles();
        RuntimeError_ResetState();
    }
    void TearDown() override
    {
        // The particle records go before the base scene is torn down.
        FreeParticles();
        Actions::TearDown();
    }
    // Emitters first, so the live count does not carry over to the next test.
    static void FreeParticles()
    {
        for (int32_t i = 0; i < ParticleSystem_Count(); ++i)
            ParticleEmitter_DestroyAll(i);
        ParticleSystem_DestroyAll();
        ParticleType_DestroyAll();
    }
    // Reads the type that an action slot names. The function returns a reference, so it cannot
    // stop with a fatal check; a missing type is reported and a static empty one is returned,
    // which keeps the caller's reference valid.
    static const CParticleType& TypeIn(int32_t slot)
    {
        static const CParticleType kNone{};
        const CParticleType* type = ParticleType_Get(ActionParticles_Type(slot));
        EXPECT_NE(type, nullptr) << "slot " << slot;
        return type ? *type : kNone;
    }
    // Counts the live particles in the actions' own system, not in the systems used by effects.
    static int32_t Particles() { return ParticleSystem_ParticleCount(ActionParticles_System()); }
};

TEST_F(ParticleActions, EmittingBeforeTheEmitterExistsIsReported)
{
    for (const char* name : {"action_partemit_burst", "action_partemit_stream"}) {
        // Cleared for each name, so the second action has to report the error itself and cannot
        // pass on the first one's message.
        RuntimeError_ResetState();
        Call(name, {0, 0, 10});
        EXPECT_NE(LastError().find("The particle emitter must first be created."), std::string::npos)
            << name << ": " << LastError();
    }
    EXPECT_TRUE(ParticleSystem_Exists(ActionParticles_System())) << "the system is made first";
    EXPECT_EQ(Particles(), 0);
}

TEST_F(ParticleActions, TypeActionsMakeTheSystemAndTheirTypeOnFirstUse)
{
    // -1 stands for "not made yet". The system appears with the first action that needs it, here
    // one that only sets a type's life.
    ASSERT_EQ(ActionParticles_System(), -1);
    Call("action_parttype_life", {3, 10, 20});
    EXPECT_TRUE(ParticleSystem_Exists(ActionParticles_System()));
    EXPECT_EQ(ParticleType_CountInUse(), 1);
    EXPECT_EQ(TypeIn(3).lifeMin, 10);
    EXPECT_EQ(TypeIn(3).lifeMax, 20);
    // Using slot 3 must fill that slot and no other: the comparison is true for every empty slot
    // and false for 3.
    for (int32_t slot = 0; slot < kActionParticleSlots; ++slot)
        EXPECT_EQ(ActionParticles_Type(slot) == -1, slot != 3) << slot;

    // Later actions on the slot change the same type.
    const int32_t type = ActionParticles_Type(3);
    Call("action_parttype_create", {3, 2, -1, 0.5, 1.5, 0.25});
    // The last argument is a friction, stored with its sign turned: 0.5 becomes a speed increment
    // of -0.5.
    Call("action_parttype_speed", {3, 1, 4, 80, 100, 0.5});
    Call("action_parttype_gravity", {3, 0.2, 270});
    // The last two arguments are the alpha at the start and at the end; they land in alpha1 and
    // alpha3.
    Call("action_parttype_color", {3, 1, 0x0000FF, 0x00FF00, 1, 0});
    EXPECT_EQ(ActionParticles_Type(3), type);
    EXPECT_EQ(ParticleType_CountInUse(), 1);
    // The four actions above each set a different group of fields on one type, so all the groups
    // can be read together and none may have wiped another's.
    const CParticleType& t = TypeIn(3);
    EXPECT_EQ(t.shape, 2);
    EXPECT_EQ(t.sprite, -1);
    EXPECT_TRUE(t.animate);
    EXPECT_FALSE(t.stretch || t.random);
    EXPECT_EQ(t.sizeMin, 0.5f);
    EXPECT_EQ(t.sizeMax, 1.5f);
    EXPECT_EQ(t.sizeIncrement, 0.25f);
    EXPECT_EQ(t.speedMin, 1);
    EXPECT_EQ(t.speedMax, 4);
    EXPECT_EQ(t.speedIncrement, -0.5f) << "friction slows the particle";
    EXPECT_EQ(t.directionMin, 80);
    EXPECT_EQ(t.directionMax, 100);
    EXPECT_EQ(t.gravityAmount, 0.2f);
    EXPECT_EQ(t.gravityDirection, 270);
    EXPECT_EQ(t.colourMode, 1) << "mode 1: from the first colour to the second";
    EXPECT_EQ(t.alpha1, 1);
    EXPECT_EQ(t.alpha3, 0);

    Call("action_parttype_colour", {4, 0, 0x0000FF, 0x00FF00, 1, 1});
    EXPECT_EQ(TypeIn(4).colourMode, 5) << "mode 0: a mix of the two";
    // The older form takes a shape, two sizes and two colours, and no sprite or size increment.
    Call("action_parttype_create_old", {5, 1, 2, 3, 0x112233, 0x445566});
    EXPECT_EQ(TypeIn(5).shape, 1);
    EXPECT_EQ(TypeIn(5).sizeMax, 3);
    EXPECT_EQ(TypeIn(5).colour[1], 0x445566u);

    // Step and death slots are read as they stand; an empty one gives -1.
    Call("action_parttype_secondary", {3, 4, 2, 9, 7});
    EXPECT_EQ(TypeIn(3).stepType, ActionParticles_Type(4));
    EXPECT_EQ(TypeIn(3).stepNumber, 2);
    EXPECT_EQ(TypeIn(3).deathType, -1);
    EXPECT_EQ(TypeIn(3).deathNumber, 7);
    // Naming slot 9 as the death type must not create a type there.
    EXPECT_EQ(ActionParticles_Type(9), -1);
}

TEST_F(ParticleActions, CreatingTheSystemForgetsTheSlotsButKeepsTheirRecords)
{
    Call("action_parttype_life", {0, 5, 5});
    Call("action_partemit_create", {0, 0, 0, 10, 0, 10});
    // The arguments are the emitter's slot, the type's slot and the number of particles.
    Call("action_partemit_burst", {0, 0, 3});
    ASSERT_EQ(Particles(), 3);
    // Both indices are kept, because the next action changes what the slots hold and the checks
    // compare old with new.
    const int32_t system = ActionParticles_System();
    const int32_t oldType = ActionParticles_Type(0);

    Call("action_partsyst_create", {-50});
    EXPECT_EQ(ActionParticles_System(), system) << "the same system, emptied";
    EXPECT_EQ(Particles(), 0);
    EXPECT_EQ(ParticleSystem_Get(system)->depth, -50);
    EXPECT_EQ(ActionParticles_Type(0), -1);
    EXPECT_EQ(ActionParticles_Emitter(0), -1);
    EXPECT_TRUE(ParticleType_Exists(oldType)) << "the slot forgets the type; the type stays";

    // The slot was emptied, so this makes a second type rather than changing the first, and two
    // are now in use.
    Call("action_parttype_create", {0, 0, -1, 1, 1, 0});
    EXPECT_NE(ActionParticles_Type(0), oldType);
    EXPECT_EQ(ParticleType_CountInUse(), 2);
    RuntimeError_ResetState();
    // The emitter slot was emptied as well, so the burst that worked above now reports a missing
    // emitter.
    Call("action_partemit_burst", {0, 0, 3});
    EXPECT_NE(LastError().find("The particle emitter must first be created."), std::string::npos) << LastError();
}

TEST_F(ParticleActions, EmittersFillTheirRegionWhateverTheRelativeSwitch)
{
    Call("action_parttype_life", {1, 100, 100});
    Call("action_set_relative", {1});
    // The region is x 100 to 110 and y 200 to 205. If it were counted from self at (10, 20), y
    // would run from 220 to 225 and the check in the loop would fail.
    Call("action_partemit_create", {2, 0, 100, 110, 200, 205});
    Call("action_partemit_burst", {2, 1, 25});
    // A fatal check, because the loop indexes the first 25 particles.
    ASSERT_EQ(Particles(), 25);
    const CParticleSystem* ps = ParticleSystem_Get(ActionParticles_System());
    for (int32_t i = 0; i < 25; ++i) {
        const CParticle& p = *ps->particles[i];
        EXPECT_EQ(p.type, ActionParticles_Type(1));
        EXPECT_TRUE(p.x >= 100 && p.x <= 110 && p.y >= 200 && p.y <= 205) << p.x << ", " << p.y;
    }
    // The pointer is used again below after the second create, which works because that call
    // changes the same emitter. It is not read once the emitter is destroyed.
    const CParticleEmitter* emitter = ps->emitters[ActionParticles_Emitter(2)];
    EXPECT_EQ(emitter->distribution, kPsDistrLinear);

    // A second create on the slot moves the same emitter.
    const int32_t index = ActionParticles_Emitter(2);
    Call("action_partemit_create", {2, 1, 0, 4, 0, 4});
    EXPECT_EQ(ActionParticles_Emitter(2), index);
    EXPECT_EQ(emitter->shape, 1);
    EXPECT_EQ(emitter->xMax, 4);

    // Streaming sets the type and number on the emitter and makes nothing by itself here: the
    // count is still 25 at the end.
    Call("action_partemit_stream", {2, 1, 6});
    EXPECT_EQ(emitter->streamType, ActionParticles_Type(1));
    EXPECT_EQ(emitter->streamNumber, 6);

    // Destroyed, the emitter is gone but the slot still names it: bursts make nothing.
    Call("action_partemit_destroy", {2});
    EXPECT_EQ(ActionParticles_Emitter(2), index);
    EXPECT_FALSE(ParticleEmitter_Exists(ActionParticles_System(), index));
    RuntimeError_ResetState();
    // The slot is not -1, so this differs from an emitter that was never made: no particles, and
    // no message either.
    Call("action_partemit_burst", {2, 1, 5});
    EXPECT_EQ(Particles(), 25);
    EXPECT_EQ(LastError(), "");
}

TEST_F(ParticleActions, SystemDestroyAndClear)
{
    // With no system yet, neither action may create one just to empty or destroy it.
    Call("action_partsyst_clear");
    Call("action_partsyst_destroy");
    EXPECT_EQ(ParticleSystem_CountInUse(), 0) << "nothing to clear or destroy makes nothing";

    Call("action_parttype_life", {0, 50, 50});
    Call("action_partemit_create", {0, 0, 0, 1, 0, 1});
    Call("action_partemit_burst", {0, 0, 4});
    Call("action_partsyst_clear");
    EXPECT_EQ(Particles(), 0);
    EXPECT_EQ(ActionParticles_Emitter(0), 0) << "clearing keeps the emitters";

    // Kept because the actions forget the index on destroy, and the old system's absence is
    // checked by it.
    const int32_t system = ActionParticles_System();
    Call("action_partsyst_destroy");
    EXPECT_FALSE(ParticleSystem_Exists(system));
    EXPECT_EQ(ActionParticles_System(), -1);
    EXPECT_NE(ActionParticles_Type(0), -1) << "the slots keep their values";
    EXPECT_NE(ActionParticles_Emitter(0), -1);
    // The slots still hold old values at this point; creating must nevertheless give a working
    // system again.
    Call("action_partsyst_create", {0});
    EXPECT_TRUE(ParticleSystem_Exists(ActionParticles_System()));
}

TEST_F(ParticleActions, SlotsOutsideTheTablesDoNothing)
{
    // Slot 15 is a valid one in the test below, so 16 is the first past the end. The rows also try
    // negative and very large numbers, and for the secondary action and the burst a bad second
    // slot next to a good first one.
    const std::pair<const char*, std::vector<Arg>> calls[] = {
        {"action_parttype_create", {16, 0, -1, 1, 1, 0}},
        {"action_parttype_create_old", {-1, 0, 1, 1, 0, 0}},
        {"action_parttype_color", {100, 0, 0, 0, 1, 1}},
        {"action_parttype_life", {-2147483647.0, 1, 2}},
        {"action_parttype_speed", {16, 1, 1, 0, 0, 0}},
        {"action_parttype_gravity", {-16, 1, 1}},
        {"action_parttype_secondary", {0, 16, 1, 0, 1}},
        {"action_parttype_secondary", {0, 0, 1, -1, 1}},
        {"action_partemit_create", {16, 0, 0, 1, 0, 1}},
        {"action_partemit_destroy", {-1}},
        {"action_partemit_burst", {16, 0, 5}},
        {"action_partemit_burst", {0, 16, 5}},
        {"action_partemit_stream", {-1, 0, 5}},
    };
    for (const auto& [name, arguments] : calls) {
        Call(name, arguments);
        // The slot has to be checked before anything is made: a system or type created first would
        // be counted here even if the action then gave up.
        EXPECT_EQ(ParticleSystem_CountInUse(), 0) << name;
        EXPECT_EQ(ParticleType_CountInUse(), 0) << name;
        EXPECT_EQ(LastError(), "") << name;
    }
}

TEST_F(ParticleActions, RegistrationEmptiesTheSet)
{
    Call("action_parttype_life", {15, 1, 2});
    Call("action_partemit_create", {15, 0, 0, 1, 0, 1});
    // Makes sure that the set was filled, or the -1 values after registration would prove nothing.
    ASSERT_NE(ActionParticles_System(), -1);
    RegisterActionBuiltins();
    EXPECT_EQ(ActionParticles_System(), -1);
    EXPECT_EQ(ActionParticles_Type(15), -1);
    EXPECT_EQ(ActionParticles_Emitter(15), -1);
}

TEST_F(ParticleActions, EffectsGoAboveOrBelowAtCoordinatesCountedFromSelf)
{
    // A small explosion: twenty particles in the colour and one dark puff.
    Call("action_effect", {0, 5, 6, 0, 0x0000FF, 0});
    // Twenty coloured particles and one puff make 21. The coloured ones come first, so particle 0
    // carries the colour passed in.
    ASSERT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 21);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
    const CParticle& first = *ParticleSystem_Get(Effect_AboveSystem())->particles[0];
    EXPECT_EQ(first.x, 5);
    EXPECT_EQ(first.y, 6);
    EXPECT_EQ(first.colour, 0x0000FFu);

    Call("action_set_relative", {1});
    // The last argument sends the effect below instead of above. With the switch on it lands at
    // (10 + 5, 20 + 6), and the count above stays at 21.
    Call("action_effect", {0, 5, 6, 0, 0x00FF00, 1});
    ASSERT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 21);
    const CParticle& below = *ParticleSystem_Get(Effect_BelowSystem())->particles[0];
    EXPECT_EQ(below.x, 15) << "self is at (10, 20)";
    EXPECT_EQ(below.y, 26);
    EXPECT_EQ(below.colour, 0x00FF00u);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 21);
}

} // namespace
