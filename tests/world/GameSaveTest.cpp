// The game save as the program installs it, on a packed game (two rooms, one never
// visited; instances with paths, alarms and variables; layers of each kind; legacy
// tiles), driven through callbuiltins: the file is read by a Python reader written
// from the stream's tables, a saved and reloaded world saves the same bytes, and
// the queue's rules hold.
#include "CallBuiltinsRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::json;
using testing::HasSubstr;

// Builds lists of runtime calls as JSON, hands each list to RunCallBuiltins in one go, and judges
// the run from the returned results, the console text and the save files left in the test's own
// directory. Results are matched to calls by position, so a call inserted into a list shifts the
// indices used by the checks after it. A load asked for by a call is only queued; an @frames entry
// is where it gets carried out.
const std::string kFixture = std::string(ENGINE_BUILT_FIXTURES) + "/world_save.win";

class GameSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("game_save_" + std::to_string(::getpid()) + "_" +
                                                          testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Save names in the calls are relative, so a game_save of state.sav is found afterwards as
    // m_dir / "state.sav". The slash is added by hand because m_dir.string() ends without one.
    ToolOutput Run(const Json& calls)
    {
        return RunCallBuiltins(CALLBUILTINS_PATH, calls.dump(),
                               "-game " + kFixture + " -noaudio -save " + m_dir.string() + "/");
    }

    std::vector<uint8_t> Bytes(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path m_dir;
};

// An index past the results gives an object with a missing key instead of reading out of range.
// That object has no error key either, so the tests compare the result count with the call count
// first.
Json Result(const ToolOutput& run, size_t k)
{
    if (k >= run.results.size())
        return Json{{"missing", k}};
    return Json::parse(run.results[k]);
}

Json Value(const ToolOutput& run, size_t k)
{
    return Result(run, k).value("value", Json());
}

// The state the runner is asked to save: a path, alarms, motion, variables of
// three kinds and a global.
Json SetUpCalls()
{
    return Json::array({
        Json::array({"@with", 100001, Json::array({"path_start", 0, 2, 1, 0})}),
        Json::array({"@with", 100001, Json::array({"alarm_set", 0, 25})}),
        Json::array({"@with", 100002, Json::array({"alarm_set", 3, 7})}),
        Json::array({"variable_instance_set", 100001, "hp", 42}),
        Json::array({"variable_instance_set", 100002, "tag", "hello"}),
        Json::array({"variable_instance_set", 100002, "hp", Json::array({1, 2.5, "three"})}),
        Json::array({"variable_global_set", "gold", 7}),
        Json::array({"@with", 100003, Json::array({"motion_set", 45, 3})}),
    });
}

// The pointer goes into the given room, so the parsed JSON must outlive it. An unknown id gives
// null; the reader test asserts on that for its three ids before it uses later results unchecked.
const Json* FindInstance(const Json& room, int id)
{
    for (const Json& instance : room["instances"])
        if (instance["id"] == id)
            return &instance;
    return nullptr;
}

TEST_F(GameSaveTest, AnOutsideReaderParsesTheSaveToItsLastByteAndAgreesWithTheRunner)
{
    Json calls = SetUpCalls();
    calls.push_back(Json::array({"game_save", "state.sav"}));
    // SetUpCalls makes 8 calls and the save is index 8, so the reads start at 9. Three instances
    // take 9 fields and 12 alarms each, indices 9 to 71, and the last four reads are 72 to 75. No
    // @frames entry comes after the save, so the live values must match the file.
    const size_t dump = calls.size();
    const std::vector<std::string> fields = {"x", "y", "speed", "direction", "path_index", "path_position",
                                             "path_speed", "layer", "depth"};
    for (int id : {100001, 100002, 100003}) {
        for (const std::string& field : fields)
            calls.push_back(Json::array({"@var", id, field}));
        for (int alarm = 0; alarm < 12; ++alarm)
            calls.push_back(Json::array({"@var", id, "alarm", alarm}));
    }
    calls.push_back(Json::array({"@var", 100001, "hp"}));
    calls.push_back(Json::array({"@var", 100002, "hp"}));
    calls.push_back(Json::array({"@var", 100002, "tag"}));
    calls.push_back(Json::array({"@var", "global", "gold"}));
    const ToolOutput run = Run(calls);
    ASSERT_EQ(run.results.size(), calls.size()) << run.console;
    for (size_t k = 0; k < calls.size(); ++k)
        ASSERT_FALSE(Result(run, k).contains("error")) << k << ": " << run.results[k];

    const std::string reader = std::string(WORLD_TEST_DIR) + "/game_save_reader.py";
    // Error output joins the pipe so that a failing reader's message reaches the assertion on its
    // exit status. On success the reader must print nothing but its JSON, or the parse fails.
    const std::string command = "python3 " + reader + " " + (m_dir / "state.sav").string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << text;
    const Json state = Json::parse(text);

    EXPECT_EQ(state["globals"]["room"], 0);
    EXPECT_EQ(state["globals"]["pending_room_change"], -1);
    ASSERT_EQ(state["rooms"].size(), 2u);
    EXPECT_TRUE(state["rooms"][1].is_null()) << "the room never visited is saved empty";
    const Json& room = state["rooms"][0];
    EXPECT_EQ(room["width"], 320);
    ASSERT_EQ(room["tiles"].size(), 2u);
    EXPECT_EQ(room["tiles"][1]["id"], 10000002);
    EXPECT_EQ(room["tiles"][1]["left"], 8);
    ASSERT_EQ(room["layers"].size(), 4u);
    size_t backgrounds = 0, tilemaps = 0, sprites = 0, tiles = 0;
    for (const Json& layer : room["layers"]) {
        backgrounds += layer["backgrounds"].size();
        tilemaps += layer["tilemaps"].size();
        sprites += layer["sprites"].size();
        tiles += layer["tiles"].size();
    }
    EXPECT_EQ(backgrounds, 1u);
    EXPECT_EQ(tilemaps, 1u);
    EXPECT_EQ(sprites, 1u);
    EXPECT_EQ(tiles, 2u);
    ASSERT_EQ(room["instances"].size(), 3u);
    EXPECT_EQ(room["deactivated"].size(), 0u);

    size_t k = dump;
    for (int id : {100001, 100002, 100003}) {
        const Json* saved = FindInstance(room, id);
        ASSERT_NE(saved, nullptr) << id;
        const Json& in = *saved;
        // An instance saved without a path falls back to index -1, position 0 and speed 0, the
        // values the runner itself must report for it.
        const Json path = in.value("path", Json::object());
        const Json expected = {in["x"], in["y"], in["speed"], in["direction"], path.value("path_index", -1),
                               path.value("path_position", 0.0), path.value("path_speed", 0.0), in["layer"],
                               in["depth"]};
        for (size_t f = 0; f < fields.size(); ++f, ++k)
            EXPECT_DOUBLE_EQ(Value(run, k).get<double>(), expected[f].get<double>()) << id << " " << fields[f];
        for (int alarm = 0; alarm < 12; ++alarm, ++k)
            EXPECT_EQ(Value(run, k), in["alarm"][static_cast<size_t>(alarm)]) << id << " alarm " << alarm;
    }
    EXPECT_EQ(Value(run, k++), FindInstance(room, 100001)->at("variables")[0]["value"]);
    const Json array = Value(run, k++);
    // Variables are not in call order: tag was set before hp on 100002, yet hp is entry 0 and tag
    // entry 1. An array value is a list of rows on both sides, so row 0 is compared element by
    // element.
    const Json& saved = FindInstance(room, 100002)->at("variables")[0];
    ASSERT_EQ(saved["kind"], 2);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array[0].size(), saved["value"][0].size());
    for (size_t e = 0; e < array[0].size(); ++e)
        EXPECT_EQ(array[0][e]["value"], saved["value"][0][e]["value"]) << "hp " << e;
    EXPECT_FALSE(FindInstance(room, 100003)->at("variables")[0].contains("value")) << "never set: unset";
    EXPECT_EQ(Value(run, k++), FindInstance(room, 100002)->at("variables")[1]["value"]);
    EXPECT_EQ(Value(run, k++), state["global_variables"]["values"][0]["value"]);
    // The box is written current, left, right, top, bottom.
    const Json& box = FindInstance(room, 100001)->at("bbox");
    EXPECT_LE(box["left"].get<int>(), box["right"].get<int>());
    EXPECT_LE(box["top"].get<int>(), box["bottom"].get<int>());
}

// Everything before the frame counter: the version, five words, a flag pair, a
// caption, a word, a flag, a caption, a double, a flag, a caption, the cursor.
size_t FrameCounterOffset(const std::vector<uint8_t>& bytes)
{
    // Version 4 bytes, five words 20 and the flag pair 8 make 32. With three empty captions the
    // walk goes 32, 33, 41, 42, 54, 55 and returns 59.
    size_t at = 4 * 8;
    const auto skipText = [&] {
        while (at < bytes.size() && bytes[at] != 0)
            ++at;
        // Steps over the terminating zero. If none is found, the offset ends past the data, and
        // the caller's bound check stops the test.
        ++at;
    };
    skipText();
    at += 8;
    skipText();
    at += 8 + 4;
    skipText();
    return at + 4;
}

TEST_F(GameSaveTest, ASaveLoadedInTheNextStepSavesTheSameBytes)
{
    Json calls = SetUpCalls();
    // The load follows its own save at once, but only the frame after it carries it out, so the
    // second save sees a reloaded world.
    for (const char* call : {"game_save", "game_load"})
        calls.push_back(Json::array({call, "first.sav"}));
    calls.push_back(Json::array({"@frames", 1}));
    calls.push_back(Json::array({"game_save", "second.sav"}));
    calls.push_back(Json::array({"@var", 100001, "hp"}));
    calls.push_back(Json::array({"@var", 100001, "path_index"}));
    const ToolOutput run = Run(calls);
    ASSERT_EQ(run.results.size(), calls.size()) << run.console;
    // The last two calls read hp and path_index after the load, so the set-up state is known to be
    // present and not lost from both files alike.
    EXPECT_EQ(Value(run, calls.size() - 2), 42) << run.console;
    EXPECT_EQ(Value(run, calls.size() - 1), 0);

    std::vector<uint8_t> first = Bytes("first.sav");
    std::vector<uint8_t> second = Bytes("second.sav");
    ASSERT_GT(first.size(), 100u);
    ASSERT_EQ(first.size(), second.size());
    const size_t counter = FrameCounterOffset(first);
    ASSERT_LE(counter + 4, first.size());
    // A frame runs between the two saves, so the counter may differ. Its four bytes are zeroed in
    // both copies, leaving the rest to match exactly.
    for (size_t i = counter; i < counter + 4; ++i)
        first[i] = second[i] = 0;
    EXPECT_TRUE(first == second) << "the reloaded world saves what was loaded";
}

TEST_F(GameSaveTest, TheQueueKeepsTheFirstFileLoadAndTheLastBufferLoad)
{
    // Entries such as {"$", 11} stand for the value returned by call 11, here a buffer id, so
    // these numbers and the indices in the checks must be adjusted together when a call is added.
    const Json calls = Json::array({
        Json::array({"@var", "global", "score"}),
        Json::array({"variable_global_set", "score", 1}),
        Json::array({"game_save", "one.sav"}),
        Json::array({"variable_global_set", "score", 2}),
        Json::array({"game_save", "two.sav"}),
        // Two file loads in one step: the first is loaded, the second warned about.
        Json::array({"game_load", "one.sav"}),
        Json::array({"game_load", "two.sav"}),
        Json::array({"@frames", 1}),
        Json::array({"@var", "global", "score"}),
        // Two buffer loads: the second is loaded.
        Json::array({"buffer_create", 16, 1, 1}),
        Json::array({"buffer_create", 16, 1, 1}),
        Json::array({"buffer_load", "one.sav"}),
        Json::array({"buffer_load", "two.sav"}),
        Json::array({"game_load_buffer", Json{{"$", 11}}}),
        Json::array({"game_load_buffer", Json{{"$", 12}}}),
        Json::array({"@frames", 1}),
        Json::array({"@var", "global", "score"}),
        // A queued buffer deleted in the same step: the warning, nothing loaded.
        Json::array({"game_load_buffer", Json{{"$", 11}}}),
        Json::array({"buffer_delete", Json{{"$", 11}}}),
        Json::array({"@frames", 1}),
        Json::array({"@var", "global", "score"}),
        Json::array({"game_load", "missing.sav"}),
    });
    const ToolOutput run = Run(calls);
    ASSERT_EQ(run.results.size(), calls.size()) << run.console;
    EXPECT_EQ(Value(run, 5), true) << run.results[5];
    EXPECT_EQ(Value(run, 6), false);
    EXPECT_THAT(run.console, HasSubstr("WARNING: Load game being ignored due to load game already queued\n"));
    // The live score was 2 when the frame ran, so 1 can only come from one.sav. At index 16 it is
    // the reverse: 1 was live, and 2 comes from the second buffer.
    EXPECT_EQ(Value(run, 8), 1);
    EXPECT_EQ(Value(run, 16), 2);
    // Queuing succeeds because the buffer still exists at that moment; its absence is noticed only
    // when the frame runs. It held a score of 1, so the 2 at index 20 shows that nothing was read
    // from it.
    EXPECT_EQ(Value(run, 17), true);
    const int deleted = Value(run, 11).get<int>();
    EXPECT_THAT(run.console, HasSubstr("WARNING: No buffer available for " + std::to_string(deleted) + "\n"));
    EXPECT_EQ(Value(run, 20), 2);
    EXPECT_EQ(Value(run, 21), false);
    EXPECT_THAT(run.console, HasSubstr("WARNING: Game load failed,  not found\n"));
}

TEST_F(GameSaveTest, AnInstanceHiddenAtRunTimeIsVisibleAgainAfterALoad)
{
    const Json calls = Json::array({
        Json::array({"game_save", "shown.sav"}),
        Json::array({"variable_instance_set", 100001, "visible", 0}),
        Json::array({"variable_instance_set", 100001, "persistent", 1}),
        Json::array({"@var", 100001, "visible"}),
        Json::array({"game_save", "hidden.sav"}),
        Json::array({"game_load", "hidden.sav"}),
        Json::array({"@frames", 1}),
        Json::array({"@var", 100001, "visible"}),
        Json::array({"@var", 100001, "persistent"}),
        Json::array({"@var", 100003, "solid"}),
    });
    const ToolOutput run = Run(calls);
    ASSERT_EQ(run.results.size(), calls.size()) << run.console;
    // Confirms that the instance was hidden when hidden.sav was written, so the 1 read after the
    // load is a real change back. Persistent was set in the same way but comes back as saved.
    EXPECT_EQ(Value(run, 3), 0);
    EXPECT_EQ(Value(run, 5), true);
    EXPECT_EQ(Value(run, 7), 1) << "visible as its object type is";
    EXPECT_EQ(Value(run, 8), 1) << "made persistent at run time, still persistent";
    EXPECT_EQ(Value(run, 9), 1);
}

} // namespace
