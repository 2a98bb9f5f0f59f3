// The drawing folder's hooks as the program installs them: saving a PNG through
// the resource built-ins' writer lands in the save area, sprites and backgrounds
// hand their run-time part back when cleared, and the instances' mask tests are
// the drawing folder's; nothing is left installed after the remove.
#include "CBackground.h"
#include "DrawBatch.h"
#include "DrawTextures.h"
#include "FileAreas.h"
#include "InstanceServices.h"
#include "InterfaceTestSupport.h"
#include "ResourceBuiltinServices.h"
#include "ResourceBuiltins.h"
#include "ResourceServices.h"
#include "RunnerModules.h"

#include <filesystem>
#include <fstream>

namespace {

class DrawWiringTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RunnerModules_Install();
    }
    void TearDown() override
    {
        RunnerModules_Remove();
        InterfaceTest::TearDown();
    }
};

TEST_F(DrawWiringTest, SavesAndBackgroundsGoThroughTheDrawingFolder)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("draw_wiring_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    FileAreas_SetSavePrePend((dir.string() + "/").c_str());
    const uint8_t pixels[4] = {1, 2, 3, 255};
    EXPECT_TRUE(Resource_SavePng("shot.png", pixels, 1, 1));
    std::ifstream in(dir / "shot.png", std::ios::binary);
    char signature[4] = {};
    in.read(signature, 4);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    FileAreas_SetSavePrePend("");
    std::filesystem::remove_all(dir);

    ASSERT_NE(ResourceBuiltinServices.backgroundCreateColour, nullptr);
    CBackground background;
    ResourceBuiltinServices.backgroundCreateColour(&background, 4, 4, 0x0000FF, true);
    EXPECT_NE(background.runtime, nullptr);
    EXPECT_EQ(background.width, 4);
    background.Clear();
    EXPECT_EQ(background.runtime, nullptr);
    EXPECT_NE(InstanceServices.maskCollideMask, nullptr);
    EXPECT_NE(InstanceServices.maskCollideShape, nullptr);
    EXPECT_NE(ResourceServices.releaseSprite, nullptr);
}

// Pages the drawing code makes are the renderer's texture pages, seen through the
// batch's queries with their texture sizes.
TEST_F(DrawWiringTest, DrawnTexturesAreTheRenderersPages)
{
    ASSERT_NE(DrawTextures.createFromPixels, nullptr);
    ASSERT_NE(DrawBatch.alloc, nullptr);
    const uint8_t pixels[3 * 2 * 4] = {};
    const int32_t page = DrawTextures.createFromPixels(3, 2, pixels);
    ASSERT_GE(page, 0);
    EXPECT_TRUE(DrawBatch.pageExists(page));
    float width = 0, height = 0;
    ASSERT_TRUE(DrawBatch.pageSize(page, &width, &height));
    EXPECT_EQ(width, 4.0f); // textures are powers of two
    EXPECT_EQ(height, 2.0f);
    EXPECT_NE(DrawTextures.pixels(page), nullptr);
    DrawTextures.free(page);
    EXPECT_FALSE(DrawBatch.pageExists(page));
}

TEST(DrawWiringRemoved, NoDrawingHookAfterRemove)
{
    RunnerModules_Install();
    RunnerModules_Remove();
    EXPECT_EQ(ResourceBuiltinServices.writePngFile, nullptr);
    EXPECT_EQ(ResourceServices.releaseSprite, nullptr);
    EXPECT_EQ(ResourceServices.releaseBackground, nullptr);
    EXPECT_EQ(InstanceServices.maskCollideMask, nullptr);
    EXPECT_EQ(DrawTextures.createFromPixels, nullptr);
    EXPECT_EQ(DrawBatch.alloc, nullptr);
}

} // namespace
