// The runner as a program on a second-format game with a scrolled view: the view's
// camera decides Outside View, read from the game's event log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game's own lines, without the engine's console lines around them.
std::vector<std::string> GameLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("step ", 0) == 0 || line.rfind("moved ", 0) == 0 || line.rfind("outside ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// The game's log; the run must end by itself within a minute.
std::string RunGame(const fs::path& dir, const std::string& fixture)
{
    const std::string game = std::string(ENGINE_BUILT_FIXTURES) + "/" + fixture + ".win";
    std::vector<std::string> args = {VIEW_RUNNER_PATH, "-game", game};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const fs::path out = dir / "stdout";
    const fs::path err = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0)
        return {};
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 600 && !ended; ++waited) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\n" << ReadText(out) << ReadText(err);
    return ReadText(out);
}

class ViewEventsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "viewsXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

// The view shows (200, 150)-(264, 198) of the room: the instance at (230, 170) is
// inside it until it moves to x 300 at step 3, then outside every step.
TEST_F(ViewEventsTest, OutsideViewFollowsTheScrolledCamera)
{
    const std::vector<std::string> log = GameLines(RunGame(m_dir, "e2e_views"));
    const std::vector<std::string> expected = {
        "step 1 at 230,170", "step 2 at 230,170", "step 3 at 230,170", "moved to 300,170",
        "outside view 0 at 300,170", "step 4 at 300,170", "outside view 0 at 300,170", "step 5 at 300,170",
        "outside view 0 at 300,170", "step 6 at 300,170"};
    EXPECT_EQ(log, expected);
}

} // namespace
