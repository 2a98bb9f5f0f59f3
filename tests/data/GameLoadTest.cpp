// The game load around the chunk loop: finding and reading the game file and the
// files beside it (with either separator and any letter case), "options.ini",
// the debug-information file, the texture pages, the display mode and the prepare
// sequence with its messages.
#include "DataTestSupport.h"

#include "CodeConstant.h"
#include "DebugInfo.h"
#include "GameData.h"
#include "IniFile.h"
#include "RefString.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "StartupOptions.h"
#include "TexturePages.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The load hooks installed below are captureless lambdas, so whatever they record goes into these
// file-level vectors. SetUp empties them before each test; a test that runs several loads empties
// them itself between the loads.
std::vector<std::string> g_messages;
std::vector<std::string> g_calls;
std::vector<int> g_exits;

// Only the first argument is kept; the second is ignored, so the tests pin the message's text
// alone.
void RecordMessage(const char* text, const char*)
{
    g_messages.push_back(text);
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the next line runs. Binary mode keeps the bytes as given.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own empty folder on disk, a recording message box and a recording process
// exit, on top of the data fixture. The global run flags are put back to false before and after
// each test, because the load writes to them.
class GameLoadTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        g_messages.clear();
        g_calls.clear();
        g_exits.clear();
        SetMessageBoxHandler(&RecordMessage);
        RunnerHeadless = false;
        RunnerDebugMode = false;
        RunnerDebugFlags = 0;
        ScriptCallTrace = false;
        StartupOrientation = StartupOrientations();
        // A failed load asks for the process to end. Here the code is only recorded and the call
        // returns, so the test goes on and can check it.
        GameLoadHooks.exitProcess = [](int code) { g_exits.push_back(code); };
        std::string pattern = testing::TempDir() + "gameloadXXXXXX";
        // mkdtemp replaces the six X characters inside the string's own buffer, so only after this
        // call does pattern hold the real folder name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        // What the load and the prepare steps built is released first, while the base fixture is
        // still set up, and the folder is deleted last.
        GameLoad_FreeAll();
        Runner_Cleanup();
        Code_Constant_Free();
        SetMessageBoxHandler(nullptr);
        RunnerHeadless = false;
        RunnerDebugMode = false;
        ScriptCallTrace = false;
        GameDataTest::TearDown();
        fs::remove_all(m_dir);
    }

    std::string Dir() const { return m_dir.string(); }

    // The start-up's calls after RunnerLoadGame, as the runner start makes them.
    bool LoadAndPrepare()
    {
        // The header chunks are read before the graphics start, because InitGameGraphics takes the
        // window size from the header.
        ReadHeaderChunks(GameLoad.image, static_cast<uint64_t>(GameLoad.imageSize));
        // The chain stops at the first step that returns false, so a later step does not run on a
        // half-prepared game.
        return InitGameGraphics() && LoadGameData() && PrepareGameResources();
    }

private:
    fs::path m_dir;
};

// A debug-information file: source texts per code entry, line tables, instance texts.
std::vector<uint8_t> DebugFile()
{
    DataFile file;
    file.TextChunk({"draw_self();", "x += 1;"});
    const uint32_t source = file.TextAt(0);
    // TextAt gives a text's offset in the file, not its index. The two texts with their NULs take
    // 13 + 8 = 21 bytes, the size logged for the first DAFL chunk.
    const uint32_t instance = file.TextAt(1);
    // Words holding the text offsets, and a line table {n, n words}.
    const uint32_t words = file.NextBody();
    // Six words, 24 bytes. Bytes 0, 4 and 8 hold text offsets that other chunks point to, the one
    // at byte 8 being 0; the line table starts at byte 12 with its count 2, followed by 10 and 20.
    // NextBody had to be called just before this chunk is added, as it tells where the next body
    // will start.
    file.Chunk("DAFL", std::vector<uint32_t>{source, instance, 0, 2, 10, 20});
    // Each of these chunks is a list, a count and then offsets, and a SCPT or INST offset leads to
    // a word that in turn holds the text's offset. XXXX stands for a chunk the walk does not know:
    // it is logged and passed over. INST gets one real text, one word holding 0 and one slot that
    // is itself 0.
    file.Chunk("SCPT", std::vector<uint32_t>{1, words})
        .Chunk("DBGI", std::vector<uint32_t>{1, words + 12})
        .Chunk("XXXX", std::vector<uint32_t>{9})
        .Chunk("INST", std::vector<uint32_t>{3, words + 4, words + 8, 0});
    return file.Bytes();
}

TEST_F(GameLoadTest, ReadsTheGameFileAndTheFilesBesideItThenRunsTheSequence)
{
    const std::vector<uint8_t> game = ReadBuiltFixture("options_new.win");
    // An empty or tiny fixture would make the comparisons further down meaningless, so the test
    // stops here.
    ASSERT_GT(game.size(), 8u);
    WriteBytes(Dir() + "/game.win", game);
    // The load looks for "options.ini" and for the game's name with the debug extension. Both
    // files are written in other letter cases, so they are found only if the search ignores case.
    WriteText(Dir() + "/OPTIONS.INI", "[DEFAULT]\nDebug=1\nTrace=1\nOrientPortrait=-3\n");
    WriteBytes(Dir() + "/Game.QzDebug", DebugFile());
    GameLoadHooks.readWindowsOptions = [](const IniFile&) { g_calls.push_back("windows"); };
    GameLoadHooks.readVirtualButtonOptions = [](const IniFile&) { g_calls.push_back("buttons"); };
    GameLoadHooks.installPhysicsAssertHook = [] { g_calls.push_back("physics assert"); };

    const std::string given = Dir() + "\\game.win"; // a Windows separator
    GameLoad_SetGameFile(given.c_str());
    ASSERT_TRUE(RunnerLoadGame());
    const std::string path = Dir() + "/game.win";
    const std::string rule(73, '#');
    // The order of the log is the order of the work: the options file and the debug file are read
    // before the game file itself. The name appears first as given, with its backslash, and
    // afterwards as the path that was found on disk.
    const std::string expected =
        "RunnerLoadGame: " + given + "\n" + rule + "\n####!!!!$$$$$$ pwd - " + Dir() + "/\n" + rule + "\n" +
        "RunnerLoadGame() - " + path + "\nQZG Game launching. Game file: " + path + "\n" +
        "Checking if INIFile exists at " + Dir() + "/options.ini\n" + "INIFile " + Dir() +
        "/OPTIONS.INI Exists, loading....\n" + "Process Chunk: DAFL   21\nProcess Chunk: DAFL   24\n"
        "Process Chunk: SCPT   8\nProcess Chunk: DBGI   8\nProcess Chunk: XXXX   4\nProcess Chunk: INST   16\n" +
        "Reading File " + path + "\nLoaded File " + path + "(" + std::to_string(game.size()) + ")\nIFF wad found\n";
    EXPECT_EQ(progress.text, expected);
    EXPECT_EQ(release.text, "");
    EXPECT_STREQ(Runner.gameFilePath, path.c_str());
    EXPECT_STREQ(Runner.gameDirectory, (Dir() + "/").c_str());
    EXPECT_STREQ(GameLoad.firstGameFile, path.c_str());
    EXPECT_TRUE(GameLoad.fromBundle);
    // The sizes must match before memcmp runs, or it could read past the shorter of the two
    // buffers.
    ASSERT_EQ(GameLoad.imageSize, static_cast<int64_t>(game.size()));
    EXPECT_EQ(std::memcmp(GameLoad.image, game.data(), game.size()), 0);

    // The options hooks run in a fixed order, virtual buttons before Windows options, whatever
    // order they were installed in.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"buttons", "windows", "physics assert"}));
    EXPECT_TRUE(RunnerDebugMode);
    // Debug=1 does two things: it turns debug mode on and sets the flag value 2.
    EXPECT_EQ(RunnerDebugFlags, 2u);
    EXPECT_TRUE(ScriptCallTrace);
    EXPECT_TRUE(StartupOrientation.portrait);
    EXPECT_FALSE(StartupOrientation.landscape);

    EXPECT_STREQ(DebugInfo_InstanceSource(0), "x += 1;");
    EXPECT_EQ(DebugInfo_InstanceSource(1), nullptr); // its text offset is 0
    EXPECT_EQ(DebugInfo_InstanceSource(2), nullptr); // an empty slot
    EXPECT_EQ(DebugInfo_InstanceSource(3), nullptr); // past the table
    // This is the length of the DBGI body in bytes: a count and one offset, 2 * 4 = 8.
    EXPECT_EQ(DebugInfo.lineTables.Length(), 8u);

    progress.text.clear();
    ASSERT_TRUE(LoadAndPrepare());
    // Only the start and the end of the log are pinned. The lines between them list the fixture's
    // chunks and would change with the fixture.
    EXPECT_THAT(progress.text, testing::StartsWith("Get Header Information\nInitKZLFunctions\nID_STRG\n"
                                                   "GR_D3D_Init()\nBackground_InitTextures()\nSprite_InitTextures()\n"
                                                   "LoadGameData()\ninitialise everything!\nProcess Chunk: GEN8"));
    EXPECT_THAT(progress.text, testing::EndsWith("Extension_Prepare() \nCode_Constant_Prepare() \nScript_Prepare() \n"
                                                 "TimeLine_Prepare() \nObject_Prepare() \nPreparing 0 objects:\nRoom_Prepare() \n"
                                                 "Sound_Prepare() \nInitGraphics() \nFinished PrepareGame() \n"));
    // The options' constants are defined with the value 0.
    ASSERT_NE(Code_Constant_Find("MAX_SEEDS"), nullptr);
    // The constant was defined in capitals and is found in small letters, so the lookup ignores
    // case.
    EXPECT_EQ(Code_Constant_Find("max_seeds")->real, 0);
    EXPECT_NE(Code_Constant_Find("debug_build"), nullptr);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(GameLoadTest, AMissingGameIsReportedAndEndsTheProcess)
{
    const std::string path = Dir() + "/nothing.win";
    GameLoad_SetGameFile(path.c_str());
    EXPECT_FALSE(RunnerLoadGame());
    EXPECT_EQ(g_messages, std::vector<std::string>{"Unable to find game!!: " + path});
    EXPECT_EQ(g_exits, std::vector<int>{1});
    EXPECT_EQ(release.text, "FAILED to load File " + path + "\n");
    EXPECT_FALSE(GameLoad.fromBundle);

    // A run that another game started ends that game instead.
    g_messages.clear();
    g_exits.clear();
    // With this flag set the message is still shown but the exit hook is not called. The flag is
    // global and is set back to false below.
    GameChangeRun = true;
    EXPECT_FALSE(RunnerLoadGame());
    EXPECT_EQ(g_messages.size(), 1u);
    EXPECT_TRUE(g_exits.empty());
    GameChangeRun = false;

    // No game named: headless runs ask no one, and show the message on standard error.
    g_messages.clear();
    g_exits.clear();
    GameLoad_SetGameFile(nullptr);
    RunnerHeadless = true;
    // The chooser records its call, so the empty g_calls below proves that a headless run did not
    // open the dialog.
    GameLoadHooks.chooseGameFile = [] {
        g_calls.push_back("dialog");
        return static_cast<char*>(nullptr);
    };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RunnerLoadGame());
    // Only the end is compared, which leaves open what the headless output puts before the colon.
    // No name follows the message, as neither a game nor a default is set.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith(": Unable to find game!!: \n"));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(g_exits, std::vector<int>{1});
}

// With a window, the message names the file looked for (the default one when no
// game is named and the chooser gives none) in the box and on standard error, and
// says when the name is a folder.
TEST_F(GameLoadTest, TheNotFoundMessageNamesTheFileInTheBoxAndOnStandardError)
{
    // This file is never written. The default only supplies the name for the message, so the load
    // fails in the first case too.
    const std::string beside = Dir() + "/data.win";
    GameLoad_SetDefaultGameFile(beside.c_str());
    GameLoadHooks.chooseGameFile = [] { return static_cast<char*>(nullptr); };
    const struct {
        std::string named;
        std::string message;
    } cases[] = {
        {"", "Unable to find game!!: " + beside},
        {Dir(), "Unable to find game!!: " + Dir() + " is a directory, not a game file"},
        {Dir() + "/missing.win", "Unable to find game!!: " + Dir() + "/missing.win"},
    };
    for (const auto& c : cases) {
        g_messages.clear();
        g_exits.clear();
        // The first case passes an empty string, which counts as no name: the chooser is asked,
        // gives nothing, and the default is then used. The second case names a folder that does
        // exist, so existence alone is not enough.
        GameLoad_SetGameFile(c.named.c_str());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RunnerLoadGame());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message + "\n") << c.named;
        EXPECT_EQ(g_messages, std::vector<std::string>{c.message}) << c.named;
        EXPECT_EQ(g_exits, std::vector<int>{1});
    }
    // Cleared so that the default name does not carry over into a later test, which may expect an
    // empty name in the message.
    GameLoad_SetDefaultGameFile(nullptr);
}

TEST_F(GameLoadTest, TheGameFileDialogGivesTheGameWhenNoneIsNamed)
{
    WriteBytes(Dir() + "/chosen.win", ReadBuiltFixture("basic_game.win"));
    // Static storage lets the hook below read the string without capturing it, which a plain
    // function pointer could not do.
    static std::string chosen;
    chosen = Dir() + "/chosen.win";
    GameLoadHooks.chooseGameFile = [] { return DuplicateString(chosen.c_str()); };
    ASSERT_TRUE(RunnerLoadGame());
    EXPECT_STREQ(Runner.gameFilePath, chosen.c_str());
    // Neither an options file nor a debug file lies beside the chosen game. Both stay null and the
    // load succeeds all the same.
    EXPECT_EQ(GameLoad.options, nullptr);
    EXPECT_EQ(GameLoad.debugPath, nullptr);
}

TEST_F(GameLoadTest, TheGameFileMatchesIgnoringCaseAndADotInAFolderIsNoExtension)
{
    fs::create_directory(Dir() + "/with.dot");
    WriteBytes(Dir() + "/with.dot/GAME", ReadBuiltFixture("basic_game.win"));
    // A trap: if the dot in the folder name were taken for the start of the extension,
    // "with.dot/GAME" would turn into "with.qzdebug" and this file would be loaded. The null debug
    // path and the null image base below show that it is not.
    WriteBytes(Dir() + "/with.qzdebug", DebugFile());
    const std::string given = Dir() + "/with.dot/game";
    GameLoad_SetGameFile(given.c_str());
    ASSERT_TRUE(RunnerLoadGame());
    EXPECT_STREQ(Runner.gameFilePath, (Dir() + "/with.dot/GAME").c_str());
    EXPECT_EQ(GameLoad.debugPath, nullptr);
    EXPECT_EQ(DebugInfo.image.Base(), nullptr);
    // The two lines follow each other directly, so no options file was reported and no debug chunk
    // was walked between them.
    EXPECT_THAT(progress.text, HasSubstr("Checking if INIFile exists at " + Dir() + "/with.dot/options.ini\n"
                                         "Reading File"));
}

TEST_F(GameLoadTest, OptionsIniDefaultSectionCases)
{
    struct Expect {
        bool portrait;
        bool landscape;
        bool debug;
        bool trace;
    };
    struct Case {
        const char* text;
        // The value all four switches hold before the text is read. A true preset shows which keys
        // turn a switch off, a false one which turn it on, and the untouched switches must keep
        // it.
        bool preset;
        Expect expected;
    };
    // Numbers count as true when they are not 0, negative ones included. Text that is no number
    // reads as 0, and so does an empty value in quotes, so Trace="" turns tracing off. Section
    // names must match in letter case, and a key before the first section is ignored.
    const Case cases[] = {
        {"[DEFAULT]\nOrientPortrait=-3\n", false, {true, false, false, false}},
        {"[DEFAULT]\nOrientPortrait=0\n", true, {false, true, true, true}},
        {"[DEFAULT]\nOrientPortrait=False\n", true, {false, true, true, true}},
        {"[DEFAULT]\nOrientPortrait=True\n", false, {true, false, false, false}},
        {"[DEFAULT]\nOrientPortrait=\"True\"\n", false, {true, false, false, false}},
        // Only "True" and "False" as written are words; "true" reads as the number 0.
        {"[DEFAULT]\nOrientPortrait=true\n", true, {false, true, true, true}},
        {"[DEFAULT]\nOrientPortrait = 7 ; seven\n", false, {true, false, false, false}},
        // Missing keys, other sections and other spellings keep the values.
        {"[DEFAULT]\nOrientLandscape_=0\n", true, {true, true, true, true}},
        {"[Windows]\nOrientPortrait=1\nDebug=1\n", false, {false, false, false, false}},
        {"[default]\nOrientPortrait=1\nDebug=1\n", false, {false, false, false, false}},
        {"OrientPortrait=1\n", false, {false, false, false, false}},
        {"[DEFAULT]\nDebug=1\nTrace=2\nOrientLandscape=True\n", false, {false, true, true, true}},
        {"[DEFAULT]\nDebug=0\nTrace=0\n", true, {true, true, false, false}},
        {"[DEFAULT]\nDebug=abc\nTrace=\"\"\n", true, {true, true, false, false}},
        {"[DEFAULT]\nDebug=\n", true, {true, true, true, true}}, // a key without a value is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StartupOrientation.portrait = c.preset;
        StartupOrientation.landscape = c.preset;
        RunnerDebugMode = c.preset;
        ScriptCallTrace = c.preset;
        RunnerDebugFlags = 0;
        IniFile ini;
        ini.LoadFromString(c.text);
        ReadStartupOptions(ini);
        EXPECT_EQ(StartupOrientation.portrait, c.expected.portrait);
        EXPECT_EQ(StartupOrientation.landscape, c.expected.landscape);
        EXPECT_EQ(RunnerDebugMode, c.expected.debug);
        EXPECT_EQ(ScriptCallTrace, c.expected.trace);
        // The flag value 2 comes only from a Debug key that turns the mode on. Where debug mode is
        // true merely because it was preset, the flags stay 0.
        EXPECT_EQ(RunnerDebugFlags, c.expected.debug && !c.preset ? 2u : 0u);
    }
}

TEST_F(GameLoadTest, AnInvalidConstantNameFailsThePrepareSequenceWithItsMessages)
{
    DataFile file;
    file.TextChunk({"GOOD", "9lives", "1"});
    // Sixteen leading words, the last of them the constant count, then a pair of text offsets for
    // each constant: its name and its value. Here that gives GOOD = 1 and 9lives = 1, and the
    // second name is invalid because it starts with a digit.
    std::vector<uint32_t> options(16 + 4);
    options[0] = 0xFFFFFFFFu;
    options[1] = 2;
    options[15] = 2;
    options[16] = file.TextAt(0);
    options[17] = file.TextAt(2);
    options[18] = file.TextAt(1);
    options[19] = file.TextAt(2);
    ASSERT_TRUE(Load(file.Chunk("OPTN", options).Bytes()));
    progress.text.clear();
    // Scripts are the step after the constants. The hook would succeed if called, so the empty
    // g_calls shows that the sequence really stopped.
    GameLoadHooks.prepareScripts = [] {
        g_calls.push_back("scripts");
        return true;
    };
    EXPECT_FALSE(PrepareGameResources());
    // Two messages are due, the first for the bad name and the second for the step that failed
    // because of it.
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{"Constant name 9lives  is not valid.", "Failed to define the constants."}));
    EXPECT_EQ(progress.text, "Extension_Prepare() \nCode_Constant_Prepare() \n");
    EXPECT_TRUE(g_calls.empty());
    // Constants are defined in file order, so the valid one before the bad name stays defined
    // after the failure.
    EXPECT_NE(Code_Constant_Find("GOOD"), nullptr);
}

TEST_F(GameLoadTest, EachFailingPrepareStepShowsItsOwnMessage)
{
    struct Case {
        // Points at the member inside GameLoadHooks, not at a function, so assigning through it
        // installs or removes the live hook. That is also why h below is a reference and not a
        // copy.
        bool (**hook)();
        const char* message;
        const char* lastLog;
    };
    GameDataHooks& h = GameLoadHooks;
    const Case cases[] = {
        {&h.prepareExtensions, "Failed to prepare extension packages.", "Extension_Prepare() \n"},
        {&h.prepareScripts, "Failed to compile the scripts.", "Script_Prepare() \n"},
        {&h.prepareTimeLines, "Failed to compile the actions in the time lines.", "TimeLine_Prepare() \n"},
        {&h.prepareObjects, "Failed to compile the actions in the objects.", "Object_Prepare() \n"},
        {&h.prepareSounds, "Failed to prepare the sounds.", "Sound_Prepare() \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_messages.clear();
        g_calls.clear();
        progress.text.clear();
        h.startAudio = [] { g_calls.push_back("audio"); };
        *c.hook = [] { return false; };
        EXPECT_FALSE(PrepareGameResources());
        EXPECT_EQ(g_messages, std::vector<std::string>{c.message});
        // Each step logs its name before it calls its hook, so the failing step's line is the last
        // one in the log.
        EXPECT_THAT(progress.text, testing::EndsWith(c.lastLog));
        EXPECT_TRUE(g_calls.empty());
        *c.hook = nullptr;
    }
    // With the hooks back to null each step counts as done. Audio starts once, and only now,
    // because it waits until the whole sequence has succeeded.
    EXPECT_TRUE(PrepareGameResources());
    EXPECT_EQ(g_calls, std::vector<std::string>{"audio"});
}

struct DisplayCall {
    int32_t width, height, frequency, depth;
    // The defaulted comparison lets whole vectors of calls be compared, which checks the number of
    // calls along with their values.
    bool operator==(const DisplayCall&) const = default;
};
std::vector<DisplayCall> g_displayCalls;

TEST_F(GameLoadTest, InitGraphicsChangesTheDisplayModeOnlyWhenTheOptionsSaySo)
{
    g_displayCalls.clear();
    GameLoadHooks.setDisplayMode = [](int32_t w, int32_t h, int32_t f, int32_t d) { g_displayCalls.push_back({w, h, f, d}); };
    GameLoadHooks.startGraphics = [](int32_t w, int32_t h, uint32_t) {
        g_calls.push_back("device " + std::to_string(w) + "x" + std::to_string(h));
        // A width of 1 makes the device start fail; the end of the test uses this.
        return w != 1;
    };
    GameLoadHooks.initSpriteTextures = [] { g_calls.push_back("sprites"); };
    // The first start: the options hold their defaults and nothing changes.
    EXPECT_TRUE(InitGameGraphics());
    EXPECT_TRUE(g_displayCalls.empty());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"device 640x480", "sprites"}));

    // The options hold small choice numbers, not sizes. For example resolution 3, frequency 0 and
    // depth 2 become 800 x 600, -1 and 32. A choice that maps to no value gives -1, as with
    // resolution 7, frequency 0 and depths 0 and 3.
    const struct {
        uint32_t resolution, frequency, depth;
        DisplayCall call;
    } cases[] = {
        {7, 5, 1, {-1, -1, 120, 16}},
        {3, 0, 2, {800, 600, -1, 32}},
        {1, 1, 3, {320, 240, 60, -1}},
        {6, 4, 0, {1600, 1200, 100, -1}},
    };
    // The bit is added and the other flags are kept. Without it the choices below would have no
    // effect.
    GameOptions.flags |= OptionFlag_Bit(OptionFlag::SetDisplayMode);
    for (const auto& c : cases) {
        g_displayCalls.clear();
        GameOptions.values[static_cast<size_t>(OptionValue::Resolution)] = c.resolution;
        GameOptions.values[static_cast<size_t>(OptionValue::Frequency)] = c.frequency;
        GameOptions.values[static_cast<size_t>(OptionValue::ColourDepth)] = c.depth;
        EXPECT_TRUE(InitGameGraphics());
        EXPECT_EQ(g_displayCalls, std::vector<DisplayCall>{c.call});
    }
    g_calls.clear();
    progress.text.clear();
    GameHeader.windowWidth = 1;
    EXPECT_FALSE(InitGameGraphics());
    // The failed device start ends the step, so the sprite textures are not initialised.
    EXPECT_EQ(g_calls, std::vector<std::string>{"device 1x480"});
    EXPECT_EQ(progress.text, "GR_D3D_Init()\n");
}

std::vector<std::pair<int32_t, uint32_t>> g_extras;
std::vector<uint32_t> g_limits;

TEST_F(GameLoadTest, TexturePagesAreMadeAndTheirEntriesBound)
{
    // Page records {flags, extra, image}, their images, and three entries.
    DataFile file;
    const uint32_t records = file.NextBody();
    // Two records of three words, then the images at bytes 24 and 28. Record 0 has its flag set
    // and extra 0; record 1 has the flag clear and extra 77.
    file.Chunk("DAFL", std::vector<uint32_t>{1, 0, records + 24, 0, 77, records + 28, 0x11111111, 0x22222222});
    const uint32_t entries = file.NextBody();
    // An entry takes 22 bytes and its last two, at offset 20, are the page index. Entry 1's index
    // is thus at 22 + 20 = 42 and entry 2's at 44 + 20 = 64.
    std::vector<uint8_t> entryBytes(3 * 22);
    entryBytes[20] = 1;    // entry 0: page 1
    entryBytes[42] = 5;    // entry 1: page 5, out of range
    entryBytes[64] = 0xFF; // entry 2: page -1
    entryBytes[65] = 0xFF;
    file.Chunk("DAFL", entryBytes);
    std::vector<uint32_t> header(44);
    header[0] = 15u << 8;
    header[11] = 2;
    header[15] = 640; // the window size
    header[16] = 480;
    file.Chunk("GEN8", header)
        .Chunk("TPAG", std::vector<uint32_t>{4, entries, 0, entries + 22, entries + 44})
        .Chunk("TXTR", std::vector<uint32_t>{2, records, records + 12});
    g_extras.clear();
    g_limits.clear();
    // The id tells which image was passed and whether the flag was set. Both ids need more than 16
    // bits, so that the shortening in the entries can be seen.
    GameLoadHooks.createTexturePage = [](const uint8_t* image, uint32_t limit, bool flag) {
        g_limits.push_back(limit);
        uint32_t first = 0;
        std::memcpy(&first, image, 4);
        return static_cast<int32_t>(first == 0x11111111 ? 0x10007 : 0x20008) + (flag ? 100 : 0);
    };
    GameLoadHooks.setTexturePageExtra = [](int32_t id, uint32_t extra) { g_extras.emplace_back(id, extra); };
    GameLoadHooks.translateTextureGroups = [] { g_calls.push_back("groups"); };
    ASSERT_TRUE(Load(file.Bytes()));
    ASSERT_EQ(TextureIdTable.count, 2);
    EXPECT_EQ(TextureIdTable.ids[0], 0x10007 + 100);
    EXPECT_EQ(TextureIdTable.ids[1], 0x20008);
    // Page 0's extra is 0, and the hook is not called for it.
    EXPECT_EQ(g_extras, (std::vector<std::pair<int32_t, uint32_t>>{{0x20008, 77}}));
    // The TXTR body is 12 bytes; the images lie before it, so the body length limits them.
    EXPECT_EQ(g_limits, (std::vector<uint32_t>{12, 12}));
    const uint8_t* image = GameData_Image().Base();
    uint16_t page = 0;
    std::memcpy(&page, image + entries + 20, 2);
    EXPECT_EQ(page, 0x0008); // the low 16 bits of page 1's id
    std::memcpy(&page, image + entries + 42, 2);
    // An index with no page behind it is left as it was in the file.
    EXPECT_EQ(page, 5);
    // One line for the index 5 and one for the index -1. The 0 in the TPAG list is an empty slot
    // and is passed over without a report.
    EXPECT_EQ(debug.text, "what!!!!\nwhat!!!!\n");
    EXPECT_EQ(g_calls, std::vector<std::string>{"groups"});
}

TEST_F(GameLoadTest, WithoutPagesEveryEntryIsReportedAndWithoutARendererNothingHappens)
{
    DataFile file;
    const uint32_t entries = file.NextBody();
    // Two zeroed entries of 22 bytes. Both name page 0, which does not exist when the page list is
    // empty, so both are reported.
    file.Chunk("DAFL", std::vector<uint8_t>(44));
    file.Chunk("TPAG", std::vector<uint32_t>{2, entries, entries + 22}).Chunk("TXTR", std::vector<uint32_t>{0});
    const std::vector<uint8_t> bytes = file.Bytes();
    GameLoadHooks.createTexturePage = [](const uint8_t*, uint32_t, bool) { return 1; };
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(debug.text, "what!!!!\nwhat!!!!\n");
    EXPECT_EQ(TextureIdTable.count, 0);

    debug.text.clear();
    // Without the hook no page can be made, so the entries are not bound or reported at all, and
    // the load still succeeds.
    GameLoadHooks.createTexturePage = nullptr;
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(debug.text, "");
}

TEST_F(GameLoadTest, AnImageNearTheEndOfTheFileIsLimitedToTheFile)
{
    DataFile file;
    const uint32_t record = file.NextBody();
    // A placeholder for the record. The image offset depends on the final file size, so it is
    // patched in once the bytes are built.
    file.Chunk("DAFL", std::vector<uint32_t>{0, 0});
    std::vector<uint32_t> txtr = {1, record};
    txtr.resize(64); // a long body, so that the file's end is the nearer limit
    file.Chunk("TXTR", txtr);
    std::vector<uint8_t> bytes = file.Bytes();
    // Six bytes are left from here to the end of the file, while the TXTR body is 64 * 4 = 256
    // bytes long. The smaller of the two is the limit passed to the page maker.
    const uint32_t imageAt = static_cast<uint32_t>(bytes.size() - 6);
    PutU32(bytes, record + 4, imageAt); // an old-format record: {flags, image}
    g_limits.clear();
    GameLoadHooks.createTexturePage = [](const uint8_t*, uint32_t limit, bool) {
        g_limits.push_back(limit);
        return 3;
    };
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(g_limits, std::vector<uint32_t>{6});

    // An offset equal to the file size leaves no byte to read, and this fails the whole load
    // instead of skipping the page.
    PutU32(bytes, record + 4, static_cast<uint32_t>(bytes.size()));
    debug.text.clear();
    EXPECT_FALSE(Load(bytes));
    EXPECT_THAT(debug.text, HasSubstr("texture page 0's image lies outside the file"));
}

TEST_F(GameLoadTest, WorkingDirectoryIsTheFolderWithItsLastSeparator)
{
    // A forward slash takes precedence: "a/b\\c.win" gives "a/", although its backslash comes
    // later. A backslash counts only when there is no forward slash. A separator as the very first
    // character gives an empty folder, as if there were none.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\games\\sprindle\\data.win", "C:\\games\\sprindle\\"},
        {"/opt/game/data.win", "/opt/game/"},
        {"a/b\\c.win", "a/"},
        {"/data.win", ""},
        {"data.win", ""},
    };
    for (const auto& [path, directory] : cases) {
        SCOPED_TRACE(path);
        // The folder is set only while it is empty, so the previous case's folder has to be
        // cleared first.
        Runner_Cleanup();
        InitWorkingDirectory(path);
        EXPECT_STREQ(Runner.gameDirectory, directory);
        InitWorkingDirectory("/somewhere/else.win"); // set once
        EXPECT_STREQ(Runner.gameDirectory, directory);
    }
}

TEST_F(GameLoadTest, DamagedDebugFilesKeepWhatWasReadBeforeTheDamage)
{
    std::vector<uint8_t> bytes = DebugFile();
    Image image(bytes);
    EXPECT_TRUE(ReadDebugInfoFile(image.Base(), image.Size()));
    EXPECT_STREQ(DebugInfo_InstanceSource(0), "x += 1;");

    // The length word at byte 4 now claims one byte more than the file has.
    PutU32(bytes, 4, GetU32(bytes, 4) + 1);
    Image wrongLength(bytes);
    EXPECT_FALSE(ReadDebugInfoFile(wrongLength.Base(), wrongLength.Size()));
    // The text read from the first, intact image is gone too: a failed read does not leave the
    // earlier file's information in place.
    EXPECT_EQ(DebugInfo_InstanceSource(0), nullptr);
    EXPECT_THAT(debug.text, HasSubstr("Corrupt debug information: the length word"));
    // The images are locals of this test, so the debug information is reset before they go out of
    // scope.
    DebugInfo_Reset();
}

} // namespace
