// Draw state and primitives as a table of what reaches the batch (recorded here).
#include "CPath.h"
#include "DrawState.h"
#include "Primitives.h"
#include "RecordingBatch.h"
#include "RefString.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "TPageEntryHandles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The last error report's text (empty for none).
std::string LastError()
{
    // Both the error string and its text pointer can be null, and building a std::string from null
    // is undefined.
    return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
}

// Gives each test a recording batch, fresh draw state and the default circle precision. The error
// dialog is replaced by a hook that answers 0, so a test that provokes an error runs on and can
// read the report with LastError. TearDown restores the hooks and clears the error and the pending
// room change so that neither carries over into the next test.
class PrimitivesTest : public testing::Test {
protected:
    void SetUp() override
    {
        RecordingBatch_Install();
        Draw_ResetState();
        InitCirclePrecision();
        ErrorHooks.showErrorDialog = [] { return 0; };
    }
    void TearDown() override
    {
        ErrorHooks = RuntimeErrorHooks();
        RuntimeError_ResetState();
        PendingRoomChange = kRoomChangeNone;
        RecordingBatch_Remove();
    }
};

TEST_F(PrimitivesTest, DrawStateAndPrecision)
{
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    // Alpha is clamped to 0 to 1 and then cut to a byte, so 0.5 gives 127, not 128. It sits in the
    // top byte of the colour.
    const std::pair<double, int> alphas[] = {{1.5, 255}, {0.5, 127}, {-1, 0}};
    for (const auto& [alpha, byte] : alphas) {
        Draw_SetAlpha(alpha);
        EXPECT_EQ(Draw_GetAlphaByte(), byte) << alpha;
        EXPECT_EQ(Draw_GetColour() >> 24, static_cast<uint32_t>(byte)) << alpha;
    }
    Draw_SetAlpha(1);
    // Setting a colour takes only the low 24 bits; the 0x12 is dropped and the top byte still
    // comes from the alpha.
    Draw_SetColour(0x12345678);
    EXPECT_EQ(Draw_GetColour(), 0xFF345678u);
    // The precision is limited to 4 to 64 and rounded down to a multiple of 4, so 30 gives 28. The
    // last entry leaves it at 24, which the sine and cosine checks below depend on.
    const std::pair<int, int> precisions[] = {{30, 28}, {3, 4}, {100, 64}, {-5, 4}, {24, 24}};
    for (const auto& [asked, got] : precisions) {
        Draw_SetCirclePrecision(asked);
        EXPECT_EQ(Draw_GetCirclePrecision(), got) << asked;
    }
    // With 24 steps to the circle, step 6 is a quarter turn.
    EXPECT_NEAR(Draw_CircleCos(6), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Draw_CircleSin(6), 1.0f);
    // The alpha byte already in the colour is replaced, not multiplied, and the new alpha is
    // clamped first.
    EXPECT_EQ(ColourWithAlpha(0xAB123456, 2.0), 0xFF123456u);
    EXPECT_EQ(ColourWithAlpha(0xAB123456, -1.0), 0x00123456u);
    EXPECT_EQ(MakeColourFromBytes(1, 2, 3), 0x030201u);

    uint32_t corners[4];
    GetQuadColours(0xFFFFFF, 1.0f, corners);
    EXPECT_EQ(corners[3], 0xFFFFFFFFu);
    Draw_SetCornerIds(true);
    GetQuadColours(0xFFFFFF, 0.5f, corners);
    // The corner number is written into two colour bits: its low bit into bit 0 and its high bit
    // into bit 16. Corner 0 clears both, corner 1 sets only bit 0, corner 2 only bit 16, and
    // corner 3 sets both. Each other bit keeps its value.
    EXPECT_EQ(corners[0], 0x7FFEFFFEu);
    EXPECT_EQ(corners[1], 0x7FFEFFFFu);
    EXPECT_EQ(corners[2], 0x7FFFFFFEu);
    EXPECT_EQ(corners[3], 0x7FFFFFFFu);
    GetQuadColours(0x0000FF, 1.0f, corners);
    EXPECT_EQ(corners[0], 0xFF0000FEu);
    Draw_SetCornerIds(false);
    GetQuadColours(0x0000FF, 1.0f, corners);
    EXPECT_EQ(corners[2], 0xFF0000FFu);
}

TEST_F(PrimitivesTest, RectanglesAndTheirOffsets)
{
    // Equal corners still cover one pixel, since the far edge is moved out by 1, from 10 to 11.
    Draw_Rectangle(10, 10, 10, 10, false);
    ASSERT_EQ(g_draws.size(), 1u);
    const RecordedDraw& filled = g_draws[0];
    EXPECT_EQ(filled.kind, kPrimitiveTriangleList);
    EXPECT_EQ(filled.page, kBatchWhitePage);
    ASSERT_EQ(filled.Count(), 6);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 6; ++i) {
        minX = std::min(minX, filled.X(i));
        maxX = std::max(maxX, filled.X(i));
        minY = std::min(minY, filled.Y(i));
        maxY = std::max(maxY, filled.Y(i));
        EXPECT_EQ(filled.Colour(i), 0xFF000000u);
    }
    EXPECT_EQ(minX, 10.0f);
    EXPECT_EQ(maxX, 11.0f);
    EXPECT_EQ(minY, 10.0f);
    EXPECT_EQ(maxY, 11.0f);

    g_draws.clear();
    // The corners come in reverse order and are sorted first; the outline is then shifted by 1, so
    // x starts at 2 + 1 = 3 and the lower edge is at 8 + 1 = 9. A second draw puts a point at each
    // of the four corners.
    Draw_Rectangle(4, 8, 2, 3, true);
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].kind, kPrimitiveLineStrip);
    EXPECT_EQ(g_draws[0].Count(), 5);
    EXPECT_EQ(g_draws[0].X(0), 3.0f);
    EXPECT_EQ(g_draws[0].Y(2), 9.0f);
    EXPECT_EQ(g_draws[1].kind, kPrimitivePointList);
    EXPECT_EQ(g_draws[1].Count(), 4);

    g_draws.clear();
    Draw_SetAlpha(0.5);
    // The second x gets its extra 1 before the two are put in order. Given 20 and 10, the left
    // edge becomes 10 + 1 = 11 and the right edge 20.01, while the ordered call further down gives
    // 10 and 21.01.
    Draw_RectangleColour(20, 5, 10, 6, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
    const RecordedDraw& coloured = g_draws[0];
    EXPECT_EQ(coloured.kind, kPrimitiveTriangleFan);
    ASSERT_EQ(coloured.Count(), 5);
    EXPECT_FLOAT_EQ(coloured.X(0), 11.0f);
    EXPECT_FLOAT_EQ(coloured.X(1), 20.01f);
    EXPECT_FLOAT_EQ(coloured.Y(0), 5.0f);
    EXPECT_FLOAT_EQ(coloured.Y(2), 7.01f);
    EXPECT_EQ(coloured.Colour(0), 0x7F0000FFu);
    EXPECT_EQ(coloured.Colour(2), 0x7FFF0000u);
    // The fan ends on the colour it began with.
    EXPECT_EQ(coloured.Colour(4), coloured.Colour(0));
    g_draws.clear();
    Draw_RectangleColour(10, 5, 20, 6, 0, 0, 0, 0, true);
    EXPECT_EQ(g_draws[0].kind, kPrimitiveLineStrip);
    EXPECT_FLOAT_EQ(g_draws[0].X(0), 10.0f);
    EXPECT_FLOAT_EQ(g_draws[0].X(1), 21.01f);
}

TEST_F(PrimitivesTest, CirclesLinesAndArrows)
{
    Draw_Circle(50, 50, 10, false);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].kind, kPrimitiveTriangleList);
    EXPECT_EQ(g_draws[0].size, 16u);
    // The default 24 steps give one separate triangle each, 24 * 3 = 72 vertices. The outline
    // below needs 24 + 1 to close.
    EXPECT_EQ(g_draws[0].Count(), 72);
    // The centre is shifted by 1 to 51, and the first rim point is the radius further right.
    EXPECT_FLOAT_EQ(g_draws[0].X(0), 51.0f);
    EXPECT_FLOAT_EQ(g_draws[0].X(1), 61.0f);
    Draw_Circle(50, 50, 10, true);
    EXPECT_EQ(g_draws[1].kind, kPrimitiveLineStrip);
    EXPECT_EQ(g_draws[1].Count(), 25);

    Draw_LineWidth(0, 0, 10, 0, 4);
    const RecordedDraw& thick = g_draws[2];
    EXPECT_EQ(thick.kind, kPrimitiveTriangleFan);
    // Half the width goes to either side of the line, which itself is shifted by 1: 1 + 2 = 3 and
    // 1 - 2 = -1.
    EXPECT_FLOAT_EQ(thick.X(0), 1.0f);
    EXPECT_FLOAT_EQ(thick.Y(0), 3.0f);
    EXPECT_FLOAT_EQ(thick.Y(3), -1.0f);
    Draw_LineWidth(5, 5, 5, 5, 4);
    Draw_Arrow(5, 5, 5, 5, 3);
    EXPECT_EQ(g_draws.size(), 3u) << "zero-length lines and arrows draw nothing";

    // The arrow head: s = min(L, size) long and 2s/3 wide.
    Draw_Arrow(0, 0, 30, 0, 9);
    ASSERT_EQ(g_draws.size(), 5u);
    EXPECT_EQ(g_draws[3].kind, kPrimitiveLineList);
    const RecordedDraw& head = g_draws[4];
    EXPECT_EQ(head.kind, kPrimitiveTriangleList);
    // Here s is 9. The shifted tip is at x = 31, the base 9 behind it at 22, and the width of 6
    // puts the base corners 3 either side of y = 1, at 4 and -2.
    EXPECT_FLOAT_EQ(head.X(0), 22.0f);
    EXPECT_FLOAT_EQ(head.Y(0), 4.0f);
    EXPECT_FLOAT_EQ(head.X(1), 31.0f);
    EXPECT_FLOAT_EQ(head.Y(1), 1.0f);
    EXPECT_FLOAT_EQ(head.X(2), 22.0f);
    EXPECT_FLOAT_EQ(head.Y(2), -2.0f);

    g_draws.clear();
    Draw_RoundRect(0, 0, 100, 10, 40, 40, false);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].Count(), 24 + 6);
    // Vertex 0 is the hub of the fan, so the rim closes on vertex 1.
    EXPECT_EQ(g_draws[0].X(29), g_draws[0].X(1));
    Draw_RoundRect(0, 0, 100, 10, 40, 40, true);
    EXPECT_EQ(g_draws[1].kind, kPrimitiveLineStrip);
    EXPECT_EQ(g_draws[1].X(0), g_draws[1].X(1));

    g_draws.clear();
    Draw_Healthbar(0, 0, 100, 10, 75, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0, false, false);
    ASSERT_EQ(g_draws.size(), 1u);
    // Above 50 the bar blends from the middle to the maximum colour: (75 - 50) / 50 is one half,
    // so red falls from 255 to 0x80 while green stays full.
    EXPECT_EQ(g_draws[0].Colour(0) & 0xFFFFFF, 0x00FF80u); // halfway between yellow and green
    EXPECT_FLOAT_EQ(g_draws[0].X(1), 76.01f);
    g_draws.clear();
    Draw_Healthbar(0, 0, 100, 10, 0, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0, true, true);
    EXPECT_EQ(g_draws.size(), 2u);

    g_draws.clear();
    Draw_Button(0, 0, 20, 20, true);
    ASSERT_EQ(g_draws.size(), 3u);
    EXPECT_EQ(g_draws[0].Colour(0), 0xFFFFFFFFu);
    EXPECT_EQ(g_draws[1].Colour(0), 0xFF808080u);
    Draw_Clear(0xFF00FF00);
    EXPECT_EQ(g_flushes, 1);
}

// One line-strip vertex per 4 pixels of length, one more when closed; 0.5 rounds
// to 0 and draws nothing. Relative drawing moves the start to (x, y).
TEST_F(PrimitivesTest, Paths)
{
    CPath path;
    path.AddPoint(10, 10, 100);
    path.AddPoint(60, 10, 100);
    path.SetClosed(true);
    // Closing the path adds the way back, so two points 50 apart give a length of 100.
    ASSERT_FLOAT_EQ(path.length, 100.0f);
    Draw_SetColour(0x123456);
    Draw_Path(&path, 0, 0, true);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].kind, kPrimitiveLineStrip);
    ASSERT_EQ(g_draws[0].Count(), 26);
    EXPECT_FLOAT_EQ(g_draws[0].X(0), 10.0f);
    // Vertex i lies at i / 26 of the way round, so 13 is the far point and the last vertex, 25,
    // stops 100 / 26 short of the start.
    EXPECT_FLOAT_EQ(g_draws[0].X(13), 60.0f) << "half way round";
    EXPECT_NEAR(g_draws[0].X(25), 10.0f + 100.0f / 26, 1e-4) << "one step short of the end";
    EXPECT_EQ(g_draws[0].Colour(0) & 0xFFFFFF, 0x123456u);
    Draw_Path(&path, 100, 200, false);
    EXPECT_FLOAT_EQ(g_draws[1].X(0), 100.0f);
    EXPECT_FLOAT_EQ(g_draws[1].Y(0), 200.0f);
    path.SetClosed(false);
    Draw_Path(&path, 0, 0, true);
    EXPECT_EQ(g_draws[2].Count(), 12) << "12.5 rounds to even";
    CPath tiny;
    tiny.AddPoint(0, 0, 100);
    tiny.AddPoint(1, 0, 100);
    tiny.SetClosed(true);
    ASSERT_FLOAT_EQ(tiny.length, 2.0f);
    Draw_Path(&tiny, 0, 0, true);
    EXPECT_EQ(g_draws.size(), 3u) << "length 2 draws nothing";
}

TEST_F(PrimitivesTest, ScriptBuiltPrimitive)
{
    ASSERT_TRUE(Draw_PrimitiveBegin(kPrimitiveTriangleList, -1));
    // Seven vertices make two triangles; the one left over is dropped at the end.
    for (int i = 0; i < 7; ++i)
        Draw_Vertex(static_cast<float>(i), 0);
    Draw_PrimitiveEnd();
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].Count(), 6);
    EXPECT_EQ(g_draws[0].page, kBatchNoTexture);
    EXPECT_FLOAT_EQ(g_draws[0].X(0), 0.0f); // no primitive offset
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_draws.size(), 2u) << "the vertices stay for a second end";

    // A new begin discards the vertices that the previous end kept. The 3 is a plain page number
    // and reaches the batch unchanged.
    Draw_PrimitiveBegin(kPrimitiveLineList, 3);
    for (int i = 0; i < 5; ++i)
        Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_draws.back().Count(), 4);
    EXPECT_EQ(g_draws.back().page, 3);
    Draw_PrimitiveBegin(kPrimitiveTriangleList, -1);
    Draw_Vertex(0, 0);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    // Neither two vertices of a triangle list nor the unknown kind 7 produces a draw, so the count
    // stays at 3.
    Draw_PrimitiveBegin(7, -1);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_draws.size(), 3u);
    Draw_PrimitiveBegin(kPrimitivePointList, -1);
    // Vertices past the limit are ignored: of 1100 only 1001 are kept, and the primitive still
    // draws.
    for (int i = 0; i < 1100; ++i)
        Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_draws.back().Count(), 1001);

    // An entry at (64, 32), target 16 x 16, on a 256 x 256 page.
    const int32_t handle = TPageEntryHandle_Add(TPageEntry{64, 32, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    ASSERT_TRUE(Draw_PrimitiveBegin(kPrimitiveTriangleStrip, handle));
    Draw_VertexTexture(0, 0, 1, 1);
    Draw_VertexTextureColour(0, 0, 0, 0, 0x0000FF, 0.5);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    const RecordedDraw& textured = g_draws.back();
    EXPECT_EQ(textured.page, 0);
    // Coordinates given as 0 to 1 across the entry are mapped onto its page: (64 + 16) / 256 =
    // 0.3125 across and (32 + 16) / 256 = 0.1875 down. A u of 0 gives the entry's left edge, 64 /
    // 256 = 0.25.
    EXPECT_FLOAT_EQ(textured.U(0), 0.3125f);
    EXPECT_FLOAT_EQ(textured.V(0), 0.1875f);
    EXPECT_FLOAT_EQ(textured.U(1), 0.25f);
    EXPECT_EQ(textured.Colour(1), 0x7F0000FFu);

    // Values that are neither -1, an existing page nor a live handle.
    TPageEntryHandle_Remove(handle);
    // The handle worked a moment ago and must be refused once removed. 0.5 must be refused too,
    // not cut down to page 0.
    for (double bad : {123456.0, 5.0, -2.0, static_cast<double>(handle), 0.5}) {
        // Cleared on each pass so that the text checked below comes from this value and not from
        // the one before.
        RuntimeError_ResetState();
        EXPECT_FALSE(Draw_PrimitiveBegin(4, bad)) << bad;
        EXPECT_NE(LastError().find("FATAL ERROR"), std::string::npos) << bad;
        EXPECT_NE(LastError().find("\nIllegal texture supplied.\n"), std::string::npos) << bad;
    }
}

} // namespace
