// The gamepad built-ins through callbuiltins, started as the runner starts: slot
// counts with and without -nodirectinput, the texts of bad and empty slots, the
// range errors, mappings a pad owns, the database's additions and the messages.
#include "CallBuiltinsRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Hands the JSON array of calls to one run of the tool, so state set by one call, such as a dead
// zone, is there for the calls after it. The hint lets SDL deliver joystick events without window
// focus.
ToolOutput RunPads(const std::string& calls, const std::string& switches = "")
{
    return RunCallBuiltins(CALLBUILTINS_PATH, calls, switches, "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1");
}

// Cuts the value's JSON text out of one result line: in {"value":12} the key starts at 1 and is 8
// characters long, so the cut starts at 9 and stops before the brace at 11, giving 12. Strings
// keep their quotes, so the expectations carry them too. A line with no value comes back whole and
// shows up in the failed comparison.
std::string Value(const std::string& line)
{
    const size_t at = line.find("\"value\":");
    if (at == std::string::npos)
        return line;
    const size_t bytes = line.find(",\"bytes\"");
    return line.substr(at + 8, (bytes == std::string::npos ? line.rfind('}') : bytes) - at - 8);
}

TEST(GamepadBuiltins, SlotTextsRangesAndMessages)
{
    // A writable array, since mkdtemp puts the name it made over the X's.
    char bundle[] = "/tmp/gamepad_builtins_XXXXXX";
    ASSERT_NE(mkdtemp(bundle), nullptr);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the tool starts.
    std::ofstream(std::string(bundle) + "/pads.txt") << "# two pads\n03000000aa,Pad A,a:b0,\n03000000bb,Pad B,a:b1,\n";
    const std::string dualShock = "4c05c405000000000000504944564944,Sony DualShock 4,a:b1,b:b2,dpup:h0.1,lefty:a1,";
    // Results come back in call order, so r[n] below is the nth call counted from 0; a call put in
    // the middle shifts every later index.
    const ToolOutput run = RunPads(R"([
        ["gamepad_get_device_count"],
        ["gamepad_get_guid", 99],
        ["gamepad_get_guid", 0],
        ["gamepad_get_guid", 4],
        ["gamepad_get_mapping", 99],
        ["gamepad_get_mapping", 4],
        ["gamepad_get_description", 99],
        ["gamepad_is_connected", 99],
        ["gamepad_set_axis_deadzone", 0, 1.5],
        ["gamepad_get_axis_deadzone", 0],
        ["gamepad_set_axis_deadzone", 0, 0.25],
        ["gamepad_get_axis_deadzone", 0],
        ["gamepad_set_button_threshold", 5, -0.5],
        ["gamepad_get_button_threshold", 5],
        ["gamepad_test_mapping", 4, ")" + dualShock + R"("],
        ["gamepad_get_mapping", 4],
        ["gamepad_remove_mapping", 4],
        ["gamepad_get_mapping", 4],
        ["gamepad_add_hardware_mapping_from_string", "not a mapping"],
        ["gamepad_add_hardware_mapping_from_file", "pads.txt"],
        ["gamepad_get_hardware_mappings"],
        ["gamepad_set_colour", 0, 16711935],
        ["gamepad_set_option", 0, "light"],
        ["gamepad_get_option", 0, "light"],
        ["gamepad_hat_value", 0, 0],
        ["gamepad_axis_value", 99, 0],
        ["gamepad_test_mapping", 5, "no mapping here"],
        ["gamepad_get_mapping", 5]
    ])",
                               "-bundle " + std::string(bundle));
    ASSERT_EQ(run.results.size(), 28u) << run.console;
    const auto& r = run.results;
    EXPECT_EQ(Value(r[0]), "12");
    EXPECT_EQ(Value(r[1]), "\"device index out of range\"");
    EXPECT_EQ(Value(r[2]), "\"none\"");
    EXPECT_EQ(Value(r[3]), "\"none\"");
    EXPECT_EQ(Value(r[4]), "\"device index out of range\"");
    EXPECT_EQ(Value(r[5]), "\"no mapping\"");
    EXPECT_EQ(Value(r[6]), "\"\"");
    EXPECT_EQ(Value(r[7]), "0");
    // The refused 1.5 left the dead zone at 0, and further down the refused -0.5 leaves the
    // threshold at 0.5.
    EXPECT_EQ(Value(r[9]), "0");
    EXPECT_EQ(Value(r[11]), "0.25");
    EXPECT_EQ(Value(r[13]), "0.5");
    // The line given had no platform field; the rendered one names the running platform right
    // after the pad's name.
    EXPECT_EQ(Value(r[15]), "\"4c05c405000000000000504944564944,Sony DualShock 4,platform:linux,a:b1,b:b2,"
                            "dpup:h0.1,lefty:a1,\"");
    EXPECT_EQ(Value(r[17]), "\"no mapping\"");
    // The count of mappings added: the file's comment line is not one of them.
    EXPECT_EQ(Value(r[19]), "2");
    // Newest first: the file's last line leads and the built-in list follows. Searching backwards
    // from position 0 can only match at the start, so the rest of the long list is left unchecked.
    EXPECT_EQ(Value(r[20]).rfind("\"03000000bb,Pad B,platform:linux,a:b1,\\n03000000aa,Pad A,platform:linux,a:b0,\\n"
                                 "7e050920000000000000504944564944,Nintendo Switch Pro Controller,platform:Windows,\\n",
                                 0),
              0u)
        << r[20];
    EXPECT_EQ(Value(r[22]), "false");
    EXPECT_EQ(Value(r[23]), "null");
    EXPECT_EQ(Value(r[24]), "0");
    EXPECT_EQ(Value(r[25]), "0");
    // A text that fails to parse gives the slot no mapping.
    EXPECT_EQ(Value(r[27]), "\"no mapping\"");
    // Calls whose results are not compared above are checked by what they print. The colour
    // 16711935 is 0xff00ff, and the message shows it with 0x1000000 added.
    for (const char* text : {"Axis dead zone is outside the accepted range",
                             "Button threshold is outside the accepted range",
                             "Unable to parse mapping string - not a mapping\n", "setting pad color to 0x1ff00ff\n",
                             "Unable to parse mapping string - no mapping here\n",
                             "Failed to set option 'light' for gamepad 0.\n",
                             "Could not get option 'light' for gamepad 0.\n"})
        EXPECT_NE(run.console.find(text), std::string::npos) << text << "\n" << run.console;
    std::filesystem::remove_all(bundle);
}

TEST(GamepadBuiltins, WithoutDirectInputOnlyTheFourStandardSlots)
{
    // With the switch, slot 4 is out of range, where the test above gets "none" for the same slot
    // because it exists but is empty.
    const ToolOutput run = RunPads(R"([["gamepad_get_device_count"], ["gamepad_get_guid", 4], ["gamepad_is_supported"]])",
                               "-nodirectinput");
    ASSERT_EQ(run.results.size(), 3u) << run.console;
    EXPECT_EQ(Value(run.results[0]), "4");
    EXPECT_EQ(Value(run.results[1]), "\"device index out of range\"");
    EXPECT_EQ(Value(run.results[2]), "1");
}

} // namespace
