// The misc group through callbuiltins, as the program installs it: debug output
// in pieces, game speed, alarms of self, global variables by name, the call stack
// outside compiled code, extension options.
#include <gtest/gtest.h>

#include "CallBuiltinsRun.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs lists of built-in calls, given as JSON text, through the callbuiltins program and compares
// what it hands back: one JSON line of result for each call, numbered from 0, and the console
// text. Calls in one list share the program's state, so a later call sees what an earlier one set.
// The tests use that for sequences and give independent cases a run of their own. Calls that fail
// quietly are told apart by the console text, since their results can be identical.
ToolOutput CallBuiltins(const std::string& calls)
{
    return RunCallBuiltins(CALLBUILTINS_PATH, calls);
}

TEST(MiscBuiltins, EdgeCasesWithoutARoom)
{
    // Alarm numbers run from 0 to 11: 12 and -1 are out of range and answer -1, the same as alarm
    // 11, which is merely not set. Unknown variables and instances give undefined, -1 or an empty
    // array without ending the run. The game speed is 0 until one is set.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {R"(["alarm_get", 12])", R"({"call":0,"kind":"number","value":-1})"},
        {R"(["alarm_get", -1])", R"({"call":0,"kind":"number","value":-1})"},
        {R"(["alarm_get", 11])", R"({"call":0,"kind":"number","value":-1})"},
        {R"(["variable_global_get", "x"])", R"({"call":0,"kind":"undefined","value":null})"},
        {R"(["variable_global_get", "never_set"])", R"({"call":0,"kind":"undefined","value":null})"},
        {R"(["variable_global_exists", "never_set"])", R"({"call":0,"kind":"bool","value":false})"},
        {R"(["variable_instance_get", -1, "x"])", R"({"call":0,"kind":"undefined","value":null})"},
        {R"(["variable_instance_names_count", 123456])", R"({"call":0,"kind":"number","value":-1})"},
        {R"(["variable_instance_get_names", 123456])", R"({"call":0,"kind":"array","value":[]})"},
        {R"(["game_get_speed", 0])", R"({"call":0,"kind":"number","value":0})"},
        // Outside compiled code the list holds only its closing 0.
        {R"(["debug_get_callstack"])", R"({"call":0,"kind":"array","value":[[{"kind":"number","value":0}]]})"},
        {R"(["show_debug_overlay", true])", R"({"call":0,"kind":"undefined","value":null})"},
    };
    for (const auto& c : cases) {
        // A case is wrapped into a list of its own, so its result is numbered 0 and nothing
        // carries over from the case before.
        const ToolOutput run = CallBuiltins(std::string("[") + c.call + "]");
        // This must stop the test on a mismatch, because the next line reads the first result.
        ASSERT_EQ(run.results.size(), 1u) << c.call;
        EXPECT_EQ(run.results[0], c.result) << c.call;
    }
}

TEST(MiscBuiltins, SequencesKeepTheirState)
{
    // The last argument of the speed calls picks the unit: 0 is frames per second, 1 is
    // microseconds per frame. Setting 60 reads back as 1000000 / 60 = 16666.67 microseconds, and
    // setting 16666 microseconds as 1000000 / 16666 = 60.0024 frames. A speed of -1 and the
    // unknown unit 7 leave the old speed in place. Zero microseconds ends in speed 0 instead of a
    // division by zero.
    const ToolOutput run = CallBuiltins(R"([
        ["game_set_speed", 60, 0], ["game_get_speed", 1], ["game_get_speed", 0],
        ["game_set_speed", 16666, 1], ["game_get_speed", 0],
        ["game_set_speed", -1, 0], ["game_get_speed", 0],
        ["game_set_speed", 30, 7], ["game_get_speed", 0],
        ["alarm_set", 3, 25], ["alarm_get", 3], ["alarm_set", 12, 5], ["alarm_get", 11],
        ["variable_global_get", "zz"], ["variable_global_exists", "zz"],
        ["variable_global_set", "zz", 3], ["variable_global_exists", "zz"], ["variable_global_get", "zz"],
        ["variable_global_set", "x", 5], ["variable_global_get", "x"],
        ["game_set_speed", 0, 1], ["game_get_speed", 0]
    ])");
    // Call 12 shows that setting alarm 12 did not spill into alarm 11. Call 14 shows that reading
    // an unknown global does not create it. Call 19 shows that "x", unlike "zz", does not hold a
    // value assigned to it as a global.
    const std::vector<std::string> expected = {
        R"({"call":0,"kind":"undefined","value":null})",
        R"({"call":1,"kind":"number","value":16666.666666666668})",
        R"({"call":2,"kind":"number","value":60})",
        R"({"call":3,"kind":"undefined","value":null})",
        R"({"call":4,"kind":"number","value":60.00240009600384})",
        R"({"call":5,"kind":"undefined","value":null})",
        R"({"call":6,"kind":"number","value":60.00240009600384})",
        R"({"call":7,"kind":"undefined","value":null})",
        R"({"call":8,"kind":"number","value":60.00240009600384})",
        R"({"call":9,"kind":"undefined","value":null})",
        R"({"call":10,"kind":"number","value":25})",
        R"({"call":11,"kind":"undefined","value":null})",
        R"({"call":12,"kind":"number","value":-1})",
        R"({"call":13,"kind":"undefined","value":null})",
        R"({"call":14,"kind":"bool","value":false})",
        R"({"call":15,"kind":"undefined","value":null})",
        R"({"call":16,"kind":"bool","value":true})",
        R"({"call":17,"kind":"number","value":3})",
        R"({"call":18,"kind":"undefined","value":null})",
        R"({"call":19,"kind":"undefined","value":null})",
        R"({"call":20,"kind":"undefined","value":null})",
        R"({"call":21,"kind":"number","value":0})",
    };
    // The whole list is compared at once, so a missing or additional result fails as well as a
    // wrong one.
    EXPECT_EQ(run.results, expected);
    // The refused speed of -1 is the call that leaves this message; its result is an ordinary
    // undefined.
    EXPECT_NE(run.console.find("game_set_speed() - game time can't run backwards"), std::string::npos);
}

TEST(MiscBuiltins, LongDebugMessagesArriveWhole)
{
    // The neighbouring lengths 1024 and 1025, and 2046 and 2047, would show a character lost or
    // doubled where a long message is split, and 5000 needs more than one split at such sizes.
    const struct {
        size_t length;
    } cases[] = {{1024}, {1025}, {2046}, {2047}, {5000}};
    for (const auto& c : cases) {
        const std::string text(c.length, 'a');
        // The letter needs no escaping in JSON, so the text can be pasted between the quotes. The
        // short second message shows that the long one ended with exactly one line feed.
        const ToolOutput run = CallBuiltins(R"([["show_debug_message", ")" + text + R"("], ["show_debug_message", 7]])");
        EXPECT_EQ(run.console, text + "\n7\n") << c.length;
    }
}

TEST(MiscBuiltins, ExtensionOptionNeedsTwoArgumentsAndAnOptionsFile)
{
    // The first call lacks its option name. The second is complete but names an extension that has
    // no options.
    const ToolOutput run = CallBuiltins(R"([["extension_get_string", "a"], ["extension_get_string", "a", "b"]])");
    ASSERT_EQ(run.results.size(), 2u);
    // Both calls answer the same empty string, so the two console messages below are what
    // separates a wrong argument count from an unknown extension.
    EXPECT_EQ(run.results[0], R"({"call":0,"kind":"string","value":"","bytes":""})");
    EXPECT_EQ(run.results[1], R"({"call":1,"kind":"string","value":"","bytes":""})");
    EXPECT_NE(run.console.find("extension_get_string() - should be passed two parameters"), std::string::npos);
    EXPECT_NE(run.console.find("extension_get_string() - Extension not found, extension name not listed with options"),
              std::string::npos);
}

} // namespace

namespace {

// The platform group's members the game calls: release mode switches the grid's
// bounds tests off (silent undefined) and on again; the GUI size follows the game's
// drawing area until set.
TEST(PlatformBuiltins, ReleaseModeAndGuiSize)
{
    // {"$": 0} stands for the result of call 0, the handle of the new 2 by 2 grid. In release mode
    // the reads outside the grid answer undefined in silence, and a read inside it still gives the
    // cell's 0. The value 0.49 counts as false and brings the bounds tests back.
    const ToolOutput run = CallBuiltins(R"([
        ["ds_grid_create", 2, 2], ["kzl_release_mode", true], ["ds_grid_get", {"$": 0}, 5, 5],
        ["ds_grid_get", {"$": 0}, -1, 0], ["ds_grid_get", {"$": 0}, 1, 1],
        ["kzl_release_mode", 0.49], ["ds_grid_get", {"$": 0}, 5, 5],
        ["display_get_gui_width"], ["display_get_gui_height"],
        ["display_set_gui_size", 256, 144], ["display_get_gui_width"], ["display_get_gui_height"]
    ])");
    // Calls 2, 3 and 6 have the same result with and without release mode, so the console check
    // below is what tells the modes apart. The size calls answer 640 by 480 at first, then the 256
    // by 144 that was set.
    const std::vector<std::string> expected = {
        R"({"call":0,"kind":"number","value":0})",
        R"({"call":1,"kind":"undefined","value":null})",
        R"({"call":2,"kind":"undefined","value":null})",
        R"({"call":3,"kind":"undefined","value":null})",
        R"({"call":4,"kind":"number","value":0})",
        R"({"call":5,"kind":"undefined","value":null})",
        R"({"call":6,"kind":"undefined","value":null})",
        R"({"call":7,"kind":"number","value":640})",
        R"({"call":8,"kind":"number","value":480})",
        R"({"call":9,"kind":"number","value":0})",
        R"({"call":10,"kind":"number","value":256})",
        R"({"call":11,"kind":"number","value":144})",
    };
    EXPECT_EQ(run.results, expected);
    // Only the checked read after release mode was switched off again reports.
    EXPECT_EQ(run.console, "Grid 0, index out of bounds writing [5,5] - size is [2,2]\n");
}

} // namespace
