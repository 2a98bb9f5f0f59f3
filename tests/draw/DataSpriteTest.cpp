// Data-file sprites from a packed fixture (tests/fixtures/draw_sprites): the
// culling radius, textures of wrapped frames, packed masks unpacked against the
// frames' alpha, the automatic box against the frames' opaque pixels, and frames
// read back from their pages (a fake page store made from the packed PNG pages).
#include "data/DataTestSupport.h"

#include "CBitmap32.h"
#include "CSprite.h"
#include "FakeTextures.h"
#include "PNGImage.h"
#include "SpriteFrames.h"
#include "SpriteHooks.h"
#include "SpriteMasks.h"
#include "SpriteRegistry.h"
#include "TPageEntryHandles.h"
#include "draw/ImageCases.h"

#include <filesystem>

namespace {

// Stands in for the loader's page creation: decodes the packed PNG and stores it as a fake page,
// returning its index, or -1 when the image cannot be decoded. The decoded pixels are freed right
// after, so the store has to keep a copy of its own.
int32_t PageFromPng(const uint8_t* image, uint32_t sizeLimit, bool)
{
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = ReadPNGFromMemory(image, sizeLimit, &width, &height, false);
    if (!pixels)
        return -1;
    const int32_t page = DrawTextures.createFromPixels(width, height, pixels);
    PNG_FreeImage(pixels);
    return page;
}

// The fixture's own frame files, decoded here.
std::vector<uint8_t> FramePixels(const char* file, int32_t* width, int32_t* height)
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/draw_sprites/" + file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t* pixels = ReadPNGFromMemory(bytes.data(), bytes.size(), width, height, false);
    std::vector<uint8_t> out(pixels, pixels + static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
    PNG_FreeImage(pixels);
    return out;
}

// Loads the packed game once for each test with fake pages in place of a graphics device. Sprites
// 0, 1 and 2 of that file are the ones the tests look at, by index.
class DataSpriteTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        SpriteHooks_Install();
        FakeTextures_Install();
        // Has to be set before Load, which makes the texture pages through this hook.
        GameLoadHooks.createTexturePage = PageFromPng;
        CompiledCode_Install(&m_compiled);
        ASSERT_TRUE(Load(ReadBuiltFixture("draw_sprites.win")));
    }
    void TearDown() override
    {
        Code_FreeTable();
        // The base class lets go of the game data while the fake textures and sprite hooks are
        // still installed; they are removed only afterwards.
        GameDataTest::TearDown();
        FakeTextures_Remove();
        SpriteHooks_Remove();
    }
    // A member, not a local of SetUp, because its address is handed to CompiledCode_Install and
    // has to stay good for the whole test.
    CompiledCodeDescriptor m_compiled{};
};

TEST_F(DataSpriteTest, RadiusTexturesAndWrappedFrames)
{
    EXPECT_EQ(Sprite_Data(0)->cullRadius, 2);
    CSprite* four = Sprite_Data(1);
    ASSERT_EQ(four->frameCount, 4);
    // Frame -1 wraps to the last of the 4 frames, 3, and the texture is the handle of that frame's
    // page entry rather than a new one.
    EXPECT_EQ(SpriteFrames_GetTexture(four, -1), SpriteFrames_GetTexture(four, 3));
    EXPECT_EQ(SpriteFrames_GetTexture(four, -1), TPageEntryHandle_ForFile(four->FrameEntry(3)));
    EXPECT_NE(SpriteFrames_GetTexture(four, 0), SpriteFrames_GetTexture(four, 3));
}

TEST_F(DataSpriteTest, PackedMasksUnpackToTheFramesAlpha)
{
    CSprite* wide = Sprite_Data(2);
    ASSERT_EQ(wide->width, 9);
    ASSERT_EQ(wide->storedMaskCount, 2);
    // The masks are stored packed in the file; after this call each holds one byte a pixel, 0 or
    // 1, which is the form compared below.
    SpriteMasks_Unpack(wide);
    for (int32_t f = 0; f < 2; ++f) {
        int32_t w = 0;
        int32_t h = 0;
        const std::vector<uint8_t> pixels = FramePixels(f == 0 ? "wide_0.png" : "wide_1.png", &w, &h);
        const SpriteMask* mask = SpriteMasks_ForFrame(wide, f);
        ASSERT_NE(mask, nullptr);
        // Checked with ASSERT, as the loop reads w * h mask bytes.
        ASSERT_EQ(mask->byteCount, static_cast<uint32_t>(w * h));
        for (int32_t i = 0; i < w * h; ++i)
            EXPECT_EQ(mask->bytes[i], pixels[static_cast<size_t>(i) * 4 + 3] != 0 ? 1 : 0) << f << " " << i;
    }
}

TEST_F(DataSpriteTest, FramesReadBackAndTheAutomaticBox)
{
    CSprite* wide = Sprite_Data(2);
    ASSERT_TRUE(SpriteFrames_ReadFromTexturePages(wide));
    ASSERT_EQ(SpriteFrames_BitmapCount(wide), 2);
    // Starts inverted, with left and top at the far side and right and bottom at 0, so the first
    // opaque pixel sets all four. The values live outside the frame loop and so gather the union
    // over both frames.
    int32_t left = 9, top = 4, right = 0, bottom = 0;
    for (int32_t f = 0; f < 2; ++f) {
        int32_t w = 0;
        int32_t h = 0;
        const std::vector<uint8_t> pixels = FramePixels(f == 0 ? "wide_0.png" : "wide_1.png", &w, &h);
        const CBitmap32* bitmap = SpriteFrames_Bitmap(wide, f);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->GetWidth(), w);
        // Compares whole pixels, colour and alpha, so the read-back may neither swap channels nor
        // touch the alpha.
        EXPECT_EQ(std::memcmp(bitmap->Pixels(), pixels.data(), pixels.size()), 0) << f;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (pixels[static_cast<size_t>(y * w + x) * 4 + 3]) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
    }
    // Mode 0 from the read-back frames: the union of their opaque pixels.
    wide->bboxLeft = wide->bboxTop = wide->bboxRight = wide->bboxBottom = -7;
    SpriteFrames_ComputeBoundingBox(wide);
    EXPECT_EQ(wide->bboxLeft, left);
    EXPECT_EQ(wide->bboxTop, top);
    EXPECT_EQ(wide->bboxRight, right);
    EXPECT_EQ(wide->bboxBottom, bottom);
    // Data-file sprites draw from their entries: no texture of their own is made.
    SpriteFrames_InitTexture(wide);
    // Still 0 after the call above, although the sprite now also has bitmaps that a texture could
    // be made from.
    EXPECT_EQ(SpriteFrames_Of(static_cast<const CSprite*>(wide))->textureCount, 0);
}

} // namespace
