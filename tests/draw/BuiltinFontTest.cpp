// The built-in default fonts: their metrics, glyph tables and sheets, and text
// measured and drawn with them.
#include "BuiltinFonts.h"

#include "CFontKZ.h"
#include "Embedded.h"
#include "FakeTextures.h"
#include "RecordingBatch.h"
#include "RunnerHooks.h"
#include "TextDraw.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the text code without a graphics device: pages live in the g_fakePages map and quads are
// recorded in g_draws. The hooks, the default font and Format2Game are globals, so what SetUp
// installs TearDown has to take out again.
class BuiltinFontTest : public testing::Test {
protected:
    void SetUp() override
    {
        FakeTextures_Install();
        RecordingBatch_Install();
        // Page queries are answered from the fake store, so a page is known exactly as long as its
        // entry is in the map. The size query leaves w and h untouched when it returns false.
        DrawBatch.pageExists = [](int32_t page) { return g_fakePages.count(page) != 0; };
        DrawBatch.pageSize = [](int32_t page, float* w, float* h) {
            const auto found = g_fakePages.find(page);
            if (found == g_fakePages.end())
                return false;
            *w = static_cast<float>(found->second.width);
            *h = static_cast<float>(found->second.height);
            return true;
        };
        Embedded_Init(Embedded_Block());
        Text_CreateDefaultFont = BuiltinFont_CreateDefault;
        // Drops a default font left from earlier text calls, so that the next one is made through
        // the hook set just above.
        Text_Shutdown();
    }
    void TearDown() override
    {
        // Comes first, while the fake textures are still installed for anything the text code lets
        // go of.
        Text_Shutdown();
        Text_CreateDefaultFont = nullptr;
        Format2Game = false;
        RecordingBatch_Remove();
        FakeTextures_Remove();
    }
};

TEST_F(BuiltinFontTest, NewRuntimeFont)
{
    std::unique_ptr<CFontKZ> font(BuiltinFont_CreateNew());
    EXPECT_STREQ(font->GetName(), "Roboto Mono");
    EXPECT_EQ(font->GetSize(), 11.0f);
    // Codes 32 to 127 inclusive, which is 127 - 32 + 1 = 96.
    EXPECT_EQ(font->glyphCount, 96);
    EXPECT_EQ(font->first, 32);
    EXPECT_EQ(font->last, 127);
    EXPECT_EQ(font->charset, 1);
    EXPECT_EQ(font->antialias, 2);
    EXPECT_EQ(Font_LineHeight(font.get()), 21);
    for (uint32_t code = 32; code < 128; ++code)
        EXPECT_EQ(Font_GlyphShift(font.get(), code), 9) << code;
    ASSERT_EQ(g_fakePages.count(font->texturePage), 1u);
    EXPECT_EQ(g_fakePages[font->texturePage].width, 256);
    // The unique_ptr covers only the font object; its page is freed by hand here.
    DrawTexture_Free(font->texturePage);
}

TEST_F(BuiltinFontTest, OldRuntimeFont)
{
    std::unique_ptr<CFontKZ> font(BuiltinFont_CreateOld());
    EXPECT_STREQ(font->GetName(), "debug");
    EXPECT_EQ(font->glyphCount, 105);
    EXPECT_EQ(font->last, 136);
    EXPECT_EQ(font->glyphMargin, 0.5f);
    EXPECT_EQ(Font_LineHeight(font.get()), 13);
    const FontGlyph* space = font->GetGlyph(32);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->x, 255);
    EXPECT_EQ(space->shift, 7);
    const FontGlyph* a = font->GetGlyph('A');
    EXPECT_EQ(a->x, 14);
    EXPECT_EQ(a->y, 32);
    EXPECT_EQ(a->shift, 11);
    EXPECT_EQ(a->offset, 0);
    ASSERT_EQ(g_fakePages.count(font->texturePage), 1u);
    EXPECT_EQ(g_fakePages[font->texturePage].height, 128);
    DrawTexture_Free(font->texturePage);
}

TEST_F(BuiltinFontTest, ResumeGameInBothFonts)
{
    for (bool format2 : {true, false}) {
        SCOPED_TRACE(format2);
        // The default font depends on Format2Game, so the one from the previous pass has to go
        // before the flag changes.
        Text_Shutdown();
        Format2Game = format2;
        // Without this the second pass would count 22 quads instead of 11.
        g_draws.clear();
        const int32_t width = Text_StringWidth("Resume game", -1, -1);
        if (format2) {
            // 11 characters that each advance by 9.
            EXPECT_EQ(width, 99);
        }
        Text_Draw(20, 30, "Resume game", -1, -1);
        // One quad per character (the space blank), inside the line box grown by the texel and margin.
        EXPECT_EQ(g_draws.size(), 11u);
        const float height = static_cast<float>(Text_StringHeight("Resume game", -1, -1));
        for (const RecordedDraw& q : g_draws) {
            for (int32_t i = 0; i < q.Count(); ++i) {
                // The 1.5 is one texel plus the old font's glyph margin of 0.5. With a width of 99
                // the quads may span x from 18.5 to 120.5.
                EXPECT_GE(q.X(i), 20 - 1.5f);
                EXPECT_LE(q.X(i), 20 + width + 1.5f);
                EXPECT_GE(q.Y(i), 30 - 1.5f);
                EXPECT_LE(q.Y(i), 30 + height + 1.5f);
            }
        }
    }
}

} // namespace
