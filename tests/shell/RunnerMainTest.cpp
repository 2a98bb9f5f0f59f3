// The program's main road: the three step tables in their order, the game change's
// next command line as a token list, and the start-up lines of a real run.
#include "RunnerMain.h"

#include "CommandLine.h"
#include "FileAreas.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Checks the program's start at three depths. The step tables are compared by name with no step
// run; PrepareGameChange and ParseCommandLine are called in this process; and the built runner is
// spawned as a child whose log file is read back. The game change tests pass one token list from
// function to function, and these also talk through the globals PendingGameChange, Shell and
// GameChangeRun, so a parse must come between two prepares.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Keeps only the names, so a table compares as a plain string list and a failure prints both
// orders.
std::vector<std::string> Names(const std::vector<RunnerStep>& steps)
{
    std::vector<std::string> names;
    for (const RunnerStep& step : steps)
        names.push_back(step.name);
    return names;
}

TEST(RunnerMainTest, TheStepTablesFollowTheirOrder)
{
    EXPECT_EQ(Names(InitRunnerModules_Steps()),
              (std::vector<std::string>{"OutOfMemoryHook", "EmbeddedImages", "Timing_Init", "Crc32_InitTable",
                                        "InitGdiPlus", "InitTempDirectory", "InitCirclePrecision",
                                        "Code_Constant_AddBuiltins", "Views_Init", "Particles_Init",
                                        "InitRunnerState", "BuiltinVariables_Init", "Path_Init", "HighScore_Clear",
                                        "MainLoop_ResetLists", "RegisterCameraGroup", "ProcessMessages"}));
    // The four empty names are steps as well: they hold places 2 to 5, so adding, dropping or
    // moving a step around them fails here even though it has no text.
    EXPECT_EQ(Names(StartRunner_Steps()),
              (std::vector<std::string>{"Create Error Form\n", "", "", "", "", "Get Resolution\n", "Create Window\n",
                                        "Init Graphics\n", "IO Init\n", "Process Messages\n", "Splash!\n",
                                        "Start Frame\n", "Part Create Textures\n", "Debug Init Remote Interface\n",
                                        "VM Init\n", "Create Score Form\n", "Create Load Form\n", "Do The Work\n",
                                        "Skeleton errors"}));
    EXPECT_EQ(Names(ShutdownRunner_Steps()),
              (std::vector<std::string>{
                  "Gesture_Final", "GC_Shutdown", "FreeAllDataStructures", "GC_Finish", "AchievementCache_Save",
                  "Network_CloseAll", "Steam_Shutdown", "HighScore_Final", "Code_Constant_Free",
                  "Code_Function_FreeAll", "MPGrid_FreeAll", "Room_Free", "FreeAllInstances", "Persistent_FreeAll",
                  "ObjectLists_Free", "Object_Free", "Particles_FreeAll", "Sprite_Free", "VertexFormat_FreeAll",
                  "Background_Free", "TexturePage_FreeAll", "Script_Free", "ClearBuiltinVariables", "Font_Free",
                  "Text_Shutdown", "Push_FreeAll", "File_CloseAll", "TimeLine_Free", "RunnerFreeGameData",
                  "Sound_Free", "Profiler::Free", "GR_Shutdown", "Window_Destroy", "ShutdownGdiPlus",
                  "Buffer_DeleteAll"}));
}

class GameChangeTest : public testing::Test {
protected:
    void TearDown() override
    {
        // These globals outlive a test. A return game left in Shell.exitGameFile would make a
        // later PrepareGameChange find another game to run.
        PendingGameChange = GameChangeRequest{};
        Shell.exitGameFile.clear();
        GameChangeRun = false;
        // Ends the capture begun in SetUp and drops its text. GoogleTest allows one stdout capture
        // at a time, so without this the next SetUp would abort.
        testing::internal::GetCapturedStdout();
    }
    void SetUp() override { testing::internal::CaptureStdout(); }
};

TEST_F(GameChangeTest, ARequestThenTheReturnThenTheEnd)
{
    // The first name ends up after -game and the second after -exit in the new list.
    PendingGameChange = {true, "two.win", "one.win", "/saves/two/", "/saves/one/"};
    std::vector<std::string> args = {"/bin/sprindle", "-game", "one.win"};
    ASSERT_TRUE(PrepareGameChange(&args));
    // The next game may still write to its launcher's save area, until the return.
    EXPECT_EQ(FileAreas_SavePath("/saves/one/progress.sav"), "/saves/one/progress.sav");
    EXPECT_EQ(args, (std::vector<std::string>{"/bin/sprindle", "-game", "two.win", "-exit", "one.win"}));
    EXPECT_TRUE(GameChangeRun);
    EXPECT_FALSE(PendingGameChange.pending);

    // The request is used up by now, so the way back rests on this parse alone: it moves the -exit
    // name into Shell.exitGameFile, where the second prepare finds it.
    ParseCommandLine(args);
    EXPECT_EQ(Shell.exitGameFile, "one.win");
    ASSERT_TRUE(PrepareGameChange(&args));
    EXPECT_EQ(args, (std::vector<std::string>{"/bin/sprindle", "-game", "one.win"}));
    EXPECT_FALSE(GameChangeRun);
    // The path that came back whole during the change now gives an empty string, so the access
    // lasted for that one run.
    EXPECT_EQ(FileAreas_SavePath("/saves/one/progress.sav"), "");

    // The list no longer holds -exit and no request is pending, so the third call returns false
    // and the chain of runs ends.
    ParseCommandLine(args);
    EXPECT_FALSE(PrepareGameChange(&args));
}

TEST_F(GameChangeTest, AQuoteInAGameNameAddsNoSwitch)
{
    // Joined into one string and split again, this name would yield a -debug switch. As a single
    // token it stays a file name, quotes and spaces included.
    PendingGameChange = {true, "evil\" -debug -game \"x.win", "", "", ""};
    std::vector<std::string> args = {"/bin/sprindle"};
    ASSERT_TRUE(PrepareGameChange(&args));
    // Program, -game and the name: the switch is added when the old list had none, and an empty
    // return game adds no -exit.
    ASSERT_EQ(args.size(), 3u);
    ParseCommandLine(args);
    EXPECT_EQ(Shell.gameFile, "evil\" -debug -game \"x.win");
    EXPECT_FALSE(RunnerDebugMode);
    EXPECT_TRUE(Shell.exitGameFile.empty());
}

std::string ReadText(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so a missing log shows up as failed
    // searches in the callers.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The runner in a scratch directory; answers its exit status.
int RunSprindle(const fs::path& dir, std::vector<std::string> args)
{
    std::vector<char*> argv;
    // argv points into the strings of args, which is a copy owned by this function and must stay
    // unchanged until the spawn is done. The list has to end with a null pointer.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the directory in the child only; the test process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Both variables are set in this process and reach the child through environ. The first limits
    // the threads of Mesa's software renderer; the second lets SDL run without a sound device.
    setenv("LP_NUM_THREADS", "2", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, and pid may only be waited for
    // when that number is 0.
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status; -1 keeps a crash from passing for exit status
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kGame = std::string(ENGINE_BUILT_FIXTURES) + "/basic_game.win";

TEST(RunnerStartLinesTest, AHeadlessRunLogsTheStartUpLinesInOrder)
{
    // The process id in the name keeps test processes that run side by side out of each other's
    // logs.
    const fs::path dir = fs::path(testing::TempDir()) / ("start" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string log = (dir / "log.txt").string();
    EXPECT_EQ(RunSprindle(dir, {SPRINDLE_PATH, "-game", kGame, "-headless", "-debugoutput", log}), 0);
    const std::string text = ReadText(log);
    size_t at = 0;
    for (const char* line : {"Create Error Form\n", "Qozo Games Runner v1.0(999)[r32908]", "RunnerLoadGame: ",
                             "Get Resolution\n", "HighScore..Game..", "Fini\n", "Create Window\n", "Init Graphics\n",
                             "IO Init\n", "Process Messages\n", "Splash!\n", "Start Frame\n",
                             "Part Create Textures\n", "Debug Init Remote Interface\n", "VM Init\n",
                             "Create Score Form\n", "Create Load Form\n", "Do The Work\n", "PrepareGame()\n",
                             "Run_Start\n"}) {
        // Each search starts just past the last match, so a line logged too early is not found.
        // Other text may stand between the lines. A missing line leaves the position alone, and
        // the lines after it are still checked.
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << text;
        if (found != std::string::npos)
            at = found + 1;
    }
    fs::remove_all(dir);
}

// -exit names the game to return to: the program runs a second time with it, then
// ends; both runs start and shut down in the one process.
TEST(RunnerStartLinesTest, ExitRestartsTheProgramWithTheReturnGame)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("restart" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string log = (dir / "log.txt").string();
    EXPECT_EQ(RunSprindle(dir, {SPRINDLE_PATH, "-game", kGame, "-headless", "-exit", kGame, "-debugoutput", log}), 0);
    const std::string text = ReadText(log);
    size_t runs = 0;
    // Counts one start per run. Two can only be found if the second run adds to the log of the
    // first and does not empty it.
    for (size_t at = text.find("Run_Start\n"); at != std::string::npos; at = text.find("Run_Start\n", at + 1))
        ++runs;
    EXPECT_EQ(runs, 2u) << text;
    fs::remove_all(dir);
}

} // namespace
