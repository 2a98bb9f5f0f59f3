// Sprites made at run time: strips cut into frames, the bytes choosing the
// decoder, merging, alpha from another sprite, and frames added from a grab.
#include "SpriteMakers.h"

#include "CBitmap32.h"
#include "CSprite.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "ResourceServices.h"
#include "SpriteFrames.h"
#include "SpriteHooks.h"
#include "TBitmap.h"
#include "TPageEntryHandles.h"
#include "HostileRun.h"
#include "draw/ImageCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

// A width x height PNG whose pixel (x, y) has red x, green y, alpha 255.
std::vector<uint8_t> GradientPng(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
    uint8_t* png = nullptr;
    size_t size = 0;
    EXPECT_TRUE(PNG_Encode(pixels.data(), width, height, &png, &size));
    std::vector<uint8_t> out(png, png + size);
    PNG_FreeEncoded(png);
    return out;
}

class SpriteMakersTest : public testing::Test {
protected:
    void SetUp() override
    {
        SpriteHooks_Install();
        SpriteMakerHooks_Install();
    }
    void TearDown() override
    {
        SpriteMakerHooks_Remove();
        SpriteHooks_Remove();
    }
};

TEST_F(SpriteMakersTest, StripsAndDecoders)
{
    const std::vector<uint8_t> png = GradientPng(96, 32);
    for (const auto& [frames, width] : {std::pair{3, 32}, std::pair{5, 19}}) {
        CSprite sprite;
        SpriteImageRequest request;
        request.name = "strip.png";
        request.bytes = png.data();
        request.size = static_cast<int64_t>(png.size());
        request.frames = frames;
        ASSERT_TRUE(ResourceServices.loadSpriteFile(&sprite, request));
        EXPECT_EQ(sprite.frameCount, frames);
        EXPECT_EQ(sprite.width, width);
        EXPECT_EQ(sprite.height, 32);
        ASSERT_EQ(SpriteFrames_BitmapCount(&sprite), frames);
        // Frame 2's first pixel is the strip's column 2 x width.
        EXPECT_EQ(SpriteFrames_Bitmap(&sprite, 2)->Pixels()[0] & 0xFF, static_cast<uint32_t>(2 * width));
        EXPECT_GE(SpriteFrames_GetTexture(&sprite, 0), 0x40000000) << "owned entries after the finish";
    }
    // A JPEG named ".png" loads as JPEG; junk loads nothing.
    const std::vector<ImageCase> cases = LoadImageCases("image_cases.bin");
    CSprite jpeg;
    SpriteImageRequest request;
    request.name = "photo.png";
    request.bytes = cases[1].file.data();
    request.size = static_cast<int64_t>(cases[1].file.size());
    ASSERT_TRUE(ResourceServices.loadSpriteFile(&jpeg, request));
    EXPECT_EQ(jpeg.width, cases[1].width);
    EXPECT_EQ(jpeg.height, cases[1].height);
    const uint8_t junk[] = {1, 2, 3, 4};
    request.bytes = junk;
    request.size = sizeof junk;
    CSprite none;
    EXPECT_FALSE(ResourceServices.loadSpriteFile(&none, request));
    EXPECT_EQ(none.frameCount, 0);
}

// A large image becomes a sprite holding few whole copies of its pixels at once:
// the decoded pixels go as soon as the loader holds them, and the loader hands its
// block on (four copies were alive at once before).
TEST_F(SpriteMakersTest, ALargeImageIsNotCopiedOverAndOver)
{
    constexpr int32_t kSide = 2048;
    constexpr int64_t kImage = int64_t{kSide} * kSide * 4;
    const std::vector<uint8_t> png = GradientPng(kSide, kSide);
    const hostile::Outcome outcome = hostile::Run([&] {
        CSprite sprite;
        SpriteImageRequest request;
        request.name = "large.png";
        request.bytes = png.data();
        request.size = static_cast<int64_t>(png.size());
        const bool loaded = ResourceServices.loadSpriteFile(&sprite, request);
        return std::string(loaded ? "loaded " : "not loaded ") + std::to_string(sprite.width);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.answer, "loaded 2048");
    std::printf("live peak %.2f images\n", static_cast<double>(outcome.livePeakBytes) / kImage);
    EXPECT_GE(outcome.livePeakBytes, kImage);
    EXPECT_LE(outcome.livePeakBytes, 3 * kImage);
}

std::unique_ptr<CSprite> Solid(int32_t frames, int32_t width, int32_t height, uint32_t colour)
{
    auto sprite = std::make_unique<CSprite>();
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < width * height * frames; ++i)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                     static_cast<uint8_t>(colour >> 16), 255});
    SpriteLoadSettings s;
    s.frames = frames;
    SpriteMakers_LoadFromPixels(sprite.get(), pixels.data(), width * frames, height, s);
    return sprite;
}

TEST_F(SpriteMakersTest, MergeAlphaAndAddedFrames)
{
    auto two = Solid(2, 8, 8, 0x0000FF);
    auto three = Solid(3, 4, 2, 0x00FF00);
    SpriteMakers_Merge(two.get(), three.get());
    EXPECT_EQ(two->frameCount, 5);
    ASSERT_EQ(SpriteFrames_BitmapCount(two.get()), 5);
    for (int32_t i = 2; i < 5; ++i) {
        EXPECT_EQ(SpriteFrames_Bitmap(two.get(), i)->GetWidth(), 8);
        EXPECT_EQ(SpriteFrames_Bitmap(two.get(), i)->GetHeight(), 8);
        EXPECT_EQ(SpriteFrames_Bitmap(two.get(), i)->Pixels()[63], 0xFF00FF00u);
    }

    // Alpha from a 2-frame source on 5 frames: source frames 0, 1, 0, 1, 0.
    auto five = Solid(5, 2, 2, 0xFFFFFF);
    auto source = Solid(2, 2, 2, 0x000000);
    SpriteFrames_Bitmap(source.get(), 0)->Pixels()[0] = 0xFF303030; // grey 48
    SpriteFrames_Bitmap(source.get(), 1)->Pixels()[0] = 0xFF606060; // grey 96
    SpriteMakers_SetAlphaFromSprite(five.get(), source.get());
    const uint32_t expected[5] = {48, 96, 48, 96, 48};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(SpriteFrames_Bitmap(five.get(), i)->Pixels()[0] >> 24, expected[i]) << i;

    // A 64 x 64 grab added to a 32 x 32 sprite is scaled to 32 x 32.
    auto small = Solid(1, 32, 32, 0x123456);
    CBitmap32 grab(64, 64, 0x654321);
    std::unique_ptr<TBitmap> object(grab.CreateTBitmap());
    ASSERT_TRUE(SpriteMakers_AddFrameFromBitmap(small.get(), object.get(), false, false, true));
    EXPECT_EQ(small->frameCount, 2);
    EXPECT_EQ(SpriteFrames_Bitmap(small.get(), 1)->GetWidth(), 32);
    EXPECT_EQ(SpriteFrames_Bitmap(small.get(), 1)->Pixels()[0], 0xFF654321u);

    // A sprite made from a grab keeps its name and slot across the clear.
    CSprite named;
    named.name = "spr_named";
    named.index = 7;
    SpriteMakers_CreateFromBitmap(&named, object.get(), true, false, false, 3, 4, true);
    EXPECT_STREQ(named.name, "spr_named");
    EXPECT_EQ(named.index, 7);
    EXPECT_EQ(named.width, 64);
    EXPECT_EQ(named.xOrigin, 3);
    named.name = nullptr;
}

// Frames added one at a time leave the earlier frames' textures and entries as
// they were (a handle taken before still names the frame), and the box covers
// every frame's pixels.
TEST_F(SpriteMakersTest, FramesAddedOneAtATime)
{
    auto dot = [](int32_t x, int32_t y) {
        CBitmap32 bitmap(16, 16, 0u);
        std::fill(bitmap.Pixels(), bitmap.Pixels() + 16 * 16, 0u);
        bitmap.Pixels()[y * 16 + x] = 0xFF00FF00u;
        return std::unique_ptr<TBitmap>(bitmap.CreateTBitmap());
    };
    CSprite sprite;
    SpriteMakers_CreateFromBitmap(&sprite, dot(2, 3).get(), true, false, false, 0, 0, true);
    const int32_t first = SpriteFrames_GetTexture(&sprite, 0);
    ASSERT_TRUE(TPageEntryHandle_Valid(first));
    const int32_t dots[][2] = {{12, 5}, {7, 14}, {9, 9}};
    for (const auto& [x, y] : dots)
        ASSERT_TRUE(SpriteMakers_AddFrameFromBitmap(&sprite, dot(x, y).get(), false, false, true));
    ASSERT_EQ(sprite.frameCount, 4);
    ASSERT_EQ(SpriteFrames_BitmapCount(&sprite), 4);
    EXPECT_TRUE(TPageEntryHandle_Valid(first));
    EXPECT_EQ(SpriteFrames_GetTexture(&sprite, 0), first);
    std::set<int32_t> handles;
    for (int32_t i = 0; i < 4; ++i) {
        TPageEntry entry;
        ASSERT_TRUE(SpriteFrames_Entry(&sprite, i, &entry));
        EXPECT_EQ(entry.width, 16);
        EXPECT_TRUE(TPageEntryHandle_Valid(SpriteFrames_GetTexture(&sprite, i)));
        handles.insert(SpriteFrames_GetTexture(&sprite, i));
    }
    EXPECT_EQ(handles.size(), 4u);
    EXPECT_EQ(SpriteFrames_Bitmap(&sprite, 2)->Pixels()[14 * 16 + 7], 0xFF00FF00u);
    EXPECT_EQ(sprite.bboxLeft, 2);
    EXPECT_EQ(sprite.bboxTop, 3);
    EXPECT_EQ(sprite.bboxRight, 12);
    EXPECT_EQ(sprite.bboxBottom, 14);
}

} // namespace
