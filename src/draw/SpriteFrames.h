// The run-time half of a sprite: frame bitmaps with their textures, the entries
// the sprite owns (registered as checked handles), and unpacked collision masks;
// the bounding box and the texture of a frame. The record half is the game data's
// CSprite; this part hangs off its runtime slot.
#pragma once

#include "TPageEntry.h"

#include <cstdint>

class CBitmap32;
class CSprite;
class TBitmap;
struct VectorData;

struct SpriteMask {
    uint32_t byteCount = 0;
    uint8_t* bytes = nullptr; // width x height, 1 solid
};

struct SpriteRuntime {
    int32_t maskCount = 0;
    SpriteMask* masks = nullptr;
    bool masksUnpacked = false;
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;
    int32_t textureCount = 0;
    int32_t* textures = nullptr;   // one per bitmap, -1 none
    bool ownsEntries = false;
    int32_t ownedEntryCount = 0;
    TPageEntry* ownedEntries = nullptr;
    int32_t* entryHandles = nullptr; // the checked handle of each owned entry
    VectorData* vector = nullptr;    // vector sprites' shapes and frames
};

// The sprite's part, made on first use when create is set; null otherwise.
SpriteRuntime* SpriteFrames_Of(CSprite* sprite, bool create = true);
const SpriteRuntime* SpriteFrames_Of(const CSprite* sprite);
// Frees everything of the part (textures, bitmaps, entries, masks) and the part.
void SpriteFrames_Release(CSprite* sprite);
// The sprite's part becomes a copy of the source's frame bitmaps (with textures
// made for them and owned entries when the source had them).
void SpriteFrames_Copy(CSprite* copy, const CSprite& source);

// Whether the frames are drawn from entries (data-file entries or owned ones), and
// whether the sprite owns them.
bool SpriteFrames_HasEntries(const CSprite* sprite);
bool SpriteFrames_OwnsEntries(const CSprite* sprite);
// Frame n's entry (data-file or owned); false (zeroed) when it has none.
bool SpriteFrames_Entry(const CSprite* sprite, int32_t frame, TPageEntry* entry);
// The frame's bitmap, or null.
CBitmap32* SpriteFrames_Bitmap(const CSprite* sprite, int32_t frame);
int32_t SpriteFrames_BitmapCount(const CSprite* sprite);
// Replaces the frame bitmaps (taking ownership of count bitmaps); textures and
// entries are freed, masks too.
void SpriteFrames_SetBitmaps(CSprite* sprite, CBitmap32** bitmaps, int32_t count);
// Adds one frame (taking ownership of the bitmap) with its texture and owned entry,
// keeping the earlier frames' as they are; false, with nothing taken, when the
// sprite's frames are not all bitmaps with textures and owned entries.
bool SpriteFrames_AppendBitmap(CSprite* sprite, CBitmap32* bitmap);

void SpriteFrames_InitTexture(CSprite* sprite);
void SpriteFrames_FreeTextures(CSprite* sprite);
void SpriteFrames_CreateTexturePageEntries(CSprite* sprite);
// Re-registers an owned entry after it changed (handles hold copies).
void SpriteFrames_RefreshEntryHandle(CSprite* sprite, int32_t frame);
// -1 for no texture; an entry handle when the frames have entries; else the
// frame's texture id. The frame wraps.
int32_t SpriteFrames_GetTexture(const CSprite* sprite, int32_t frame);
// Reads the frames of a data-file bitmap sprite back from its texture pages.
bool SpriteFrames_ReadFromTexturePages(CSprite* sprite);
// A new 32-bit bitmap object of frame n; null out of range or without bitmaps.
TBitmap* SpriteFrames_GetFrameTBitmap(const CSprite* sprite, int32_t frame);
// A new memory-manager block of four integers (left, top, right, bottom).
int32_t* SpriteFrames_GetFrameBBox(const CSprite* sprite, int32_t frame);

void SpriteFrames_ComputeBoundingBox(CSprite* sprite);
void SpriteFrames_SetBBox(CSprite* sprite, int32_t left, int32_t top, int32_t right, int32_t bottom);
void SpriteFrames_SetBBoxMode(CSprite* sprite, int32_t mode);
void SpriteFrames_SetPrecise(CSprite* sprite, bool precise);

// position unchanged for a count of 0 or less; else wrapped into 0..count.
double WrapAnimationFrame(double position, int32_t count);
// Frame index wrapped into 0..count - 1 (count above 0).
int32_t WrapFrameIndex(int32_t frame, int32_t count);

// The largest frame side and byte size the drawing code makes.
constexpr int64_t kSpriteSideLimit = 32768;
