// Backgrounds made at run time: colours and gradients keep red first, owned
// entries and their handles, the maximum-size placeholder, decoding and failure,
// read-back from a page, alpha from another background.
#include "BackgroundImage.h"

#include "CBackground.h"
#include "CBitmap32.h"
#include "Console.h"
#include "FakeTextures.h"
#include "PNGImage.h"
#include "TBitmap.h"
#include "TPageEntryHandles.h"
#include "draw/ImageCases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The hooks and the fake textures are process-wide state, set up anew for each test. Backgrounds
// declared in a test body are destroyed before TearDown, while both are still installed.
class BackgroundImageTest : public testing::Test {
protected:
    void SetUp() override
    {
        BackgroundHooks_Install();
        FakeTextures_Install();
    }
    void TearDown() override
    {
        // Removal runs in the reverse order of installation.
        FakeTextures_Remove();
        BackgroundHooks_Remove();
    }
};

TEST_F(BackgroundImageTest, ColourBackgroundsHoldRedAndOwnTheirEntry)
{
    CBackground background;
    // Red sits in the lowest byte of the colour, so 0x0000FF is full red. With opaque alpha on
    // top, the stored pixel becomes 0xFF0000FF.
    BackgroundImage_CreateFromColour(&background, 4, 4, 0x0000FF, true);
    EXPECT_EQ(background.width, 4);
    ASSERT_EQ(g_fakePages.count(background.texture), 1u);
    // The page holds red in its first byte.
    const uint32_t pixel = g_fakePages[background.texture].pixels[15];
    EXPECT_EQ(pixel, 0xFF0000FFu);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&pixel);
    // Reading byte 0 as red relies on a little-endian machine.
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[2], 0);
    // Its texture value is the owned entry's handle, covering the whole bitmap.
    const int32_t handle = BackgroundImage_GetTexture(&background);
    TPageEntry entry;
    ASSERT_TRUE(TPageEntryHandle_Get(handle, &entry));
    EXPECT_EQ(entry.width, 4);
    EXPECT_EQ(entry.frameHeight, 4);
    EXPECT_EQ(entry.page, background.texture);
    // The page number is copied first because it is needed for the lookup after Clear, which must
    // release the page and the handle.
    const int32_t page = background.texture;
    background.Clear();
    EXPECT_FALSE(TPageEntryHandle_Valid(handle));
    EXPECT_EQ(g_fakePages.count(page), 0u);
    EXPECT_EQ(background.runtime, nullptr);

    BackgroundImage_CreateGradient(&background, 8, 4, 0x000000, 0x0000FF, 0, false);
    // Pixel 4 of the first row is halfway along the 8 columns: 255 * 4 / 8 is 127.5, stored as
    // 0x80. The ramp therefore runs across the width.
    EXPECT_EQ(BackgroundImage_Bitmap(&background)->Pixels()[4], 0xFF000080u);
}

TEST_F(BackgroundImageTest, OversizedImagesBecomeAPlaceholder)
{
    g_fakeMaxSize = 8192;
    // The process id keeps test processes running side by side from sharing a log.
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("draw_bg_output_" + std::to_string(::getpid()) + ".txt");
    Console_SetFile(0, log.string());
    TBitmap grab;
    // Just the width is over the limit of 8192; the height of 2 must come through unchanged.
    grab.SetWidth(9000);
    grab.SetHeight(2);
    grab.Lock(0, nullptr, nullptr);
    CBackground background;
    BackgroundImage_CreateFromBitmap(&background, &grab, false, false, true, true);
    Console_SetFile(0, "");
    EXPECT_EQ(background.width, 8192);
    EXPECT_EQ(background.height, 2);
    const CBitmap32* bitmap = BackgroundImage_Bitmap(&background);
    ASSERT_NE(bitmap, nullptr);
    // Index 8191 is the last pixel of the first row, so the opaque red reaches the right edge.
    EXPECT_EQ(bitmap->Pixels()[8191], 0xFF0000FFu);
    std::ifstream in(log);
    // The extra brackets around the first iterator keep the compiler from reading this line as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Error creating background: image width or height exceeds maximum texture size of 8192\n"),
              std::string::npos);
    std::filesystem::remove(log);
}

TEST_F(BackgroundImageTest, FilesDecodeOrAnswerFalse)
{
    const std::vector<ImageCase> cases = LoadImageCases("image_cases.bin");
    // The index depends on the order of the cases in the file; a case inserted earlier would shift
    // it.
    const ImageCase& gif = cases[5]; // the local-map GIF, opaque
    CBackground background;
    ASSERT_TRUE(BackgroundImage_LoadFromFile(&background, "a.gif", gif.file.data(), gif.file.size(), false, false,
                                             true, true));
    EXPECT_EQ(background.width, gif.width);
    EXPECT_EQ(std::memcmp(BackgroundImage_Bitmap(&background)->Pixels(), gif.rgba.data(), gif.rgba.size()), 0);
    // The background still holds the GIF when these bytes fail to decode. The texture of -1
    // afterwards shows that a failed load does not keep the old page.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(BackgroundImage_LoadFromFile(&background, "junk.png", junk, sizeof junk, false, false, true, true));
    EXPECT_EQ(background.texture, -1);
}

TEST_F(BackgroundImageTest, ReadBackAndAlpha)
{
    CBackground source;
    BackgroundImage_CreateGradient(&source, 6, 3, 0x000000, 0xFFFFFF, 0, true);
    // A second background drawn from the first one's page, as a data-file one would be.
    CBackground copy;
    copy.Assign(source);
    BackgroundImage_Assign(&copy, source);
    // The copy must end up with a bitmap and a page of its own, so that changing its alpha later
    // leaves the source alone.
    ASSERT_NE(BackgroundImage_Bitmap(&copy), nullptr);
    EXPECT_NE(BackgroundImage_Bitmap(&copy), BackgroundImage_Bitmap(&source));
    EXPECT_NE(copy.texture, source.texture);

    CBackground readBack;
    // A size alone is not enough for reading back.
    readBack.width = 6;
    readBack.height = 3;
    EXPECT_FALSE(BackgroundImage_ReadFromTexturePage(&readBack)); // no entry
    EXPECT_FALSE(BackgroundImage_ReadFromTexturePage(&source));   // has a bitmap

    CBackground black;
    // Same size as the copy, in plain black, the darkest possible source for alpha.
    BackgroundImage_CreateFromColour(&black, 6, 3, 0x000000, true);
    BackgroundImage_SetAlphaFromBackground(&copy, &black);
    // The shift leaves the alpha byte, which black must turn to 0.
    EXPECT_EQ(BackgroundImage_Bitmap(&copy)->Pixels()[0] >> 24, 0u);
}

} // namespace
