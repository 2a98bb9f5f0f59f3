// The programs a benchmark compares start without llvmpipe's settings, and the
// benchmark's own context keeps its fixed thread count to itself.
#include "BenchGL.h"
#include "BenchProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// llvmpipe names its rasterizer threads "llvmpipe-<n>".
int RasterizerThreads()
{
    int count = 0;
    // Linux lists one directory per thread of the process here, and its comm file holds the
    // thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::ifstream(task.path() / "comm") >> name;
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test, and a match adds 1.
        count += name.rfind("llvmpipe-", 0) == 0;
    }
    return count;
}

TEST(BenchEnvironment, AChildGetsEverySettingButTheRasterizers)
{
    // XLP_NOT_A_SETTING contains "LP_" but does not start with it, so it catches a filter that
    // searches the whole name.
    const std::vector<std::pair<const char*, const char*>> settings = {
        {"LP_NUM_THREADS", "3"}, {"LP_DEBUG", "fs"}, {"LP_PERF", "no_mipmap"}, {"GALLIVM_PERF", "no_quad_lod"},
        {"BENCH_ENVIRONMENT_KEPT", "yes"}, {"XLP_NOT_A_SETTING", "kept"}};
    for (const auto& [name, value] : settings)
        setenv(name, value, 1);
    int code = -1;
    const std::vector<std::string> seen = Lines(Bench_Capture({"/usr/bin/env"}, &code));
    // The settings are removed before the first check, so they do not reach later tests in this
    // process.
    for (const auto& [name, value] : settings)
        unsetenv(name);
    EXPECT_EQ(code, 0);
    auto has = [&seen](const std::string& line) { return std::find(seen.begin(), seen.end(), line) != seen.end(); };
    EXPECT_TRUE(has("BENCH_ENVIRONMENT_KEPT=yes"));
    EXPECT_TRUE(has("XLP_NOT_A_SETTING=kept"));
    EXPECT_TRUE(has(std::string("PATH=") + std::getenv("PATH")));
    // This scans the child's whole environment, so variables inherited from the caller's shell are
    // covered too.
    for (const std::string& line : seen)
        EXPECT_FALSE(line.rfind("LP_", 0) == 0 || line.rfind("GALLIVM_", 0) == 0) << line;
}

TEST(BenchEnvironment, TheBenchmarksContextRasterizesOnTwoThreadsAndLeavesNoSetting)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A value inherited from the shell would otherwise make the null check below fail, whatever
    // BenchGL_Start did.
    unsetenv("LP_NUM_THREADS");
    GLDevice device;
    ASSERT_TRUE(BenchGL_Start(&device));
    EXPECT_EQ(std::getenv("LP_NUM_THREADS"), nullptr);
    // The threads are counted while the device is still running, before BenchGL_Stop.
    EXPECT_EQ(RasterizerThreads(), 2);
    int code = -1;
    // The child is started with the context still alive, when a leaked thread count would reach
    // it.
    const std::string seen = Bench_Capture({"/usr/bin/env"}, &code);
    EXPECT_EQ(seen.find("LP_NUM_THREADS"), std::string::npos);
    BenchGL_Stop(&device);
}

} // namespace
