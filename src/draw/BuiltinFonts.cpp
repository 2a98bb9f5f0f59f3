// Building the built-in fonts from the program's own sheets and tables.
#include "BuiltinFonts.h"

#include "BuiltinImages.h"
#include "CFontKZ.h"
#include "DrawTextures.h"
#include "Embedded.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "RunnerHooks.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes a font object for either runtime: each maker fills the settings, hands a temporary glyph
// array to SetGlyphs, then turns its sheet into a texture page. Name and glyphs are copied into
// MEM_ALLOC blocks, so the font points neither at literals nor at stack arrays. When a sheet can't
// be read the font is still returned, with its glyphs but without a page from here.
char* CopyText(const char* text)
{
    const size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MEM_ALLOC(length));
    std::memcpy(copy, text, length);
    return copy;
}

// Overwrites the glyph pointer without looking at it, so call it on a font that has no glyphs yet.
// The line height becomes the tallest glyph's height, 0 for an empty table.
void SetGlyphs(CFontKZ* font, const FontGlyph* glyphs, int32_t count)
{
    font->glyphCount = count;
    font->glyphs = static_cast<FontGlyph*>(MEM_ALLOC(sizeof(FontGlyph) * static_cast<size_t>(count)));
    std::copy_n(glyphs, count, font->glyphs);
    font->lineHeight = 0;
    for (int32_t i = 0; i < count; ++i)
        font->lineHeight = std::max<int32_t>(font->lineHeight, glyphs[i].height);
}

} // namespace

CFontKZ* BuiltinFont_CreateNew()
{
    auto* font = new CFontKZ();
    font->name = CopyText("Roboto Mono");
    font->size = 11.0f;
    font->bold = true;
    font->italic = false;
    // The combined word 0x03010020: first 32, charset 1, antialias byte 3 - 1.
    font->first = 32;
    font->charset = 1;
    font->antialias = 2;
    font->last = 127;
    const BuiltinGlyph* table = BuiltinImages_BuiltinFontGlyphs();
    // 96 is last - first + 1, 127 - 32 + 1; the three must change together.
    FontGlyph glyphs[96];
    for (int i = 0; i < 96; ++i)
        glyphs[i] = FontGlyph{table[i].code, table[i].x,     table[i].y,      table[i].width,
                              table[i].height, table[i].shift, table[i].offset, 0};
    SetGlyphs(font, glyphs, 96);
    const BuiltinBytes png = BuiltinImages_BuiltinFontPng();
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = ReadPNGFromMemory(png.data, png.size, &width, &height, false);
    if (pixels) {
        font->texturePage = DrawTexture_Create(width, height, pixels);
        font->sheetWidth = width;
        font->sheetHeight = height;
    }
    // Reached on both paths, after the texture has been created from the pixels.
    PNG_FreeImage(pixels);
    return font;
}

CFontKZ* BuiltinFont_CreateOld()
{
    auto* font = new CFontKZ();
    font->name = CopyText("debug");
    font->size = 10.0f;
    font->first = 32;
    font->last = 136;
    font->charset = 0;
    font->antialias = 3;
    font->glyphMargin = 0.5f;
    const uint8_t(*rects)[4] = BuiltinImages_DebugFontRects();
    FontGlyph glyphs[105];
    for (int k = 0; k < 105; ++k) {
        // The table has no separate advance, so the width serves as the shift too. Entry k is
        // character 32 + k: k = 33 gives 65, and k = 104 gives 136, the last.
        const int16_t w = rects[k][2];
        glyphs[k] = FontGlyph{static_cast<uint16_t>(32 + k), rects[k][0], rects[k][1], w, rects[k][3], w, 0, 0};
    }
    SetGlyphs(font, glyphs, 105);
    const uint8_t* sheet = nullptr;
    uint32_t size = 0;
    // Only an entry of exactly 131088 bytes is taken: 16 bytes that are skipped, then 256 x 128
    // pixels of 4 bytes.
    if (Embedded_Entry(kEmbeddedGlyphSheet, &sheet, &size) && size == 16 + 256 * 128 * 4) {
        font->texturePage = DrawTexture_Create(256, 128, sheet + 16);
        font->sheetWidth = 256;
        font->sheetHeight = 128;
    }
    return font;
}

CFontKZ* BuiltinFont_CreateDefault()
{
    return Format2Game ? BuiltinFont_CreateNew() : BuiltinFont_CreateOld();
}
