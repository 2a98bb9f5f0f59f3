// The runner as a program, with a test game's compiled code: what each folder
// installs at start-up is there in the running program, and shutdown gives back
// everything (the process runs under LeakSanitizer in the test build).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fixture(const std::string& name)
{
    return std::string(ENGINE_BUILT_FIXTURES) + "/" + name + ".win";
}

struct ProcessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::set<std::string> threads; // thread names seen while the game waited
};

class RunnerWiringTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "wiringXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The runner on a fixture, -headless, output in files. When the game prints
    // "ready" it waits on its standard input: the test reads the names of its
    // threads, then lets it go on.
    // A run that a fatal error ends leaves the process at once, by design, with
    // the game still loaded: such runs are not checked for leaks.
    ProcessRun Runner(const std::string& fixture, std::vector<std::string> extra = {}, bool leakCheck = true,
                      bool headless = true)
    {
        std::vector<std::string> environment;
        std::string sanitizer = "ASAN_OPTIONS=";
        for (char** entry = environ; *entry; ++entry) {
            if (std::string(*entry).rfind("ASAN_OPTIONS=", 0) == 0)
                sanitizer = std::string(*entry) + ":";
            else
                environment.push_back(*entry);
        }
        // A run that is not -headless needs a display, or the windowless driver named.
        if (!std::getenv("SDL_VIDEODRIVER"))
            environment.push_back("SDL_VIDEODRIVER=offscreen");
        if (!leakCheck)
            environment.push_back(sanitizer + "detect_leaks=0");
        else if (sanitizer != "ASAN_OPTIONS=")
            environment.push_back(sanitizer.substr(0, sanitizer.size() - 1));
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> args = {WIRING_RUNNER_PATH, "-game", Fixture(fixture)};
        if (headless)
            args.push_back("-headless");
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path out = m_dir / "stdout";
        const fs::path err = m_dir / "stderr";
        int input[2];
        EXPECT_EQ(pipe(input), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ProcessRun run;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        EXPECT_EQ(spawned, 0);
        if (spawned == 0) {
            run.threads = ThreadsWhenReady(pid, out);
            close(input[1]);
            int status = 0;
            waitpid(pid, &status, 0);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            close(input[1]);
        }
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

private:
    // Waits (at most 60 s) for "ready" or the end of the process.
    static std::set<std::string> ThreadsWhenReady(pid_t pid, const fs::path& out)
    {
        std::set<std::string> names;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ReadText(out).find("ready\n") != std::string::npos) {
                const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
                for (const fs::directory_entry& task : fs::directory_iterator(tasks)) {
                    std::string name = ReadText(task.path() / "comm");
                    if (!name.empty() && name.back() == '\n')
                        name.pop_back();
                    names.insert(name);
                }
                return names;
            }
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return names;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return names;
    }

    fs::path m_dir;
};

TEST_F(RunnerWiringTest, GlobalsAndTheCollectorFollowTheHeader)
{
    for (const bool collector : {true, false}) {
        SCOPED_TRACE(collector ? "collector on" : "collector off");
        const ProcessRun run = Runner(collector ? "e2e_collector" : "e2e_plain");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("set 1 1 read 1 1: score 42 title Sprindle\n"));
        EXPECT_THAT(run.out, HasSubstr(std::string("global object: made, generation 3; collector ") +
                                       (collector ? "on" : "off") + "\n"));
        EXPECT_THAT(run.out, HasSubstr("first instance id 100124\n"));
        EXPECT_THAT(run.out, HasSubstr("resumed\n"));
        EXPECT_EQ(run.threads.count("GC Thread"), collector ? 1u : 0u);
        EXPECT_THAT(run.err, HasSubstr("heap after shutdown: 0 blocks, 0 bytes\n"));
        EXPECT_THAT(run.err, Not(HasSubstr("LeakSanitizer")));
    }
}

TEST_F(RunnerWiringTest, AnErrorInAnObjectEventNamesTheObject)
{
    const ProcessRun run = Runner("e2e_error", {}, false);
    EXPECT_EQ(run.exitCode, 1);
    const std::string golden = ReadText(std::string(E2E_GOLDEN_DIR) + "/object_event_error.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(run.err, golden);
}

// The audio system announces itself once, after the first room has started.
TEST_F(RunnerWiringTest, TheAudioStatusArrivesOnceAfterTheFirstRoom)
{
    const ProcessRun run = Runner("e2e_audio_status", {}, true, false);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string line = "event 75: audio_system_status available\n";
    size_t count = 0;
    for (size_t at = run.out.find(line); at != std::string::npos; at = run.out.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << run.out;
}

TEST_F(RunnerWiringTest, AnOversizedRequestIsARunTimeError)
{
    const ProcessRun run = Runner("e2e_oversize", {}, false);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("Memory allocation failed: Attempting to allocate 18446744073709551607 bytes\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("allocation answered")));
}

// game_end(3) in the first room's Create ends the run with exit code 3; the
// game-end code runs once, although it calls game_end itself.
TEST_F(RunnerWiringTest, GameEndSetsTheExitCode)
{
    const ProcessRun run = Runner("e2e_game_end", {}, true, false);
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("game_end(3) returned\n"));
    const std::string line = "game-end code runs\n";
    const size_t first = run.out.find(line);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(line, first + 1), std::string::npos) << "once";
    EXPECT_THAT(run.err, HasSubstr("heap after shutdown: 0 blocks, 0 bytes\n"));
}

TEST_F(RunnerWiringTest, DebugOutputWritesTheStartUpLinesToItsFile)
{
    const fs::path log = fs::path(testing::TempDir()) / "wiring_debugoutput.txt";
    fs::remove(log);
    const ProcessRun run = Runner("e2e_plain", {"-debugoutput", log.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string text = ReadText(log);
    EXPECT_THAT(text, HasSubstr("RunnerLoadGame: "));
    EXPECT_THAT(text, HasSubstr("PrepareGame()\n"));
    fs::remove(log);
}

// A crash inside an object event under -headless: the report names the unit.
TEST_F(RunnerWiringTest, AHeadlessCrashNamesTheFailingUnit)
{
    const ProcessRun run = Runner("e2e_crash", {}, false);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Exception detected during headless!\n"));
    EXPECT_THAT(run.out, HasSubstr("Failing function is\nkzl_Object_oCrash_Create_0\n"));
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A game with a window colour, "@@DrawColour" and interpolation off (option word 0),
// played with real OpenGL: the first step sees the draw colour, the first frame is
// cleared to the window colour, and the 2-texel sprite scaled up samples nearest
// (pure red beside pure blue) before and after game_restart. The program's
// directories, the ds_type constants and the timing method are what a script reads.
TEST_F(RunnerWiringTest, ColoursFilteringAndDirectoriesReachTheGame)
{
    const fs::path scratch = fs::path(testing::TempDir()) / ("colours" + std::to_string(getpid()));
    fs::create_directories(scratch / "data");
    fs::create_directories(scratch / "tmp");
    const ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
    const ScopedEnv threads("LP_NUM_THREADS", "2");
    const ScopedEnv data("XDG_DATA_HOME", (scratch / "data").string());
    const ScopedEnv temp("tmp", (scratch / "tmp").string());
    const ScopedEnv temp2("temp", "");
    const ProcessRun run = Runner("e2e_colours", {}, true, false);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("game 1 step 1: draw colour 4080c0\n"));
    // Colours read back as the game stores them: red in the low byte.
    for (const char* game : {"game 1", "game 2"})
        EXPECT_THAT(run.out, HasSubstr(std::string(game) + " frame 1: clear 336699 sprite 0000ff ff0000\n"));
    EXPECT_THAT(run.out, HasSubstr("game_save_id=" + (scratch / "data").string() + "/WiringColours/\n"));
    EXPECT_THAT(run.out, HasSubstr("temp_directory=" + (scratch / "tmp").string() + "/\n"));
    const std::string program = fs::path(WIRING_RUNNER_PATH).parent_path().string() + "/";
    EXPECT_THAT(run.out, HasSubstr("program_directory=" + program + "\n"));
    EXPECT_THAT(run.out, HasSubstr("ds_type_map=1\nds_type_list=2\nds_type_stack=3\nds_type_queue=4\n"
                                   "ds_type_grid=5\nds_type_priority=6\n"));
    // Vertical-blank timing at start; 0 asks for sleeping, 7 changes nothing, 1 returns.
    EXPECT_THAT(run.out, HasSubstr("timing methods 1 0 0 1\n"));
    EXPECT_THAT(run.err, HasSubstr("heap after shutdown: 0 blocks, 0 bytes\n"));
    fs::remove_all(scratch);
}

// The second-format twin: every game start, the restarted one too, takes the
// option's draw colour, and the sprite still samples nearest after the restart.
TEST_F(RunnerWiringTest, ASecondFormatGameStartsEachGameWithTheOptionsDrawColour)
{
    const ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
    const ScopedEnv threads("LP_NUM_THREADS", "2");
    const ProcessRun run = Runner("e2e_colours_new", {}, true, false);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* game : {"game 1", "game 2"}) {
        EXPECT_THAT(run.out, HasSubstr(std::string(game) + " step 1: draw colour 4080c0\n"));
        EXPECT_THAT(run.out, HasSubstr(std::string(game) + " frame 1: clear 336699 sprite 0000ff ff0000\n"));
    }
}

} // namespace
