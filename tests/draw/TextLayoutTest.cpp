// The line breaker and the measures over a font made here: every glyph 1 pixel
// wide except 'W' (10) and 'M' (7), line height 12.
#include "TextLayout.h"

#include "CFontKZ.h"
#include "DrawState.h"
#include "MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

CFontKZ* MakeLayoutFont()
{
    auto* font = new CFontKZ();
    std::vector<FontGlyph> glyphs;
    for (uint16_t code = 10; code < 128; ++code) {
        const int16_t shift = code == 'W' ? 10 : code == 'M' ? 7 : 1;
        glyphs.push_back(FontGlyph{code, 0, 0, shift, 12, shift, 0, 0});
    }
    font->glyphCount = static_cast<int32_t>(glyphs.size());
    font->glyphs = static_cast<FontGlyph*>(MEM_ALLOC(sizeof(FontGlyph) * glyphs.size()));
    std::copy(glyphs.begin(), glyphs.end(), font->glyphs);
    font->lineHeight = 12;
    return font;
}

std::vector<std::u32string> Lines(const std::string& text, int32_t width, const CFontKZ* font)
{
    TStringList list;
    Text_BreakLines(text.c_str(), width, list, font);
    std::vector<std::u32string> lines;
    for (int32_t i = 0; i < list.Count(); ++i)
        lines.emplace_back(reinterpret_cast<const char32_t*>(list.Line(i)));
    return lines;
}

class TextLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_font = MakeLayoutFont();
        Text_CreateDefaultFont = [] { return MakeLayoutFont(); };
        Text_Shutdown();
    }
    void TearDown() override
    {
        Text_Shutdown();
        Text_CreateDefaultFont = nullptr;
        delete m_font;
    }
    CFontKZ* m_font = nullptr;
};

TEST_F(TextLayoutTest, LineFeedsWithoutWrapping)
{
    const struct {
        std::string text;
        std::vector<std::u32string> lines;
    } cases[] = {
        {"A\r\nB", {U"A", U"B"}},
        {"A\n\rB", {U"A", U"B"}},
        {"A\r\rB", {U"A", U"", U"B"}},
        {"A\n\nB", {U"A", U"", U"B"}},
        {"A\n", {U"A"}},
        {"", {}},
        {"\nA", {U"", U"A"}},
        {"AB CD", {U"AB CD"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lines(c.text, -1, m_font), c.lines) << c.text;
    EXPECT_EQ(Lines("A B", 10000000, m_font), (std::vector<std::u32string>{U"A B"}));
    TStringList list;
    Text_BreakLines(nullptr, -1, list, m_font);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(TextLayoutTest, WrappingRules)
{
    // Three spaces between two words: line 2 keeps two leading spaces.
    EXPECT_EQ(Lines("AAA   BBB", 4, m_font), (std::vector<std::u32string>{U"AAA", U"  BBB"}));
    // The first code point wider than the width: nothing at all.
    EXPECT_EQ(Lines("WA", 5, m_font), (std::vector<std::u32string>{}));
    // A later line that cannot start ends the breaking there.
    EXPECT_EQ(Lines("AB W AB", 3, m_font), (std::vector<std::u32string>{U"AB"}));
    // A total equal to the width does not step back.
    EXPECT_EQ(Lines("ABCD EF", 4, m_font), (std::vector<std::u32string>{U"ABCD", U"EF"}));
    // An over-wide word stands alone; the scan runs past a line feed.
    EXPECT_EQ(Lines("AB ABCDEFG HI", 4, m_font), (std::vector<std::u32string>{U"AB", U"ABCDEFG", U"HI"}));
    EXPECT_EQ(Lines("ABCDEF\nGH IJ", 3, m_font), (std::vector<std::u32string>{U"ABCDEF\nGH", U"IJ"}));
    // A line feed ends a line that fits, trailing spaces kept.
    EXPECT_EQ(Lines("AB \nCD", 10, m_font), (std::vector<std::u32string>{U"AB ", U"CD"}));
    // CR is an ordinary code point while wrapping.
    EXPECT_EQ(Lines("A\rB", 10, m_font), (std::vector<std::u32string>{U"A\rB"}));
    // Trailing spaces of a wrapped line are dropped.
    EXPECT_EQ(Lines("AB   CD EF", 4, m_font), (std::vector<std::u32string>{U"AB", U"  CD", U"EF"}));
    // Leading spaces are not measured: "  CD EF" fits in 5.
    EXPECT_EQ(Lines("AB   CD EF", 5, m_font), (std::vector<std::u32string>{U"AB", U"  CD EF"}));
}

TEST_F(TextLayoutTest, MeasuresAndState)
{
    const uint32_t codes[] = {'M', 'A', 'W', 0};
    EXPECT_EQ(Font_TextWidth(m_font, codes), 18);
    m_font->xScale = 1.5f;
    EXPECT_EQ(Font_TextWidth(m_font, codes), 10 + 1 + 15); // trunc(10.5) = 10, trunc(11.5) = 11, 26
    // Truncation after every character: shift 5 at 1.5 gives 7, 14, 21; shift 3 gives 4, 8, 12.
    for (FontGlyph* g = m_font->glyphs; g != m_font->glyphs + m_font->glyphCount; ++g)
        g->shift = g->code == 'P' ? 5 : g->code == 'Q' ? 3 : g->shift;
    const uint32_t fives[] = {'P', 'P', 'P', 0};
    const uint32_t threes[] = {'Q', 'Q', 'Q', 0};
    EXPECT_EQ(Font_TextWidth(m_font, fives), 21);
    EXPECT_EQ(Font_TextWidth(m_font, threes), 12);
    m_font->xScale = 1.0f;
    m_font->yScale = 1.5f;
    EXPECT_EQ(Font_LineHeight(m_font), 18);
    EXPECT_EQ(Font_GlyphShift(m_font, 'W'), 10);
    EXPECT_EQ(Font_GlyphShift(m_font, 0x4E00), 0);

    // The default font measures when no font is set.
    EXPECT_EQ(Text_GetFont(), -1);
    EXPECT_EQ(Text_StringWidth("AB\nMMM", -1, -1), 21);
    EXPECT_EQ(Text_StringHeight("AB\nMMM", -1, -1), 24);
    EXPECT_EQ(Text_StringHeight("AB\nMMM\nC", 15, -1), 42);
    EXPECT_EQ(Text_StringHeight("WA", -1, 5), 0);
    EXPECT_EQ(Text_StringHeight("", -1, -1), 0);
    EXPECT_EQ(Text_StringWidth(nullptr, -1, -1), 0);

    Text_SetHAlign(5);
    EXPECT_EQ(Text_GetHAlign(), 0);
    Text_SetHAlign(2);
    Text_SetVAlign(1);
    EXPECT_EQ(Text_GetVAlign(), 1);
    Text_SetFont(42); // no such font
    EXPECT_EQ(Text_GetFont(), -1);
    Draw_SetColour(0xFFFFFF);
    Text_ResetState();
    EXPECT_EQ(Text_GetHAlign(), 0);
    EXPECT_EQ(Text_GetVAlign(), 0);
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
}

} // namespace
