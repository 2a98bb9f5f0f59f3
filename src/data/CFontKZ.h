// A font as the game data and the font registry know it: its face name, size,
// style, character range, scales, the glyph sheet's texture-page entry and the
// sorted glyph records. Data-file fonts read their FONT record; sprite fonts are
// built from a sprite's frames; font files are the drawing subsystem's to load.
#pragma once

#include "GameImage.h"

#include <cstdint>

// A glyph record as the file holds it (kerning pairs follow it in the file).
struct FontGlyph {
    uint16_t code;
    uint16_t x;         // on the glyph sheet or in the glyph cache (0xFFFF: not cached)
    uint16_t y;
    int16_t width;      // sprite fonts: the frame index
    int16_t height;
    int16_t shift;      // advance to the next character
    int16_t offset;     // pen position to the glyph's left edge
    uint16_t kerningCount;
};
static_assert(sizeof(FontGlyph) == 16, "the glyph is read as the file holds it");

// Read by font-file creation: whether added fonts are antialiased.
extern bool FontAddAntialias;

class CFontKZ {
public:
    // An empty font (cleared).
    CFontKZ();
    // A sprite font: one glyph per character of the UTF-8 map, on the sprite's
    // frames in turn (a space added when the map has none). Empty when the sprite
    // does not exist or has no frames on texture pages.
    CFontKZ(int32_t sprite, const char* map, bool proportional, int32_t separation);
    // A font to be loaded from a font file or name: the settings only.
    CFontKZ(const char* name, float size, bool bold, bool italic, int32_t first, int32_t last);
    virtual ~CFontKZ();
    CFontKZ(const CFontKZ&) = delete;
    CFontKZ& operator=(const CFontKZ&) = delete;

    // Back to the cleared state (charset and antialias are kept).
    void Clear();
    // Reads one FONT record by the layout of the game's bytecode version; false
    // (cleared) when the record, its sheet entry or a glyph leaves the image.
    bool LoadFromRecord(const GameImage& image, uint32_t record);
    // The glyph of a code (binary search), else the 0x25AF glyph, else null.
    const FontGlyph* GetGlyph(uint32_t code) const;

    const char* GetName() const { return name; }
    float GetSize() const { return size; }
    bool GetBold() const { return bold; }
    bool GetItalic() const { return italic; }
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }

    char* name = nullptr;          // owned
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    bool bold = false;
    bool italic = false;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t sourceSprite = -1;
    int32_t sheetWidth = 0;
    int32_t sheetHeight = 0;
    int32_t lineHeight = 0;
    int32_t texturePage = -1;
    uint32_t sheetEntry = 0;       // file offset of the sheet's texture-page entry, 0 for none
    int32_t glyphCount = 0;
    FontGlyph* glyphs = nullptr;   // owned copies, sorted by code
    uint32_t* glyphRecords = nullptr; // data-file fonts: each glyph's file offset (its kerning pairs follow)
    float xScale = 1.0f;
    float yScale = 1.0f;
    float glyphMargin = 0.0f;
    // The drawing code's own part (a font file's face and glyph cache); Clear hands
    // it back through ResourceServices.releaseFont, and spritePage with it.
    void* runtime = nullptr;
    // The drawing code's copy of a sprite font's frames on one page of its own,
    // made at a draw and remade when the frames change; released with runtime.
    mutable void* spritePage = nullptr;

private:
    const FontGlyph* FindGlyph(uint32_t code) const;
    void SortGlyphs();
    bool ReadGlyphs(RecordReader& r, uint32_t countWord);
};

// The UTF-8 encoding of one character appended at the cursor (at most 4 bytes);
// answers the cursor after it.
char* UTF8_EncodeChar(char* cursor, uint32_t character);
