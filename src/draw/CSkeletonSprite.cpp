// Skeleton sprites: the record's block (texts scrambled with the keystream of
// SkeletonScramble.h, pages as PNG bytes) or files, turned into the runtime's
// atlas and skeleton data, and the page hooks that give atlas pages textures.
#include "CSkeletonSprite.h"

#include "Console.h"
#include "DrawTextures.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "ResourceServices.h"
#include "SkelAtlas.h"
#include "SkelClipper.h"
#include "SkelJson.h"
#include "SkeletonScramble.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The pages of the data file's block being loaded; empty while loading from files.
struct PageSource {
    // The page takes its size from this record, not from the decoded PNG.
    int32_t width;
    int32_t height;
    // Points into the loaded game data and is not owned, so an entry must not outlive the build
    // that uses it.
    const uint8_t* bytes;
    uint32_t size;
};

// Shared between the create methods that fill it and the page hook that reads it; whether it is
// empty tells the hook where the pages come from.
std::vector<PageSource> g_pageTable;
// Entries are handed out in the order in which the runtime asks for pages; page names play no
// part.
size_t g_nextPage = 0;
// Pages free their textures only while their own sprite goes: atlases made for
// attachments point at textures other sprites own.
bool g_releaseTextures = false;

// Pages an atlas text made before it turned out bad are given back with their
// textures: nothing else owns them.
SkelAtlas* CreateAtlas(const std::string& text, const char* directory, std::string* error)
{
    g_releaseTextures = true;
    SkelAtlas* atlas = SkelAtlas_Create(text.data(), text.size(), directory, nullptr, error);
    g_releaseTextures = false;
    return atlas;
}

// Gives -1 for null bytes or a failed decode, the value that Skeleton_SetPageTexture stores as no
// texture. The decoded pixels belong to this function and are given back once the texture is made.
int32_t TextureFromPng(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height)
{
    uint8_t* pixels = bytes ? ReadPNGFromMemory(bytes, size, width, height, false) : nullptr;
    if (!pixels)
        return -1;
    const int32_t texture = DrawTexture_Create(*width, *height, pixels);
    PNG_FreeImage(pixels);
    return texture;
}

// A range that At refuses gives an empty text. The JSON and the atlas text are each unscrambled in
// a call of their own.
std::string TextAt(const GameImage& image, uint64_t at, uint32_t length)
{
    const uint8_t* bytes = image.At(at, length);
    std::string text(bytes ? reinterpret_cast<const char*>(bytes) : "", bytes ? length : 0);
    // The game data stays as loaded; a copy is unscrambled.
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    return text;
}

// A missing file and an empty one both come back as an empty string, and CreateFromFile treats
// either as unreadable.
std::string ReadText(const std::string& name)
{
    int64_t size = 0;
    uint8_t* bytes = Resource_ReadFile(name.c_str(), &size);
    if (!bytes)
        return std::string();
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    MEM_FREE(bytes);
    return text;
}

} // namespace

// A null renderer object reads as 0 and so comes out as -1, the same answer as for a null page.
int32_t Skeleton_PageTexture(const SkelAtlasPage* page)
{
    // The renderer object holds index + 1, so that page 0 differs from none.
    return page ? static_cast<int32_t>(reinterpret_cast<intptr_t>(page->rendererObject)) - 1 : -1;
}

void Skeleton_SetPageTexture(SkelAtlasPage* page, int32_t texture)
{
    // Texture 0 is stored as 1 and texture 4 as 5; a negative index is stored as null.
    page->rendererObject = texture < 0 ? nullptr : reinterpret_cast<void*>(static_cast<intptr_t>(texture) + 1);
}

void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char* path)
{
    int32_t width = 0;
    int32_t height = 0;
    // A filled table means that a block of the game data is being built, and the path is then
    // ignored.
    if (!g_pageTable.empty()) {
        const PageSource& source = g_pageTable[g_nextPage];
        // The index stops at the last entry, so an atlas text that names more pages than the table
        // holds decodes the last image again: with two entries, a third page gets entry 1.
        if (g_nextPage + 1 < g_pageTable.size())
            ++g_nextPage;
        Skeleton_SetPageTexture(page, TextureFromPng(source.bytes, source.size, &width, &height));
        page->width = source.width;
        page->height = source.height;
        return;
    }
    int64_t size = 0;
    uint8_t* bytes = Resource_ReadFile(path, &size);
    const int32_t texture = TextureFromPng(bytes, static_cast<size_t>(size), &width, &height);
    if (bytes)
        MEM_FREE(bytes);
    // Without a texture the page keeps the size and renderer object it came with.
    if (texture < 0)
        return;
    Skeleton_SetPageTexture(page, texture);
    page->width = width;
    page->height = height;
}

void Skeleton_DisposePageTexture(SkelAtlasPage* page)
{
    const int32_t texture = Skeleton_PageTexture(page);
    if (g_releaseTextures && texture >= 0)
        DrawTexture_Free(texture);
    // Cleared even when the texture stays alive, so disposing of the page a second time finds -1
    // and frees nothing.
    Skeleton_SetPageTexture(page, -1);
}

void CSkeletonSprite::Release(const CSkeletonSprite* sprite)
{
    // A new sprite counts 1 and one instance makes it 2, so it takes both releases to delete it.
    // Null is accepted, which lets SkeletonSpriteHold wrap a missing sprite.
    if (sprite && --sprite->m_holds == 0)
        delete sprite;
}

CSkeletonSprite::~CSkeletonSprite()
{
    // The reader was made from the atlas and the data was read through that reader, so both go
    // before the atlas does.
    if (m_data)
        SkelSkeletonData_Dispose(m_data);
    if (m_json)
        SkelJson_Dispose(m_json);
    if (m_clipper)
        SkelClipper_Dispose(m_clipper);
    // Raised only for the sprite's own atlas; pages disposed of by the calls above would leave
    // their textures alone.
    g_releaseTextures = true;
    if (m_atlas)
        SkelAtlas_Dispose(m_atlas);
    g_releaseTextures = false;
}

SkelClipper* CSkeletonSprite::Clipper()
{
    // Made on first use and kept for later calls; the sprite owns it and the destructor disposes
    // of it.
    if (!m_clipper)
        m_clipper = SkelClipper_Create();
    return m_clipper;
}

bool CSkeletonSprite::Build(std::string jsonText, std::string atlasText, const char* directory)
{
    m_error.clear();
    // The atlas comes first because the JSON reader is created from it. The page hook runs during
    // this call, so the page table must already be in its final state.
    m_atlas = CreateAtlas(atlasText, directory, &m_error);
    if (!m_atlas)
        return false;
    m_json = SkelJson_Create(m_atlas);
    m_data = SkelJson_ReadSkeletonData(m_json, jsonText.data(), jsonText.size());
    // On failure the atlas and reader stay in the members until the destructor, and IsValid is
    // false because m_data is null.
    if (!m_data)
        m_error = m_json->error;
    return IsValid();
}

bool CSkeletonSprite::CreateFromData(const GameImage& image, uint32_t at, uint32_t jsonLength,
                                     uint32_t atlasLength, uint32_t pageCount)
{
    g_pageTable.clear();
    // Offsets are 64-bit so that adding the 32-bit lengths cannot wrap. With at 100, a JSON length
    // of 50 and an atlas length of 30, the first page record is at 180 and its image at 192; an
    // image of 20 bytes puts the next record at 212.
    uint64_t next = uint64_t{at} + jsonLength + atlasLength;
    for (uint32_t i = 0; i < pageCount; ++i) {
        uint32_t words[3] = {};
        // Each record is width, height and byte count. The order of the tests matters: the count
        // must be read before Contains can check the image it describes.
        if (!image.Read(next, words[0]) || !image.Read(next + 4, words[1]) || !image.Read(next + 8, words[2]) ||
            !image.Contains(next + 12, words[2])) {
            m_error = "page " + std::to_string(i) + " leaves the data";
            // Emptying the table puts the page hook back to reading files.
            g_pageTable.clear();
            return false;
        }
        g_pageTable.push_back({static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]), image.At(next + 12, words[2]),
                               words[2]});
        next += 12 + uint64_t{words[2]};
    }
    return BuildFromTable(image, at, jsonLength, atlasLength);
}

bool CSkeletonSprite::CreateFromDataSinglePage(const GameImage& image, uint32_t at, uint32_t jsonLength,
                                               uint32_t atlasLength, uint32_t width, uint32_t height, uint32_t size)
{
    g_pageTable.clear();
    // This form has no record in front of the image: size and byte count come as arguments, and
    // the image starts right after the atlas text.
    const uint64_t pageAt = uint64_t{at} + jsonLength + atlasLength;
    if (!image.Contains(pageAt, size)) {
        m_error = "the page image leaves the data";
        return false;
    }
    g_pageTable.push_back({static_cast<int32_t>(width), static_cast<int32_t>(height), image.At(pageAt, size), size});
    return BuildFromTable(image, at, jsonLength, atlasLength);
}

bool CSkeletonSprite::BuildFromTable(const GameImage& image, uint32_t at, uint32_t jsonLength, uint32_t atlasLength)
{
    // An earlier build leaves the index at its last entry, so each build starts again from the
    // first page.
    g_nextPage = 0;
    bool built = false;
    // Checks both texts as one range, with the sum widened first so that two large lengths cannot
    // wrap to a small one.
    if (!image.Contains(at, uint64_t{jsonLength} + atlasLength))
        m_error = "the skeleton texts leave the data";
    else
        built = Build(TextAt(image, at, jsonLength), TextAt(image, uint64_t{at} + jsonLength, atlasLength), "");
    // The table points into the game data only while this sprite is built.
    g_pageTable.clear();
    return built;
}

bool CSkeletonSprite::CreateFromFile(const char* path)
{
    // An empty table makes the page hook load PNG files by path.
    g_pageTable.clear();
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* separator = slash > backslash ? slash : backslash;
    // A bare name lies at the top of the file areas.
    const char* base = separator ? separator + 1 : path;
    // The separator stays in the directory: "art/hero.json" gives "art/" and "hero", and a bare
    // "hero.json" gives an empty directory.
    const std::string directory(path, static_cast<size_t>(base - path));
    // Searched from the base name, so a dot in a folder's name cuts nothing. The last dot counts:
    // "hero.v2.json" gives "hero.v2". The extension passed in is dropped and ".json" is added back
    // below.
    const char* dot = std::strrchr(base, '.');
    const std::string name(base, dot ? static_cast<size_t>(dot - base) : std::strlen(base));
    const std::string atlasText = ReadText(directory + name + ".atlas");
    const std::string jsonText = ReadText(directory + name + ".json");
    if (atlasText.empty() || jsonText.empty()) {
        m_error = "cannot read " + directory + name + ".atlas or .json";
        return false;
    }
    // The same steps as in Build, with console lines reporting what was read.
    m_error.clear();
    m_atlas = CreateAtlas(atlasText, directory.c_str(), &m_error);
    if (!m_atlas)
        return false;
    m_json = SkelJson_Create(m_atlas);
    m_data = SkelJson_ReadSkeletonData(m_json, jsonText.data(), jsonText.size());
    if (!m_atlas->regions.empty()) {
        const SkelAtlasRegion& region = *m_atlas->regions.front();
        OutputConsole->Output("First region name: %s, x: %d, y: %d\n", region.name.c_str(), region.x, region.y);
    }
    if (!m_atlas->pages.empty()) {
        const SkelAtlasPage& page = *m_atlas->pages.front();
        OutputConsole->Output("First page name: %s, size: %d, %d\n", page.name.c_str(), page.width, page.height);
    }
    if (m_data)
        OutputConsole->Output("Default skin name: %s\n",
                              m_data->defaultSkin ? m_data->defaultSkin->name.c_str() : "");
    else {
        m_error = m_json->error;
        OutputConsole->Output("Error: %s\n", m_error.c_str());
    }
    return IsValid();
}

int32_t CSkeletonSprite::GetAtlasPageCount() const
{
    return m_atlas ? static_cast<int32_t>(m_atlas->pages.size()) : 0;
}

int32_t CSkeletonSprite::GetAtlasTextureID(int32_t page) const
{
    // Ruled out first, so that the fallback to page 0 below has a page to use.
    if (!m_atlas || m_atlas->pages.empty())
        return -1;
    // With two pages, both 5 and -1 give page 0.
    if (page < 0 || page >= GetAtlasPageCount())
        page = 0;
    return Skeleton_PageTexture(m_atlas->pages[static_cast<size_t>(page)].get());
}
