// The fixed group order of the built-in table: the camera group first at module
// initialisation, then InitKZLFunctions with its labels, the second-format-only
// gesture group, and the index range each group filled.
#include "Console.h"
#include "InterfaceTestSupport.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Names of the groups in the order their registration functions ran. It is global because those
// functions take no arguments.
std::vector<std::string> Order;

// Records what it was told, as the silent console would have shown it.
class RecordingConsole final : public tagIConsole {
public:
    void Output(const char* format, ...) override
    {
        // vsnprintf cuts a longer piece at 255 characters, so the buffer cannot overflow.
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // Labels may arrive in several calls, so they are joined and compared as one text.
        text += line;
    }
    std::string text;
};

// One registration function per group: records the group and adds one built-in
// named after it, two for the buffer group.
template <BuiltinGroup G>
void RegisterOne()
{
    // The group is a template parameter, so each group gets its own function and can tell which
    // one it is without being passed anything.
    const std::string name = BuiltinGroup_Name(G);
    Order.push_back(name);
    // The joined name is a temporary that is gone after this statement, yet the first test reads
    // the entry's name later, so the table cannot rely on this pointer.
    Code_Function_Add((name + "_fn").c_str(), &NoOpBuiltin, 0);
    if (G == BuiltinGroup::Buffer)
        Code_Function_Add("buffer_fn2", &NoOpBuiltin, 0);
}

// Turns the numbers 0 to count - 1 into compile-time constants, which RegisterOne needs as
// template arguments; a plain loop variable would not do.
template <int32_t... I>
void InstallAll(std::integer_sequence<int32_t, I...>)
{
    (BuiltinGroup_Install(static_cast<BuiltinGroup>(I), &RegisterOne<static_cast<BuiltinGroup>(I)>), ...);
}

class BuiltinGroupsTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        Order.clear();
        // The log belongs to the fixture object, which is new for each test, so its text starts
        // empty.
        BuiltinGroups_SetLog(&m_log);
    }
    RecordingConsole m_log;
};

// The camera group is left out because RegisterCameraGroup adds it in a separate call.
const std::vector<std::string> kKZLOrder = {
    "highscore", "game",    "math",          "graphic", "action",        "file",  "resource",
    "interaction", "gesture", "d3d",         "particle", "misc",         "ds",    "sound",
    "physics",   "gamepad", "buffer",        "vertex_buffer", "network", "shader", "vertex_format",
    "steam",     "push",    "platform",      "runtime_support", "win8",  "layer",
};

// Labels and groups do not match one to one: gesture, vertex_buffer and layer, for example, have
// no label of their own.
const std::string kLabels =
    "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
    "Physics..Gamepad..Buffers..Networking..Shaders..Qozo..Fini\n";

TEST_F(BuiltinGroupsTest, CameraFirstThenEveryGroupInItsFixedOrder)
{
    InstallAll(std::make_integer_sequence<int32_t, kBuiltinGroupCount>{});
    // Has to be set before InitKZLFunctions, which decides by it whether the gesture group runs.
    Format2Game = true;
    RegisterCameraGroup();
    InitKZLFunctions();

    std::vector<std::string> expected = {"camera"};
    expected.insert(expected.end(), kKZLOrder.begin(), kKZLOrder.end());
    EXPECT_EQ(Order, expected);
    EXPECT_STREQ(Code_Function_Entry(0).name, "camera_fn");
    EXPECT_EQ(m_log.text, kLabels);
}

TEST_F(BuiltinGroupsTest, GestureGroupOnlyForSecondFormatGames)
{
    InstallAll(std::make_integer_sequence<int32_t, kBuiltinGroupCount>{});
    Format2Game = false;
    InitKZLFunctions();
    std::vector<std::string> expected = kKZLOrder;
    std::erase(expected, std::string("gesture"));
    EXPECT_EQ(Order, expected);
    // A range runs from first up to but not including end, so equal bounds mean the group added
    // nothing.
    const BuiltinGroupRange gesture = BuiltinGroup_Range(BuiltinGroup::Gesture);
    EXPECT_EQ(gesture.first, gesture.end);
}

TEST_F(BuiltinGroupsTest, GroupsNotBuiltRegisterNothingAndRangesFollowTheTable)
{
    BuiltinGroup_Install(BuiltinGroup::Math, &RegisterOne<BuiltinGroup::Math>);
    BuiltinGroup_Install(BuiltinGroup::Buffer, &RegisterOne<BuiltinGroup::Buffer>);
    EXPECT_TRUE(BuiltinGroup_IsInstalled(BuiltinGroup::Math));
    EXPECT_FALSE(BuiltinGroup_IsInstalled(BuiltinGroup::DS));
    // Takes index 0 before the groups run, so math gets index 1 and the two buffer entries get 2
    // and 3, four in all.
    Code_Function_Add("camera_fn", &NoOpBuiltin, 0);
    InitKZLFunctions();

    EXPECT_EQ(Code_Function_Count(), 4);
    const BuiltinGroupRange math = BuiltinGroup_Range(BuiltinGroup::Math);
    EXPECT_EQ(math.first, 1);
    EXPECT_EQ(math.end, 2);
    const BuiltinGroupRange buffer = BuiltinGroup_Range(BuiltinGroup::Buffer);
    EXPECT_EQ(buffer.first, 2);
    EXPECT_EQ(buffer.end, 4);
    const BuiltinGroupRange ds = BuiltinGroup_Range(BuiltinGroup::DS);
    EXPECT_EQ(ds.first, ds.end);
    // The ds group comes after math and before buffer, when the table holds two entries, so its
    // empty range sits at 2.
    EXPECT_EQ(ds.first, 2);
    EXPECT_EQ(m_log.text, kLabels) << "every step writes its label";
}

} // namespace
