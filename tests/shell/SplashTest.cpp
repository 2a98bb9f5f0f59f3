// The splash's conditions: with -headless, or without "splash.png" in the game's
// folder, nothing is drawn or waited for.
#include "Splash.h"

#include "CommandLine.h"

#include "FileAreas.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(SplashTest, HeadlessOrWithoutTheFileNothingIsDrawn)
{
    char base[] = "/tmp/splash_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    FileAreas_SetGameDirectory(base);
    const int32_t before = Splash_FramesDrawn();

    RunnerHeadless = false;
    Shell.headlessNoSplash = false;
    ShowSplash(); // no file
    EXPECT_EQ(Splash_FramesDrawn(), before);

    std::ofstream(std::filesystem::path(base) / "splash.png") << "\x89PNG";
    RunnerHeadless = true;
    Shell.headlessNoSplash = true;
    ShowSplash();
    EXPECT_EQ(Splash_FramesDrawn(), before);

    RunnerHeadless = false;
    Shell.headlessNoSplash = false;
    FileAreas_SetGameDirectory("");
    std::filesystem::remove_all(base);
}

} // namespace
