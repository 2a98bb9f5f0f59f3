// A sprite's skeletal-animation content: the atlas with one texture per page,
// the parsed skeleton every instance of the sprite shares, and the JSON reader
// kept for its error text. Made from the sprite record's skeleton block or from
// ".json"/".atlas" files with PNG pages.
#pragma once

#include "GameImage.h"

#include <cstdint>
#include <string>

class CInstance;
class CSkeletonInstance;
class CSprite;
struct SkelAtlas;
struct SkelAtlasPage;
struct SkelBounds;
struct SkelSkeleton;
struct SkelClipper;
struct SkelJson;
struct SkelSkeletonData;

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;
    ~CSkeletonSprite();

    // The sprite record holds its skeleton sprite, and so does every skeleton
    // instance made from it and every draw or query in progress: a sprite deleted
    // or replaced while shown drops only the record's hold, and the last hold
    // frees it. A new sprite starts with the record's hold.
    void Retain() const { ++m_holds; }
    static void Release(const CSkeletonSprite* sprite);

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

    // Every draw of this sprite: the drawn instance's own skeleton when it has
    // one (whatever sprite is named), else a temporary pose of this one.
    void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // Null names: the first animation, the default skin. With an instance its
    // skeleton takes the names; without one a temporary pose is drawn.
    void DrawNamed(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                   float yscale, float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha);
    // A copy of source posed with the names, source left as it was.
    void DrawInstanceCopy(const CSkeletonInstance& source, const char* animation, const char* skin, float frame,
                          float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t colour, const CSprite* sprite);
    // Clears the list and fills it with the names of the slots at the point,
    // topmost first; false for a bad list.
    bool FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, float frame, float x, float y,
                          float xscale, float yscale, float angle, float px, float py, int32_t list);
    void DrawSkeleton(SkelSkeleton* skeleton, uint32_t colour, float alpha);
    static void DrawBounds(const SkelBounds* bounds, uint32_t colour);

    // Names appended to a list in the skeleton data's order (maps for slots).
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;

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
    mutable int32_t m_holds = 1;
};

// A hold on a skeleton sprite for one scope.
class SkeletonSpriteHold {
public:
    explicit SkeletonSpriteHold(const CSkeletonSprite* sprite) : m_sprite(sprite)
    {
        if (m_sprite)
            m_sprite->Retain();
    }
    ~SkeletonSpriteHold() { CSkeletonSprite::Release(m_sprite); }
    SkeletonSpriteHold(const SkeletonSpriteHold&) = delete;
    SkeletonSpriteHold& operator=(const SkeletonSpriteHold&) = delete;

private:
    const CSkeletonSprite* m_sprite;
};

// The texture-page index an atlas page carries; -1 when it has none.
int32_t Skeleton_PageTexture(const SkelAtlasPage* page);
void Skeleton_SetPageTexture(SkelAtlasPage* page, int32_t texture);

// The runtime's page hooks: a page's texture from the data file's page table, or
// from its PNG file; disposal frees it only while a skeleton sprite goes.
void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char* path);
void Skeleton_DisposePageTexture(SkelAtlasPage* page);

// Slots draw in their own blend modes while on (off at first).
extern bool Skeleton_BlendModesEnabled;

// What skeleton drawing asks of the renderer beyond the vertex batch: the user
// shader (-1 for none), a uniform's index in it (-1 when absent), and sending
// four floats to one. Set by Skeleton_Install; tests may watch them.
struct SkeletonRenderHooks {
    int32_t (*userShader)() = nullptr;
    int32_t (*findUniform)(int32_t shader, const char* name) = nullptr;
    void (*setUniform4)(int32_t index, const float values[4]) = nullptr;
};
extern SkeletonRenderHooks SkeletonRender;

// One line of the collision shapes in the colour.
void Skeleton_DrawLine(float x1, float y1, float x2, float y2, uint32_t colour);

// The sprite and instance hooks of the folders below, and the page hooks.
void Skeleton_Install();
void Skeleton_Remove();
