// What the resource built-ins ask of the subsystems above the game data: screen
// and surface grabs, the sprite and background image operations, masks, PNG
// writing into the save area, texture pages and groups, the vertex batch, legacy
// sounds and the audio engine, cameras. Each owner sets its fields at start-up; a
// null field is an absent service, and the built-in then does what it can without
// it (queries answer from the registries, effects do nothing).
#pragma once

#include <cstdint>

class CBackground;
class CSprite;

// An image the drawing code made (a grab, a frame's export); opaque here and
// released through releaseImage.
using ResourceImage = void*;

// A texture group of the "TGIN" chunk as the texture built-ins read it.
struct TextureGroupLists {
    const char* name = nullptr;
    const int32_t* pages = nullptr; // texture ids
    int32_t pageCount = 0;
    const int32_t* sprites = nullptr;
    int32_t spriteCount = 0;
    const int32_t* fonts = nullptr;
    int32_t fontCount = 0;
    const int32_t* tileSets = nullptr;
    int32_t tileSetCount = 0;
};

struct ResourceBuiltinHooks {
    // Grabs: the screen rectangle (clamped to the port) or a surface's; null when
    // nothing results. The caller releases the image.
    ResourceImage (*grabScreen)(int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    ResourceImage (*grabSurface)(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    void (*releaseImage)(ResourceImage image) = nullptr;
    // The image's pixel block (32-bit pixels), or null.
    const void* (*imagePixels)(ResourceImage image) = nullptr;

    // Sprites.
    void (*spriteFromImage)(CSprite* sprite, ResourceImage image, bool precise, bool transparent, bool smooth,
                            bool preload, int32_t xOrigin, int32_t yOrigin, bool exactCopy) = nullptr;
    void (*spriteAddFrameFromImage)(CSprite* sprite, ResourceImage image, bool removeBackground, bool smooth,
                                    bool exactCopy) = nullptr;
    // Whether the sprite holds frame bitmaps in memory (data-file sprites do not).
    bool (*spriteHasFrameBitmaps)(const CSprite* sprite) = nullptr;
    void (*spriteRecomputeBoundingBox)(CSprite* sprite) = nullptr;
    void (*spriteRebuildMasks)(CSprite* sprite) = nullptr;
    void (*spriteGenerateMasks)(CSprite* sprite, bool separate, int32_t mode, int32_t left, int32_t top, int32_t right,
                                int32_t bottom, int32_t kind, uint32_t tolerance) = nullptr;
    void (*spriteMerge)(CSprite* sprite, const CSprite* source) = nullptr;
    void (*spriteSetAlphaFromSprite)(CSprite* sprite, const CSprite* source) = nullptr;
    // An exported image of one frame; null out of range or without frame bitmaps.
    ResourceImage (*spriteFrameImage)(CSprite* sprite, int32_t frame) = nullptr;
    // Every frame side by side on opaque black; null when a frame has no bitmap.
    ResourceImage (*spriteStripImage)(CSprite* sprite) = nullptr;
    // The texture id of a frame (-1: none); absent, the frame's data-file entry decides.
    int32_t (*spriteFrameTexture)(const CSprite* sprite, int32_t frame) = nullptr;
    // Skeleton sprites: the atlas pages and the texture id of each (-1: not valid).
    int32_t (*skeletonAtlasPageCount)(const CSprite* sprite) = nullptr;
    int32_t (*skeletonAtlasTexture)(const CSprite* sprite, int32_t page) = nullptr;

    // Backgrounds.
    void (*backgroundCreateColour)(CBackground* background, int32_t width, int32_t height, uint32_t colour,
                                   bool preload) = nullptr;
    void (*backgroundCreateGradient)(CBackground* background, int32_t width, int32_t height, uint32_t colour1,
                                     uint32_t colour2, int32_t kind, bool preload) = nullptr;
    void (*backgroundFromImage)(CBackground* background, ResourceImage image, bool removeBackground, bool smooth,
                                bool flag3, bool flag4) = nullptr;
    void (*backgroundSetAlphaFrom)(CBackground* background, const CBackground* source) = nullptr;
    // An image of the background's bitmap; null when it holds none.
    ResourceImage (*backgroundImage)(CBackground* background) = nullptr;

    // PNG files written into the save area (the writer confines the name too).
    bool (*writePngFile)(const char* name, const void* pixels, int32_t width, int32_t height) = nullptr;

    // Texture pages by texture id: in use with a GPU texture; made resident;
    // released; resident now; the size for the debug reports.
    bool (*textureInUse)(int32_t textureId) = nullptr;
    void (*texturePrefetch)(int32_t textureId) = nullptr;
    void (*textureFlush)(int32_t textureId) = nullptr;
    bool (*textureResident)(int32_t textureId) = nullptr;
    // Draws the pending vertex batch.
    void (*flushVertexBatch)() = nullptr;
    // Texture groups by name and by a page's texture id; null when none.
    const TextureGroupLists* (*findTextureGroup)(const char* name) = nullptr;
    const TextureGroupLists* (*findTextureGroupByTexture)(int32_t textureId) = nullptr;

    // Legacy sounds.
    bool (*soundExists)(int32_t index) = nullptr;
    const char* (*soundName)(int32_t index) = nullptr;
    int32_t (*soundKind)(int32_t index) = nullptr;   // -1 when none
    bool (*soundPreload)(int32_t index) = nullptr;
    int32_t (*soundAdd)(const char* name, int32_t kind, bool preload) = nullptr;
    bool (*soundReplace)(int32_t index, const char* name, int32_t kind, bool preload) = nullptr;
    bool (*soundDelete)(int32_t index) = nullptr;
    void (*soundDiscard)(int32_t index) = nullptr;
    void (*soundRestore)(int32_t index) = nullptr;
    // The audio engine's sound assets.
    bool (*audioExists)(int32_t index) = nullptr;
    const char* (*audioName)(int32_t index) = nullptr;

    // Cameras: a clone (for a room copy, or a running room's given by room_set_camera)
    // becomes that resource's own; a camera a resource's view stopped naming.
    void (*keepClonedCamera)(int32_t cameraId) = nullptr;
    void (*viewCameraReplaced)(int32_t cameraId) = nullptr;
};

extern ResourceBuiltinHooks ResourceBuiltinServices;
