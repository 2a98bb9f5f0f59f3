// The game folder and the save prefix.
#include "GameHeader.h"
#include "MemoryManager.h"
#include "ProgramPaths.h"
#include "RefString.h"
#include "RunnerState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// These tests set the globals that the game folder and the save prefix are derived from, then
// check the resulting paths. Both results are kept once worked out, so a changed input shows only
// after ProgramPaths_ResetGame or SetSavePrePend. TearDown clears inputs and results alike, so the
// tests can run in any order.
class ProgramPathsTest : public testing::Test {
protected:
    void TearDown() override
    {
        ReplaceOwnedText(Runner.gameFilePath, nullptr);
        ReplaceOwnedText(GameHeader.displayName, nullptr);
        GameHeader.windowFlags = 0;
        ProgramPaths_ResetGame();
        SetSavePrePend("");
    }
};

TEST_F(ProgramPathsTest, TheGameFolderEndsWithASlash)
{
    ReplaceOwnedText(Runner.gameFilePath, "/games/g/game.win");
    EXPECT_STREQ(GetGameDirectory(), "/games/g/");
    ReplaceOwnedText(Runner.gameFilePath, "game.win");
    EXPECT_STREQ(GetGameDirectory(), "/games/g/") << "kept until the per-game reset";
    ProgramPaths_ResetGame();
    // A path without a slash has no folder part, which leaves just the slash.
    EXPECT_STREQ(GetGameDirectory(), "/");
    // The running program's path must end in "shell_tests", which is 11 letters long.
    EXPECT_EQ(std::string(GetExecutablePath()).find("shell_tests"), std::string(GetExecutablePath()).size() - 11);
}

TEST_F(ProgramPathsTest, TheSavePrefixTakesTheGameNameAsOneFolder)
{
    setenv("XDG_DATA_HOME", "/data", 1);
    setenv("XDG_CONFIG_HOME", "/config", 1);
    ReplaceOwnedText(GameHeader.displayName, "Sprindle");
    EXPECT_STREQ(GetSavePrePend(), "/data/Sprindle/");
    SetSavePrePend("");
    // This flag moves the base from the data folder to the configuration folder.
    GameHeader.windowFlags = 0x2000;
    EXPECT_STREQ(GetSavePrePend(), "/config/Sprindle/");
    // Names with a separator, a dot folder or a control character give an empty prefix.
    for (const char* name : {"a/b", "..", ".", "x\\y", "bell\a"}) {
        SetSavePrePend("");
        ReplaceOwnedText(GameHeader.displayName, name);
        EXPECT_STREQ(GetSavePrePend(), "") << name;
    }
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
