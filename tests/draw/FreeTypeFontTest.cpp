// Fonts from font files against FreeType used directly here (DejaVu Sans from
// fonts-dejavu-core): records, measures, the cache sizing, and a small cache
// cycling through 300 glyphs in one frame against a cache large enough.
#include "FreeTypeFont.h"

#include "CFontKZ.h"
#include "Console.h"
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

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>

namespace {

// Loads fonts through FreeType_LoadFont and compares the result with numbers taken from a second
// FreeType library that the fixture owns. The fixture installs the fake pages, the recording batch
// and the file readers before it starts FreeType. Tests choose Runner.fontTexturePageSize before
// loading, ask for glyphs through Font_GetGlyph or Font_DrawRun, and then read the cache's texels
// out of g_fakePages by the font's texturePage.
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

class FreeTypeFontTest : public testing::Test {
protected:
    void SetUp() override
    {
        FakeTextures_Install();
        RecordingBatch_Install();
        // Answers from the fake pages, so a size asked for here is that of the page the cache
        // really created.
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
        // With the font folder as game directory, tests can name a font by its bare file name.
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
        // Tests shrink or enlarge this, so it is put back for the next one.
        Runner.fontTexturePageSize = 1024;
        RecordingBatch_Remove();
        FakeTextures_Remove();
    }

    // A failed load still returns a font, with a glyphCount of 0. The test's locals are destroyed
    // before TearDown runs, so the font frees its page while the fake hooks are still installed.
    std::unique_ptr<CFontKZ> Load(const char* name, float size, int32_t first, int32_t last)
    {
        auto font = std::make_unique<CFontKZ>(name, size, false, false, first, last);
        FreeType_LoadFont(font.get());
        return font;
    }

    // The caller closes the face with FT_Done_Face. Sizes go in as 26.6 fixed point: 12 points
    // become 768, which at 96 dpi is 16 pixels per em. A width of 0 tells FreeType to use the
    // height for both.
    FT_Face Face(const char* file, float size)
    {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(m_library, (std::string(kFontFolder) + file).c_str(), 0, &face), 0);
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 96, 96);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        return face;
    }

    // Stays null if the assertion before FT_Init_FreeType fails; TearDown still runs then, and
    // FT_Done_FreeType answers null with an error code.
    FT_Library m_library = nullptr;
};

TEST_F(FreeTypeFontTest, WidthAndRecordsAgainstFreeType)
{
    // The range lies outside 0 to 255 at both ends, so both limits must come back clamped.
    std::unique_ptr<CFontKZ> font = Load("DejaVuSans.ttf", 12, -5, 300);
    EXPECT_EQ(font->first, 0);
    EXPECT_EQ(font->last, 255);
    FT_Face face = Face("DejaVuSans.ttf", 12);
    int32_t expected = 0;
    for (char c : std::string("Hello")) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(c)), FT_LOAD_DEFAULT);
        // Each advance is rounded up to whole pixels before it is added: 576 gives 9 and 577 gives
        // 10. Rounding only the sum could give a smaller width.
        expected += static_cast<int32_t>((face->glyph->advance.x + 63) >> 6);
    }
    std::u32string hello = U"Hello";
    EXPECT_EQ(Font_TextWidth(font.get(), reinterpret_cast<const uint32_t*>(hello.c_str())), expected);
    // Every code of the face below 0x10000, and the space record.
    int32_t codes = 0;
    FT_UInt index = 0;
    // FreeType sets index to 0 once the charmap has no further code, which ends the loop.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index))
        codes += code < 0x10000 ? 1 : 0;
    // The record count follows the face's charmap, not the range of 0 to 255 kept in first and
    // last.
    EXPECT_EQ(font->glyphCount, codes + 1);
    EXPECT_EQ(font->lineHeight, static_cast<int32_t>((face->size->metrics.height + 63) >> 6));
    FT_Done_Face(face);
    ASSERT_GE(font->texturePage, 0);
    font.reset();
    EXPECT_TRUE(g_fakePages.empty()) << "the cache page goes with the font";
}

TEST_F(FreeTypeFontTest, CacheSizingAndFailures)
{
    // At 20 by 20, a side of 128 fits 6 x 6 = 36 cells, too few for 96, while 256 fits 12 x 12 =
    // 144.
    EXPECT_EQ(FreeType_CacheSide(1024, 20, 20, 96), 256);
    // Even 1024 fits only 51 x 51 = 2601 cells, so the side stops at the limit and the cache has
    // to reuse cells.
    EXPECT_EQ(FreeType_CacheSide(1024, 20, 20, 10000), 1024);
    std::unique_ptr<CFontKZ> missing = Load("NoSuchFont.ttf", 12, 32, 127);
    EXPECT_EQ(missing->glyphCount, 0);
    EXPECT_GE(missing->texturePage, 0) << "an empty font still answers a texture";
    std::unique_ptr<CFontKZ> notAFont = Load("../../../../etc/hostname", 12, 32, 127);
    EXPECT_EQ(notAFont->glyphCount, 0);
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// search.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The loader's lines: a missing file and a file FreeType cannot open on the output
// console; after code 0x21 the debug line with FreeType's own numbers.
TEST_F(FreeTypeFontTest, ConsoleLines)
{
    const std::string directory = testing::TempDir() + "freetype_lines/";
    std::filesystem::create_directories(directory);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // font is loaded.
    std::ofstream(directory + "junk.ttf") << "not a font at all";
    // junk.ttf is found through the save area, while DejaVuSans.ttf still comes from the game
    // directory.
    FileAreas_SetSavePrePend(directory.c_str());
    Console_SetFile(0, directory + "output.txt");
    Console_SetFile(1, directory + "debug.txt");
    std::unique_ptr<CFontKZ> missing = Load("NoSuchFont.ttf", 12, 32, 127);
    std::unique_ptr<CFontKZ> junk = Load("junk.ttf", 12, 32, 127);
    std::unique_ptr<CFontKZ> sans = Load("DejaVuSans.ttf", 12, 32, 127);
    Console_SetFile(0, "");
    Console_SetFile(1, "");
    const std::string output = ReadText(directory + "output.txt");
    EXPECT_NE(output.find("FreeType :: unable to find font file NoSuchFont.ttf\n"), std::string::npos) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex("FreeType :: error = [0-9a-f]{8}\\(\\d+\\) :: Unable to open font file "
                                                     "junk\\.ttf\n")))
        << output;
    EXPECT_EQ(junk->glyphCount, 0);
    EXPECT_GE(junk->texturePage, 0) << "an empty font still answers a texture";
    FT_Face face = Face("DejaVuSans.ttf", 12);
    const FT_UInt index = FT_Get_Char_Index(face, 0x21);
    FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
    char line[128];
    // All three metrics round up, negative ones included: a bearing of -30 gives (-30 + 63) >> 6 =
    // 0, and -65 gives -1.
    std::snprintf(line, sizeof line, "Font character (0021) glyph=%u width=%d, shift=%d, offset=%d\n", index,
                  static_cast<int>((face->glyph->metrics.width + 63) >> 6),
                  static_cast<int>((face->glyph->advance.x + 63) >> 6),
                  static_cast<int>((face->glyph->metrics.horiBearingX + 63) >> 6));
    FT_Done_Face(face);
    const std::string debug = ReadText(directory + "debug.txt");
    EXPECT_NE(debug.find(line), std::string::npos) << debug;
    EXPECT_EQ(debug.find("Font character (0022)"), std::string::npos) << "only after 0x21";
    std::filesystem::remove_all(directory);
}

// Every glyph rendered into a tiny cache (cells smaller than many glyphs) changes
// only texels of its own cell; one upload per rendered glyph.
TEST_F(FreeTypeFontTest, GlyphsStayInsideTheirCells)
{
    // Has to be set before Load, because the cache page is created during loading.
    Runner.fontTexturePageSize = 128;
    std::unique_ptr<CFontKZ> font = Load("DejaVuSans.ttf", 16, 32, 127);
    const FakePage& page = g_fakePages[font->texturePage];
    ASSERT_EQ(page.width, 128);
    // Renewed after every glyph, so each comparison sees only what the latest glyph changed.
    std::vector<uint32_t> before = page.pixels;
    int32_t cellX = -1, cellY = -1;
    FT_Face face = Face("DejaVuSans.ttf", 16);
    // Rebuilds the cell size from the face's own metrics: the largest advance, rounded up, by the
    // line height.
    const auto cellWidth = static_cast<int32_t>((face->size->metrics.max_advance + 63) >> 6);
    const int32_t cellHeight = font->lineHeight;
    FT_Done_Face(face);
    ASSERT_LT(cellWidth, 60) << "two cells a row";
    const std::u32string text = U"W@\u00C5gjQ|";
    for (char32_t c : text) {
        const int updates = g_fakeUpdates;
        const FontGlyph* g = Font_GetGlyph(font.get(), static_cast<uint32_t>(c));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g_fakeUpdates, updates + 1) << "one upload for the cell";
        // A second lookup must return the same record without rendering again.
        EXPECT_EQ(Font_GetGlyph(font.get(), static_cast<uint32_t>(c)), g);
        EXPECT_EQ(g_fakeUpdates, updates + 1) << "none while cached";
        cellX = g->x;
        cellY = g->y;
        // Nothing outside the cell (max advance x line height) changed.
        int32_t lit = 0;
        for (int32_t y = 0; y < page.height; ++y) {
            for (int32_t x = 0; x < page.width; ++x) {
                const size_t at = static_cast<size_t>(y) * page.width + x;
                const bool inCell = x >= cellX && x < cellX + cellWidth && y >= cellY && y < cellY + cellHeight;
                if (!inCell) {
                    ASSERT_EQ(page.pixels[at], before[at]) << "glyph " << static_cast<uint32_t>(c) << " wrote " << x
                                                           << "," << y;
                }
                lit += page.pixels[at] >> 24 != 0;
            }
        }
        EXPECT_GT(lit, 0) << static_cast<uint32_t>(c);
        before = page.pixels;
    }
}

TEST_F(FreeTypeFontTest, SmallCacheCyclesThroughThreeHundredGlyphs)
{
    // The small font: a dynamic size that leaves a few dozen cells.
    Runner.fontTexturePageSize = 128;
    std::unique_ptr<CFontKZ> small = Load("DejaVuSans.ttf", 10, 32, 127);
    Runner.fontTexturePageSize = 4096;
    std::unique_ptr<CFontKZ> large = Load("DejaVuSans.ttf", 10, 0, 20000);
    // References into a std::map survive later insertions, so both stay valid while the fonts
    // live.
    const FakePage& smallPage = g_fakePages[small->texturePage];
    const FakePage& largePage = g_fakePages[large->texturePage];
    std::vector<uint32_t> codes;
    // Records cover more than the requested 32 to 127, which is how 300 codes can be found. Codes
    // up to 32 are left out.
    for (int32_t i = 0; i < small->glyphCount && codes.size() < 300; ++i)
        if (small->glyphs[i].code > 32)
            codes.push_back(small->glyphs[i].code);
    ASSERT_EQ(codes.size(), 300u);
    // The frame number stays fixed through the loop, so every cell that gets reused was drawn in
    // the current frame.
    g_fakeFrame = 7;
    const int flushesBefore = g_flushes;
    for (uint32_t code : codes) {
        const uint32_t run[2] = {code, 0};
        g_draws.clear();
        Font_DrawRun(small.get(), 0, 0, run, 0xFFFFFF, 1);
        // Looked up right after the draw, because a later glyph may take over this cell.
        const FontGlyph* s = Font_GetGlyph(small.get(), code);
        // The glyph sits at a different place in each page, so texels are compared relative to
        // each record's x and y.
        const FontGlyph* l = Font_GetGlyph(large.get(), code);
        ASSERT_TRUE(s && l);
        ASSERT_NE(s->x, 0xFFFF);
        // The quad's texels lie inside the glyph's cell (grown by the texel, inside the spacing).
        ASSERT_EQ(g_draws.size(), 1u);
        // U and V are fractions of the page: 0.25 on a page 128 wide is texel 32.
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
    // Guards the premise of the test: cells are reused only while the page is too small for all
    // 300 glyphs.
    EXPECT_LT(smallPage.width, 256);
}

} // namespace
