// FreeType fonts. FreeType's measures are 26.6 fixed point in longs; every one is
// rounded up to pixels and clamped into the glyph record's 16-bit fields. A glyph
// bitmap is copied only inside its cell and the texture.
#include "FreeTypeFont.h"

#include "CFontKZ.h"
#include "Console.h"
#include "DrawBatch.h"
#include "DrawTextures.h"
#include "MemoryManager.h"
#include "ResourceServices.h"
#include "RunnerState.h"
#include "SpriteFontPage.h"

#include "FreeTypeLibrary.h"
#include "GameDataLog.h"

#include <algorithm>
#include <vector>

namespace {

// Loads font files through FreeType and renders their glyphs on demand into a texture page divided
// into equal cells. FreeType_LoadFont measures the characters and lays out the cells but renders
// nothing; FreeType_Touch has Insert render a glyph that has no cell yet. Cells are refilled in a
// fixed round, and a glyph that loses its cell is marked with 0xFFFF in x and y. Each font's state
// hangs on font->runtime until FreeType_ReleaseFont, while the library is shared by all fonts.
FT_Library g_library = nullptr;
const FreeTypeFunctions* g_ft = nullptr; // set with g_library

struct CacheCell {
    int32_t x = 0;
    int32_t y = 0;
    int32_t glyph = -1; // index into the font's records
    uint64_t lastFrame = UINT64_MAX;
};

struct FreeTypeData {
    // FreeType reads from this buffer as long as the face is open, so it is freed after the face.
    uint8_t* file = nullptr;
    FT_Face face = nullptr;
    int32_t page = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    std::vector<CacheCell> cells; // creation order
    int32_t next = 0;             // the cell refilled next (counting down)
    // Runs parallel to font->glyphs; -1 where the glyph has no cell.
    std::vector<int32_t> cellOfGlyph;
};

int32_t RoundUp(FT_Pos value)
{
    // Adding 63 before the shift rounds up: 65 units give 128 >> 6 = 2 pixels, 64 give 1. The sum
    // is done in 64 bits because a long may have only 32.
    const int64_t pixels = (static_cast<int64_t>(value) + 63) >> 6;
    return static_cast<int32_t>(std::clamp<int64_t>(pixels, INT16_MIN, INT16_MAX));
}

int16_t Field(int32_t value)
{
    return static_cast<int16_t>(std::clamp(value, static_cast<int32_t>(INT16_MIN), static_cast<int32_t>(INT16_MAX)));
}

uint64_t CurrentFrame()
{
    return DrawTextures.frame ? DrawTextures.frame() : 0;
}

FreeTypeData* DataOf(const CFontKZ* font)
{
    return static_cast<FreeTypeData*>(font->runtime);
}

void Fill(uint8_t* pixels, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h)
{
    for (int32_t row = 0; row < h; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(y + row) * stride) + x;
        std::fill_n(out, w, 0x00FFFFFFu);
    }
}

bool InitCache(FreeTypeData& d, int32_t width, int32_t height, int32_t maxCells)
{
    FT_Size_Metrics& m = d.face->size->metrics;
    d.cellWidth = std::max(RoundUp(m.max_advance), 1);
    d.cellHeight = std::max(RoundUp(m.height), 1);
    // Cells stand 2 pixels apart and 2 from the edge: a 256-pixel width with 20-pixel cells gives
    // 252 / 22 = 11 columns. At least one cell is made, so Insert has one to take.
    const int32_t count = std::max(
        1, std::min(maxCells, ((height - 4) / (d.cellHeight + 2)) * ((width - 4) / (d.cellWidth + 2))));
    d.page = DrawTextures.createBlank ? DrawTextures.createBlank(width, height) : -1;
    d.width = width;
    d.height = height;
    if (uint8_t* pixels = d.page >= 0 && DrawTextures.pixels ? DrawTextures.pixels(d.page) : nullptr)
        Fill(pixels, width * 4, 0, 0, width, height);
    int32_t x = 2;
    int32_t y = 2;
    for (int32_t i = 0; i < count; ++i) {
        d.cells.push_back({x, y});
        x += d.cellWidth + 2;
        if (x > width - d.cellWidth) {
            x = 2;
            y += d.cellHeight + 2;
        }
    }
    d.next = count - 1;
    return d.page >= 0;
}

// Turns one source pixel into an alpha value. Packed formats hold the leftmost pixel in the
// highest bits: monochrome pixel 10 is bit 0x20 of byte 1. A bitmap stored in the font file keeps
// its own format, whatever render mode Insert asks for. A format not listed gives 0 and stays
// invisible.
uint8_t CoverageOf(const FT_Bitmap& bitmap, const uint8_t* row, uint32_t x)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: return row[x];
    case FT_PIXEL_MODE_GRAY2: return static_cast<uint8_t>(63 * ((row[x / 4] >> (6 - 2 * (x % 4))) & 3));
    case FT_PIXEL_MODE_GRAY4: return static_cast<uint8_t>(7 * ((row[x / 2] >> (4 - 4 * (x % 2))) & 15));
    default: return 0;
    }
}

// The rendered glyph into the cell, clipped to the cell and the texture.
void CopyBitmap(FreeTypeData& d, const CacheCell& cell, const FT_Bitmap& bitmap, int32_t yOffset)
{
    uint8_t* pixels = DrawTextures.pixels ? DrawTextures.pixels(d.page) : nullptr;
    if (!pixels || !bitmap.buffer)
        return;
    const int32_t rows = std::min<int64_t>(bitmap.rows, std::max(0, d.cellHeight - yOffset));
    const int32_t columns = static_cast<int32_t>(std::min<int64_t>(bitmap.width, d.cellWidth));
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = cell.y + yOffset + r;
        if (y < 0 || y >= d.height)
            continue;
        // With a negative pitch the buffer begins with the bottom row: for 10 rows and pitch -4,
        // row 0 lies at byte 36.
        const uint8_t* source = bitmap.pitch >= 0 ? bitmap.buffer + static_cast<int64_t>(r) * bitmap.pitch
                                                  : bitmap.buffer + static_cast<int64_t>(bitmap.rows - 1 - r) * -bitmap.pitch;
        for (int32_t c = 0; c < columns && cell.x + c < d.width; ++c) {
            uint8_t* out = pixels + (static_cast<int64_t>(y) * d.width + cell.x + c) * 4;
            out[0] = out[1] = out[2] = 0xFF;
            out[3] = CoverageOf(bitmap, source, static_cast<uint32_t>(c));
        }
    }
}

// Gives the glyph the next cell in turn, taking it from its present holder. The glyph must have no
// cell yet, and the caller stamps the frame afterwards.
int32_t Insert(CFontKZ* font, FreeTypeData& d, int32_t glyphIndex)
{
    const int32_t cellIndex = d.next;
    d.next = d.next == 0 ? static_cast<int32_t>(d.cells.size()) - 1 : d.next - 1;
    CacheCell& cell = d.cells[static_cast<size_t>(cellIndex)];
    if (cell.glyph >= 0) {
        // Quads of this frame still read the old texels.
        if (cell.lastFrame == CurrentFrame())
            DrawBatch_Flush();
        // The old position is about to show another glyph, so the former holder is marked uncached
        // and the next FreeType_Touch renders it again.
        font->glyphs[cell.glyph].x = font->glyphs[cell.glyph].y = 0xFFFF;
        d.cellOfGlyph[static_cast<size_t>(cell.glyph)] = -1;
    }
    FontGlyph& g = font->glyphs[glyphIndex];
    g.x = static_cast<uint16_t>(cell.x);
    g.y = static_cast<uint16_t>(cell.y);
    cell.glyph = glyphIndex;
    d.cellOfGlyph[static_cast<size_t>(glyphIndex)] = cellIndex;
    if (uint8_t* pixels = DrawTextures.pixels ? DrawTextures.pixels(d.page) : nullptr)
        Fill(pixels, d.width * 4, cell.x, cell.y, d.cellWidth, d.cellHeight);
    const FT_UInt index = g_ft->getCharIndex(d.face, g.code);
    // If loading or rendering fails, the cell stays blank but still belongs to the glyph, so the
    // attempt is not repeated at every touch.
    if (g_ft->loadGlyph(d.face, index, FT_LOAD_DEFAULT) == 0 &&
        g_ft->renderGlyph(d.face->glyph, font->antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        // The gap between the ascender line and the glyph's top puts glyphs on one baseline:
        // ascender 1152 and bearing 700 leave 452 units, or 8 pixels. A glyph reaching above the
        // ascender starts at the cell's top.
        const int32_t yOffset = std::max(0, RoundUp(d.face->size->metrics.ascender - d.face->glyph->metrics.horiBearingY));
        CopyBitmap(d, cell, d.face->glyph->bitmap, yOffset);
    }
    // The whole cell is uploaded, not just the bitmap, so the former glyph's texels go too.
    if (DrawTextures.updateRect)
        DrawTextures.updateRect(d.page, cell.x, cell.y, d.cellWidth, d.cellHeight);
    return cellIndex;
}

// The font stays empty; with a name it still answers a texture (a blank page the
// font's part keeps, so that the release frees it).
void Fail(CFontKZ* font, FreeTypeData* d)
{
    if (d->face)
        g_ft->doneFace(d->face);
    d->face = nullptr;
    MEM_FREE(d->file);
    d->file = nullptr;
    if (font->texturePage < 0 && font->name && DrawTextures.createBlank) {
        d->page = DrawTextures.createBlank(std::max(font->sheetWidth, 1), std::max(font->sheetHeight, 1));
        font->texturePage = d->page;
    }
}

// The library is started by the first font file, not with the font registry, so
// that a game without one never loads it; a failure is reported once.
bool Started()
{
    static bool reported = false;
    if (g_library)
        return true;
    const int32_t error = FreeType_Start();
    if (error != 0 && !reported) {
        GameData_DebugLog()->Output("Error while initialising FreeType %d\n", error);
        reported = true;
    }
    return error == 0;
}

} // namespace

int32_t FreeType_Start()
{
    if (g_library)
        return 0;
    const char* why = nullptr;
    g_ft = FreeType_Library(&why);
    if (!g_ft) {
        DebugConsole->Output("%s\n", why);
        return FT_Err_Cannot_Open_Resource;
    }
    return g_ft->initFreeType(&g_library);
}

void FreeType_Stop()
{
    // Fonts are to be released first: ending the library also closes its open faces, which
    // FreeType_ReleaseFont would otherwise still use.
    if (g_library)
        g_ft->doneFreeType(g_library);
    g_library = nullptr;
}

// Halves the side while the page would hold more than four times the wanted cells by area. Each
// halving quarters the area, so about the wanted number still fits: from 2048 with 24 x 28 cells
// and 96 wanted, the quotients 6241, 1560 and 390 exceed 384, and 256 stops at 97. A small start
// side is not enlarged.
int32_t FreeType_CacheSide(int32_t startSide, int32_t cellWidth, int32_t cellHeight, int32_t wanted)
{
    const int64_t area = std::max<int64_t>(int64_t{cellWidth} * cellHeight, 1);
    int32_t side = std::max(startSide, 1);
    while (int64_t{side} * side / area > int64_t{4} * wanted && side > 1)
        side >>= 1;
    return side;
}

bool FreeType_LoadFont(CFontKZ* font)
{
    if (!font || !font->name || !Started())
        return false;
    auto* d = new FreeTypeData();
    // Attached before anything can fail, so FreeType_ReleaseFont can free it after a failed load
    // too. The pointer is overwritten, so a font loaded before must be released first.
    font->runtime = d;
    int64_t size = 0;
    d->file = Resource_ReadFile(font->name, &size);
    if (!d->file) {
        OutputConsole->Output("FreeType :: unable to find font file %s\n", font->name);
        Fail(font, d);
        return false;
    }
    FT_Error error = g_ft->newMemoryFace(g_library, d->file, static_cast<FT_Long>(size), 0, &d->face);
    if (error) {
        OutputConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, font->name);
        d->face = nullptr;
        Fail(font, d);
        return false;
    }
    // The size is in points as 26.6 fixed point: 12 becomes 768, and at 96 dots per inch 12 points
    // are 16 pixels.
    error = g_ft->setCharSize(d->face, 0, static_cast<FT_F26Dot6>(font->size * 64.0f), 96, 96);
    if (error) {
        OutputConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        Fail(font, d);
        return false;
    }
    error = g_ft->selectCharmap(d->face, FT_ENCODING_UNICODE);
    if (error) {
        OutputConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                              error);
        Fail(font, d);
        return false;
    }
    std::vector<FontGlyph> glyphs;
    FT_Pos spaceAdvance = 0;
    if (g_ft->loadGlyph(d->face, g_ft->getCharIndex(d->face, 32), FT_LOAD_DEFAULT) == 0)
        spaceAdvance = d->face->glyph->advance.x;
    // This record has a real position instead of 0xFFFF, so it takes no cell. The stable sort
    // keeps it ahead of a second space record from the charmap walk.
    glyphs.push_back(FontGlyph{32, 0, 0, 0, 0, Field(RoundUp(spaceAdvance)), 0, 0});
    const FT_Pos ascender = d->face->size->metrics.ascender;
    FT_UInt index = 0;
    for (FT_ULong code = g_ft->getFirstChar(d->face, &index); index != 0;
         code = g_ft->getNextChar(d->face, code, &index)) {
        if (code >= 0x10000)
            continue;
        FontGlyph g{static_cast<uint16_t>(code), 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0};
        if (g_ft->loadGlyph(d->face, index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = d->face->glyph->metrics;
            g.width = Field(RoundUp(m.width));
            // Counted from the ascender line, so it includes the gap that Insert leaves above the
            // bitmap.
            g.height = Field(RoundUp(ascender + m.height - m.horiBearingY));
            g.shift = Field(RoundUp(d->face->glyph->advance.x));
            g.offset = Field(RoundUp(m.horiBearingX));
        }
        glyphs.push_back(g);
        if (code == 0x21)
            DebugConsole->Output("Font character (%04x) glyph=%d width=%d, shift=%d, offset=%d\n",
                                 static_cast<unsigned>(code), index, g.width, g.shift, g.offset);
    }
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
    MEM_FREE(font->glyphs);
    font->glyphCount = static_cast<int32_t>(glyphs.size());
    font->glyphs = static_cast<FontGlyph*>(MEM_ALLOC(sizeof(FontGlyph) * glyphs.size()));
    std::copy(glyphs.begin(), glyphs.end(), font->glyphs);
    const FT_Size_Metrics& m = d->face->size->metrics;
    font->lineHeight = RoundUp(m.height);
    const int32_t range = font->last - font->first;
    // This only sizes the cache; characters outside the range keep their records. First 32 and
    // last 127 ask for at most 96 cells, and a difference of 0 or less asks for one per glyph.
    const int32_t wanted = range <= 0 ? font->glyphCount : std::min(font->glyphCount, range + 1);
    const int32_t side = FreeType_CacheSide(Runner.fontTexturePageSize, RoundUp(m.height) + 4,
                                            RoundUp(m.max_advance) + 4, wanted);
    d->cellOfGlyph.assign(glyphs.size(), -1);
    InitCache(*d, side, side, wanted);
    font->texturePage = d->page;
    font->glyphMargin = 0.0f;
    return true;
}

void FreeType_ReleaseFont(CFontKZ* font)
{
    FreeTypeData* d = font ? DataOf(font) : nullptr;
    if (!d)
        return;
    if (d->face)
        g_ft->doneFace(d->face);
    MEM_FREE(d->file);
    DrawTexture_Free(d->page);
    if (font->texturePage == d->page)
        font->texturePage = -1;
    delete d;
    font->runtime = nullptr;
}

// Must run before the glyph's position is read for a quad, since it may assign a new one. The
// frame stamp tells Insert to flush before it overwrites the cell. Glyphs outside the font's
// records are ignored, and so are fonts that failed to load, which have no cells.
void FreeType_Touch(CFontKZ* font, const FontGlyph* glyph)
{
    FreeTypeData* d = font ? DataOf(font) : nullptr;
    if (!d || !glyph || d->cells.empty() || glyph < font->glyphs || glyph >= font->glyphs + font->glyphCount)
        return;
    const int32_t index = static_cast<int32_t>(glyph - font->glyphs);
    int32_t cell = d->cellOfGlyph[static_cast<size_t>(index)];
    if (glyph->x == 0xFFFF && glyph->y == 0xFFFF)
        cell = Insert(font, *d, index);
    if (cell >= 0)
        d->cells[static_cast<size_t>(cell)].lastFrame = CurrentFrame();
}

void FontHooks_Install()
{
    ResourceServices.loadFontFile = FreeType_LoadFont;
    ResourceServices.releaseFont = [](CFontKZ* font) {
        FreeType_ReleaseFont(font);
        SpriteFontPage_Release(font);
    };
}

void FontHooks_Remove()
{
    ResourceServices.loadFontFile = nullptr;
    ResourceServices.releaseFont = nullptr;
    // Comes after the hooks are cleared, so no font load can start the library again through them.
    FreeType_Stop();
}
