// Sprindle's game logic on its real data.win: the save scripts, the controller,
// transitions, menu and score screen, then the level objects. Tests that play
// the game skip until every built-in it calls is registered.
#include "SprindleScene.h"

#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "EventDispatch.h"
#include "GameEvents.h"
#include "Kzl.h"
#include "RefString.h"
#include "RoomFlow.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int32_t kKeyW = 87, kKeyS = 83, kKeyE = 69, kKeyA = 65, kKeyD = 68, kKeyQ = 81, kEscape = 27;

#define SKIP_UNTIL_EVERY_BUILTIN_IS_REGISTERED()                                              \
    do {                                                                                      \
        const std::vector<std::string>& missing = scene::UnregisteredFunctions();             \
        if (!missing.empty())                                                                 \
            GTEST_SKIP() << missing.size() << " built-ins of the game are not registered yet"; \
    } while (false)

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The save file as the independent Python reader sees it.
nlohmann::json ParseSave(const std::string& path)
{
    const std::string out = testing::TempDir() + "sprinsave_" + std::to_string(getpid()) + ".json";
    std::string script = SPRINDLE_E2E_DIR "/sprinsave.py";
    std::vector<char*> argv = {const_cast<char*>("python3"), script.data(), const_cast<char*>(path.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(status, 0);
    const std::string text = ReadBytes(out);
    std::remove(out.c_str());
    return nlohmann::json::parse(text, nullptr, false);
}

// A save file's bytes: [format][room][seeds][win][JSON][0][placeanywhere].
std::string SaveBytes(int format, int room, int seeds, int win, const std::string& json, int anywhere)
{
    std::string bytes;
    bytes += static_cast<char>(format);
    bytes += static_cast<char>(room);
    bytes += static_cast<char>(seeds);
    bytes += static_cast<char>(win);
    bytes += json;
    bytes += '\0';
    bytes += static_cast<char>(anywhere);
    return bytes;
}

std::string Times(const std::vector<std::string>& first)
{
    std::string json = "{ \"ROOT\": [ ";
    for (int32_t i = 0; i < 30; ++i) {
        json += i ? ", " : "";
        json += "\"" + (i < static_cast<int32_t>(first.size()) ? first[i] : std::string("00.00")) + "\"";
    }
    return json + " ] }";
}

class GameTest : public testing::Test {
protected:
    void TearDown() override
    {
        CurrentEvent = CurrentEventState{};
        PendingRoomChange = kRoomChangeNone;
    }

    static ScriptValue Builtin(const char* name, std::vector<ScriptValue*> arguments)
    {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        ScriptValue result;
        SetUndefined(&result);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(arguments.size()), index,
                           arguments.data());
        return result;
    }

    // The globals the controller's Create makes, without running it.
    static void MakeGlobals(CInstance* self)
    {
        ScriptValue list = Builtin("ds_list_create", {});
        kzl::Assign(kzl::Global(kzl::v_time), &list);
        kzl::Temp n(30.0), text("00.00"), result;
        ScriptValue* arguments[] = {kzl::Global(kzl::v_time), n.get(), text.get()};
        kzl_Script_fill_list(self, self, result.get(), 3, arguments);
        for (kzl::GameVar v : {kzl::v_seeds, kzl::v_win, kzl::v_placeanywhere, kzl::v_started})
            kzl::AssignReal(kzl::Global(v), 0);
    }

    static void RunSaveScript(CompiledScriptFn script, CInstance* self)
    {
        kzl::Temp folder, name(kzl::kSaveName), result;
        kzl::SaveFolder(self, folder.get());
        ScriptValue* arguments[] = {folder.get(), name.get()};
        script(self, self, result.get(), 2, arguments);
    }

    static double GlobalReal(kzl::GameVar v) { return kzl::Real(kzl::Global(v)); }

    static std::string TimeEntry(int32_t index)
    {
        kzl::Temp i(static_cast<double>(index));
        ScriptValue entry = Builtin("ds_list_find_value", {kzl::Global(kzl::v_time), i.get()});
        std::string text = ValueKindOf(&entry) == VALUE_STRING && entry.str ? entry.str->text : "(not a string)";
        FreeValuePayload(&entry);
        return text;
    }
};

// savegame_file_write: n + 6 bytes, the JSON of 30 room times, 300 seeds as 44.
TEST_F(GameTest, TheSaveFileHasItsLayoutByteForByte)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    CInstance self(0.0f, 0.0f, 0, 0, false);
    MakeGlobals(&self);
    kzl::AssignReal(kzl::Global(kzl::v_seeds), 300);
    kzl::AssignReal(kzl::Global(kzl::v_win), 1);
    kzl::AssignReal(kzl::Global(kzl::v_placeanywhere), 1);
    std::filesystem::create_directories(std::filesystem::path(game.SavePath()).parent_path());
    RunSaveScript(kzl_Script_savegame_file_write, &self);
    EXPECT_EQ(ErrorState.lastError, nullptr);

    const nlohmann::json save = ParseSave(game.SavePath());
    ASSERT_FALSE(save.contains("error")) << save.dump();
    EXPECT_EQ(save["size"].get<int>(), save["json_length"].get<int>() + 6);
    EXPECT_EQ(save["format"], 0);
    EXPECT_EQ(save["seeds"], 44);
    EXPECT_EQ(save["win"], 1);
    EXPECT_EQ(save["placeanywhere"], 1);
    EXPECT_EQ(save["keys"], nlohmann::json::array({"ROOT"}));
    ASSERT_EQ(save["times"].size(), 30u);
    for (const auto& time : save["times"])
        EXPECT_EQ(time, "00.00");
    EXPECT_EQ(kzl::StackHead, nullptr);
}

// savegame_file_load_special takes the seeds and the times; savegame_file_load the
// seeds, the won flag and place-anywhere even when the format byte sends it to room 2.
TEST_F(GameTest, TheLoadScriptsRestoreWhatTheFileHolds)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    CInstance self(0.0f, 0.0f, 0, 0, false);
    MakeGlobals(&self);
    WriteBytes(game.SavePath(), SaveBytes(0, 3, 7, 1, Times({"03.07", "00.41"}), 1));
    RunSaveScript(kzl_Script_savegame_file_load_special, &self);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 7);
    EXPECT_EQ(GlobalReal(kzl::v_win), 0) << "read and not used";
    EXPECT_EQ(GlobalReal(kzl::v_placeanywhere), 0);
    EXPECT_EQ(TimeEntry(0), "03.07");
    EXPECT_EQ(TimeEntry(1), "00.41");
    EXPECT_EQ(TimeEntry(29), "00.00");

    // Format 1: everything restored, then the transition to room 2 (no transition
    // object here, so nothing more happens).
    WriteBytes(game.SavePath(), SaveBytes(1, 3, 12, 1, Times({}), 1));
    RunSaveScript(kzl_Script_savegame_file_load, &self);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 12);
    EXPECT_EQ(GlobalReal(kzl::v_win), 1);
    EXPECT_EQ(GlobalReal(kzl::v_placeanywhere), 1);
    EXPECT_EQ(PendingRoomChange, kRoomChangeNone);
    EXPECT_EQ(ErrorState.lastError, nullptr);
    EXPECT_EQ(kzl::StackHead, nullptr);
}

// A damaged file is no save file: nothing restored, no run-time error, one line.
TEST_F(GameTest, ADamagedSaveFileIsTreatedAsNone)
{
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    CInstance self(0.0f, 0.0f, 0, 0, false);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"three bytes", std::string("\0\3\7", 3)},
        {"five bytes", std::string("\0\3\7\0\0", 5)},
        {"bad JSON", SaveBytes(0, 3, 7, 1, "{ \"ROOT\": [ \"00.00\", ", 1)},
        {"no ROOT", SaveBytes(0, 3, 7, 1, "{ \"TIMES\": [ ] }", 1)},
        {"ROOT not a list", SaveBytes(0, 3, 7, 1, "{ \"ROOT\": 0 }", 1)},
        {"no zero after the JSON", std::string("\0\3\7\1{}", 6)},
        {"the zero on the last byte", std::string("\0\3\7\1{ }\0", 8)},
    };
    for (const auto& c : cases) {
        MakeGlobals(&self);
        WriteBytes(game.SavePath(), c.bytes);
        RunSaveScript(kzl_Script_savegame_file_load_special, &self);
        RunSaveScript(kzl_Script_savegame_file_load, &self);
        EXPECT_EQ(GlobalReal(kzl::v_seeds), 0) << c.what;
        EXPECT_EQ(GlobalReal(kzl::v_placeanywhere), 0) << c.what;
        EXPECT_EQ(TimeEntry(0), "00.00") << c.what;
        EXPECT_EQ(ErrorState.lastError, nullptr) << c.what;
    }
    EXPECT_EQ(kzl::StackHead, nullptr);
}

} // namespace
