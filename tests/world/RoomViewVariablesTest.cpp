// The background and view variables of the current room through the variable table.
#include "BuiltinVariables.h"
#include "CRoom.h"
#include "RoomViewVariables.h"
#include "RunnerState.h"
#include "VariableAccess.h"
#include "WorldHooks.h"
#include "core/ValueTestSupport.h"
#include "interface/InterfaceTestSupport.h"

namespace {

// Writes and reads background and view variables by name through the variable table, and compares
// them with the fields of a CRoom the fixture owns. Global runner state points at that room during
// a test, so the variables act on it without being handed an instance. The hooks and the current
// view are global too and have to be put back afterwards.
class RoomViewVariablesTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RoomViewVariables_Install();
        InitBuiltinVariables();
        Runner.currentRoom = &m_room;
    }
    void TearDown() override
    {
        // The room dies with the fixture, so the global pointer must not outlive it; resetting the
        // table also drops a hook a test has set.
        Runner.currentRoom = nullptr;
        WorldHooks = WorldHookTable{};
        InterfaceTest::TearDown();
    }

    static double Read(const char* name, int32_t index = NI)
    {
        ScopedValue out;
        EXPECT_TRUE(GetVariableDirect(nullptr, FindBuiltinVariable(name), index, &out.v)) << name;
        return out.v.real;
    }
    static void Write(const char* name, double number, int32_t index = NI)
    {
        ScopedValue value(number);
        EXPECT_TRUE(SetVariableDirect(nullptr, FindBuiltinVariable(name), index, &value.v)) << name;
    }

    CRoom m_room;
};

TEST_F(RoomViewVariablesTest, ConventionsAsOneTable)
{
    Write("background_x", 12.5);
    EXPECT_EQ(m_room.backgrounds[0].x, 12.5f) << "no index: background 0";
    Write("background_x", 3, 8);
    EXPECT_EQ(m_room.backgrounds[0].x, 3.0f) << "index 8: background 0";
    Write("background_x", 4, 7);
    EXPECT_EQ(m_room.backgrounds[7].x, 4.0f);
    EXPECT_EQ(Read("background_x", -1), 3.0);

    // A number counts as true from 0.5 upwards.
    Write("view_visible", 0.5);
    EXPECT_TRUE(m_room.views[0].visible);
    Write("view_visible", 0.49);
    EXPECT_FALSE(m_room.views[0].visible);

    // Being static, the counter can be used by a lambda without captures; the assignment below
    // clears it if the test is repeated in one process.
    static int culls = 0;
    culls = 0;
    WorldHooks.markCullRectDirty = [] { ++culls; };
    // The port width is a whole number, so 320.6 rounds to 321, while the view width keeps its
    // fraction as a float.
    Write("view_wport", 320.6);
    EXPECT_EQ(m_room.views[0].portWidth, 321);
    Write("view_wview", 320.6);
    EXPECT_EQ(m_room.views[0].viewWidth, 320.6f);
    // The float nearest 320.6 is not the double 320.6, so the expected value takes the same cast.
    EXPECT_EQ(Read("view_wview"), static_cast<double>(320.6f));
    Write("view_hborder", 7.5);
    EXPECT_EQ(culls, 2) << "port and view rectangles mark the cull rectangle, borders do not";

    Write("background_colour", 255);
    EXPECT_EQ(Read("background_color"), 255.0);
    Write("background_color", 0x00FF00);
    EXPECT_EQ(Read("background_colour"), 0x00FF00);
    Write("background_showcolor", 0);
    EXPECT_EQ(Read("background_showcolour"), 0.0);

    m_room.backgrounds[0].index = -1;
    EXPECT_EQ(Read("background_width", -1), 0.0);
    EXPECT_EQ(Read("background_height"), 0.0);

    Write("background_blend", 4294967295.0);
    // Set on the field directly: all 32 bits on read back as -1, not 4294967295.
    m_room.backgrounds[2].blend = 0xFFFFFFFFu;
    EXPECT_EQ(Read("background_blend", 2), -1.0) << "the blend reads signed";
    Write("view_enabled", 1);
    EXPECT_TRUE(m_room.viewsEnabled);
    RoomViewCurrent = 3;
    EXPECT_EQ(Read("view_current"), 3.0);
    RoomViewCurrent = 0;
}

TEST_F(RoomViewVariablesTest, WithoutARoomReadsZeroAndWritesNothing)
{
    // Write and Read still expect the access to succeed: a missing room is no error.
    Runner.currentRoom = nullptr;
    Write("view_xview", 5);
    EXPECT_EQ(Read("view_xview"), 0.0);
    EXPECT_EQ(Read("background_colour"), 0.0);
}

} // namespace
