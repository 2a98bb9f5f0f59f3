// Text layout: the line list, the line breaker (line feeds, and spaces when a
// width is given), font measures, the text state (font -1 is the built-in default
// font; alignments) and the measures string_width and string_height rest on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFontKZ;
struct FontGlyph;

// The lines of one draw or measure: the whole text decoded once into code points,
// each line a zero-terminated run inside that buffer.
class TStringList {
public:
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(m_lines.size()); }
    const uint32_t* Line(int32_t i) const { return m_codes.data() + m_lines[static_cast<size_t>(i)]; }

    std::vector<uint32_t> m_codes;
    std::vector<size_t> m_lines;
};

// The code's glyph (else the 0x25AF glyph, else null); a font file's glyph is
// rendered into its cache first when it is not there.
const FontGlyph* Font_GetGlyph(const CFontKZ* font, uint32_t code);
// The shift of a code's glyph (0 without one), unscaled.
int32_t Font_GlyphShift(const CFontKZ* font, uint32_t code);
// Integer part of (line height x y scale).
int32_t Font_LineHeight(const CFontKZ* font);
// Each glyph's shift x x scale added, truncating after every character.
int32_t Font_TextWidth(const CFontKZ* font, const uint32_t* codes);

// A negative width (or exactly 10,000,000) does not wrap. A null text makes no lines.
void Text_BreakLines(const char* text, int32_t width, TStringList& list, const CFontKZ* font);

void Text_SetFont(int32_t font);
int32_t Text_GetFont();
void Text_SetHAlign(int32_t align);
int32_t Text_GetHAlign();
void Text_SetVAlign(int32_t align);
int32_t Text_GetVAlign();
// Font -1, alignments 0, draw colour black with alpha 255.
void Text_ResetState();
// The default font deleted and the state reset.
void Text_Shutdown();
// The font the current index names, else the default font (made on first need).
CFontKZ* Text_FontInUse();

int32_t Text_StringWidth(const char* text, int32_t separation, int32_t width);
int32_t Text_StringHeight(const char* text, int32_t separation, int32_t width);

// How the default font is made (the built-in fonts install it); none: no font.
extern CFontKZ* (*Text_CreateDefaultFont)();
