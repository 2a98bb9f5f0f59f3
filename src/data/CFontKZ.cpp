// The font record reader, sprite fonts and glyph lookup.
#include "CFontKZ.h"

#include "CSprite.h"
#include "GameData.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "InstanceServices.h"
#include "LoadBudget.h"
#include "MemoryManager.h"
#include "ResourceList.h"
#include "ResourceServices.h"
#include "SpriteRegistry.h"
#include "TPageEntry.h"

#include <algorithm>
#include <cstring>

namespace FL = FontLayout;

bool FontAddAntialias = true;

namespace {

constexpr uint32_t kFallbackCharacter = 0x25AF;
constexpr uint32_t kSpace = 32;

// The next character of a UTF-8 text; malformed bytes count as themselves.
uint32_t NextCharacter(const unsigned char*& text)
{
    // The lead byte's high bits give the number of continuation bytes and the mask for its own
    // payload: C3 A9 keeps 3 from the lead, then 3 << 6 | 0x29 gives 0xE9.
    const uint32_t lead = *text++;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    uint32_t character = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
    // Stopping at the first byte that is not a continuation keeps a cut-off sequence from
    // swallowing the next character or running past the terminating zero.
    for (; extra > 0 && (*text & 0xC0) == 0x80; --extra)
        character = character << 6 | (*text++ & 0x3F);
    return character;
}

int32_t CountCharacters(const char* map)
{
    int32_t count = 0;
    for (const auto* text = reinterpret_cast<const unsigned char*>(map); text && *text; ++count)
        NextCharacter(text);
    return count;
}

} // namespace

// Picks the shortest form by range and writes no terminating zero, leaving that to the caller.
// 0x25AF falls in the three-byte range and becomes E2 96 AF.
char* UTF8_EncodeChar(char* cursor, uint32_t c)
{
    auto* out = reinterpret_cast<unsigned char*>(cursor);
    if (c < 0x80) {
        *out++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | c >> 6);
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<unsigned char>(0xE0 | c >> 12);
        *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xF0 | (c >> 18 & 0x07));
        *out++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    return reinterpret_cast<char*>(out);
}

CFontKZ::CFontKZ()
{
    Clear();
}

// Clamps the range at its outer ends, so -5 to 300 becomes 0 to 255. No glyphs are made here.
CFontKZ::CFontKZ(const char* fontName, float fontSize, bool isBold, bool isItalic, int32_t firstCode, int32_t lastCode)
{
    Clear();
    name = Resource_CopyName(fontName);
    size = fontSize;
    bold = isBold;
    italic = isItalic;
    charset = 0;
    first = std::max(firstCode, 0);
    last = std::min(lastCode, 255);
    antialias = FontAddAntialias ? 3 : 0;
}

CFontKZ::CFontKZ(int32_t spriteIndex, const char* map, bool proportional, int32_t separation)
{
    Clear();
    const CSprite* sprite = Sprite_Data(spriteIndex);
    // A sprite whose frames were made at run time has no data-file entries but
    // frames all the same.
    if (!sprite || sprite->frameCount <= 0)
        return;
    sourceSprite = spriteIndex;
    const int32_t characters = CountCharacters(map);
    const auto* text = reinterpret_cast<const unsigned char*>(map ? map : "");
    const int32_t used = std::min(characters, sprite->frameCount);
    bool hasSpace = false;
    // One slot more than the mapped characters need leaves room for the added space; the cleared
    // memory leaves the sheet position and kerning count at 0.
    glyphs = static_cast<FontGlyph*>(MEM_ALLOC_CLEAR(sizeof(FontGlyph) * static_cast<size_t>(used + 1)));
    int32_t widest = -999;
    for (int32_t i = 0; i < characters; ++i) {
        const uint32_t code = NextCharacter(text);
        hasSpace |= code == kSpace;
        // Decoding goes on past the last frame so that a space further along the map still counts
        // as present.
        if (i >= used)
            continue;
        int32_t left = 0;
        int32_t right = sprite->width;
        TPageEntry entry;
        if (proportional && sprite->kind != kSpriteKindVector && sprite->entries &&
            TPageEntry_Read(GameData_Image(), sprite->FrameEntry(i), &entry)) {
            // Proportional fonts trim each frame to the part kept on its texture page: with
            // xOffset 3, targetWidth 10 and separation 2 the offset is -3 and the shift 10 + 2 =
            // 12.
            left = entry.xOffset;
            right = entry.xOffset + entry.targetWidth;
        }
        FontGlyph& glyph = glyphs[i];
        glyph.code = static_cast<uint16_t>(code);
        // Stores the frame index here because sorting by code breaks the link between a glyph's
        // position and its frame.
        glyph.width = static_cast<int16_t>(i);
        glyph.height = static_cast<int16_t>(sprite->height);
        // The record's fields are 16 bits wide; wider values keep their low bits.
        glyph.offset = static_cast<int16_t>(-left);
        glyph.shift = static_cast<int16_t>(int64_t{right} - left + separation);
        if (code != kSpace)
            widest = std::max(widest, static_cast<int32_t>(glyph.shift));
    }
    glyphCount = used;
    // The added space takes the widest shift among the mapped characters, as it has no frame to
    // measure.
    if (!hasSpace) {
        FontGlyph& space = glyphs[glyphCount++];
        space.code = kSpace;
        space.width = static_cast<int16_t>(used);
        space.height = static_cast<int16_t>(sprite->height);
        space.shift = static_cast<int16_t>(widest);
    }
    // Must come before first is taken below, which relies on the lowest code standing at index 0.
    SortGlyphs();
    lineHeight = sprite->height;
    first = glyphCount > 0 ? glyphs[0].code : first;
    last = first + glyphCount;
}

CFontKZ::~CFontKZ()
{
    Clear();
}

// Constructors may call this at once because the member initialisers have already nulled the
// pointers. The release hook runs first, while the glyph arrays are still there.
void CFontKZ::Clear()
{
    if ((runtime || spritePage) && ResourceServices.releaseFont)
        ResourceServices.releaseFont(this);
    MEM_FREE(name);
    name = nullptr;
    xScale = yScale = 1.0f;
    size = 12.0f;
    ascenderOffset = 0;
    bold = italic = false;
    first = 32;
    last = 128;
    glyphMargin = 0.0f;
    sourceSprite = -1;
    MEM_FREE(glyphs);
    MEM_FREE(glyphRecords);
    glyphs = nullptr;
    glyphRecords = nullptr;
    glyphCount = 0;
    texturePage = -1;
    lineHeight = 0;
    sheetEntry = 0;
    sheetWidth = sheetHeight = 0;
}

// Stable, so of two glyphs with one code the earlier stays in front and FindGlyph's lower bound
// picks it: the map AA draws A with frame 0.
void CFontKZ::SortGlyphs()
{
    std::stable_sort(glyphs, glyphs + glyphCount, [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
}

bool CFontKZ::LoadFromRecord(const GameImage& image, uint32_t record)
{
    Clear();
    const bool newer = GameHeader.version >= FL::kAscenderSince;
    RecordReader r(image, record);
    name = Resource_CopyName(r.Text(FL::kFaceWord));
    const int32_t sizeWord = r.Word(FL::kSizeWord);
    // Newer versions may store the size as a negative float, recognised by its sign bit making the
    // integer word negative: -12.5 reads as size 12.5, while the plain word 12 reads as 12.
    size = newer && sizeWord < 0 ? -r.Float(FL::kSizeWord) : static_cast<float>(sizeWord);
    bold = r.Flag(FL::kBoldWord);
    italic = r.Flag(FL::kItalicWord);
    // Packs three values: 0x02010020 gives first 32 from the low half, charset 1 from the next
    // byte and antialias 2 - 1 = 1 from the top. A zero byte leaves its field at the earlier
    // value, which Clear does not reset.
    const uint32_t range = r.Word<uint32_t>(FL::kRangeWord);
    first = static_cast<int32_t>(range & 0xFFFF);
    if (range >> 16 & 0xFF)
        charset = static_cast<int32_t>(range >> 16 & 0xFF);
    if (range >> 24)
        antialias = static_cast<int32_t>(range >> 24) - 1;
    last = r.Word(FL::kLastWord);
    sheetEntry = r.Word<uint32_t>(FL::kEntryWord);
    xScale = r.Float(FL::kXScaleWord);
    yScale = r.Float(FL::kYScaleWord);
    if (newer)
        ascenderOffset = r.Word(FL::kAscenderWord);
    TPageEntry sheet;
    if (sheetEntry != 0 && !TPageEntry_Read(image, sheetEntry, &sheet))
        r.Fail();
    else if (sheetEntry != 0) {
        sheetWidth = sheet.width;
        sheetHeight = sheet.height;
    }
    if (!r.Ok() || !ReadGlyphs(r, FL::GlyphCountWord(GameHeader.version))) {
        Clear();
        return false;
    }
    return true;
}

bool CFontKZ::ReadGlyphs(RecordReader& r, uint32_t countWord)
{
    const uint32_t count = r.Word<uint32_t>(countWord);
    // Bounds the count before anything is allocated: it must fit glyphCount, the offset table must
    // be held by the record, and the budget must cover a glyph and an offset for each.
    if (!r.Ok() || count > INT32_MAX || !r.Holds(countWord + 1, count, 4) ||
        !LoadBudget_ChargeItems(count, sizeof(FontGlyph) + sizeof(uint32_t)))
        return false;
    // Ties each glyph to its file offset so the sort moves both together; glyphs and glyphRecords
    // must stay parallel.
    struct Read {
        FontGlyph glyph;
        uint32_t record;
    };
    auto* read = static_cast<Read*>(MEM_ALLOC_CLEAR(sizeof(Read) * (count ? count : 1)));
    bool sound = true;
    for (uint32_t i = 0; sound && i < count; ++i) {
        const uint32_t at = r.Word<uint32_t>(uint64_t{countWord} + 1 + i);
        FontGlyph& glyph = read[i].glyph;
        read[i].record = at;
        // A glyph is accepted when its offset is nonzero and both its fixed part and the kerning
        // pairs behind it lie in the image; the first bad one ends the loop.
        sound = at != 0 && r.Image().Read(at, glyph) &&
                r.Image().Contains(uint64_t{at} + FL::kGlyphSize, uint64_t{glyph.kerningCount} * FL::kKerningPairSize);
    }
    if (sound) {
        // Lookups are binary searches: a file whose glyphs are out of order is sorted.
        std::stable_sort(read, read + count, [](const Read& a, const Read& b) { return a.glyph.code < b.glyph.code; });
        glyphs = static_cast<FontGlyph*>(MEM_ALLOC_CLEAR(sizeof(FontGlyph) * (count ? count : 1)));
        glyphRecords = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(sizeof(uint32_t) * (count ? count : 1)));
        glyphCount = static_cast<int32_t>(count);
        for (uint32_t i = 0; i < count; ++i) {
            glyphs[i] = read[i].glyph;
            glyphRecords[i] = read[i].record;
            lineHeight = std::max(lineHeight, static_cast<int32_t>(glyphs[i].height));
        }
    }
    MEM_FREE(read);
    return sound;
}

const FontGlyph* CFontKZ::FindGlyph(uint32_t code) const
{
    if (code > 0xFFFF || glyphCount == 0)
        return nullptr;
    const FontGlyph* end = glyphs + glyphCount;
    const FontGlyph* found = std::lower_bound(static_cast<const FontGlyph*>(glyphs), end, code, [](const FontGlyph& g, uint32_t c) { return g.code < c; });
    return found != end && found->code == code ? found : nullptr;
}

const FontGlyph* CFontKZ::GetGlyph(uint32_t code) const
{
    const FontGlyph* glyph = FindGlyph(code);
    if (glyph || code == kFallbackCharacter)
        return glyph;
    return FindGlyph(kFallbackCharacter);
}
