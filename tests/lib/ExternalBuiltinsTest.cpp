// The external_* built-ins through callbuiltins, as the program installs them, on
// the test suite's C library: the fixed forms and the variable one call what they
// declared, a "RegisterCallbacks" function's entry points queue an asynchronous
// event whose async_load the pump delivers, and the refusals give -1 with their
// reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CallBuiltinsRun.h"

#include <filesystem>
#include <string>
#include <vector>

using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Drives the external_* built-ins by handing JSON lists of calls to callbuiltins and checking its
// result lines and console text. The fixture lays out a scratch folder in which "game" is passed
// as the bundle and "save" as the save area, each holding a copy of the same test library under
// its own name. A library refused from the save area is therefore refused for where it lies, not
// for what it contains. Within a list, {"$": n} stands for the result of call n, which is how a
// handle from a define reaches a later call.
class ExternalBuiltins : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at once apart; tests within one process
        // share the path, so TearDown must empty it for the next.
        m_dir = fs::path(testing::TempDir()) / ("external_" + std::to_string(getpid()));
        fs::create_directories(m_dir / "game");
        fs::create_directories(m_dir / "save");
        // Without overwrite_existing the copy would throw on a file left by an interrupted run
        // that had the same process id.
        fs::copy_file(NATIVE_TEST_LIBRARY, m_dir / "game" / "libnativetest.so", fs::copy_options::overwrite_existing);
        // A library a game could have downloaded or unzipped into its save area.
        fs::copy_file(NATIVE_TEST_LIBRARY, m_dir / "save" / "libsaved.so", fs::copy_options::overwrite_existing);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Takes the text of a whole JSON array, so a single call still needs its brackets.
    ToolOutput Run(const std::string& calls)
    {
        return RunCallBuiltins(CALLBUILTINS_PATH, calls,
                               "-bundle " + (m_dir / "game").string() + " -save " + (m_dir / "save").string() + "/");
    }

    fs::path m_dir;
};

// Handles count up from 0 with each definition, not with each call: the defines at calls 0, 4, 6,
// 8, 10 and 12 give 0 to 5, so {"$": 4} passes handle 1. Call 3 leaves out a declared argument and
// gets 0. After external_free, handle 5 answers 0 where it gave 1 before, while the handle -1
// gives undefined.
TEST_F(ExternalBuiltins, DefinedFunctionsAnswerWhatTheLibraryComputed)
{
    const ToolOutput run = Run(R"([
        ["external_define", "libnativetest.so", "nt_c121", 0, 0, 2, 1, 0],
        ["external_call", {"$": 0}, "abcd", 2],
        ["external_call2", {"$": 0}, "abcd", 2],
        ["external_call", {"$": 0}, "abcd"],
        ["external_define2", "libnativetest.so", "nt_c211", 2, 1, 0],
        ["external_call2", {"$": 4}, 3, "xyz"],
        ["external_define0", "libnativetest.so", "nt_c2", 1],
        ["external_call0", {"$": 6}],
        ["external_define5", "libnativetest.so", "nt_n5", 0],
        ["external_call5", {"$": 8}, 1, 2, 3, 4, 5],
        ["external_define0", "libnativetest.so", "nt_null_text", 1],
        ["external_call0", {"$": 10}],
        ["external_define0", "libnativetest.so", "nt_count", 0],
        ["external_call0", {"$": 12}],
        ["external_free", "libnativetest.so"],
        ["external_call0", {"$": 12}],
        ["external_call", -1]
    ])");
    // One line per call, in order; external_free takes a place too, so adding or removing a call
    // shifts the "call" numbers and the {"$": n} references after it.
    const std::vector<std::string> expected = {
        R"({"call":0,"kind":"number","value":0})",
        R"({"call":1,"kind":"number","value":4004})",
        R"({"call":2,"kind":"number","value":4004})",
        R"({"call":3,"kind":"number","value":0})",
        R"({"call":4,"kind":"number","value":1})",
        R"({"call":5,"kind":"number","value":6003})",
        R"({"call":6,"kind":"number","value":2})",
        R"({"call":7,"kind":"string","value":"nt_c2:0","bytes":"6e745f63323a30"})",
        R"({"call":8,"kind":"number","value":3})",
        R"({"call":9,"kind":"number","value":55})",
        R"({"call":10,"kind":"number","value":4})",
        R"({"call":11,"kind":"string","value":"","bytes":""})",
        R"({"call":12,"kind":"number","value":5})",
        R"({"call":13,"kind":"number","value":1})",
        R"({"call":14,"kind":"undefined","value":null})",
        R"({"call":15,"kind":"number","value":0})",
        R"({"call":16,"kind":"undefined","value":null})",
    };
    EXPECT_EQ(run.results, expected) << run.console;
}

// The xRegisterCallbacksY function is only defined, never called through its handle, so the
// definition alone must hand the library its entry points. The 70 passed to nt_post_event returns
// as the second number of the event, and "@frames" gives the queue a frame to deliver it in.
TEST_F(ExternalBuiltins, RegisteredCallbacksQueueAnEventWithTheLibrarysMap)
{
    const ToolOutput run = Run(R"([
        ["external_define0", "libnativetest.so", "xRegisterCallbacksY", 0],
        ["external_define1", "libnativetest.so", "nt_post_event", 0, 0],
        ["external_call1", {"$": 1}, 70],
        ["@frames", 1]
    ])");
    ASSERT_EQ(run.results.size(), 4u) << run.console;
    EXPECT_EQ(run.results[2], R"({"call":2,"kind":"number","value":0})") << "the map's handle";
    // The delivered event is printed as its own line, between the calls.
    const size_t at = run.console.find(R"({"event":[7,70],"async_load":{)");
    // Must stop the test here, since substr throws when given npos as its start.
    ASSERT_NE(at, std::string::npos) << run.console;
    // Cuts out the event's own line, so an entry printed elsewhere on the console cannot satisfy
    // the checks below. They search for each entry separately, leaving the map's key order free.
    const std::string event = run.console.substr(at, run.console.find('\n', at) - at);
    for (const char* entry : {R"("number":7.5)", R"("text":"seven and a half")", R"("added_number":3)",
                              R"("added_text":"three")"})
        EXPECT_THAT(event, HasSubstr(entry));
}

TEST_F(ExternalBuiltins, RefusedDefinitionsGiveMinusOneWithTheirReports)
{
    // Declares 17 arguments and lists 17 types, so the count agrees with itself and only the limit
    // of 16 can refuse it.
    std::string seventeen = R"(["external_define", "libnativetest.so", "nt_c1", 0, 0, 17)";
    for (int i = 0; i < 17; ++i)
        seventeen += ", 0";
    // Each case breaks one rule: the third declares 2 arguments but gives one type, and the two
    // libsaved.so cases name a file that does exist, once by bare name (code 2) and once through
    // ".." (code 13).
    const struct {
        std::string call;
        std::vector<std::string> console;
    } cases[] = {
        {seventeen + "]", {"DLL functions can have at most 16 arguments"}},
        {R"(["external_define", "libnativetest.so", "nt_n5", 0, 0, 5, 0, 0, 1, 0, 0])",
         {"DLL functions with more than 4 arguments cannot have string arguments"}},
        {R"(["external_define", "libnativetest.so", "nt_c1", 0, 0, 2, 0])",
         {"Wrong number of arguments to external_define()"}},
        {R"(["external_define0", "libsaved.so", "nt_c1", 0])",
         {"LoadLibraryA failed with error code 2\n", "libsaved.so: no such file in the game's folder\n",
          "Error defining an external function."}},
        {R"(["external_define0", "../save/libsaved.so", "nt_c1", 0])",
         {"LoadLibraryA failed with error code 13\n", "a \"..\" step leaves the game's folder\n",
          "Error defining an external function."}},
        {R"(["external_define0", "libm.so.6", "cos", 0])",
         {"libm.so.6: no such file in the game's folder\n", "Error defining an external function."}},
    };
    // A run per case keeps the call number at 0 and one case's reports out of another's console.
    for (const auto& c : cases) {
        const ToolOutput run = Run("[" + c.call + "]");
        ASSERT_EQ(run.results.size(), 1u) << c.call << run.console;
        EXPECT_EQ(run.results[0], R"({"call":0,"kind":"number","value":-1})") << c.call;
        // The value is -1 in every case, so only these reports tell the refusals apart; other
        // console text and the order of the reports are not checked.
        for (const std::string& line : c.console)
            EXPECT_THAT(run.console, HasSubstr(line)) << c.call;
    }
}

} // namespace
