// The world folder's commands as the program installs them: the screen save's
// window size, read-back and PNG writer come from the render and drawing folders
// (the writer lands in the save area with the colours as given), the game group is
// registered, a fatal error of a started game ends it through game_end, and nothing
// is left installed after the remove.
#include "Commands.h"
#include "FileAreas.h"
#include "InterfaceTestSupport.h"
#include "PNGImage.h"
#include "RunnerModules.h"
#include "RunnerState.h"
#include "RuntimeError.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(WorldWiring, ScreenSaveHooksComeFromTheRenderAndDrawingFolders)
{
    RunnerModules_Install();
    ASSERT_NE(CommandHooks.windowSize, nullptr);
    ASSERT_NE(CommandHooks.readScreen, nullptr);
    ASSERT_NE(CommandHooks.freePixels, nullptr);
    ASSERT_NE(CommandHooks.writePng, nullptr);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("world_wiring_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    FileAreas_SetSavePrePend((dir.string() + "/").c_str());
    // A red pixel and a blue one reach the file as they are: no channel swap.
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    ASSERT_TRUE(CommandHooks.writePng("shot.png", pixels, 2, 1));
    std::ifstream in(dir / "shot.png", std::ios::binary);
    const std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* decoded = ReadPNGFromMemory(png.data(), png.size(), &width, &height, false);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + 8), std::vector<uint8_t>(pixels, pixels + 8));
    PNG_FreeImage(decoded);

    // The window's size is the game's; without a device there is no frame to read
    // and nothing is written.
    int32_t windowWidth = -1;
    int32_t windowHeight = -1;
    CommandHooks.windowSize(&windowWidth, &windowHeight);
    EXPECT_GT(windowWidth, 0);
    EXPECT_GT(windowHeight, 0);
    Command_ScreenSave("screen.png");
    EXPECT_FALSE(std::filesystem::exists(dir / "screen.png"));
    FileAreas_SetSavePrePend("");
    std::filesystem::remove_all(dir);

    // A fatal error in a game started by another game ends the game through game_end.
    ASSERT_NE(ErrorHooks.gameEnd, nullptr);
    ErrorHooks.gameEnd();
    EXPECT_EQ(PendingRoomChange, kRoomChangeEndGame);
    PendingRoomChange = kRoomChangeNone;

    RunnerModules_Remove();
    EXPECT_EQ(ErrorHooks.gameEnd, nullptr);
    EXPECT_EQ(CommandHooks.windowSize, nullptr);
    EXPECT_EQ(CommandHooks.readScreen, nullptr);
    EXPECT_EQ(CommandHooks.freePixels, nullptr);
    EXPECT_EQ(CommandHooks.writePng, nullptr);
}

} // namespace
