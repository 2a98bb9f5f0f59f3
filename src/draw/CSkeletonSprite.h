// A sprite's skeletal-animation content: the atlas with one texture per page,
// the parsed skeleton every instance of the sprite shares, and the JSON reader
// kept for its error text. Made from the sprite record's skeleton block or from
// ".json"/".atlas" files with PNG pages.
#pragma once

#include "GameImage.h"

#include <cstdint>
#include <string>

struct SkelAtlas;
struct SkelAtlasPage;
struct SkelClipper;
struct SkelJson;
struct SkelSkeletonData;

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;
    ~CSkeletonSprite();

    // The block after the record's words: at points at the JSON text. Format 2
    // pages follow the atlas text; the single-page form gives the page's size and
    // byte count, its image following the atlas text.
    bool CreateFromData(const GameImage& image, uint32_t at, uint32_t jsonLength, uint32_t atlasLength,
                        uint32_t pageCount);
    bool CreateFromDataSinglePage(const GameImage& image, uint32_t at, uint32_t jsonLength, uint32_t atlasLength,
                                  uint32_t width, uint32_t height, uint32_t size);
    // A ".json" name; its ".atlas" beside it, pages read as PNG files from there.
    bool CreateFromFile(const char* path);
    bool IsValid() const { return m_json && m_data && m_atlas; }

    int32_t GetAtlasPageCount() const;
    // Page n's texture-page index (the first page's when n is out of range); -1
    // without an atlas or pages.
    int32_t GetAtlasTextureID(int32_t page) const;

    // Why the last create failed ("" when it did not).
    const std::string& Error() const { return m_error; }

    SkelSkeletonData* Data() const { return m_data; }
    SkelAtlas* Atlas() const { return m_atlas; }
    SkelClipper* Clipper();

private:
    bool Build(std::string jsonText, std::string atlasText, const char* directory);
    bool BuildFromTable(const GameImage& image, uint32_t at, uint32_t jsonLength, uint32_t atlasLength);

    SkelJson* m_json = nullptr;
    SkelSkeletonData* m_data = nullptr;
    SkelAtlas* m_atlas = nullptr;
    SkelClipper* m_clipper = nullptr;
    std::string m_error;
};

// The texture-page index an atlas page carries; -1 when it has none.
int32_t Skeleton_PageTexture(const SkelAtlasPage* page);
void Skeleton_SetPageTexture(SkelAtlasPage* page, int32_t texture);

// The runtime's page hooks: a page's texture from the data file's page table, or
// from its PNG file; disposal frees it only while a skeleton sprite goes.
void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char* path);
void Skeleton_DisposePageTexture(SkelAtlasPage* page);

// The sprite and instance hooks of the folders below, and the page hooks.
void Skeleton_Install();
void Skeleton_Remove();
