// Text draws over a texture font made here (page 0 of the recording batch, 256 x
// 256): quads grown by one texel, alignment, line breaks, corner colours of the
// coloured run, and the near-zero angle of the transformed run.
#include "TextDraw.h"

#include "CFontKZ.h"
#include "DrawEmitters.h"
#include "DrawState.h"
#include "MemoryManager.h"
#include "RecordingBatch.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// 'A' at (10, 20), 5 x 6, shift 6; 'M' at (30, 20), 7 x 6, shift 7; space shift 3.
CFontKZ* MakeFont()
{
    auto* font = new CFontKZ();
    const FontGlyph glyphs[] = {
        {' ', 0, 0, 0, 0, 3, 0, 0},
        {'A', 10, 20, 5, 6, 6, 0, 0},
        {'B', 20, 20, 5, 6, 6, 1, 0},
        {'M', 30, 20, 7, 6, 7, 0, 0},
    };
    font->glyphCount = 4;
    font->glyphs = static_cast<FontGlyph*>(MEM_ALLOC(sizeof glyphs));
    std::copy(std::begin(glyphs), std::end(glyphs), font->glyphs);
    font->lineHeight = 6;
    font->texturePage = 0;
    return font;
}

class TextDrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        RecordingBatch_Install();
        Text_CreateDefaultFont = [] { return MakeFont(); };
        Text_Shutdown();
    }
    void TearDown() override
    {
        Text_Shutdown();
        Text_CreateDefaultFont = nullptr;
        DrawEmitters = DrawEmitterHooks();
        RecordingBatch_Remove();
    }
};

TEST_F(TextDrawTest, GlyphQuadsAndAlignment)
{
    Text_Draw(100, 50, "A", -1, -1);
    ASSERT_EQ(g_draws.size(), 1u);
    const RecordedDraw& q = g_draws[0];
    EXPECT_EQ(q.kind, kPrimitiveTriangleList);
    EXPECT_EQ(q.page, 0);
    ASSERT_EQ(q.Count(), 6);
    // Grown by one texel on every side: (99, 49) to (106, 57); texels 9..16 x 19..27.
    EXPECT_FLOAT_EQ(q.X(0), 99.0f);
    EXPECT_FLOAT_EQ(q.Y(0), 49.0f);
    EXPECT_FLOAT_EQ(q.X(2), 106.0f);
    EXPECT_FLOAT_EQ(q.Y(2), 57.0f);
    EXPECT_FLOAT_EQ(q.U(0), 9.0f / 256);
    EXPECT_FLOAT_EQ(q.V(0), 19.0f / 256);
    EXPECT_FLOAT_EQ(q.U(2), 16.0f / 256);
    EXPECT_FLOAT_EQ(q.V(2), 27.0f / 256);
    EXPECT_EQ(q.Colour(0), 0xFF000000u);
    EXPECT_EQ(q.X(3), q.X(2));
    EXPECT_EQ(q.X(5), q.X(0));

    // Centring a 7-pixel line draws it at x - 3; middle alignment of three lines of
    // 15 moves the text up by 22.
    g_draws.clear();
    Text_SetHAlign(1);
    Text_SetVAlign(1);
    Text_Draw(100, 50, "M\nM\nM", 15, -1);
    ASSERT_EQ(g_draws.size(), 3u);
    EXPECT_FLOAT_EQ(g_draws[0].X(0), 100 - 3 - 1);
    EXPECT_FLOAT_EQ(g_draws[0].Y(0), 50 - 22 - 1);
    EXPECT_FLOAT_EQ(g_draws[1].Y(0), 50 - 22 + 15 - 1);
    Text_ResetState();

    // CR LF is one break; an empty line only moves down.
    g_draws.clear();
    Text_Draw(0, 0, "A\r\nB\r\rA", 10, -1);
    ASSERT_EQ(g_draws.size(), 3u);
    EXPECT_FLOAT_EQ(g_draws[1].Y(0), 9.0f);
    EXPECT_FLOAT_EQ(g_draws[1].X(0), 0.0f); // B's offset 1, less the grown texel
    EXPECT_FLOAT_EQ(g_draws[2].Y(0), 29.0f);

    // Pens advance by the shift; a code without glyph draws and advances nothing.
    g_draws.clear();
    Text_Draw(0, 0, "A\xE4\xB8\x80M", -1, -1);
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_FLOAT_EQ(g_draws[1].X(0), 6.0f - 1.0f);
}

TEST_F(TextDrawTest, ColouredAndTransformedRuns)
{
    struct General {
        std::vector<float> args;
        uint32_t colours[4];
    };
    static std::vector<General> generals;
    generals.clear();
    DrawEmitters.drawGeneral = [](const QuadSource&, float l, float t, float w, float h, float x, float y, float xs,
                                  float ys, float a, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float) {
        generals.push_back({{l, t, w, h, x, y, xs, ys, a}, {c1, c2, c3, c4}});
        return true;
    };
    // One glyph spanning the whole line: its corners are the four colours.
    Text_DrawColour(10, 10, "A", -1, -1, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1);
    ASSERT_EQ(generals.size(), 1u);
    EXPECT_EQ(generals[0].colours[0], 0x0000FFu);
    EXPECT_EQ(generals[0].colours[1], 0x00FF00u);
    EXPECT_EQ(generals[0].colours[2], 0xFF0000u);
    EXPECT_EQ(generals[0].colours[3], 0xFFFFFFu);
    EXPECT_EQ(generals[0].args, (std::vector<float>{9, 19, 7, 8, 9, 9, 1, 1, 0}));
    // Two glyphs of equal width split the gradient in the middle.
    generals.clear();
    Text_DrawColour(0, 0, "AA", -1, -1, 0x000000, 0x0000FE, 0x000000, 0x000000, 1);
    ASSERT_EQ(generals.size(), 2u);
    EXPECT_EQ(generals[0].colours[1], 0x00007Fu);
    EXPECT_EQ(generals[1].colours[0], 0x00007Fu);
    EXPECT_EQ(generals[1].colours[1], 0x0000FEu);

    // A near-zero angle gives the quads of angle 0.
    Text_DrawTransformed(20, 30, "AM", -1, -1, 2, 2, 0);
    const std::vector<RecordedDraw> flat = g_draws;
    g_draws.clear();
    Text_DrawTransformed(20, 30, "AM", -1, -1, 2, 2, 0.0005f);
    ASSERT_EQ(g_draws.size(), flat.size());
    for (size_t i = 0; i < flat.size(); ++i)
        EXPECT_EQ(g_draws[i].bytes, flat[i].bytes) << i;
    // Scaled by 2: the grown quad of 'A' spans (7 x 2) x (8 x 2) from (18, 28).
    EXPECT_FLOAT_EQ(flat[0].X(0), 18.0f);
    EXPECT_FLOAT_EQ(flat[0].Y(0), 28.0f);
    EXPECT_FLOAT_EQ(flat[0].X(2), 32.0f);
    EXPECT_FLOAT_EQ(flat[0].Y(2), 44.0f);
    // Turned 90 degrees: the text runs up the screen.
    g_draws.clear();
    Text_DrawTransformed(20, 30, "A", -1, -1, 1, 1, 90);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_NEAR(g_draws[0].X(1), g_draws[0].X(0), 1e-4);
    EXPECT_NEAR(g_draws[0].Y(1), g_draws[0].Y(0) - 7, 1e-4);
}

} // namespace
