// "TGIN" and "EMBI": every offset and count is checked against the image before it
// is followed; a chunk that does not hold together is reported damaged.
#include "TextureGroups.h"

#include "SpriteRegistry.h"
#include "TPageEntryHandles.h"
#include "TexturePages.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Owns the strings and arrays its groups point to. TGIN_Load replaces it only once the whole table
// has been read, and the lookups return pointers into it, so those die at the next load or free.
std::vector<TextureGroup> g_groups;
std::vector<EmbeddedImage> g_images;

// A list in the file: a count word and that many words, copied out.
bool ReadList(const GameImage& image, uint32_t offset, std::vector<int32_t>& out)
{
    out.clear();
    // Offset 0 stands for a list that is absent, which counts as empty and not as damage.
    if (offset == 0)
        return true;
    uint32_t count = 0;
    // The sums are done in 64 bits so that a huge offset or count can't wrap round and pass the
    // check. With offset 100 and count 3, the words must lie in bytes 104 to 115. Only after this
    // is the count used to size the vector.
    if (!image.Read(offset, count) || !image.Contains(uint64_t{offset} + 4, uint64_t{count} * 4))
        return false;
    out.resize(count);
    if (count)
        std::memcpy(out.data(), image.Base() + offset + 4, size_t{count} * 4);
    return true;
}

// The caller owns the array and frees it with delete[]. An empty list gives null, so readers must
// go by the count stored beside the pointer.
int32_t* Copy(const std::vector<int32_t>& list)
{
    if (list.empty())
        return nullptr;
    auto* copy = new int32_t[list.size()];
    std::memcpy(copy, list.data(), list.size() * sizeof(int32_t));
    return copy;
}

// Names are copied: a group outlives the image it was read from when the next
// game's file has no such chunk.
const char* CopyName(const char* name)
{
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name) + 1;
    auto* copy = new char[length];
    std::memcpy(copy, name, length);
    return copy;
}

// Deleting null is harmless, so this also works on a group that was never filled. The reset at the
// end clears pointers and counts together, which makes a second call harmless too.
void FreeGroup(TextureGroup& group)
{
    delete[] group.lists.name;
    delete[] group.lists.pages;
    delete[] group.lists.sprites;
    delete[] group.lists.fonts;
    delete[] group.lists.tileSets;
    delete[] group.skeletonSprites;
    group = TextureGroup{};
}

// The atlas pages of the group's skeleton sprites, in sprite order.
std::vector<int32_t> AtlasPages(const std::vector<int32_t>& skeletonSprites)
{
    std::vector<int32_t> pages;
    const ResourceBuiltinHooks& hooks = ResourceBuiltinServices;
    // Both hooks have to be installed before the chunk loads. Without them the groups simply get
    // no atlas pages, and nothing adds them later.
    if (!hooks.skeletonAtlasPageCount || !hooks.skeletonAtlasTexture)
        return pages;
    for (int32_t index : skeletonSprites) {
        const CSprite* sprite = Sprite_Data(index);
        if (!sprite)
            continue;
        const int32_t count = hooks.skeletonAtlasPageCount(sprite);
        for (int32_t i = 0; i < count; ++i)
            pages.push_back(hooks.skeletonAtlasTexture(sprite, i));
    }
    return pages;
}

// Every check that can fail comes before the first allocation, so a false return leaves the group
// as it was. The record is six words: the name's offset, then the offsets of the texture, sprite,
// skeleton sprite, font and tile set lists.
bool ReadGroup(const GameImage& image, uint32_t record, TextureGroup& group)
{
    uint32_t words[6] = {};
    if (!image.Contains(record, sizeof words))
        return false;
    std::memcpy(words, image.Base() + record, sizeof words);
    std::vector<int32_t> lists[5];
    for (int i = 0; i < 5; ++i)
        if (!ReadList(image, words[i + 1], lists[i]))
            return false;
    const char* name = nullptr;
    if (!image.Text(words[0], name))
        return false;
    group.lists.name = CopyName(name);
    std::vector<int32_t>& textures = lists[0];
    // Taken before the atlas pages are appended, because TextureGroup_RemapTextures relies on it
    // to tell the two kinds apart. Three own textures and two atlas pages give ownTextureCount 3
    // and pageCount 5.
    group.ownTextureCount = static_cast<int32_t>(textures.size());
    const std::vector<int32_t> atlas = AtlasPages(lists[2]);
    textures.insert(textures.end(), atlas.begin(), atlas.end());
    group.lists.pages = Copy(textures);
    group.lists.pageCount = static_cast<int32_t>(textures.size());
    group.lists.sprites = Copy(lists[1]);
    group.lists.spriteCount = static_cast<int32_t>(lists[1].size());
    group.skeletonSprites = Copy(lists[2]);
    group.skeletonSpriteCount = static_cast<int32_t>(lists[2].size());
    group.lists.fonts = Copy(lists[3]);
    group.lists.fontCount = static_cast<int32_t>(lists[3].size());
    group.lists.tileSets = Copy(lists[4]);
    group.lists.tileSetCount = static_cast<int32_t>(lists[4].size());
    return true;
}

} // namespace

// The old groups go first, so any failure leaves no groups at all. The new ones are built in a
// local vector and moved into place only when every record has been read.
ChunkStatus TGIN_Load(const ChunkBody& body)
{
    TextureGroups_Free();
    uint32_t version = 0, count = 0;
    if (!body.Read(0, version) || !body.Read(4, count))
        return GameData_Corrupt(body, "the texture groups' header is cut short");
    // Versions 0 and 1 are read alike; a higher one is refused without being reported as damage.
    if (version > 1)
        return ChunkStatus::Failed;
    if (!body.Contains(8, uint64_t{count} * 4))
        return GameData_Corrupt(body, "the texture-group table runs past the end of the chunk");
    std::vector<TextureGroup> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        // The result needs no test, since the whole table was checked against the chunk above.
        body.Read(8 + uint64_t{i} * 4, record);
        if (!ReadGroup(body.Image(), record, groups[i])) {
            // Groups not reached yet still hold null pointers, so the whole vector can be freed
            // without tracking how far the loop got.
            for (TextureGroup& group : groups)
                FreeGroup(group);
            return GameData_Corrupt(body, "texture group %u does not lie inside the file", i);
        }
    }
    g_groups = std::move(groups);
    return ChunkStatus::Loaded;
}

// Must run once per load, after TextureIdTable is filled: a second pass would take page indices
// for data-file indices and translate them again. With ids[4] equal to 9, an entry of 4 becomes 9.
// Entries outside the table keep their value.
void TextureGroup_RemapTextures()
{
    // Only the chunk's own entries are data-file indices; atlas pages are page
    // indices already, however many pages a skeleton has.
    for (TextureGroup& group : g_groups) {
        auto* pages = const_cast<int32_t*>(group.lists.pages);
        for (int32_t i = 0; i < group.ownTextureCount; ++i)
            if (pages[i] >= 0 && pages[i] < TextureIdTable.count)
                pages[i] = TextureIdTable.ids[pages[i]];
    }
}

// Compares with case and returns the first match, so of two groups with the same name the later
// one can't be reached.
const TextureGroup* TextureGroup_Find(const char* name)
{
    if (!name)
        return nullptr;
    for (const TextureGroup& group : g_groups)
        if (group.lists.name && std::strcmp(group.lists.name, name) == 0)
            return &group;
    return nullptr;
}

// Searches atlas pages as well as the group's own textures. Own entries match page indices only
// after TextureGroup_RemapTextures has run. A page listed in several groups yields the first of
// them.
const TextureGroup* TextureGroup_FindByTexture(int32_t page)
{
    for (const TextureGroup& group : g_groups)
        for (int32_t i = 0; i < group.lists.pageCount; ++i)
            if (group.lists.pages[i] == page)
                return &group;
    return nullptr;
}

int32_t TextureGroup_Count()
{
    return static_cast<int32_t>(g_groups.size());
}

void TextureGroups_Free()
{
    for (TextureGroup& group : g_groups)
        FreeGroup(group);
    g_groups.clear();
}

// Follows the same pattern as TGIN_Load: free the old set, build a local one, move it in at the
// end. Here only version 1 is accepted.
ChunkStatus EMBI_Load(const ChunkBody& body)
{
    EmbeddedImages_Free();
    uint32_t version = 0, count = 0;
    if (!body.Read(0, version) || !body.Read(4, count))
        return GameData_Corrupt(body, "the embedded images' header is cut short");
    if (version != 1)
        return ChunkStatus::Failed;
    if (!body.Contains(8, uint64_t{count} * 8))
        return GameData_Corrupt(body, "the embedded-image table runs past the end of the chunk");
    std::vector<EmbeddedImage> images(count);
    const GameImage& image = body.Image();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t name = 0, entry = 0;
        // Each table record is two words, the name's offset and the entry's offset. Image 2 has
        // them at chunk offsets 24 and 28.
        body.Read(8 + uint64_t{i} * 8, name);
        body.Read(12 + uint64_t{i} * 8, entry);
        // Filled only to prove that the entry can be read; its contents are dropped, and the image
        // keeps the offset and a handle instead. Entry offset 0 means no entry and skips this
        // test.
        TPageEntry probe;
        const char* text = nullptr;
        if (!image.Text(name, text) || (entry != 0 && !TPageEntry_Read(image, entry, &probe))) {
            // Names are the only thing an image owns, and those not yet copied are null.
            for (EmbeddedImage& made : images)
                delete[] made.name;
            return GameData_Corrupt(body, "embedded image %u does not lie inside the file", i);
        }
        images[i].name = CopyName(text);
        images[i].entryOffset = entry;
        images[i].entry = TPageEntryHandle_ForFile(entry);
    }
    g_images = std::move(images);
    return ChunkStatus::Loaded;
}

// The first match in file order wins, which matters more with ignoreCase, where names differing
// only in case are equal.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool ignoreCase)
{
    if (!name)
        return nullptr;
    for (const EmbeddedImage& image : g_images) {
        if (!image.name)
            continue;
        if (ignoreCase ? strcasecmp(image.name, name) == 0 : std::strcmp(image.name, name) == 0)
            return &image;
    }
    return nullptr;
}

void EmbeddedImages_Free()
{
    for (EmbeddedImage& image : g_images)
        delete[] image.name;
    g_images.clear();
}
