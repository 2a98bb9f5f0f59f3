// The mapping database without a device: the parser and its text form, the
// database's sources and order, a mapped device's values, and the Gamepad's own
// rules (dead zone, axes read as buttons, edges, the gp_* translation).
#include "Gamepad.h"
#include "GamepadMapping.h"
#include "GamepadPlatform.h"

#include "FileAreas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kDualShock =
    "4c05c405000000000000504944564944,Sony DualShock 4,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b13,"
    "leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,"
    "dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,platform:Windows,";

class GamepadMappingTest : public testing::Test {
protected:
    void SetUp() override { GamepadMappings_Free(); }
    void TearDown() override
    {
        GamepadMappings_Free();
        GamepadPlatform = GamepadPlatformTable{};
        unsetenv("SDL_GAMECONTROLLERCONFIG");
    }
    int32_t DatabaseSize()
    {
        int32_t n = 0;
        for (GamepadMapping* m = GamepadMappings_Head(); m; m = m->next)
            ++n;
        return n;
    }
};

TEST_F(GamepadMappingTest, ParsesAndRendersInElementOrder)
{
    GamepadMapping* m = GamepadMapping_Parse(kDualShock);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->guid, "4c05c405000000000000504944564944");
    EXPECT_EQ(m->name, "Sony DualShock 4");
    EXPECT_EQ(m->platform, kMappingPlatformWindows);
    EXPECT_FALSE(m->inDatabase);
    const std::string text = GamepadMapping_ToString(m);
    EXPECT_EQ(text, "4c05c405000000000000504944564944,Sony DualShock 4,platform:Windows,a:b1,b:b2,x:b0,y:b3,"
                    "leftshoulder:b4,rightshoulder:b5,lefttrigger:a3,righttrigger:a4,guide:b12,start:b9,"
                    "leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,"
                    "lefty:a1,rightx:a2,righty:a5,back:b13,");
    // The text form parses back to itself.
    GamepadMapping* again = GamepadMapping_Parse(text.c_str());
    EXPECT_EQ(GamepadMapping_ToString(again), text);
    delete again;
    delete m;
}

TEST_F(GamepadMappingTest, FieldsValuesAndPlatforms)
{
    struct Case {
        const char* line;
        const char* rendered; // null: no mapping at all
        const char* console;  // what the parse writes
    };
    const Case cases[] = {
        {"g,n,+a2~:x,lefty:-a3~,righty:+a12,dpup:h1.9,platform:LINUX,", "g,n,platform:linux,dpup:h1.9,lefty:a3,righty:a12,",
         ""},
        {"g,n,platform:Mac OS X,A:b0,", "g,n,platform:Mac OS X,a:b0,", ""},
        {"g,n,platform:android,", "g,n,platform:android,", ""},
        {"g,n,platform:Plan9,", "g,n,platform:Windows,", ""},
        // No platform: the running one.
        {"g,n,a:b0", "g,n,platform:linux,a:b0,", ""},
        // Unknown keys and empty values are skipped; a field without ':' ends it.
        {"g,n,paddle1:b3,b:,x:b2,junk,y:b3,", "g,n,platform:linux,x:b2,", ""},
        {"g,n,a:x3,b:b1,", "g,n,platform:linux,b:b1,", "Unable to parse gamepad mapping value - x3"},
        {"g,n,a:h0,b:a,", "g,n,platform:linux,", "Unable to parse gamepad mapping value - h0"
                                                  "Unable to parse gamepad mapping value - a"},
        {"g,n,", "g,n,platform:linux,", ""},
        {"g,n", nullptr, ""},
        {"no commas", nullptr, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        GamepadMapping* m = GamepadMapping_Parse(c.line);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.line;
        if (!c.rendered) {
            EXPECT_EQ(m, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.line;
        EXPECT_EQ(GamepadMapping_ToString(m), c.rendered) << c.line;
        delete m;
    }
}

TEST_F(GamepadMappingTest, TextLinesCommentsReportsAndTheNewestWins)
{
    const std::string text = "# a comment,with,commas\r\n"
                             "030000ab01,First,a:b0,platform:Linux,\n\n"
                             "a line without commas\n"
                             "030000AB01,Second,a:b1,platform:Linux,\r"
                             "0300000002,Elsewhere,a:b1,platform:Windows,";
    testing::internal::CaptureStdout();
    EXPECT_EQ(GamepadMappings_AddText(text.data(), text.size()), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to parse mapping string - a line without commas\n");
    EXPECT_EQ(DatabaseSize(), 3);
    // GUIDs compare ignoring case; other platforms' mappings never name a device.
    ASSERT_NE(GamepadMappings_Find("030000ab01"), nullptr);
    EXPECT_EQ(GamepadMappings_Find("030000ab01")->name, "Second");
    EXPECT_TRUE(GamepadMappings_Find("030000ab01")->inDatabase);
    EXPECT_EQ(GamepadMappings_Find("0300000002"), nullptr);
}

// Each mapping of this platform is handed to the platform as its line.
std::vector<std::string> g_handed;

TEST_F(GamepadMappingTest, TheFillReadsTheListTheFileAndTheEnvironmentNewestLast)
{
    g_handed.clear();
    GamepadPlatform.addMapping = [](const char* line) { g_handed.emplace_back(line); };
    char base[] = "/tmp/gamepad_db_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::filesystem::path root = base;
    std::filesystem::create_directories(root / "game");
    std::filesystem::create_directories(root / "save");
    FileAreas_SetGameDirectory((root / "game").c_str());
    FileAreas_SetWorkingDirectory((root / "game").c_str());
    FileAreas_SetSavePrePend(((root / "save").string() + "/").c_str());

    // The built-in list alone: 47 models of the other platform, none handed over.
    GamepadMappings_Fill();
    EXPECT_EQ(DatabaseSize(), 47);
    EXPECT_EQ(GamepadMappings_Find("4c05c405000000000000504944564944"), nullptr);
    EXPECT_TRUE(g_handed.empty());
    EXPECT_EQ(GamepadMappings_Head()->name, "Nintendo Switch Pro Controller");

    // The game's folder's file; the save area's copy wins over it.
    std::ofstream(root / "game" / "gamecontrollerdb.txt") << "03000000aa,From the game,a:b0,platform:Linux,\n";
    GamepadMappings_Fill();
    EXPECT_EQ(DatabaseSize(), 48);
    EXPECT_EQ(GamepadMappings_Find("03000000aa")->name, "From the game");
    std::ofstream(root / "save" / "gamecontrollerdb.txt") << "03000000aa,From the save area,a:b0,\n"
                                                             "03000000bb,Second,a:b0,\n";
    setenv("SDL_GAMECONTROLLERCONFIG", "03000000bb,From the environment,a:b2,\n03000000cc,Ignored,a:b0,", 1);
    g_handed.clear();
    GamepadMappings_Fill();
    EXPECT_EQ(DatabaseSize(), 47 + 3);
    EXPECT_EQ(GamepadMappings_Find("03000000aa")->name, "From the save area");
    EXPECT_EQ(GamepadMappings_Find("03000000bb")->name, "From the environment");
    // The variable is one mapping string: its second line is not a mapping of its own.
    EXPECT_EQ(GamepadMappings_Find("03000000cc"), nullptr);
    EXPECT_EQ(g_handed.size(), 3u);
    EXPECT_EQ(g_handed.back().rfind("03000000bb,From the environment", 0), 0u);
    std::filesystem::remove_all(root);
    FileAreas_SetGameDirectory("");
    FileAreas_SetWorkingDirectory("");
    FileAreas_SetSavePrePend("");
}

// A mapped device: 12 of 20 raw buttons mapped, the d-pad's up on hat 0, a trigger
// on an axis.
TEST_F(GamepadMappingTest, AMappedDevicePutsTheStandardControlsFirst)
{
    GamepadMapping* m = GamepadMapping_Parse("g,n,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,guide:b6,"
                                             "start:b7,leftstick:b8,rightstick:b9,back:b10,dpdown:b11,dpup:h0.1,"
                                             "lefttrigger:a2,leftx:a1,lefty:a0,");
    ASSERT_NE(m, nullptr);
    Gamepad pad(128, 40);
    float buttons[20] = {};
    for (int32_t i = 0; i < 20; ++i)
        buttons[i] = i % 2 ? 1.0f : 0.0f;
    const float axes[3] = {-0.25f, 0.75f, 0.5f};
    uint32_t hat = 0;
    DInput_ApplyMapping(&pad, m, axes, 3, buttons, 20, &hat, 1);
    EXPECT_EQ(pad.buttonCount, 17 + 8);
    EXPECT_EQ(pad.axisCount, 4 + 1); // axis 2 only feeds a button: it stays among the raw ones
    EXPECT_EQ(pad.currentButtons[1], 1.0f);       // b: raw 1
    EXPECT_EQ(pad.currentButtons[13], 1.0f);      // dpdown: raw 11
    EXPECT_EQ(pad.currentButtons[16], 0.0f);      // back: raw 10
    EXPECT_FLOAT_EQ(pad.currentButtons[6], 0.75f); // lefttrigger: (0.5 + 1) / 2
    for (int32_t i = 12; i < 20; ++i)              // the unused raw buttons in raw order
        EXPECT_EQ(pad.currentButtons[17 + i - 12], buttons[i]) << i;
    EXPECT_EQ(pad.currentAxes[0], 0.75f);
    EXPECT_EQ(pad.currentAxes[1], -0.25f);
    EXPECT_EQ(pad.currentAxes[2], 0.0f);
    EXPECT_EQ(pad.currentAxes[4], 0.5f);
    // Up, up-right and up-left light the d-pad's up; right, down and centred do not.
    for (uint32_t mask : {1u, 3u, 9u, 2u, 4u, 12u, 0u}) {
        hat = mask;
        DInput_ApplyMapping(&pad, m, axes, 3, buttons, 20, &hat, 1);
        EXPECT_EQ(pad.currentButtons[12], mask & 1 ? 1.0f : 0.0f) << mask;
    }
    delete m;
}

TEST_F(GamepadMappingTest, DeadZoneAxesAsButtonsAndEdges)
{
    Gamepad pad(4, 2);
    pad.connected = true;
    const float before[4] = {0, 1, 0.4f, 0};
    const float axesBefore[2] = {0, -0.7f};
    pad.Update(before, axesBefore);
    const float now[4] = {1, 0, 0.6f, 0};
    const float axesNow[2] = {0.6f, -0.1f};
    pad.Update(now, axesNow);
    struct AxisCase {
        float deadZone;
        int32_t id;
        float value;
    };
    const AxisCase axisCases[] = {
        {0.2f, 0, 0.5f},     {1.0f, 0, 1.0f},       {0.0f, 0, 0.6f},       {0.7f, 0, 0.0f},
        {0.2f, 0 | kPadAxisNegate, -0.5f}, {1.0f, 1, -1.0f}, {0.2f, 5, 0.0f}, {0.2f, 2 | kPadAxisAsButton, 0.6f},
    };
    for (const AxisCase& c : axisCases) {
        pad.axisDeadZone = c.deadZone;
        EXPECT_NEAR(pad.AxisValue(c.id), c.value, 1e-6) << c.deadZone << " " << c.id;
    }
    pad.axisDeadZone = 0.2f;
    // Axes as buttons: the positive half, the negative half (bit 13), bits 12..14 cleared.
    EXPECT_FLOAT_EQ(pad.ButtonValue(kPadAxisAsButton | 0), 0.6f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(kPadAxisAsButton | kPadAxisNegative | 0), 0.0f);
    EXPECT_TRUE(pad.ButtonPressed(kPadAxisAsButton | 0));
    EXPECT_TRUE(pad.ButtonReleased(kPadAxisAsButton | kPadAxisNegative | 1)); // -0.7 then -0.1
    EXPECT_EQ(pad.ButtonValue(kPadAxisAsButton | 7), 0.0f);
    // Edges at the threshold; indices outside the counts read 0.
    EXPECT_TRUE(pad.ButtonPressed(0));
    EXPECT_TRUE(pad.ButtonReleased(1));
    EXPECT_TRUE(pad.ButtonPressed(2));
    EXPECT_FALSE(pad.ButtonDown(3));
    EXPECT_FALSE(pad.ButtonDown(4));
    EXPECT_FALSE(pad.ButtonDown(-1));
    pad.buttonThreshold = 0.7f;
    EXPECT_FALSE(pad.ButtonDown(2));
    EXPECT_EQ(pad.ButtonCount(), 4);
    pad.connected = false;
    EXPECT_EQ(pad.ButtonCount(), 0);
}

TEST_F(GamepadMappingTest, TheConstantsTranslatePerKindOfSlot)
{
    struct Case {
        int32_t id, standard, device;
    };
    const Case cases[] = {
        {32769, 12, 0},   {32772, 15, 3},    {32773, 8, 4},   {32775, 10, 6}, {32777, 5, 8},
        {32778, 4, 9},    {32779, 6, 10},    {32781, 0, 12},  {32784, 3, 15}, {32785, 0, 0},
        {32786, 1 | kPadAxisNegate, 1}, {32788, 3 | kPadAxisNegate, 3}, {7, 7, 7}, {40000, 0, 40000},
        {32768, 0, 32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gamepad_TranslateIndex(0, c.id), c.standard) << c.id;
        EXPECT_EQ(Gamepad_TranslateIndex(4, c.id), c.device) << c.id;
    }
}

} // namespace
