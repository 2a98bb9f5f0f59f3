// The line breaker and measures. The breaker follows the runner's own rules,
// including two that may surprise: wrapping stops for good at a line whose first
// code point is wider than the width (the rest is neither drawn nor measured), and
// an over-wide word's forward scan runs past a line feed, which stays on its line.
#include "TextLayout.h"

#include "CFontKZ.h"
#include "DoubleToInteger.h"
#include "DrawState.h"
#include "DrawTextures.h"
#include "FontRegistry.h"
#include "FreeTypeFont.h"
#include "UTF8.h"

#include <algorithm>

namespace {

constexpr int32_t kNoWrap = 10000000;
constexpr uint32_t kLF = 10;
constexpr uint32_t kCR = 13;
constexpr uint32_t kSpace = 32;

int32_t g_font = -1;
int32_t g_halign = 0;
int32_t g_valign = 0;
// Owned here: it outlives Text_ResetState and is deleted in Text_Shutdown.
CFontKZ* g_defaultFont = nullptr;

void Decode(const char* text, std::vector<uint32_t>& codes)
{
    codes.clear();
    for (const char* p = text; *p;)
        codes.push_back(UTF8_DecodeChar(p));
    // The closing zero gives the breakers a readable code[n], so the last line ends like the
    // others, without a case of its own.
    codes.push_back(0);
}

// Cuts the buffer in place: the break code becomes the zero that ends its line, so a, CR, LF, b
// gives lines starting at 0 and 3. A break at the very end adds no empty line, because the loop
// stops once start reaches n.
void BreakPlain(TStringList& list, size_t n)
{
    std::vector<uint32_t>& code = list.m_codes;
    size_t start = 0;
    size_t i = 0;
    uint32_t prev = code[0];
    while (start < n) {
        bool advanced = false;
        while (i < n && code[i] != kCR && code[i] != kLF) {
            ++i;
            advanced = true;
        }
        if (advanced)
            prev = code[i];
        // CR LF and LF CR are one break.
        if (!advanced && ((prev == kLF && code[i] == kCR) || (prev == kCR && code[i] == kLF))) {
            // This is the second half of a pair. prev is left alone, so in CR LF CR LF the second
            // CR still counts as a new break; were prev set to LF here, that CR would be swallowed
            // too.
            ++start;
            ++i;
            continue;
        }
        // Saved before the zero overwrites the code, since the pair test needs it on the next
        // pass.
        prev = code[i];
        code[i] = 0;
        list.m_lines.push_back(start);
        ++i;
        start = i;
    }
}

// Measures forward until the width is reached, then falls back to a space. With width 25 and
// shifts of 10, "ab cd" reaches 30 at the space, is cut there, and gives "ab" and "cd". CR is
// measured like any other code here.
void BreakWrapped(TStringList& list, size_t n, int32_t width, const CFontKZ* font)
{
    std::vector<uint32_t>& code = list.m_codes;
    size_t start = 0;
    size_t i = 0;
    auto append = [&](size_t end) {
        code[end] = 0;
        list.m_lines.push_back(start);
    };
    while (start < n) {
        // Leading spaces stay on the line but are not measured.
        while (i < n && code[i] == kSpace)
            ++i;
        int64_t total = 0;
        while (i < n && total < width && code[i] != kLF) {
            total += Font_GlyphShift(font, code[i]);
            ++i;
        }
        // Steps back onto the code that went over. A total equal to the width still fits.
        if (total > width)
            --i;
        if (code[i] == kLF) {
            append(i);
            ++i;
            start = i;
            continue;
        }
        // Nothing fitted. A width of 0 also ends here, unless the line opens with a space or a
        // line feed.
        if (i == start)
            return;
        // The cut fell inside a word, so go back to the space before it, or to start if the line
        // has none.
        if (i != n && code[i] != kSpace)
            while (code[i] != kSpace && i != start)
                --i;
        if (i != start) {
            // The zero lands on the first of a run of spaces; the others open the next line as
            // unmeasured leading spaces.
            while (i > start && code[i - 1] == kSpace)
                --i;
            if (i != start)
                append(i);
        } else {
            // A word wider than the line goes on it whole.
            while (code[i] != kSpace && code[i] != 0)
                ++i;
            if (i != start)
                append(i);
        }
        // Steps over the code that was zeroed or, when nothing was appended, over a single space.
        start = i + 1;
        i = start;
    }
}

} // namespace

CFontKZ* (*Text_CreateDefaultFont)() = nullptr;

void TStringList::Clear()
{
    m_codes.clear();
    m_lines.clear();
}

const FontGlyph* Font_GetGlyph(const CFontKZ* font, uint32_t code)
{
    const FontGlyph* glyph = font ? font->GetGlyph(code) : nullptr;
    if (glyph && font->runtime)
        FreeType_Touch(const_cast<CFontKZ*>(font), glyph);
    return glyph;
}

int32_t Font_GlyphShift(const CFontKZ* font, uint32_t code)
{
    const FontGlyph* glyph = Font_GetGlyph(font, code);
    return glyph ? glyph->shift : 0;
}

int32_t Font_LineHeight(const CFontKZ* font)
{
    return font ? DoubleToInt32Trunc(static_cast<double>(static_cast<float>(font->lineHeight) * font->yScale)) : 0;
}

// With shifts of 7 and an x scale of 0.5, two glyphs give 3.5 cut to 3, then 6.5 cut to 6, not 7.
// Scaling the plain sum would change the result.
int32_t Font_TextWidth(const CFontKZ* font, const uint32_t* codes)
{
    if (!font || !codes)
        return 0;
    int32_t width = 0;
    for (; *codes; ++codes)
        width = DoubleToInt32Trunc(static_cast<double>(Font_GlyphShift(font, *codes) * font->xScale + width));
    return width;
}

// Null text returns before the clear, so the list keeps what the caller had in it; empty text
// leaves it cleared, without lines.
void Text_BreakLines(const char* text, int32_t width, TStringList& list, const CFontKZ* font)
{
    if (!text)
        return;
    list.Clear();
    Decode(text, list.m_codes);
    const size_t n = list.m_codes.size() - 1;
    if (n == 0)
        return;
    if (width < 0 || width == kNoWrap)
        BreakPlain(list, n);
    else
        BreakWrapped(list, n, width, font);
}

CFontKZ* Text_FontInUse()
{
    // An index that no longer names a font falls back to the default, but g_font keeps its value.
    if (CFontKZ* font = Font_Data(g_font))
        return font;
    if (!g_defaultFont && Text_CreateDefaultFont)
        g_defaultFont = Text_CreateDefaultFont();
    return g_defaultFont;
}

void Text_SetFont(int32_t font)
{
    if (Font_Exists(font)) {
        g_font = font;
        return;
    }
    if (!g_defaultFont && Text_CreateDefaultFont)
        g_defaultFont = Text_CreateDefaultFont();
    g_font = -1;
}

int32_t Text_GetFont()
{
    return g_font;
}

void Text_SetHAlign(int32_t align)
{
    g_halign = align >= 0 && align <= 2 ? align : 0;
}

int32_t Text_GetHAlign()
{
    return g_halign;
}

void Text_SetVAlign(int32_t align)
{
    g_valign = align >= 0 && align <= 2 ? align : 0;
}

int32_t Text_GetVAlign()
{
    return g_valign;
}

void Text_ResetState()
{
    g_font = -1;
    g_halign = 0;
    g_valign = 0;
    Draw_ResetState();
}

void Text_Shutdown()
{
    // The page index is read from the font, so it must be freed before the delete.
    if (g_defaultFont)
        DrawTexture_Free(g_defaultFont->texturePage);
    delete g_defaultFont;
    g_defaultFont = nullptr;
    Text_ResetState();
}

// The unnamed separation has no effect on the width.
int32_t Text_StringWidth(const char* text, int32_t, int32_t width)
{
    if (!text)
        return 0;
    const CFontKZ* font = Text_FontInUse();
    TStringList list;
    Text_BreakLines(text, width, list, font);
    int32_t widest = 0;
    for (int32_t i = 0; i < list.Count(); ++i)
        widest = std::max(widest, Font_TextWidth(font, list.Line(i)));
    return widest;
}

int32_t Text_StringHeight(const char* text, int32_t separation, int32_t width)
{
    if (!text)
        return 0;
    const CFontKZ* font = Text_FontInUse();
    TStringList list;
    Text_BreakLines(text, width, list, font);
    if (separation < 0)
        separation = Font_LineHeight(font);
    if (list.Count() == 0)
        return 0;
    // The last line counts its own height, not the separation: 3 lines of height 16 at separation
    // 20 give 2 * 20 + 16 = 56.
    return (list.Count() - 1) * separation + Font_LineHeight(font);
}
