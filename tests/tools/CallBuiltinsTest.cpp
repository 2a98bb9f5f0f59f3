// The contract of callbuiltins: argument forms, result forms, error lines, copies
// of earlier results, switches and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Holds what one run leaves behind: all of its standard output, and its exit code. The code stays
// -1 when the run did not end by a normal exit, a value no real exit code (0 to 255) can take.
struct ToolRun {
    std::string out;
    int code = -1;
};

// Runs the tool on input (through a file), standard error discarded.
ToolRun RunTool(const std::string& input, const std::string& switches = "")
{
    // mkstemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/callbuiltins_testXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // A short write would hand the tool cut-off JSON and fail the test for a misleading reason.
    // The checks here are EXPECT because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    // The shell splits this line, so one switches string can carry several arguments, such as
    // "-bundle A -save B". The input path comes last.
    const std::string command = std::string(TOOL_PATH) + " " + switches + " " + path + " 2>/dev/null";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    // Reading goes on to the end of the output before pclose, so the tool is never cut off while
    // it still writes. Appending by length keeps zero bytes as well.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    // pclose gives a wait status, not the exit code itself, so it has to be unpacked before a test
    // can compare it with 0 or 2.
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    unlink(path);
    return run;
}

TEST(CallBuiltins, ArgumentAndResultForms)
{
    // Each expected line is written as if its call came first; the loop below renumbers it. The
    // bytes field is the value's UTF-8 text in hex: "2.50" is 32 2e 35 30, while é, code point
    // 233, takes the two bytes c3 a9.
    const struct {
        const char* call;
        const char* line;
    } cases[] = {
        {R"(["string", 2.5])", R"({"call":0,"kind":"string","value":"2.50","bytes":"322e3530"})"},
        {R"(["real", "12"])", R"({"call":0,"kind":"number","value":12})"},
        {R"(["real", 0.1])", R"({"call":0,"kind":"number","value":0.1})"},
        {R"(["string", true])", R"({"call":0,"kind":"string","value":"1","bytes":"31"})"},
        {R"(["bool", false])", R"({"call":0,"kind":"bool","value":false})"},
        {R"(["typeof", null])", R"({"call":0,"kind":"string","value":"undefined","bytes":"756e646566696e6564"})"},
        {R"(["string", [1, "a"]])", R"({"call":0,"kind":"string","value":"{ { 1,a },  }","bytes":"7b207b20312c61207d2c20207d"})"},
        {R"(["typeof", {"int32": 7}])", R"({"call":0,"kind":"string","value":"int32","bytes":"696e743332"})"},
        {R"(["int64", {"int64": "-5000000000"}])", R"({"call":0,"kind":"int64","value":"-5000000000"})"},
        {R"(["ptr", "ff"])", R"({"call":0,"kind":"ptr","value":"0xff"})"},
        {R"(["chr", 233])", R"({"call":0,"kind":"string","value":"é","bytes":"c3a9"})"},
        {R"(["real", "abc"])", R"({"call":0,"error":"unable to convert string \"abc\" to number"})"},
        {R"(["no_such_builtin"])", R"({"call":0,"error":"unknown built-in function no_such_builtin"})"},
    };
    // One run: call k's line carries "call":k.
    std::string input = "[";
    std::string expected;
    int k = 0;
    // A case's place in the table becomes its call number, so cases can be added or moved freely
    // as long as none refers to an earlier result by number.
    for (const auto& c : cases) {
        // The comma goes before every call but the first, since JSON allows none after the last.
        input += (k ? "," : "") + std::string(c.call);
        std::string line = c.line;
        // The 8 is the length of "call":0 with its quotes, so for k = 12 the line starts
        // {"call":12. A case line without that text would make replace throw.
        line.replace(line.find("\"call\":0"), 8, "\"call\":" + std::to_string(k));
        expected += line + "\n";
        ++k;
    }
    const ToolRun run = RunTool(input + "]");
    EXPECT_EQ(run.code, 0);
    // One exact comparison covers the order and number of lines too. The exit code above is 0
    // although the last two calls fail.
    EXPECT_EQ(run.out, expected);
}

TEST(CallBuiltins, RealsNaNAndInfinity)
{
    // 1e999 is beyond the range of a double and becomes infinity. JSON has no number for that, so
    // the value is expected as text while the kind stays number. The last call feeds call 0's
    // result back in and must get infinity again.
    const ToolRun run = RunTool(R"([["real", "1e999"], ["real", "-1e999"], ["is_nan", 1], ["real", {"$": 0}]])");
    EXPECT_EQ(run.out, "{\"call\":0,\"kind\":\"number\",\"value\":\"Infinity\"}\n"
                       "{\"call\":1,\"kind\":\"number\",\"value\":\"-Infinity\"}\n"
                       "{\"call\":2,\"kind\":\"number\",\"value\":0}\n"
                       "{\"call\":3,\"kind\":\"number\",\"value\":\"Infinity\"}\n");
}

TEST(CallBuiltins, ErrorsDoNotStopTheRunAndResultsAreReused)
{
    // {"$": n} stands for the result of call n. Call 2 measures call 0's "AB" and gets 2, although
    // call 1 failed in between; call 3 names a call 5 that does not exist, which is an error of
    // that call alone.
    const ToolRun run = RunTool(R"([["string_upper", "ab"], ["real", []], ["string_length", {"$": 0}], ["string", {"$": 5}]])");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "{\"call\":0,\"kind\":\"string\",\"value\":\"AB\",\"bytes\":\"4142\"}\n"
                       "{\"call\":1,\"error\":\"REAL argument is array\"}\n"
                       "{\"call\":2,\"kind\":\"number\",\"value\":2}\n"
                       "{\"call\":3,\"error\":\"no earlier call 5\"}\n");
}

// Without -game there are no sprites: the sprite built-ins answer with an error
// line (they once reached an unmade registry and ended the process), and the run
// goes on.
TEST(CallBuiltins, SpriteBuiltinsWithoutAGameAreRefused)
{
    const ToolRun run = RunTool(R"([["sprite_add", "x.png", 1, 0, 0, 0, 0], ["sprite_create_from_surface", 0, 0, 0, 4, 4, 0, 0, 0, 0], ["string_upper", "ok"]])");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "{\"call\":0,\"error\":\"sprite_add needs a loaded game's sprites: run callbuiltins with -game FILE\"}\n"
                       "{\"call\":1,\"error\":\"sprite_create_from_surface needs a loaded game's sprites: run callbuiltins "
                       "with -game FILE\"}\n"
                       "{\"call\":2,\"kind\":\"string\",\"value\":\"OK\",\"bytes\":\"4f4b\"}\n");
}

// -bundle names the game folder (reads) and -save the save area (writes).
TEST(CallBuiltins, BundleAndSaveAreas)
{
    char pattern[] = "/tmp/callbuiltins_areasXXXXXX";
    // Fatal on failure, because every path below, and the removal at the end, is built from this
    // folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string bundle = root + "/bundle";
    const std::string save = root + "/save";
    // Only the bundle folder is made here. The save folder does not exist yet, so directory_create
    // has to make it along with Saves and sub.
    mkdir(bundle.c_str(), 0777);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool looks for it.
    std::ofstream(bundle + "/in_bundle.txt") << "x";
    // In a raw literal both backslashes reach the JSON, which reads them as one. The folder is
    // thus created as Saves\sub and looked up as Saves/sub, and both spellings must name the same
    // place.
    const ToolRun run = RunTool(R"([["file_exists", "in_bundle.txt"], ["directory_create", "Saves\\sub"],
                                   ["directory_exists", "Saves/sub"], ["file_exists", "missing"]])",
                                "-bundle " + bundle + " -save " + save);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "{\"call\":0,\"kind\":\"number\",\"value\":1}\n"
                       "{\"call\":1,\"kind\":\"number\",\"value\":1}\n"
                       "{\"call\":2,\"kind\":\"number\",\"value\":1}\n"
                       "{\"call\":3,\"kind\":\"number\",\"value\":0}\n");
    struct stat info {};
    // Looks at the disk itself, so the answer 1 alone is not enough: the folder must really be
    // under the save area.
    EXPECT_EQ(stat((save + "/Saves/sub").c_str(), &info), 0);
    EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

TEST(CallBuiltins, UnreadableInputExitsWith2)
{
    EXPECT_EQ(RunTool("not json").code, 2);
    // This is valid JSON, but an object where a list of calls is expected, and it gets the same
    // code as text that cannot be parsed.
    EXPECT_EQ(RunTool("{\"a\": 1}").code, 2);
    // Run directly, because RunTool always creates the file it passes.
    const int status = std::system((std::string(TOOL_PATH) + " /nonexistent/file.json 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    // An empty list is valid input and simply gives no lines.
    EXPECT_EQ(RunTool("[]").out, "");
}

} // namespace

namespace {

// -game loads and prepares a data file as the runner does (Sprindle's sounds read
// by the audio engine, the sound system started on SDL's silent driver), -noaudio
// opens nothing.
TEST(CallBuiltinsGame, TheGameFileIsLoadedAndItsSoundsPrepared)
{
    const std::string calls = R"([["audio_exists", 6], ["audio_get_name", 0], ["audio_play_sound", 4, 1, false],
                                  ["audio_system_is_available"]])";
    const std::string game = std::string("-game ") + SPRINDLE_DATA_PATH;
    const ToolRun run = RunTool(calls, game);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "{\"call\":0,\"kind\":\"number\",\"value\":1}\n"
                       "{\"call\":1,\"kind\":\"string\",\"value\":\"sndMusic\",\"bytes\":\"736e644d75736963\"}\n"
                       "{\"call\":2,\"kind\":\"number\",\"value\":400001}\n"
                       "{\"call\":3,\"kind\":\"number\",\"value\":1}\n");
    // The same calls without audio: the three about sounds answer undefined,
    // audio_system_is_available still answers 1, and the run counts as a success.
    const ToolRun silent = RunTool(calls, game + " -noaudio");
    EXPECT_EQ(silent.code, 0);
    EXPECT_EQ(silent.out, "{\"call\":0,\"kind\":\"undefined\",\"value\":null}\n"
                          "{\"call\":1,\"kind\":\"undefined\",\"value\":null}\n"
                          "{\"call\":2,\"kind\":\"undefined\",\"value\":null}\n"
                          "{\"call\":3,\"kind\":\"number\",\"value\":1}\n");
    // A game that cannot be loaded ends the run before the first call, so there are no lines at
    // all, not even error lines.
    const ToolRun missing = RunTool(calls, "-game /nonexistent/data.win");
    EXPECT_NE(missing.code, 0);
    EXPECT_EQ(missing.out, "");
}

} // namespace

namespace {

// A -game run reads and writes the high scores of the save area -save names, as
// a run without a game does: a score added by one run is read by the next.
TEST(CallBuiltinsGame, HighScoresLiveInTheSaveArea)
{
    char pattern[] = "/tmp/callbuiltins_scoresXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    // The game's own save area is somewhere else: nothing is read from there.
    const std::string game = "XDG_DATA_HOME=" + root + "/home " + TOOL_PATH + " -game " + SPRINDLE_DATA_PATH +
                             " -noaudio -save " + root + "/save";
    // Each add is a process of its own, so Bo's run must keep what Ann's run saved; the last run
    // expects both.
    for (const char* call : {R"([["highscore_add", "Ann", 500]])", R"([["highscore_add", "Bo", 70]])"}) {
        // The calls arrive on standard input, named by "-". Single quotes protect the JSON's
        // double quotes from the shell, so a call here must not contain a single quote. A
        // pipeline's status is that of its last command, the tool.
        const std::string command = "printf '%s' '" + std::string(call) + "' | " + game + " - 2>/dev/null >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // This run adds nothing, so its answers can come only from what was saved. Places count from
    // 1, the higher score first: Ann's 500, then Bo's 70.
    const std::string command = "printf '%s' '" +
                                std::string(R"([["highscore_name", 1], ["highscore_value", 1], ["highscore_name", 2]])") +
                                "' | " + game + " - 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, "{\"call\":0,\"kind\":\"string\",\"value\":\"Ann\",\"bytes\":\"416e6e\"}\n"
                   "{\"call\":1,\"kind\":\"number\",\"value\":500}\n"
                   "{\"call\":2,\"kind\":\"string\",\"value\":\"Bo\",\"bytes\":\"426f\"}\n");
    EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

// The listener's maps: its info (the listener read only when passed) and its data.
TEST(CallBuiltinsGame, ListenerInfoAndDataAreMaps)
{
    // Maps are passed on as {"$": 0} and {"$": 5}, so the calls do not depend on which numbers the
    // maps get. Inserting a call shifts these references.
    const std::string calls = R"([["audio_get_listener_info"], ["ds_map_find_value", {"$": 0}, "name"],
        ["ds_map_find_value", {"$": 0}, "mask"], ["audio_get_listener_info", 1],
        ["audio_listener_set_position", 0, 10, 20, 30], ["audio_listener_get_data", 0],
        ["ds_map_find_value", {"$": 5}, "y"], ["ds_map_find_value", {"$": 5}, "lookat_z"],
        ["audio_listener_get_data", 1], ["ds_map_size", {"$": 5}]])";
    const ToolRun run = RunTool(calls, std::string("-game ") + SPRINDLE_DATA_PATH);
    EXPECT_EQ(run.code, 0);
    // Call 3 passes listener 1 and gets -1, and call 5 then gets map 1, right after call 0's map
    // 0: the refused call used up no number. The y of 20 is the second coordinate set by call 4.
    EXPECT_EQ(run.out, "{\"call\":0,\"kind\":\"number\",\"value\":0}\n"
                       "{\"call\":1,\"kind\":\"string\",\"value\":\"default\",\"bytes\":\"64656661756c74\"}\n"
                       "{\"call\":2,\"kind\":\"number\",\"value\":1}\n"
                       "{\"call\":3,\"kind\":\"number\",\"value\":-1}\n"
                       "{\"call\":4,\"kind\":\"undefined\",\"value\":null}\n"
                       "{\"call\":5,\"kind\":\"number\",\"value\":1}\n"
                       "{\"call\":6,\"kind\":\"number\",\"value\":20}\n"
                       "{\"call\":7,\"kind\":\"number\",\"value\":1}\n"
                       "{\"call\":8,\"kind\":\"number\",\"value\":-1}\n"
                       "{\"call\":9,\"kind\":\"number\",\"value\":12}\n");
}

} // namespace
