// The font registry.
#include "FontRegistry.h"

#include "AssetLookup.h"
#include "CFontKZ.h"
#include "CSprite.h"
#include "ResourceList.h"
#include "ResourceServices.h"
#include "SpriteRegistry.h"

namespace {

// A font's index is its slot in g_fonts, where the items and names arrays run in parallel.
// Font_Load sizes the list to the file's count, while fonts made at run time are appended by
// Store, which takes ownership. Replacement keeps the index and name and swaps only the font. The
// ResourceServices hooks are optional, and releaseFont has to see a font before its slot is
// emptied or the list destroyed.
constexpr const char* kNewFontName = "__newfont%d";
constexpr int32_t kGrowth = 5;

ResourceList<CFontKZ> g_fonts;

void Grow()
{
    // Grows only when full: at 10 of 10 the capacity becomes 15, and the next four fonts need no
    // growth.
    if (g_fonts.count == g_fonts.capacity)
        g_fonts.SetCapacity(g_fonts.count + kGrowth);
}

int32_t Store(CFontKZ* font)
{
    Grow();
    const int32_t i = g_fonts.count++;
    g_fonts.items[i] = font;
    // The name comes from the slot number, so slot 12 is called "__newfont12".
    g_fonts.names[i] = Resource_NumberedName(kNewFontName, i);
    return i;
}

// A text of the UTF-8 characters first, first + 1, ... one per frame of the sprite.
char* FrameCharacters(const CSprite& sprite, int32_t first)
{
    // A negative count would become a huge size in the cast below.
    const int32_t frames = sprite.frameCount > 0 ? sprite.frameCount : 0;
    // A UTF-8 character takes at most four bytes, plus one for the terminator: 3 frames give 13
    // bytes. The cleared memory supplies the terminating zero, and the caller frees the text with
    // MEM_FREE.
    char* text = static_cast<char*>(MEM_ALLOC_CLEAR(static_cast<size_t>(frames) * 4 + 1));
    char* cursor = text;
    for (int32_t i = 0; i < frames; ++i)
        cursor = UTF8_EncodeChar(cursor, static_cast<uint32_t>(first + i));
    return text;
}

void Replace(int32_t font, CFontKZ* made)
{
    // An empty slot holds null, which delete accepts. The slot's name is not touched.
    delete g_fonts.items[font];
    g_fonts.items[font] = made;
}

} // namespace

void Font_Clear()
{
    for (int32_t i = 0; i < g_fonts.count; ++i)
        delete g_fonts.items[i];
    g_fonts.FreeNames();
    g_fonts.FreeArrays();
}

void Font_Init()
{
    Font_Clear();
    AssetLookup_SetFinder(AssetKind::Font, &Font_Find);
}

ChunkStatus Font_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    // The count is read before anything is cleared, so a corrupt list leaves the current fonts in
    // place.
    if (!Resource_ListCount(body, "font", &count))
        return ChunkStatus::Corrupt;
    Font_Clear();
    g_fonts.SetCapacity(static_cast<int32_t>(count));
    g_fonts.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // A zero entry still uses up its index, so later fonts keep their positions in the file.
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* font = new CFontKZ();
        // Stored before it is read, so that a font whose record fails is still owned by the
        // registry and destroyed by Font_Clear.
        g_fonts.items[i] = font;
        if (!Resource_RecordName(body, record, &name) || !Resource_Charge(sizeof(CFontKZ), name) || !font->LoadFromRecord(body.Image(), record))
            return Resource_RecordFailed(body, "font", i);
        g_fonts.names[i] = Resource_CopyName(name);
    }
    return ChunkStatus::Loaded;
}

int32_t Font_Add(const char* name, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto* font = new CFontKZ(name, size, bold, italic, first, last);
    if (ResourceServices.loadFontFile)
        ResourceServices.loadFontFile(font);
    return Store(font);
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const CSprite* source = Sprite_Data(sprite);
    if (!source)
        return -1;
    char* text = FrameCharacters(*source, first);
    // The text lives only until this call returns.
    const int32_t index = Font_AddSpriteExt(sprite, text, proportional, separation);
    MEM_FREE(text);
    return index;
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* glyphs, bool proportional, int32_t separation)
{
    if (!Sprite_Exists(sprite))
        return -1;
    return Store(new CFontKZ(sprite, glyphs, proportional, separation));
}

bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const CSprite* source = Sprite_Data(sprite);
    // Valid rather than Exists, so that an empty slot can be filled.
    if (!g_fonts.Valid(font) || !source)
        return false;
    char* text = FrameCharacters(*source, first);
    Replace(font, new CFontKZ(sprite, text, proportional, separation));
    MEM_FREE(text);
    return true;
}

bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* glyphs, bool proportional, int32_t separation)
{
    if (!g_fonts.Valid(font) || !Sprite_Exists(sprite))
        return false;
    Replace(font, new CFontKZ(sprite, glyphs, proportional, separation));
    return true;
}

bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index))
        return false;
    if (ResourceServices.releaseFont)
        ResourceServices.releaseFont(g_fonts.items[index]);
    // Store only appends, so new fonts do not take over this index.
    g_fonts.EmptySlot(index);
    return true;
}

int32_t Font_Find(const char* name)
{
    return g_fonts.FindFirst(name);
}

CFontKZ* Font_Data(int32_t index)
{
    return g_fonts.Data(index);
}

bool Font_Exists(int32_t index)
{
    return g_fonts.Exists(index);
}

const char* Font_Name(int32_t index)
{
    return g_fonts.Name(index);
}

int32_t Font_Number()
{
    // Includes empty slots, so loops up to this number must expect null from Font_Data.
    return g_fonts.count;
}

int32_t Font_CountUsed()
{
    return g_fonts.CountUsed();
}

int32_t Font_Capacity()
{
    return g_fonts.capacity;
}

void Font_Free()
{
    // Without the hook the loop does not run at all. Textures are released first because Font_Init
    // then destroys the fonts.
    for (int32_t i = 0; ResourceServices.releaseFont && i < g_fonts.count; ++i) {
        if (g_fonts.items[i])
            ResourceServices.releaseFont(g_fonts.items[i]);
    }
    Font_Init();
}
