// The runner program on packed fixtures: -headless ends before the first Room Start
// with exit code 0; without it the game keeps ticking (with no picture) and the
// debug console says "Entering main loop." once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the runner as a child process, with its output sent to files in a temporary directory, and
// judges it by its exit status or by what it wrote. A test spawns the child, checks the pid, then
// waits for it or kills it, and only then removes the directory. The child inherits this process's
// environment, which is passed on at the spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& out)
{
    // The array borrows the strings' memory, so the arguments must live until the spawn returns;
    // the closing null marks its end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SPRINDLE_PATH));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Set in this process before the spawn so that the child gets them; SDL then needs neither a
    // display nor a sound device.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LP_NUM_THREADS", "2", 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, SPRINDLE_PATH, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunnerLoopProcess : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's directory.
        m_dir = fs::temp_directory_path() / ("world_e2e_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(RunnerLoopProcess, HeadlessEndsBeforeTheFirstRoomStart)
{
    const std::string game = std::string(ENGINE_BUILT_FIXTURES) + "/world_flow.win";
    const std::string out = (m_dir / "out.txt").string();
    const pid_t pid = Spawn({"-game", game, "-headless"}, out);
    // A failed spawn gives -1, which waitpid would take to mean any child.
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out) << ReadFile(out + ".err");
}

TEST_F(RunnerLoopProcess, WithoutHeadlessTheGameKeepsTicking)
{
    const std::string game = std::string(ENGINE_BUILT_FIXTURES) + "/world_flow.win";
    const std::string out = (m_dir / "out.txt").string();
    const std::string debug = (m_dir / "debug.txt").string();
    const pid_t pid = Spawn({"-game", game, "-debugoutput", debug}, out);
    // This has to stop the test: kill with -1 would signal every process the user may signal.
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int status = 0;
    // With WNOHANG the call returns 0 at once while the child is still running.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    EXPECT_EQ(ended, 0) << "still running after 3 s; " << ReadFile(out) << ReadFile(out + ".err");
    // SIGKILL gives the child no chance to flush, so the debug line must already have reached the
    // file. The second waitpid reaps the child.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    const std::string text = ReadFile(debug);
    const std::string line = "Entering main loop.\n";
    const size_t first = text.find(line);
    // Stops here when the line is missing, as npos + 1 wraps to 0.
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "once";
}

} // namespace
