// The per-step input stages on a scene of test objects whose events log: the
// keyboard stage's order with the any-key and no-key events, the mouse stage's
// press and held order in both formats, instances made inside a pass, and one
// enter and one leave per crossing.
#include "InputEvents.h"
#include "InputState.h"

#include "CommandLine.h"
#include "EventDispatch.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RunnerHooks.h"

#include "world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds window-style input to the keyboard and mouse stages and checks which events run, in what
// order and for which instance. SetUp adds one object type; a test gives it handlers that write to
// m_log, calls Build so that the per-event lists know them, and puts an instance in the room. Step
// then copies the waiting input into the game copy, runs one stage and returns the lines it
// logged. Handlers have to be defined before Build, and input sent before Step, or the stage does
// not see them.
class InputEventsTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        // The per-event lists count object indices up to the registry's number.
        const int32_t index = Object_Add();
        // Only the raised number is wanted, so the type made along with it is taken out of the
        // table and deleted before the test's own type goes in at 0.
        CObjectType* made = ObjectTypeTable.Find(index);
        ObjectTypeTable.DeleteEntry(index, made);
        delete made;
        m_type = AddNamedType(0, "oWatcher");
        InputPlatformHooks = InputPlatform{};
        MouseRoom = MouseRoomHooks{};
        IO_Init();
        // The first copy drops input that came before the first step, so it is used up here and a
        // test's first Step sees its input.
        IO_Update();
    }
    void TearDown() override
    {
        IO_End();
        ObjectLists_Free();
        Format2Game = false;
        EventScene::TearDown();
        Object_Init();
    }
    void Log(int32_t type, int32_t subtype, const char* name)
    {
        // The handler keeps the bare pointer, so name must outlive the scene; the tests pass
        // string literals.
        Define(m_type, type, subtype, [this, name](CInstance* self, CInstance*) {
            m_log.push_back(std::string(name) + ":" + std::to_string(self->id));
        });
    }
    void Build()
    {
        Inherit({m_type});
        ObjectLists_BuildType(kEventKeyboard, 255);
        ObjectLists_BuildType(kEventKeyPress, 255);
        ObjectLists_BuildType(kEventKeyRelease, 255);
        ObjectLists_BuildType(kEventMouse, 61);
    }
    std::vector<std::string> Step(void (*stage)())
    {
        m_log.clear();
        IO_Update();
        stage();
        return m_log;
    }

    CObjectType* m_type = nullptr;
    std::vector<std::string> m_log;
};

using Lines = std::vector<std::string>;

TEST_F(InputEventsTest, KeyEventsThenTheAnyKeyAndNoKeyEvents)
{
    Log(kEventKeyboard, 65, "kb65");
    Log(kEventKeyPress, 65, "kp65");
    Log(kEventKeyRelease, 65, "kr65");
    Log(kEventKeyboard, 1, "kbany");
    Log(kEventKeyPress, 1, "kpany");
    Log(kEventKeyRelease, 1, "krany");
    Log(kEventKeyboard, 0, "kbnone");
    Log(kEventKeyPress, 0, "kpnone");
    Log(kEventKeyRelease, 0, "krnone");
    Log(kEventKeyboard, 7, "kb7");
    Build();
    const int32_t id = InRoom(0)->id;
    const std::string i = ":" + std::to_string(id);

    IO_OnKeyDown(65, 0, false);
    IO_OnKeyDown(7, 0, false); // below 8: no per-key event, but a key down
    // Held, press and release choose between the any-key and no-key event separately: nothing was
    // released in this step, so krnone runs beside kbany and kpany.
    EXPECT_EQ(Step(&Keyboard_DoEvents), (Lines{"kb65" + i, "kp65" + i, "kbany" + i, "kpany" + i, "krnone" + i}));
    IO_OnKeyUp(65, 0);
    IO_OnKeyUp(7, 0);
    EXPECT_EQ(Step(&Keyboard_DoEvents), (Lines{"kr65" + i, "kbnone" + i, "kpnone" + i, "krany" + i}));
    EXPECT_EQ(Step(&Keyboard_DoEvents), (Lines{"kbnone" + i, "kpnone" + i, "krnone" + i}));
}

TEST_F(InputEventsTest, AnInstanceMadeInsideAPassMissesIt)
{
    bool made = false;
    Define(m_type, kEventKeyboard, 66, [&](CInstance*, CInstance*) {
        m_log.push_back("kb66");
        if (!made) {
            made = true;
            InRoom(0);
        }
    });
    Define(m_type, kEventKeyPress, 66, [&](CInstance*, CInstance*) { m_log.push_back("kp66"); });
    Build();
    InRoom(0);
    IO_OnKeyDown(66, 0, false);
    // The held pass logs kb66 once, for the first instance, which makes the second. The press pass
    // starts later and finds both, hence two kp66 lines.
    EXPECT_EQ(Step(&Keyboard_DoEvents), (Lines{"kb66", "kp66", "kp66"}));
}

TEST_F(InputEventsTest, PressBeforeHeldInTheSecondFormatAndHeldFirstInTheFirst)
{
    Log(kEventMouse, 50, "held");
    Log(kEventMouse, 53, "press");
    Log(kEventMouse, 12, "anypress");
    Log(kEventMouse, 56, "release");
    Log(kEventMouse, 60, "wheelup");
    Build();
    const std::string i = ":" + std::to_string(InRoom(0)->id);
    for (bool format2 : {true, false}) {
        Format2Game = format2;
        IO_OnMouseDown(1, 0, 0);
        // Only the held event changes place between the formats; the any-button press comes before
        // the button's own press in both.
        const Lines expected = format2 ? Lines{"anypress" + i, "press" + i, "held" + i}
                                     : Lines{"held" + i, "anypress" + i, "press" + i};
        EXPECT_EQ(Step(&Mouse_DoEvents), expected) << format2;
        bool handled = false;
        IO_OnWheelUp(0, 0, 0, &handled);
        // Letting go here also leaves the button up for the second round, which can then see a
        // fresh press.
        IO_OnMouseUp(1, 0, 0);
        EXPECT_EQ(Step(&Mouse_DoEvents), (Lines{"release" + i, "wheelup" + i})) << format2;
    }
}

TEST_F(InputEventsTest, OneEnterAndOneLeavePerCrossing)
{
    Log(kEventMouse, 10, "enter");
    Log(kEventMouse, 11, "leave");
    Build();
    // The box reaches from 100 to about 115 on both axes, so 105,105 is inside, while 5,5 and
    // 200,105 are outside.
    CInstance* box = WithSprite(insttest::BoxSprite(0, 0, 15, 15), 100, 100);
    InstanceList_Append(&m_room.active, box);
    const std::string i = ":" + std::to_string(box->id);
    IO_OnMouseMove(5, 5);
    EXPECT_EQ(Step(&Mouse_DoEvents), Lines{});
    IO_OnMouseMove(105, 105);
    EXPECT_EQ(Step(&Mouse_DoEvents), Lines{"enter" + i});
    // The pointer has not moved, and resting inside the box gives no second enter.
    EXPECT_EQ(Step(&Mouse_DoEvents), Lines{});
    IO_OnMouseMove(200, 105);
    EXPECT_EQ(Step(&Mouse_DoEvents), Lines{"leave" + i});
    EXPECT_EQ(Step(&Mouse_DoEvents), Lines{});
}

} // namespace
