// The drawing folder's hooks as the program installs them: saving a PNG through
// the resource built-ins' writer lands in the save area, sprites and backgrounds
// hand their run-time part back when cleared, and the instances' mask tests are
// the drawing folder's; nothing is left installed after the remove. FreeType is
// opened by the first font file, not by the program's start.
#include "CBackground.h"
#include "CFontKZ.h"
#include "DrawBatch.h"
#include "DrawTextures.h"
#include "FileAreas.h"
#include "FontRegistry.h"
#include "InstanceServices.h"
#include "InterfaceTestSupport.h"
#include "ResourceBuiltinServices.h"
#include "ResourceBuiltins.h"
#include "ResourceServices.h"
#include "RunnerModules.h"
#include "RunnerStart.h"

#include <algorithm>
#include <dlfcn.h>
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

bool FreeTypeMapped()
{
    void* handle = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// A game that loads no font file never maps the library (nor what it brings); the
// first font file opens it, and the font's glyphs come through it.
TEST(FontLibraryWiring, FreeTypeIsOpenedByTheFirstFontFile)
{
    ASSERT_TRUE(StartOnCollector({}));
    EXPECT_FALSE(FreeTypeMapped()) << "the start loaded FreeType";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("font_wiring_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "DejaVuSans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    FileAreas_SetSavePrePend((dir.string() + "/").c_str());
    const CFontKZ* font = Font_Data(Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127));
    ASSERT_NE(font, nullptr);
    const FontGlyph* a = std::find_if(font->glyphs, font->glyphs + font->glyphCount,
                                      [](const FontGlyph& g) { return g.code == 'A'; });
    ASSERT_NE(a, font->glyphs + font->glyphCount) << "no glyph for A";
    EXPECT_GT(a->width, 0);
    EXPECT_GT(a->shift, 0);
    EXPECT_TRUE(FreeTypeMapped());
    FileAreas_SetSavePrePend("");
    std::filesystem::remove_all(dir);
    RunnerApp_Stop();
}

} // namespace
