// The tokenizer on text, the parameter list and the switches.
#include "CommandLine.h"
#include "IniFile.h"
#include "RunnerHooks.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the offset returned by one call into the next until it lands on the terminator, so the
// loop ends only if a call moves past what it read.
std::vector<std::string> Tokens(const char* text)
{
    std::vector<std::string> tokens;
    std::string token;
    bool found = false;
    for (size_t at = 0; text[at];) {
        at = CommandLine_NextToken(text, at, &token, &found);
        // Trailing blanks reach the end without a token, and found tells that apart from a quoted
        // empty token, which is pushed as "".
        if (found)
            tokens.push_back(token);
    }
    return tokens;
}

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    // The settings are globals, so they are put back on both sides of a test. The empty parse also
    // resets what the parser itself keeps, such as DllCallsSuppressed.
    static void Restore()
    {
        Shell = ShellSettings();
        SleepMargin = 10;
        RunnerHeadless = false;
        ParseCommandLine({});
    }
};

TEST_F(CommandLineTest, TokenizerTable)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Quotes need not stand at a token's edge: in ab"c d"e they only protect the blank, and the
    // three pieces join to "abc de".
    const Case cases[] = {
        {"ab\"c d\"e", {"abc de"}},
        {"a\xC3" "b", {"a", "b"}},             // bytes from 0x80 separate unquoted
        {"\"a\xC3\xA9\" x", {"a\xC3\xA9", "x"}}, // quoted they stay
        {"\"\"", {""}},
        {"  -game   \"/g/My Game.win\"  ", {"-game", "/g/My Game.win"}},
        {"   ", {}},
        {"x\ty\nz", {"x", "y", "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(CommandLineTest, SwitchesAndTheirArguments)
{
    // Both -record and -playback store into recordFile, so the later "b" replaces "a" while both
    // flags stay on. The launch argument loses its scheme and closing slash, but the parameter
    // list keeps the raw token.
    ParseCommandLineText("prog kzplayer://level/2/ -record a -playback b -sleepmargin -5 -Debug -ext -noerrors");
    EXPECT_EQ(Shell.launchArguments, "level/2");
    EXPECT_TRUE(Shell.record);
    EXPECT_TRUE(Shell.playback);
    EXPECT_EQ(Shell.recordFile, "b");
    EXPECT_EQ(SleepMargin, -5);
    EXPECT_FALSE(RunnerDebugMode) << "-Debug is not -debug";
    EXPECT_TRUE(DllCallsSuppressed);
    const std::vector<std::string> expected = {"prog", "kzplayer://level/2/", "-record", "a", "-playback", "b",
                                               "-sleepmargin", "-5", "-Debug", "-ext", "-noerrors"};
    EXPECT_EQ(CommandLine_Parameters(), expected);

    ParseCommandLine({"prog", "kzplayer:x/"});
    EXPECT_EQ(Shell.launchArguments, "x");
    EXPECT_FALSE(DllCallsSuppressed) << "reset by every parse";
    EXPECT_FALSE(Shell.record);
}

TEST_F(CommandLineTest, DebugOnlyWhileNoGameIsKnown)
{
    ParseCommandLine({"prog", "-game", "/g/x.win", "-debug"});
    EXPECT_EQ(Shell.gameFile, "/g/x.win");
    EXPECT_FALSE(RunnerDebugMode);
    EXPECT_EQ(CommandLine_Parameters().size(), 4u);
    // Emptied so that no game is known when the next parse reaches -debug, which now stands before
    // -game.
    Shell.gameFile.clear();
    ParseCommandLine({"prog", "-debug", "-game", "/g/x.win"});
    EXPECT_TRUE(RunnerDebugMode);
    EXPECT_EQ(RunnerDebugFlags, 2u);
}

TEST_F(CommandLineTest, MissingArgumentAtTheEndIsEmptyAndNoParameter)
{
    ParseCommandLineText("prog -game");
    EXPECT_EQ(Shell.gameFile, "");
    EXPECT_EQ(CommandLine_Parameters().size(), 2u);
}

TEST_F(CommandLineTest, LongTokensAreCutAndTheListKeepsAHundred)
{
    std::vector<std::string> tokens = {"prog"};
    // With "prog" and "-headless" this makes 151 tokens, of which the list keeps "prog" and t1 to
    // t99.
    for (int i = 1; i < 150; ++i)
        tokens.push_back("t" + std::to_string(i));
    tokens.push_back("-headless");
    ParseCommandLine(tokens);
    EXPECT_EQ(CommandLine_Parameters().size(), 100u);
    EXPECT_EQ(CommandLine_Parameters().back(), "t99");
    EXPECT_TRUE(RunnerHeadless) << "switches past the list still act";

    ParseCommandLine({"prog", "-game", std::string(5000, 'g')});
    EXPECT_EQ(Shell.gameFile.size(), kTokenLimit);
}

TEST_F(CommandLineTest, SleepMarginPrecedence)
{
    IniFile options;
    options.LoadFromString("[Windows]\nSleepMargin=-5\nVertexBufferMethod=2\n");
    // Parsed without -sleepmargin first, so that the key from the options decides. There -5
    // becomes 0, while the switch keeps a negative value as given.
    ParseCommandLine({"prog"});
    ReadWindowsOptions(options);
    EXPECT_EQ(SleepMargin, 0) << "negative keys give 0";
    EXPECT_FALSE(Shell.singleVertexBuffer);
    EXPECT_TRUE(Shell.noVertexBuffer);

    ParseCommandLine({"prog", "-sleepmargin", "3"});
    IniFile seven;
    seven.LoadFromString("[Windows]\nSleepMargin=7\n");
    ReadWindowsOptions(seven);
    EXPECT_EQ(SleepMargin, 3) << "the command line wins";
}

} // namespace
