// Fonts from font files against FreeType used directly here (DejaVu Sans from
// fonts-dejavu-core): records, measures, the cache sizing, and a small cache
// cycling through 300 glyphs in one frame against a cache large enough.
#include "FreeTypeFont.h"

#include "CFontKZ.h"
#include "FakeTextures.h"
#include "FileAreas.h"
#include "RecordingBatch.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "TextDraw.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <set>

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

class FreeTypeFontTest : public testing::Test {
protected:
    void SetUp() override
    {
        FakeTextures_Install();
        RecordingBatch_Install();
        DrawBatch.pageSize = [](int32_t page, float* w, float* h) {
            const auto found = g_fakePages.find(page);
            if (found == g_fakePages.end())
                return false;
            *w = static_cast<float>(found->second.width);
            *h = static_cast<float>(found->second.height);
            return true;
        };
        FontHooks_Install();
        FileAreas_InstallReaders();
        FileAreas_SetGameDirectory(kFontFolder);
        FileAreas_SetSavePrePend("/nonexistent-save-area/");
        ASSERT_EQ(FreeType_Start(), 0);
        FT_Init_FreeType(&m_library);
    }
    void TearDown() override
    {
        FT_Done_FreeType(m_library);
        FontHooks_Remove();
        SetFileAreaReaders(nullptr, nullptr);
        FileAreas_SetGameDirectory("");
        FileAreas_SetSavePrePend("");
        Runner.fontTexturePageSize = 1024;
        RecordingBatch_Remove();
        FakeTextures_Remove();
    }

    std::unique_ptr<CFontKZ> Load(const char* name, float size, int32_t first, int32_t last)
    {
        auto font = std::make_unique<CFontKZ>(name, size, false, false, first, last);
        FreeType_LoadFont(font.get());
        return font;
    }

    FT_Face Face(const char* file, float size)
    {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(m_library, (std::string(kFontFolder) + file).c_str(), 0, &face), 0);
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 96, 96);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        return face;
    }

    FT_Library m_library = nullptr;
};

TEST_F(FreeTypeFontTest, WidthAndRecordsAgainstFreeType)
{
    std::unique_ptr<CFontKZ> font = Load("DejaVuSans.ttf", 12, -5, 300);
    EXPECT_EQ(font->first, 0);
    EXPECT_EQ(font->last, 255);
    FT_Face face = Face("DejaVuSans.ttf", 12);
    int32_t expected = 0;
    for (char c : std::string("Hello")) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(c)), FT_LOAD_DEFAULT);
        expected += static_cast<int32_t>((face->glyph->advance.x + 63) >> 6);
    }
    std::u32string hello = U"Hello";
    EXPECT_EQ(Font_TextWidth(font.get(), reinterpret_cast<const uint32_t*>(hello.c_str())), expected);
    // Every code of the face below 0x10000, and the space record.
    int32_t codes = 0;
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index))
        codes += code < 0x10000 ? 1 : 0;
    EXPECT_EQ(font->glyphCount, codes + 1);
    EXPECT_EQ(font->lineHeight, static_cast<int32_t>((face->size->metrics.height + 63) >> 6));
    FT_Done_Face(face);
    ASSERT_GE(font->texturePage, 0);
    font.reset();
    EXPECT_TRUE(g_fakePages.empty()) << "the cache page goes with the font";
}

TEST_F(FreeTypeFontTest, CacheSizingAndFailures)
{
    EXPECT_EQ(FreeType_CacheSide(1024, 20, 20, 96), 256);
    EXPECT_EQ(FreeType_CacheSide(1024, 20, 20, 10000), 1024);
    std::unique_ptr<CFontKZ> missing = Load("NoSuchFont.ttf", 12, 32, 127);
    EXPECT_EQ(missing->glyphCount, 0);
    EXPECT_GE(missing->texturePage, 0) << "an empty font still answers a texture";
    std::unique_ptr<CFontKZ> notAFont = Load("../../../../etc/hostname", 12, 32, 127);
    EXPECT_EQ(notAFont->glyphCount, 0);
}

TEST_F(FreeTypeFontTest, SmallCacheCyclesThroughThreeHundredGlyphs)
{
    // The small font: a dynamic size that leaves a few dozen cells.
    Runner.fontTexturePageSize = 128;
    std::unique_ptr<CFontKZ> small = Load("DejaVuSans.ttf", 10, 32, 127);
    Runner.fontTexturePageSize = 4096;
    std::unique_ptr<CFontKZ> large = Load("DejaVuSans.ttf", 10, 0, 20000);
    const FakePage& smallPage = g_fakePages[small->texturePage];
    const FakePage& largePage = g_fakePages[large->texturePage];
    std::vector<uint32_t> codes;
    for (int32_t i = 0; i < small->glyphCount && codes.size() < 300; ++i)
        if (small->glyphs[i].code > 32)
            codes.push_back(small->glyphs[i].code);
    ASSERT_EQ(codes.size(), 300u);
    g_fakeFrame = 7;
    const int flushesBefore = g_flushes;
    for (uint32_t code : codes) {
        const uint32_t run[2] = {code, 0};
        g_draws.clear();
        Font_DrawRun(small.get(), 0, 0, run, 0xFFFFFF, 1);
        const FontGlyph* s = Font_GetGlyph(small.get(), code);
        const FontGlyph* l = Font_GetGlyph(large.get(), code);
        ASSERT_TRUE(s && l);
        ASSERT_NE(s->x, 0xFFFF);
        // The quad's texels lie inside the glyph's cell (grown by the texel, inside the spacing).
        ASSERT_EQ(g_draws.size(), 1u);
        const float u0 = g_draws[0].U(0) * smallPage.width;
        const float v0 = g_draws[0].V(0) * smallPage.height;
        EXPECT_GE(u0, s->x - 1.0f) << code;
        EXPECT_GE(v0, s->y - 1.0f) << code;
        // The cell holds the same pixels as the large cache's.
        for (int32_t y = 0; y < small->lineHeight; ++y)
            for (int32_t x = 0; x < s->width; ++x)
                ASSERT_EQ(smallPage.pixels[static_cast<size_t>(s->y + y) * smallPage.width + s->x + x],
                          largePage.pixels[static_cast<size_t>(l->y + y) * largePage.width + l->x + x])
                    << code << " at " << x << "," << y;
    }
    EXPECT_GT(g_flushes, flushesBefore) << "cells drawn in this frame are flushed before reuse";
    EXPECT_LT(smallPage.width, 256);
}

} // namespace
