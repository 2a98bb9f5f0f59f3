// The sprindle executable as a player starts it: a packed game loads with the
// start-up lines in order and exit code 0; a missing game is named and ends with
// exit code 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves it to the program to declare this variable. Runner hands it to posix_spawn so that
// the child gets this process's environment.
extern char** environ;

using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// exitCode stays -1 when the program could not be started, so a failed start matches neither 0 nor
// 1 in the tests below.
struct ProcessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as the program wrote them. A file that cannot be opened reads as an
// empty text.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a fresh directory that holds both the game files it copies there and the captured
// output of its runs.
class RunnerProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "runnerXXXXXX";
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the path is
        // stored after the call, once it holds the real name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Dir() const { return m_dir; }

    // The program with its output in files; no shell.
    ProcessRun Runner(const std::string& program, std::vector<std::string> args)
    {
        // args is taken by value, so the program name can go in front as argv[0] without touching
        // the caller's list.
        args.insert(args.begin(), program);
        // The pointers lead into the strings of args, which must not change or grow from here
        // until the spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = (m_dir / "stdout").string();
        const std::string err = (m_dir / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens descriptors 1 and 2 itself. O_TRUNC matters when one test runs the
        // program twice: the second run's text replaces the first's.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ProcessRun run;
        pid_t pid = 0;
        // The runner starts its sound output; runs without a sound card use SDL's silent driver.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // posix_spawn returns 0 on success and an error number otherwise; it takes the path as
        // given, with no PATH search. environ is read here, after setenv, because setenv may move
        // the array.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            // Waiting for the end of the child makes sure that its output is complete before the
            // files are read.
            waitpid(pid, &status, 0);
            // A normal exit gives its own code; a signal gives 128 plus its number, as shells do.
            // An abort, signal 6, shows as 134 and cannot pass for an expected 0 or 1.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

private:
    fs::path m_dir;
};

const std::string kFixture = std::string(ENGINE_BUILT_FIXTURES) + "/options_new.win";

// Each line appears after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        // The search resumes just behind the previous match, so other output may lie between two
        // entries, and an entry listed twice must occur twice.
        const size_t found = text.find(line, at);
        // A fatal assertion leaves this helper, not the calling test, whose later checks still
        // run.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found + line.size();
    }
}

TEST_F(RunnerProcessTest, AMissingGameIsNamedAndEndsWithExitCodeOne)
{
    // The directory "nowhere" is not created either, so both the folder and the file are missing.
    const std::string missing = (Dir() / "nowhere" / "data.win").string();
    const ProcessRun run = Runner(SPRINDLE_PATH, {"-game", missing, "-headless"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("Unable to find game!!: " + missing + "\n"));
    EXPECT_THAT(run.out, HasSubstr("FAILED to load File " + missing + "\n"));
}

TEST_F(RunnerProcessTest, APackedGameLoadsWithTheStartUpLinesInOrder)
{
    fs::copy_file(kFixture, Dir() / "Data.Win");
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the runner starts.
    std::ofstream(Dir() / "Options.INI") << "[DEFAULT]\nTrace=1\n";
    const std::string dir = Dir().string();
    // A Windows separator and another letter case: the runner finds the file.
    const ProcessRun run = Runner(SPRINDLE_PATH, {"-game", dir + "\\data.win", "-headless", "-debugoutput",
                                           dir + "/debug.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The path expected once the file is found: a forward slash and the spelling on disk. The
    // first line below still shows the path as it was passed.
    const std::string game = dir + "/Data.Win";
    // Lines joined within one entry must follow each other directly; separate entries allow others
    // between them. "Loaded File" stops at the bracket, which leaves the rest of that line open.
    ExpectInOrder(run.out, {
        "RunnerLoadGame: " + dir + "\\data.win\n",
        "RunnerLoadGame() - " + game + "\n",
        "QZG Game launching. Game file: " + game + "\n",
        "Checking if INIFile exists at " + dir + "/options.ini\n",
        "INIFile " + dir + "/Options.INI Exists, loading....\n",
        "Reading File " + game + "\n",
        "Loaded File " + game + "(",
        "IFF wad found\n",
        "Get Resolution\n",
        "Get Header Information\nInitKZLFunctions\n",
        // The graphics device's line comes between these two when there is a device.
        "Init Graphics\nGR_D3D_Init()\n",
        "Background_InitTextures()\nSprite_InitTextures()\n",
        "Do The Work\nLoadGameData()\ninitialise everything!\nProcess Chunk: GEN8   ",
        "Process Chunk: OPTN   ",
        "Process Chunk: LANG   ",
        "Process Chunk: STRG   ",
        "PrepareGame()\nExtension_Prepare() \nCode_Constant_Prepare() \nScript_Prepare() \n"
        "TimeLine_Prepare() \nObject_Prepare() \nPreparing 0 objects:\nRoom_Prepare() \nSound_Prepare() \nInitGraphics() \n"
        "Finished PrepareGame() \n",
        "Loaded \"Options New\" from " + game + ": ",
        "header version 15, window 256x144, 0 rooms in order, 4 game constants, 2 languages of 2 texts\n",
    });
    EXPECT_EQ(run.err, "");
}

TEST_F(RunnerProcessTest, WithoutDebugOutputOnlyWhatWasLoadedIsPrinted)
{
    const ProcessRun run = Runner(SPRINDLE_PATH, {"-game", kFixture, "-headless"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The object preparation's timing line goes to the release console too (after the
    // graphics device's line, when there is a device).
    EXPECT_THAT(run.out, HasSubstr("Collision Event time(microsecs)="));
    // The newline in front pins the text to the start of a line and requires some earlier output.
    EXPECT_THAT(run.out, HasSubstr("\nLoaded \"Options New\" from "));
    // This trace line is printed in the test above, where -debugoutput is given.
    EXPECT_EQ(run.out.find("RunnerLoadGame"), std::string::npos);
}

TEST_F(RunnerProcessTest, ThePackedResourcesAreCountedAfterTheLoad)
{
    const std::string fixture = std::string(ENGINE_BUILT_FIXTURES) + "/resources.win";
    const ProcessRun run = Runner(SPRINDLE_PATH, {"-game", fixture, "-headless"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("2 rooms in order"));
    EXPECT_THAT(run.out, HasSubstr("\n2 sprites, 1 backgrounds, 1 paths, 2 scripts, 1 fonts, 1 time lines, 5 objects, "
                                   "2 rooms\n"));
}

TEST_F(RunnerProcessTest, TheGameBesideTheProgramIsLoadedWhenNoneIsNamed)
{
    // The program is copied into the empty test directory so that the test decides whether a game
    // lies beside it.
    const fs::path program = Dir() / "sprindle";
    fs::copy_file(SPRINDLE_PATH, program);
    fs::permissions(program, fs::perms::owner_all);
    // The child keeps the test's working directory, so a path under Dir() in the message shows
    // that the search starts from the program's place.
    const ProcessRun missing = Runner(program.string(), {"-headless"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("Unable to find game!!: " + (Dir() / "data.win").string() + "\n"));

    // The same command now succeeds. The default name is data.win, yet the file is found in
    // capitals and reported with its spelling on disk.
    fs::copy_file(kFixture, Dir() / "DATA.WIN");
    const ProcessRun run = Runner(program.string(), {"-headless"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Loaded \"Options New\" from " + (Dir() / "DATA.WIN").string() + ": "));
}

} // namespace
