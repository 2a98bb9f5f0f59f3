/*
 * Checks what the three global consoles print and what two of them also append to files. Standard
 * output is captured around the calls. File targets and Format2Game are global, so each test that
 * changes them sets them back.
 */
#include "Console.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test runs going on at the same time from sharing a file.
std::string TempPath(const char* name)
{
    return testing::TempDir() + name + std::to_string(getpid());
}

TEST(Console, ReleaseAndDebugConsolesAppendToTheirOwnFiles)
{
    const std::string output = TempPath("output");
    const std::string debug = TempPath("debugoutput");
    // The consoles append, so leftovers from an earlier run would break the comparison.
    std::remove(output.c_str());
    std::remove(debug.c_str());
    Console_SetFile(0, output);
    Console_SetFile(1, debug);

    testing::internal::CaptureStdout();
    OutputConsole->Output("release %d\n", 1);
    OutputConsole->Output("release %s\n", "two");
    DebugConsole->Output("debug %.1f\n", 0.5);
    SilentConsole->Output("never %d\n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "release 1\nrelease two\ndebug 0.5\n");

    EXPECT_EQ(ReadFile(output), "release 1\nrelease two\n");
    EXPECT_EQ(ReadFile(debug), "debug 0.5\n");
    Console_SetFile(0, "");
    Console_SetFile(1, "");
    std::remove(output.c_str());
    std::remove(debug.c_str());
}

TEST(Console, SecondFormatGamesFoldLineEndPairs)
{
    Format2Game = true;
    testing::internal::CaptureStdout();
    // Both orders of the pair, \r\n and \n\r, become one \n; a lone \n stays.
    OutputConsole->Output("a\r\nb\n\rc\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\nc\n");
    Format2Game = false;
    testing::internal::CaptureStdout();
    OutputConsole->Output("a\r\nb\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\r\nb\n");
}

TEST(Console, LongTextReachesStandardOutputWhole)
{
    std::string text(6000, 'x');
    testing::internal::CaptureStdout();
    OutputConsole->Output("%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    // A null format must be tolerated; there is no output check here.
    OutputConsole->Output(nullptr);
}

} // namespace
