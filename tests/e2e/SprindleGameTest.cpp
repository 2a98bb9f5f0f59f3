// Sprindle's game logic on its real data.win: the save scripts, the controller,
// transitions, menu and score screen, then the level objects. Tests that play
// the game skip until every built-in it calls is registered.
#include "render/FrameReadback.h"
#include "GoldenScenes.h"
#include "lib/ReadFaults.h"
#include "SprindleScene.h"

#include "BuiltinCall.h"
#include "CBitmap32.h"
#include "CInstance.h"
#include "CSprite.h"
#include "CodeFunction.h"
#include "EventDispatch.h"
#include "GraphicsDisplay.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "PNGImage.h"
#include "GameEvents.h"
#include "Kzl.h"
#include "RefString.h"
#include "RoomFlow.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "SpriteFrames.h"
#include "SpriteRegistry.h"
#include "SurfaceShadow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <set>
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

// savegame_file_write: n + 6 bytes, the JSON of 30 room times, 300 seeds as 255 (the
// most the byte holds, not the low byte 44).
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
    EXPECT_EQ(save["seeds"], 255);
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

// A run that could not read its save does not save over it; once the save is gone
// ("New game" deletes it), the files are this run's own, and every later save
// lands, not only the first. A child process: the read fault stays for its life.
TEST_F(GameTest, AfterTheUnreadSaveIsDeletedEverySaveLands)
{
#ifndef READ_FAULTS
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    WriteBytes(game.SavePath(), SaveBytes(0, 3, 7, 1, Times({"03.07"}), 1));
    const pid_t child = fork();
    if (child == 0) {
        CInstance self(0.0f, 0.0f, 0, 0, false);
        MakeGlobals(&self);
        if (!libtest::FailReadsAfter(libtest::NextDescriptor(), 0))
            _exit(2);
        RunSaveScript(kzl_Script_savegame_file_load_special, &self);
        kzl::AssignReal(kzl::Global(kzl::v_seeds), 1);
        RunSaveScript(kzl_Script_savegame_file_write, &self);
        // Refused: the save the run could not read is still there, as it was (its
        // size; a read would fail here).
        if (std::filesystem::file_size(game.SavePath()) != SaveBytes(0, 3, 7, 1, Times({"03.07"}), 1).size())
            _exit(3);
        std::remove(game.SavePath().c_str());
        for (int seeds : {4, 9}) {
            kzl::AssignReal(kzl::Global(kzl::v_seeds), seeds);
            RunSaveScript(kzl_Script_savegame_file_write, &self);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const nlohmann::json save = ParseSave(game.SavePath());
    ASSERT_FALSE(save.contains("error")) << save.dump();
    EXPECT_EQ(save["seeds"], 9) << "the second save after the delete did not land";
#endif
}

// The game played through the scene: the menu, transitions and controller.
class PlayTest : public GameTest {
protected:
    static double Var(CInstance* instance, kzl::GameVar v) { return instance ? kzl::Real(kzl::Slot(instance, v)) : -999; }
    static double Builtin(CInstance* instance, kzl::BuiltinVar v) { return kzl::GetReal(instance, v); }

    static void Press(scene::SprindleScene& game, int32_t key, int32_t steps = 1)
    {
        game.Hold(key);
        game.Step(steps);
        game.Release(key);
    }

    // Steps until the condition holds; the number of steps taken, or -1.
    template <class Condition>
    static int32_t StepUntil(scene::SprindleScene& game, Condition condition, int32_t limit)
    {
        for (int32_t n = 1; n <= limit; ++n) {
            game.Step();
            if (condition())
                return n;
        }
        return -1;
    }

    // The run started and the intro ended with a key that the menu does not use.
    static void ToMenu(scene::SprindleScene& game)
    {
        game.Start();
        game.Step();
        Press(game, 32);
        game.Step();
    }

    struct Frame : FrameImage {
        bool Dark(int32_t x, int32_t y) const { return At(x, y)[0] < 60 && At(x, y)[1] < 60; }
    };

    static Frame ReadFrame() { return Frame{ReadBackFrame()}; }

    // Colour channels compared exactly; SPRINDLE_WRITE_GOLDEN=1 writes the image instead.
    static void ExpectGolden(const Frame& frame, const char* name)
    {
        const std::string path = std::string(SPRINDLE_E2E_DIR) + "/golden/" + name;
        if (std::getenv("SPRINDLE_WRITE_GOLDEN")) {
            uint8_t* bytes = nullptr;
            size_t size = 0;
            ASSERT_TRUE(PNG_Encode(frame.pixels.data(), frame.width, frame.height, &bytes, &size));
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
            PNG_FreeEncoded(bytes);
            return;
        }
        const std::string png = ReadBytes(path);
        ASSERT_FALSE(png.empty()) << path;
        int32_t width = 0, height = 0;
        uint8_t* pixels = ReadPNGFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &width, &height,
                                            false);
        ASSERT_NE(pixels, nullptr) << path;
        int32_t differ = 0;
        if (width == frame.width && height == frame.height)
            for (size_t i = 0; i < frame.pixels.size(); i += 4)
                differ += std::memcmp(&frame.pixels[i], &pixels[i], 3) != 0 ? 1 : 0;
        PNG_FreeImage(pixels);
        EXPECT_EQ(width, frame.width);
        EXPECT_EQ(height, frame.height);
        EXPECT_EQ(differ, 0) << "pixels unlike " << path;
    }

    // What is wrong with the frame as a menu of the given number of items (empty when
    // nothing): the title and the highlighted item in their colours and rows, the
    // other items below, on the menu's background, at four window pixels a GUI pixel.
    static std::string MenuFrameProblem(int32_t items)
    {
        const int32_t width = GraphicsDisplay.backBufferWidth, height = GraphicsDisplay.backBufferHeight;
        if (width != 1024 || height != 576)
            return "frame " + std::to_string(width) + " x " + std::to_string(height);
        uint8_t* block = GR_D3D_ReadTextureRegion(GraphicsDisplay.frameTexture, 0, 0, width, height);
        if (!block)
            return "no read-back";
        std::vector<uint8_t> pixels(block, block + static_cast<size_t>(width) * height * 4);
        MemoryManager::Free(block);
        // Rows holding the colour between x 256 and 768 (the centred texts; the cursor
        // sprite sits at the top-left corner) and between two rows.
        auto rowsOf = [&](int r, int g, int b, int32_t from, int32_t to) {
            std::set<int32_t> rows;
            for (int32_t y = from; y < to; ++y)
                for (int32_t x = 256; x < 768; ++x) {
                    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                    if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
                        rows.insert(y);
                }
            return rows;
        };
        // The title (48/104/80, double size) with its bottom edge at GUI 43.2 and glyphs
        // up to 16 high; the highlighted item (7/24/33), "New game" of three items with
        // its bottom edge at GUI 82, "Resume game" of four at 75; the others below it.
        const double itemBottom = items == 3 ? 82 : 75;
        const std::set<int32_t> title = rowsOf(48, 104, 80, 0, 200);
        const std::set<int32_t> dark = rowsOf(7, 24, 33, 0, height);
        const std::set<int32_t> others = rowsOf(48, 104, 80, 200, height);
        const std::set<int32_t> background = rowsOf(224, 248, 207, 0, height);
        if (title.empty() || dark.empty() || others.empty() || background.empty())
            return "no title, highlighted item, other items or background";
        std::ostringstream problem;
        if (*title.rbegin() > static_cast<int32_t>(43.2 * 4) + 1 ||
            *title.begin() < static_cast<int32_t>((43.2 - 16) * 4) - 1)
            problem << "title rows " << *title.begin() << ".." << *title.rbegin() << "; ";
        if (*dark.rbegin() > static_cast<int32_t>(itemBottom * 4) + 1 ||
            *dark.begin() < static_cast<int32_t>((itemBottom - 8) * 4) - 1)
            problem << "highlighted rows " << *dark.begin() << ".." << *dark.rbegin() << "; ";
        if (*others.begin() <= *dark.rbegin() || *others.rbegin() > static_cast<int32_t>(111 * 4) + 1)
            problem << "other item rows " << *others.begin() << ".." << *others.rbegin() << "; ";
        return problem.str();
    }

    // New game from the menu: the first level has started.
    static void ToFirstLevel(scene::SprindleScene& game)
    {
        ToMenu(game);
        Press(game, kKeyE);
        ASSERT_GT(StepUntil(game, [&] { return game.Room() == 2; }, 40), 0);
        game.Step(2);
    }

    // An instance made on the player's layer, as the game makes them.
    static CInstance* Spawn(scene::SprindleScene& game, const char* object, double x, double y)
    {
        CInstance* player = game.First("oPlayer");
        EXPECT_NE(player, nullptr);
        if (!player)
            return nullptr;
        kzl::Temp layer, id;
        kzl::Get(player, kzl::b_layer, layer.get());
        int32_t objectIndex = -1;
        for (int32_t i = 0; i < 23; ++i) {
            if (std::string(object) == ObjectName(i))
                objectIndex = i;
        }
        kzl::Call(player, player, id.get(), kzl::f_instance_create_layer,
                  {kzl::Num(x), kzl::Num(y), layer.get(), kzl::Num(objectIndex)});
        return Newest(game, object);
    }

    static const char* ObjectName(int32_t i)
    {
        static const char* const names[] = {"oVariableControl", "oTransitions", "oCamera", "oMenuMain", "oScore",
                                            "pEnemy", "oMenuwin", "oPlayer", "oWall", "oSeed", "oRandGrass",
                                            "oPlaceSeed", "oSprout", "oVine", "oVineRot", "oDoor", "oAnt",
                                            "oPepper", "oLocus", "oProjectile", "oBush", "oUltraseed", "oWin"};
        return names[i];
    }

    // The last made live instance of the object.
    static CInstance* Newest(scene::SprindleScene& game, const char* object)
    {
        CInstance* newest = nullptr;
        for (CInstance* i = game.First(object); i; i = i->next) {
            if (!i->IsMarked() && std::string(ObjectName(i->objectIndex)) == object)
                newest = i;
        }
        return newest;
    }

    static void SetXY(CInstance* instance, double x, double y)
    {
        kzl::SetRealVar(instance, kzl::b_x, x);
        kzl::SetRealVar(instance, kzl::b_y, y);
    }
};

TEST_F(PlayTest, TheMenuHasThreeItemsWithoutASaveAndFourWithOne)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    for (bool saved : {false, true}) {
        scene::SprindleScene game;
        ASSERT_TRUE(game.Loaded());
        if (saved)
            WriteBytes(game.SavePath(), SaveBytes(0, 3, 7, 0, Times({}), 0));
        ToMenu(game);
        CInstance* menu = game.First("oMenuMain");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Var(menu, kzl::v_menu_items), saved ? 4 : 3);
        EXPECT_EQ(Var(menu, kzl::v_menu_cursor), saved ? 3 : 2) << "the top item";
        EXPECT_EQ(Var(menu, kzl::v_cutscene), 0);
        EXPECT_EQ(GlobalReal(kzl::v_seeds), saved ? 7 : 0);
        EXPECT_EQ(ErrorState.lastError, nullptr);
    }
}

// With no audio the tune is never playing: the intro ends when the title arrives.
TEST_F(PlayTest, TheIntroEndsWhenTheTitleArrivesOrOnAKey)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    {
        scene::SprindleScene game;
        ASSERT_TRUE(game.Loaded());
        game.Start();
        CInstance* menu = game.First("oMenuMain");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Var(menu, kzl::v_cutscene), 1);
        EXPECT_EQ(StepUntil(game, [&] { return Var(menu, kzl::v_cutscene) == 0; }, 300), 144);
        EXPECT_EQ(Var(menu, kzl::v_scroll_y), 72);
        EXPECT_EQ(GlobalReal(kzl::v_started), 1);
    }
    {
        scene::SprindleScene game;
        ASSERT_TRUE(game.Loaded());
        game.Start();
        game.Step();
        CInstance* menu = game.First("oMenuMain");
        EXPECT_EQ(Var(menu, kzl::v_cutscene), 1);
        game.Hold(kKeyD);
        game.Step();
        EXPECT_EQ(Var(menu, kzl::v_cutscene), 0) << "any key ends the intro in the step it is down";
        EXPECT_EQ(Var(menu, kzl::v_menu_control), 1);
    }
}

TEST_F(PlayTest, TheCursorMovesSixStepsAfterWOrS)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToMenu(game);
    CInstance* menu = game.First("oMenuMain");
    ASSERT_NE(menu, nullptr);
    // W on the top item: after 6 steps, "Exit game".
    Press(game, kKeyW);
    EXPECT_EQ(StepUntil(game, [&] { return Var(menu, kzl::v_menu_cursor) != 2; }, 20), 6);
    EXPECT_EQ(Var(menu, kzl::v_menu_cursor), 0);
    // S on "Exit game": the top item again.
    Press(game, kKeyS);
    game.Step(8);
    EXPECT_EQ(Var(menu, kzl::v_menu_cursor), 2);
    // W and S in one step: up and back down.
    game.Hold(kKeyW);
    game.Hold(kKeyS);
    game.Step();
    game.Release(kKeyW);
    game.Release(kKeyS);
    game.Step(8);
    EXPECT_EQ(Var(menu, kzl::v_menu_cursor), 2);
    EXPECT_EQ(Var(menu, kzl::v_menu_committed), -1);
    // E during the 6 steps after S commits the item under the cursor before the move.
    Press(game, kKeyS);
    game.Step(2);
    Press(game, kKeyE);
    EXPECT_EQ(Var(menu, kzl::v_menu_committed), 2);
    game.Step(4);
    if (game.Room() == 0) {
        EXPECT_EQ(Var(menu, kzl::v_menu_cursor), 1) << "the move still happens";
    }
    EXPECT_GT(StepUntil(game, [&] { return game.Room() == 2; }, 30), 0) << "New game was chosen";
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

TEST_F(PlayTest, ExitGameEndsTheRun)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToMenu(game);
    Press(game, kKeyW);
    game.Step(8);
    Press(game, kKeyE);
    game.Step(2);
    EXPECT_FALSE(game.Running());
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

TEST_F(PlayTest, ScoreThenQReturnsToOneMenu)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    WriteBytes(game.SavePath(), SaveBytes(0, 2, 44, 1, Times({"01.02"}), 0));
    ToMenu(game);
    Press(game, kKeyS);
    game.Step(8);
    Press(game, kKeyS);
    game.Step(8);
    EXPECT_EQ(Var(game.First("oMenuMain"), kzl::v_menu_cursor), 1) << "Score";
    Press(game, kKeyE);
    ASSERT_GT(StepUntil(game, [&] { return game.Room() == 1; }, 30), 0);
    ASSERT_EQ(game.Count("oScore"), 1);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 44);
    EXPECT_EQ(TimeEntry(0), "01.02");
    Press(game, kKeyQ);
    game.Step();
    EXPECT_EQ(game.Room(), 0);
    EXPECT_EQ(game.Count("oMenuMain"), 1);
    EXPECT_EQ(game.Count("oVariableControl"), 1);
    EXPECT_EQ(game.Count("oTransitions"), 1);
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

TEST_F(PlayTest, TransitionsChangeRoomAfterTenStepsAndCoverTenMore)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    game.Start();
    CInstance* cover = game.First("oTransitions");
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(Var(cover, kzl::v_mode), 4) << "a new instance plays the intro";
    EXPECT_EQ(StepUntil(game, [&] { return Var(cover, kzl::v_mode) == 0; }, 30), 10);

    auto request = [&](std::vector<ScriptValue*> arguments) {
        kzl::Temp result;
        kzl_Script_slide_transitions(cover, cover, result.get(), static_cast<int32_t>(arguments.size()),
                                     arguments.data());
    };
    kzl::I64 toTarget(2);
    kzl::Num scoreRoom(1);
    request({toTarget.get(), scoreRoom.get()});
    const int32_t id = cover->id;
    EXPECT_EQ(StepUntil(game, [&] { return game.Room() == 1; }, 30), 10);
    // Carried into the new room (persistent), as the same instance.
    cover = game.First("oTransitions");
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->id, id);
    EXPECT_EQ(Var(cover, kzl::v_mode), 4);
    EXPECT_EQ(StepUntil(game, [&] { return Var(cover, kzl::v_mode) == 0; }, 30), 10);

    // One argument keeps the target.
    request({toTarget.get()});
    EXPECT_EQ(Var(cover, kzl::v_mode), 2);
    EXPECT_EQ(Var(cover, kzl::v_target), 1);

    // No argument at all is the fatal error.
    RuntimeError_ResetState();
    const RuntimeErrorHooks saved = ErrorHooks;
    ErrorHooks.showErrorDialog = [] { return 0; };
    ErrorHooks.gameEnd = [] {};
    ErrorState.startedByAnotherGame = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    request({});
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ErrorHooks = saved;
    ASSERT_NE(ErrorState.lastError, nullptr);
    EXPECT_NE(std::string(ErrorState.lastError->text).find("referencing argument index out of range 0"),
              std::string::npos);
    RuntimeError_ResetState();
}

TEST_F(PlayTest, TheControllerTimesTheRoomAndEscapeReturnsToTheMenu)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    CInstance* control = game.First("oVariableControl");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Var(control, kzl::v_second), 0);
    EXPECT_EQ(Var(control, kzl::v_minute), 0);
    // The seconds run 0 ... 60, then 1 with the minute raised.
    kzl::AssignReal(kzl::Slot(control, kzl::v_second), 59);
    kzl_Object_oVariableControl_Alarm_0(control, control);
    EXPECT_EQ(Var(control, kzl::v_second), 60);
    EXPECT_EQ(Var(control, kzl::v_minute), 0);
    kzl_Object_oVariableControl_Alarm_0(control, control);
    EXPECT_EQ(Var(control, kzl::v_second), 1);
    EXPECT_EQ(Var(control, kzl::v_minute), 1);
    // The time of room r lands in entry r - 2.
    kzl::AssignReal(kzl::Slot(control, kzl::v_minute), 3);
    kzl::AssignReal(kzl::Slot(control, kzl::v_second), 7);
    game.Step();
    EXPECT_EQ(TimeEntry(0), "03.07");
    EXPECT_EQ(TimeEntry(1), "00.00");
    // Escape: the transition back to the menu.
    Press(game, kEscape);
    EXPECT_GT(StepUntil(game, [&] { return game.Room() == 0; }, 30), 0);
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

// Started from a folder the game's lies in, or from an unrelated one, the game saves
// where it does from its own folder, and the next start offers Resume.
TEST_F(PlayTest, FromAnyFolderTheSaveLandsInOnePlaceAndTheMenuOffersResume)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path above = std::filesystem::path(SPRINDLE_DATA_PATH).parent_path().parent_path();
    for (const std::filesystem::path& folder : {above, std::filesystem::temp_directory_path()}) {
        std::filesystem::current_path(folder);
        std::string bytes;
        {
            scene::SprindleScene game;
            ASSERT_TRUE(game.Loaded());
            ToFirstLevel(game);
            const std::string save = game.DataHome() + "/Sprindle/Saves/SprinSave.sav";
            EXPECT_TRUE(std::filesystem::exists(save)) << "from " << folder;
            bytes = ReadBytes(save);
        }
        scene::SprindleScene again;
        ASSERT_TRUE(again.Loaded());
        WriteBytes(again.DataHome() + "/Sprindle/Saves/SprinSave.sav", bytes);
        ToMenu(again);
        CInstance* menu = again.First("oMenuMain");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Var(menu, kzl::v_menu_items), 4) << "Resume game offered, from " << folder;
        EXPECT_EQ(ErrorState.lastError, nullptr);
    }
    std::filesystem::current_path(before);
}

// Resume with a save whose format byte is 1: its values, then a new game in room 2.
TEST_F(PlayTest, ResumeOfAFormatOneSaveStartsRoomTwoWithItsValues)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    WriteBytes(game.SavePath(), SaveBytes(1, 4, 12, 1, Times({}), 1));
    ToMenu(game);
    Press(game, kKeyE);
    ASSERT_GT(StepUntil(game, [&] { return game.Room() == 2; }, 30), 0);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 12);
    EXPECT_EQ(GlobalReal(kzl::v_win), 1);
    EXPECT_EQ(GlobalReal(kzl::v_placeanywhere), 1);
}

// A damaged save: the game starts, the menu works, Resume starts a new game.
TEST_F(PlayTest, ADamagedSaveStillLetsTheGameStart)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    for (const std::string& bytes : {std::string("\0\3\7", 3), SaveBytes(0, 3, 7, 1, "{ bad", 1)}) {
        scene::SprindleScene game;
        ASSERT_TRUE(game.Loaded());
        WriteBytes(game.SavePath(), bytes);
        ToMenu(game);
        ASSERT_TRUE(game.Running());
        EXPECT_EQ(GlobalReal(kzl::v_seeds), 0);
        Press(game, kKeyE);
        EXPECT_GT(StepUntil(game, [&] { return game.Room() == 2; }, 30), 0);
        EXPECT_EQ(ErrorState.lastError, nullptr);
    }
}

// The level objects, in the first level or far outside it where nothing else is.
class LevelTest : public PlayTest {
protected:
    static bool Meeting(CInstance* self, double x, double y, int32_t object)
    {
        return kzl::CallTruth(self, self, kzl::f_place_meeting, {kzl::Num(x), kzl::Num(y), kzl::Num(object)});
    }

    // Lowers an instance until it stands on a wall.
    static void Land(CInstance* instance)
    {
        for (int32_t i = 0; i < 64 && !Meeting(instance, Builtin(instance, kzl::b_x), Builtin(instance, kzl::b_y) + 1, 8);
             ++i)
            kzl::SetRealVar(instance, kzl::b_y, Builtin(instance, kzl::b_y) + 1);
    }
};

TEST_F(LevelTest, ThePlayerFallsJumpsWalksAndPicksUpSeedsOnePerStep)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    game.Step(60);
    CInstance* player = game.First("oPlayer");
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(Meeting(player, Builtin(player, kzl::b_x), Builtin(player, kzl::b_y) + 1, 8)) << "on the ground";
    EXPECT_EQ(Builtin(player, kzl::b_image_index), 0);
    EXPECT_EQ(Builtin(player, kzl::b_image_speed), 0);

    // vsp = -4 + 0.2 n, also while standing.
    Press(game, kKeyW);
    EXPECT_NEAR(Var(player, kzl::v_vsp), -4 + 0.2, 1e-9);
    game.Step(119);
    EXPECT_NEAR(Var(player, kzl::v_vsp), -4 + 0.2 * 120, 1e-9);
    EXPECT_EQ(Builtin(player, kzl::b_image_index), 0) << "landed again";

    // A and D together: no move.
    const double x = Builtin(player, kzl::b_x);
    game.Hold(kKeyA);
    game.Hold(kKeyD);
    game.Step(5);
    game.Release(kKeyA);
    game.Release(kKeyD);
    EXPECT_EQ(Builtin(player, kzl::b_x), x);
    EXPECT_EQ(Var(player, kzl::v_hsp), 0);

    // Two seeds under the player: one per step.
    const double seeds = GlobalReal(kzl::v_seeds);
    const int32_t lying = game.Count("oSeed");
    Spawn(game, "oSeed", x, Builtin(player, kzl::b_y));
    Spawn(game, "oSeed", x, Builtin(player, kzl::b_y));
    ASSERT_EQ(game.Count("oSeed"), lying + 2);
    game.Step();
    EXPECT_EQ(GlobalReal(kzl::v_seeds), seeds + 1);
    EXPECT_EQ(game.Count("oSeed"), lying + 1);
    game.Step();
    EXPECT_EQ(GlobalReal(kzl::v_seeds), seeds + 2);
    EXPECT_EQ(game.Count("oSeed"), lying);

    // S on a planting spot: one sprout per press, however long S is held (a player's
    // press lasts about six steps), while seeds remain, then nothing.
    kzl::AssignReal(kzl::Global(kzl::v_seeds), 2);
    CInstance* spot = Spawn(game, "oPlaceSeed", x, Builtin(player, kzl::b_y));
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(Builtin(spot, kzl::b_depth), 299);
    const int32_t sprouts = game.Count("oSprout");
    Press(game, kKeyS, 6);
    EXPECT_EQ(game.Count("oSprout"), sprouts + 1);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 1) << "a press of 0.1 s plants one seed";
    game.Step();
    Press(game, kKeyS);
    EXPECT_EQ(game.Count("oSprout"), sprouts + 2);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 0);
    game.Step();
    Press(game, kKeyS);
    EXPECT_EQ(game.Count("oSprout"), sprouts + 2) << "no seeds, no sprout";
    CInstance* sprout = Newest(game, "oSprout");
    EXPECT_EQ(Builtin(sprout, kzl::b_x), x - 8);
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

// A level map as drawn in its room file: one character per 16-pixel cell.
std::vector<std::string> LevelMap(int32_t level)
{
    std::ifstream in(std::string(SPRINDLE_CONTENT_DIR) + "/rooms/rLevel_" + std::to_string(level) + ".txt");
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ';')
            rows.push_back(line);
    }
    return rows;
}

// A one-tile platform of a map: a run of walls in a row, open above and below. Its
// ends with open cells beside and below them are the corners a player can stand on
// half off the edge.
struct ThinPlatform {
    int32_t level, row, first, last;
    bool leftOverAir, rightOverAir;
};

std::vector<ThinPlatform> ThinPlatforms(int32_t level)
{
    const std::vector<std::string> rows = LevelMap(level);
    auto wall = [&](int32_t r, int32_t c) {
        return r >= 0 && r < static_cast<int32_t>(rows.size()) && c >= 0 && c < static_cast<int32_t>(rows[r].size()) &&
               rows[r][c] == '#';
    };
    std::vector<ThinPlatform> found;
    // The last row lies on deep earth.
    for (int32_t r = 0; r + 1 < static_cast<int32_t>(rows.size()); ++r) {
        for (int32_t c = 0; c < static_cast<int32_t>(rows[r].size()); ++c) {
            if (!wall(r, c) || wall(r - 1, c) || wall(r + 1, c))
                continue;
            const int32_t first = c;
            while (wall(r, c + 1) && !wall(r - 1, c + 1) && !wall(r + 1, c + 1))
                ++c;
            found.push_back({level, r, first, c, !wall(r, first - 1) && !wall(r + 1, first - 1),
                             !wall(r, c + 1) && !wall(r + 1, c + 1)});
        }
    }
    return found;
}

// Standing still for ten seconds on each one-tile platform of the levels, at each of
// its corners over air (the player's centre on the edge) and a tile in from them: the
// player stays where it stands. Gravity keeps adding to the vertical speed while the
// player stands, and a test of the move's end alone dropped it through after about
// 2.3 s. The player gets there by the recorded playthrough's keys and then by walking
// and jumping, frame by frame; level 1's ant, which paces its whole platform, is taken
// away first.
TEST_F(LevelTest, ThePlayerStandsStillForTenSecondsOnEveryOneTilePlatform)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    struct Stand {
        ThinPlatform platform;
        int32_t x;
        std::string what;
    };
    std::vector<Stand> stands;
    for (int32_t level = 1; level <= 3; ++level) {
        for (const ThinPlatform& p : ThinPlatforms(level)) {
            const std::string name = "level " + std::to_string(level) + ", the platform in row " +
                                     std::to_string(p.row) + " (columns " + std::to_string(p.first) + " to " +
                                     std::to_string(p.last) + ")";
            if (p.leftOverAir) {
                stands.push_back({p, p.first * 16, name + " at its left corner"});
                stands.push_back({p, p.first * 16 + 16, name + " a tile in from its left edge"});
            }
            if (p.rightOverAir) {
                stands.push_back({p, (p.last + 1) * 16, name + " at its right corner"});
                stands.push_back({p, (p.last + 1) * 16 - 16, name + " a tile in from its right edge"});
            }
        }
    }
    // The maps' one-tile platforms: the ant's in level 1, both halves of the roof of
    // level 2's corridor.
    ASSERT_FALSE(stands.empty());

    std::vector<scene::KeyStretch> playthrough;
    ASSERT_TRUE(scene::ReadKeyScript(SPRINDLE_E2E_DIR "/playthrough.keys", &playthrough));

    for (const Stand& stand : stands) {
        SCOPED_TRACE(stand.what);
        scene::SprindleScene game;
        ASSERT_TRUE(game.Loaded());
        const int32_t room = stand.platform.level + 1;
        const double top = stand.platform.row * 16;
        auto player = [&] { return game.First("oPlayer"); };
        auto onPlatform = [&] {
            CInstance* p = player();
            return game.Room() == room && p && Builtin(p, kzl::b_y) < top &&
                   Meeting(p, Builtin(p, kzl::b_x), Builtin(p, kzl::b_y) + 1, 8);
        };
        auto hold = [&](std::vector<int32_t> keys, int32_t steps, auto until) {
            for (int32_t key : keys)
                game.Hold(key);
            int32_t n = 0;
            while (n < steps && !until()) {
                game.Step();
                ++n;
            }
            for (int32_t key : keys)
                game.Release(key);
            return until();
        };
        // The recorded playthrough's keys until the player stands on the floor left of
        // the platform (level 1) or on the platform (level 2's roof).
        const double from = stand.platform.first * 16 - 24;
        auto reach = [&] {
            CInstance* p = player();
            if (stand.platform.level != 1)
                return onPlatform();
            return game.Room() == room && p && Builtin(p, kzl::b_x) >= from &&
                   Meeting(p, Builtin(p, kzl::b_x), Builtin(p, kzl::b_y) + 1, 8);
        };
        game.Start();
        bool reached = false;
        for (const scene::KeyStretch& stretch : playthrough) {
            if ((reached = hold(stretch.keys, stretch.steps, reach)))
                break;
        }
        ASSERT_TRUE(reached) << "the playthrough never got there";
        game.Step(2);
        if (stand.platform.level == 1) {
            CInstance* ant = game.First("oAnt");
            ASSERT_NE(ant, nullptr);
            kzl::DoDirect(ant, ant, kzl::d_instance_destroy, {});
            // Back to the floor left of the platform, then a jump to the right onto it.
            hold({kKeyA}, 100, [&] { return Builtin(player(), kzl::b_x) <= from; });
            hold({kKeyD, kKeyW}, 3, [] { return false; });
            ASSERT_TRUE(hold({kKeyD}, 60, onPlatform)) << "the jump did not land on the platform";
        } else if (Builtin(player(), kzl::b_x) > (stand.platform.last + 1) * 16) {
            // The roof's other half: from the near edge of the gap, a jump to the left over it.
            const double edge = (stand.platform.last + 1) * 16;
            hold({kKeyA}, 100, [&] { return Builtin(player(), kzl::b_x) <= edge + 56; });
            hold({kKeyA, kKeyW}, 3, [] { return false; });
            ASSERT_TRUE(hold({kKeyA}, 60, [&] {
                return onPlatform() && Builtin(player(), kzl::b_x) <= edge;
            })) << "the jump over the gap did not land on the roof's left half";
        }
        // Walked to the place, two pixels a step.
        game.Step(2);
        ASSERT_TRUE(onPlatform());
        const double start = Builtin(player(), kzl::b_x);
        ASSERT_EQ(std::fmod(start - stand.x, 2.0), 0.0) << "x " << start;
        hold({start < stand.x ? kKeyD : kKeyA}, 300, [&] { return Builtin(player(), kzl::b_x) == stand.x; });
        game.Step();
        CInstance* p = player();
        ASSERT_TRUE(onPlatform()) << "not on the platform";
        const double x = Builtin(p, kzl::b_x), y = Builtin(p, kzl::b_y);
        ASSERT_EQ(x, stand.x);
        ASSERT_NEAR(y, top - 7, 1) << "standing on the platform's row";

        int32_t moved = -1;
        for (int32_t step = 1; step <= 600 && moved < 0; ++step) {
            game.Step();
            if (game.Room() != room || player() != p || Builtin(p, kzl::b_x) != x || Builtin(p, kzl::b_y) != y)
                moved = step;
        }
        EXPECT_EQ(moved, -1) << "the player left its place after " << moved << " steps, vsp "
                             << (player() == p ? Var(p, kzl::v_vsp) : 0) << ", now in room " << game.Room();
        EXPECT_EQ(ErrorState.lastError, nullptr);
    }
}

TEST_F(LevelTest, ASproutGrowsNineVinePiecesAndEndsWithItsLastSprite)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    CInstance* sprout = Spawn(game, "oSprout", 2000, 200);
    ASSERT_NE(sprout, nullptr);
    auto vinesHere = [&] {
        int32_t n = 0;
        for (CInstance* i = game.First("oVine"); i; i = i->next)
            n += !i->IsMarked() && i->objectIndex == 13 && Builtin(i, kzl::b_x) == 2000;
        return n;
    };
    EXPECT_EQ(StepUntil(game, [&] { return vinesHere() == 1; }, 100), 42);
    EXPECT_EQ(StepUntil(game, [&] { return vinesHere() == 2; }, 100), 72);
    game.Step(618 - 114 + 1);
    EXPECT_EQ(vinesHere(), 9);
    EXPECT_EQ(Builtin(sprout, kzl::b_y), 56);
    EXPECT_EQ(Builtin(sprout, kzl::b_sprite_index), 10);
    double lowest = 0, highest = 1000;
    for (CInstance* i = game.First("oVine"); i; i = i->next) {
        if (i->IsMarked() || i->objectIndex != 13 || Builtin(i, kzl::b_x) != 2000)
            continue;
        lowest = std::max(lowest, Builtin(i, kzl::b_y));
        highest = std::min(highest, Builtin(i, kzl::b_y));
    }
    EXPECT_EQ(lowest, 200);
    EXPECT_EQ(highest, 72);
}

TEST_F(LevelTest, AntsTurnAtEdgesAndWallsWithoutEverOverlappingAWall)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    // A platform of five cells at y 2000, a wall stone on its right end.
    for (int32_t cell = 0; cell < 5; ++cell)
        Spawn(game, "oWall", 2000 + 16 * cell, 2000);
    Spawn(game, "oWall", 2064, 1984);
    CInstance* ant = Spawn(game, "oAnt", 2040, 1960);
    ASSERT_NE(ant, nullptr);
    Land(ant);
    ASSERT_TRUE(Meeting(ant, Builtin(ant, kzl::b_x), Builtin(ant, kzl::b_y) + 1, 8));
    int32_t edgeTurns = 0, wallTurns = 0;
    double hsp = Var(ant, kzl::v_hsp);
    EXPECT_EQ(hsp, -1);
    for (int32_t step = 0; step < 400; ++step) {
        const double before = Builtin(ant, kzl::b_x);
        game.Step();
        const double after = Builtin(ant, kzl::b_x);
        ASSERT_FALSE(Meeting(ant, after, Builtin(ant, kzl::b_y), 8)) << "overlaps a wall at step " << step;
        ASSERT_TRUE(Meeting(ant, after, Builtin(ant, kzl::b_y) + 1, 8)) << "off the platform at step " << step;
        if (Var(ant, kzl::v_hsp) != hsp) {
            hsp = Var(ant, kzl::v_hsp);
            (hsp > 0 ? edgeTurns : wallTurns) += 1;
            if (hsp > 0) {
                EXPECT_EQ(after, before + 1) << "turned at the edge and moved back in the same step";
            }
        }
        EXPECT_EQ(Builtin(ant, kzl::b_image_xscale), hsp < 0 ? 1 : -1);
    }
    EXPECT_GE(edgeTurns, 2);
    EXPECT_GE(wallTurns, 2);
}

TEST_F(LevelTest, PeppersFireLeftAndProjectilesDieOnWalls)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    const int32_t shots = game.Count("oProjectile");
    CInstance* pepper = Spawn(game, "oPepper", 3000, 2000);
    ASSERT_NE(pepper, nullptr);
    kzl::SetRealVar(pepper, kzl::b_image_xscale, -1);
    EXPECT_EQ(StepUntil(game, [&] { return game.Count("oProjectile") > shots; }, 100), 72);
    CInstance* shot = Newest(game, "oProjectile");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(Var(shot, kzl::v_hsp), -2) << "left whichever way the pepper faces";
    const double x = Builtin(shot, kzl::b_x);
    game.Step(10);
    EXPECT_EQ(Builtin(shot, kzl::b_x), x - 20) << "open space: it keeps flying";
    Spawn(game, "oWall", x - 60, 1992);
    const int32_t flown = StepUntil(game, [&] { return game.Count("oProjectile") == shots; }, 40);
    ASSERT_GT(flown, 0) << "a wall ends it";
    EXPECT_EQ(StepUntil(game, [&] { return game.Count("oProjectile") > shots; }, 300), 270 - 10 - flown)
        << "every 270 steps";
}

TEST_F(LevelTest, ALocustStartsWhenThePlayerIsWithin128PixelsAndFliesLeft)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    CInstance* player = game.First("oPlayer");
    CInstance* locust = Spawn(game, "oLocus", 300, 3000);
    ASSERT_NE(locust, nullptr);
    const double playerX = Builtin(player, kzl::b_x);
    const struct {
        double playerX, hsp;
    } cases[] = {{200, -1}, {428, 0}, {427, -1}, {172, 0}, {173, -1}, {300, -1}};
    for (const auto& c : cases) {
        kzl::SetRealVar(player, kzl::b_x, c.playerX);
        kzl::SetRealVar(locust, kzl::b_x, 300);
        kzl::AssignReal(kzl::Slot(locust, kzl::v_hsp), 0);
        kzl_Object_oLocus_Step_0(locust, locust);
        EXPECT_EQ(Var(locust, kzl::v_hsp), c.hsp) << c.playerX;
        EXPECT_EQ(Builtin(locust, kzl::b_x), 300 + c.hsp) << c.playerX;
    }
    kzl::SetRealVar(player, kzl::b_x, playerX);
    // A vine piece in its way ends it.
    kzl::SetRealVar(locust, kzl::b_x, 300);
    Spawn(game, "oVine", 290, 3000);
    kzl_Object_oLocus_Step_0(locust, locust);
    EXPECT_TRUE(locust->IsMarked() || game.Count("oLocus") == 0 || Newest(game, "oLocus") != locust);
}

TEST_F(LevelTest, TheCameraEasesBySixthsInsideTheRoom)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    CInstance* camera = game.First("oCamera");
    CInstance* player = game.First("oPlayer");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(Var(camera, kzl::v_view_w_half), 128);
    EXPECT_EQ(Var(camera, kzl::v_view_h_half), 72);
    SetXY(camera, 300, 96);
    SetXY(player, 360, 96);
    kzl_Object_oCamera_Step_0(camera, camera);
    // (x is kept in single precision)
    EXPECT_NEAR(Builtin(camera, kzl::b_x), 310, 1e-4);
    kzl_Object_oCamera_Step_0(camera, camera);
    EXPECT_NEAR(Builtin(camera, kzl::b_x), 310 + 50.0 / 6, 1e-4);
    // Held inside the room: the view's left edge never goes below 0.
    SetXY(player, 0, 96);
    for (int32_t i = 0; i < 60; ++i)
        kzl_Object_oCamera_Step_0(camera, camera);
    EXPECT_EQ(Builtin(camera, kzl::b_x), 128);
}

TEST_F(LevelTest, AnEnemyAfterTheMegaSeedRestoresTheSaveOfTheRoomStart)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    game.Step(30);
    CInstance* player = game.First("oPlayer");
    const double x = Builtin(player, kzl::b_x), y = Builtin(player, kzl::b_y);
    CInstance* mega = Spawn(game, "oUltraseed", x, y);
    ASSERT_NE(mega, nullptr);
    game.Step();
    EXPECT_EQ(GlobalReal(kzl::v_placeanywhere), 1);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 10);
    EXPECT_EQ(Builtin(mega, kzl::b_visible), 0);
    game.Step();
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 10) << "once per instance";
    Spawn(game, "oAnt", Builtin(player, kzl::b_x), Builtin(player, kzl::b_y));
    game.Step();
    EXPECT_EQ(GlobalReal(kzl::v_placeanywhere), 0);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 0);
    EXPECT_EQ(game.Room(), 2);
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

TEST_F(LevelTest, TheGoalSavesTheWinAndTheMenuShowsIt)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    game.Step(30);
    CInstance* player = game.First("oPlayer");
    Spawn(game, "oWin", Builtin(player, kzl::b_x) + 4, Builtin(player, kzl::b_y));
    game.Step();
    EXPECT_EQ(GlobalReal(kzl::v_win), 0) << "only with E";
    game.Hold(kKeyE);
    game.Step();
    game.Release(kKeyE);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 999);
    EXPECT_EQ(GlobalReal(kzl::v_win), 1);
    const nlohmann::json save = ParseSave(game.SavePath());
    EXPECT_EQ(save["seeds"], 255) << "999 saturates in its byte";
    EXPECT_EQ(save["win"], 1);
    EXPECT_EQ(save["room"], 2);
    ASSERT_GT(StepUntil(game, [&] { return game.Room() == 0; }, 30), 0);
    game.Step();
    CInstance* decoration = game.First("oMenuwin");
    ASSERT_NE(decoration, nullptr);
    EXPECT_EQ(Builtin(decoration, kzl::b_visible), 1);

    // The score screen reads the count back from the save: 255, never 999 mod 256.
    game.Step(12);
    ASSERT_NE(game.First("oMenuMain"), nullptr);
    Press(game, kKeyS);
    game.Step(8);
    Press(game, kKeyS);
    game.Step(8);
    ASSERT_EQ(Var(game.First("oMenuMain"), kzl::v_menu_cursor), 1) << "Score";
    Press(game, kKeyE);
    ASSERT_GT(StepUntil(game, [&] { return game.Room() == 1; }, 30), 0);
    ASSERT_EQ(game.Count("oScore"), 1);
    EXPECT_EQ(GlobalReal(kzl::v_seeds), 255);
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

TEST_F(LevelTest, GrassShowsRandomStillFramesAndDoorsSitBehind)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    std::set<double> frames;
    for (int32_t i = 0; i < 40; ++i) {
        CInstance* grass = Spawn(game, "oRandGrass", 2000 + i, 3000);
        ASSERT_NE(grass, nullptr);
        EXPECT_EQ(Builtin(grass, kzl::b_image_speed), 0);
        const double frame = Builtin(grass, kzl::b_image_index);
        EXPECT_GE(frame, 0);
        EXPECT_LE(frame, 4);
        EXPECT_EQ(frame, std::floor(frame));
        frames.insert(frame);
    }
    EXPECT_GT(frames.size(), 1u);
    CInstance* door = Spawn(game, "oDoor", 2000, 3100);
    EXPECT_EQ(Builtin(door, kzl::b_depth), 250);
}

// What the window shows: the menu's title and highlighted item in their colours, in
// their rows at four times the GUI positions (GUI 256 x 144, window 1024 x 576).
TEST_F(PlayTest, TheWindowShowsTheMenu)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToMenu(game);
    game.Step(12); // the transition object's cover lasts the first ten steps
    EXPECT_EQ(MenuFrameProblem(3), "");
}

// What the font builder leaves (sprite 4's frames, which its box and any masks are made
// from, and the box) and the menu drawn with the font, read back.
struct BuiltFont {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<int32_t> box;
    std::vector<uint8_t> menu;
};

class FontTest : public PlayTest {
protected:
    static BuiltFont Build(bool surfaceCopies)
    {
        SurfaceShadow_SetEnabled(surfaceCopies);
        BuiltFont font;
        {
            scene::SprindleScene game;
            EXPECT_TRUE(game.Loaded());
            ToMenu(game);
            game.Step(12);
            const CSprite* sprite = Sprite_Data(4);
            EXPECT_NE(sprite, nullptr);
            if (sprite) {
                font.box = {sprite->frameCount, sprite->width, sprite->height, sprite->xOrigin, sprite->yOrigin,
                            sprite->bboxLeft, sprite->bboxTop, sprite->bboxRight, sprite->bboxBottom};
                for (int32_t i = 0; i < SpriteFrames_BitmapCount(sprite); ++i) {
                    const CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, i);
                    const size_t n = static_cast<size_t>(bitmap->GetWidth()) * static_cast<size_t>(bitmap->GetHeight());
                    font.frames.emplace_back(bitmap->Pixels(), bitmap->Pixels() + n);
                }
            }
            font.menu = ReadBackFrame().pixels;
        }
        SurfaceShadow_SetEnabled(true);
        return font;
    }
};

// The builder's 294 grabs from the surface's CPU copy against the same grabs read back
// from the GPU: the same font to the byte.
TEST_F(FontTest, TheFontFromSurfaceCopiesIsTheFontFromReadBacks)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    const BuiltFont read = Build(false);
    const BuiltFont copied = Build(true);
    ASSERT_EQ(read.frames.size(), 98u);
    ASSERT_EQ(read.box.size(), 9u);
    EXPECT_EQ(read.box[1], 6);
    EXPECT_EQ(copied.box, read.box);
    EXPECT_EQ(copied.frames, read.frames);
    ASSERT_EQ(read.menu.size(), size_t{1024} * 576 * 4);
    EXPECT_TRUE(copied.menu == read.menu);
}

// Level 1 walked to the wall by the planting spot: while the camera eases (to
// positions between whole pixels) no light line shows between ground tiles, and one
// of those frames matches its golden image exactly.
TEST_F(LevelTest, TheGroundShowsNoSeamsWhileTheCameraEases)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    std::string problem;
    ASSERT_TRUE(scene::DriveToWallEase(game, &problem)) << problem;
    CInstance* camera = game.First("oCamera");
    ASSERT_NE(camera, nullptr);
    for (int32_t step = 1; step <= 12; ++step) {
        game.Step();
        const Frame frame = ReadFrame();
        ASSERT_EQ(frame.width, 1024);
        ASSERT_EQ(frame.height, 576);
        const double viewLeft = Builtin(camera, kzl::b_x) - 128;
        // Light pixels between dark ones four pixels to either side, below the grass.
        int32_t seamPixels = 0, firstSeam = -1;
        for (int32_t y = 340; y < frame.height; ++y)
            for (int32_t x = 4; x < frame.width - 4; ++x)
                if (frame.At(x, y)[0] > 150 && frame.Dark(x - 4, y) && frame.Dark(x + 4, y) && seamPixels++ == 0)
                    firstSeam = x;
        EXPECT_EQ(seamPixels, 0) << "view left " << viewLeft << ", first at x " << firstSeam;
        if (step == scene::kWallGoldenFrame) {
            EXPECT_NE(viewLeft, std::floor(viewLeft)) << "the golden frame is taken between whole pixels";
            ExpectGolden(frame, "level1_wall.png");
        }
    }
}

// Level 2's corridor with the player under its roof: the HUD's timer and seed count sit
// on a light backing, so their dark text reads over the dark roof; the frame matches
// its golden image (made once, looked at).
TEST_F(LevelTest, TheHudStaysReadableOverTheRoofOfLevelTwo)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    std::string problem;
    ASSERT_TRUE(scene::DriveToRoofHud(game, &problem)) << problem;
    const Frame frame = ReadFrame();
    ASSERT_EQ(frame.width, 1024);
    ASSERT_EQ(frame.height, 576);
    auto count = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, int r, int g, int b) {
        int32_t n = 0;
        for (int32_t y = top * 4; y < bottom * 4; ++y)
            for (int32_t x = left * 4; x < right * 4; ++x)
                n += std::abs(frame.At(x, y)[0] - r) <= 2 && std::abs(frame.At(x, y)[1] - g) <= 2 &&
                     std::abs(frame.At(x, y)[2] - b) <= 2;
        return n;
    };
    // Beside the HUD the view shows the roof (GUI rows 0 to 15): no light pixel there.
    EXPECT_EQ(count(44, 2, 78, 14, 224, 248, 207), 0) << "the roof lies behind the timer's row";
    // The timer over the roof (GUI 8..26 across its five glyphs, rows 8..15): dark text
    // on light, each a good share of it.
    const int32_t box = 18 * 4 * 7 * 4;
    const int32_t light = count(8, 8, 26, 15, 224, 248, 207);
    const int32_t dark = count(8, 8, 26, 15, 7, 24, 33);
    EXPECT_GT(light, box / 3) << "light backing pixels";
    EXPECT_GT(dark, box / 10) << "dark text pixels";
    ExpectGolden(frame, "level2_roof_hud.png");
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

// The menu after the win shows the crown: the frame matches its golden image (made
// once, looked at).
TEST_F(PlayTest, TheMenuAfterTheWinMatchesItsGoldenImage)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    std::string problem;
    ASSERT_TRUE(scene::DriveToMenuAfterWin(game, &problem)) << problem;
    EXPECT_EQ(MenuFrameProblem(4), "");
    ExpectGolden(ReadFrame(), "menu_after_win.png");
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

// Escape from a level and the win both lead back to a menu that shows, not to a
// frame of one colour.
TEST_F(PlayTest, TheMenuShowsAgainAfterEscapeAndAfterTheWin)
{
    ASSERT_EVERY_GAME_BUILTIN_REGISTERED();
    scene::SprindleScene game;
    ASSERT_TRUE(game.Loaded());
    ToFirstLevel(game);
    game.Step(30);
    Press(game, kEscape, 6);
    ASSERT_GT(StepUntil(game, [&] { return game.Room() == 0; }, 40), 0);
    game.Step(12);
    EXPECT_EQ(MenuFrameProblem(4), "") << "after Escape";
    // Resume game: back to the first level, then the goal and E.
    Press(game, kKeyE);
    ASSERT_GT(StepUntil(game, [&] { return game.Room() == 2; }, 40), 0);
    game.Step(30);
    CInstance* player = game.First("oPlayer");
    ASSERT_NE(player, nullptr);
    kzl::Temp layer, id;
    kzl::Get(player, kzl::b_layer, layer.get());
    kzl::Call(player, player, id.get(), kzl::f_instance_create_layer,
              {kzl::Num(Builtin(player, kzl::b_x) + 4), kzl::Num(Builtin(player, kzl::b_y)), layer.get(),
               kzl::Num(22)});
    game.Step();
    Press(game, kKeyE, 6);
    ASSERT_GT(StepUntil(game, [&] { return game.Room() == 0; }, 40), 0);
    game.Step(12);
    EXPECT_EQ(MenuFrameProblem(4), "") << "after the win";
    EXPECT_EQ(ErrorState.lastError, nullptr);
}

} // namespace

