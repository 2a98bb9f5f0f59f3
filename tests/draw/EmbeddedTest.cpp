// The embedded image block: its table, its extent as Embedded_Contains sees it,
// the "RAW " entries, and the overlay glyph sheet's padding around every glyph.
#include "BuiltinImages.h"
#include "Embedded.h"
#include "PNGImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t Word(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(EmbeddedTest, TableAndExtent)
{
    const uint8_t* block = Embedded_Block();
    Embedded_Init(block);
    ASSERT_EQ(Word(block), 18u);
    size_t sum = 0;
    for (int32_t n = 0; n < kEmbeddedCount; ++n) {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(Embedded_Entry(n, &data, &size));
        sum += size;
        if (n <= kEmbeddedGlyphSheet) {
            ASSERT_EQ(std::memcmp(data, "RAW ", 4), 0) << n;
            EXPECT_EQ(Word(data + 4), n == 15 ? 256u : 64u);
            EXPECT_EQ(Word(data + 8), n == 15 ? 128u : 64u);
            EXPECT_EQ(Word(data + 12), 0u);
            EXPECT_EQ(size, n == 15 ? 131088u : 16400u);
        } else {
            int32_t w = 0, h = 0;
            ASSERT_TRUE(GetPNGSize(data, size, &w, &h));
            EXPECT_EQ(w, n == 16 ? 1024 : 1920);
            EXPECT_EQ(h, n == 16 ? 1024 : 1080);
        }
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(Embedded_Entry(18, &data, &size));
    EXPECT_FALSE(Embedded_Entry(-1, &data, &size));
    // The extent is the header, the table and every entry.
    EXPECT_EQ(Embedded_Size(), 4 + 18 * 8 + sum);
    EXPECT_TRUE(Embedded_Contains(block));
    EXPECT_TRUE(Embedded_Contains(block + Embedded_Size() - 1));
    EXPECT_FALSE(Embedded_Contains(block + Embedded_Size()));
    EXPECT_FALSE(Embedded_Contains(block - 1));
    // Entry 0 repeats the pixel shape.
    const uint8_t* first = nullptr;
    const uint8_t* pixel = nullptr;
    Embedded_Entry(0, &first, &size);
    Embedded_Entry(1, &pixel, &size);
    EXPECT_EQ(std::memcmp(first, pixel, size), 0);
    // The shapes differ from each other and are white where they show.
    for (int32_t n = 2; n <= 14; ++n) {
        const uint8_t* shape = nullptr;
        Embedded_Entry(n, &shape, &size);
        EXPECT_NE(std::memcmp(shape, pixel, size), 0) << n;
        EXPECT_EQ(shape[16 + (32 * 64 + 32) * 4], 255) << n;
    }
}

TEST(EmbeddedTest, GlyphSheetKeepsEveryGlyphApart)
{
    Embedded_Init(Embedded_Block());
    const uint8_t* sheet = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(Embedded_Entry(kEmbeddedGlyphSheet, &sheet, &size));
    auto alpha = [&](int x, int y) { return sheet[16 + (static_cast<size_t>(y) * 256 + static_cast<size_t>(x)) * 4 + 3]; };
    const uint8_t(*rects)[4] = BuiltinImages_DebugFontRects();
    EXPECT_EQ(std::vector<int>(rects[0], rects[0] + 4), (std::vector<int>{255, 2, 7, 13}));
    EXPECT_EQ(std::vector<int>(rects[1], rects[1] + 4), (std::vector<int>{7, 2, 7, 13}));
    EXPECT_EQ(std::vector<int>(rects[48 - 32], rects[48 - 32] + 4), (std::vector<int>{0, 17, 11, 13}));
    EXPECT_EQ(std::vector<int>(rects[65 - 32], rects[65 - 32] + 4), (std::vector<int>{14, 32, 11, 13}));
    // Which texels some glyph rectangle covers.
    std::vector<bool> inside(256 * 128, false);
    for (int k = 1; k < 105; ++k)
        for (int y = rects[k][1]; y < rects[k][1] + rects[k][3]; ++y)
            for (int x = rects[k][0]; x < rects[k][0] + rects[k][2]; ++x)
                inside[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)] = true;
    int ink = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (alpha(x, y))
                ++ink;
            // Ink only inside the rectangles, and never in the last column or the
            // columns the space's rectangle wraps onto.
            EXPECT_TRUE(!alpha(x, y) || inside[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)]) << x << "," << y;
        }
    }
    EXPECT_GT(ink, 500);
    for (int y = 0; y < 128; ++y)
        EXPECT_EQ(alpha(255, y), 0) << y;
    // Neighbouring rectangles never touch: one empty texel between them.
    for (int k = 1; k + 1 < 105; ++k)
        if (rects[k + 1][1] == rects[k][1]) {
            EXPECT_GT(rects[k + 1][0], rects[k][0] + rects[k][2]) << k + 32;
        }
}

} // namespace
