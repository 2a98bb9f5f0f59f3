// Frame bitmaps, textures, owned entries and bounding boxes of sprites.
#include "SpriteFrames.h"

#include "CBitmap32.h"
#include "CSprite.h"
#include "DoubleToInteger.h"
#include "DrawTextures.h"
#include "GameData.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "SpriteMasks.h"
#include "TBitmap.h"
#include "TPageEntryHandles.h"
#include "VectorData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Narrows a size to the 16-bit fields of a TPageEntry. It clamps before the cast, so 40000 becomes
// 32767 instead of wrapping to a negative width, and a negative value becomes 0.
int16_t Side(int32_t value)
{
    return static_cast<int16_t>(std::clamp(value, 0, 32767));
}

// Drops the handles while their ids are still at hand, then both arrays. Null pointers, a zero
// count and a cleared flag let it run again on a part that owns nothing. The textures that the
// entries name are not freed here; FreeTextureIds does that.
void FreeOwnedEntries(SpriteRuntime& rt)
{
    for (int32_t i = 0; i < rt.ownedEntryCount; ++i)
        TPageEntryHandle_Remove(rt.entryHandles[i]);
    delete[] rt.ownedEntries;
    delete[] rt.entryHandles;
    rt.ownedEntries = nullptr;
    rt.entryHandles = nullptr;
    rt.ownedEntryCount = 0;
    rt.ownsEntries = false;
}

void FreeBitmaps(SpriteRuntime& rt)
{
    for (int32_t i = 0; i < rt.bitmapCount; ++i)
        delete rt.bitmaps[i];
    delete[] rt.bitmaps;
    rt.bitmaps = nullptr;
    rt.bitmapCount = 0;
}

// Frees the ids but keeps the array and its count. Each slot becomes -1, so a later pass or lookup
// finds no texture instead of an id already given back.
void FreeTextureIds(SpriteRuntime& rt)
{
    for (int32_t i = 0; i < rt.textureCount; ++i) {
        DrawTexture_Free(rt.textures[i]);
        rt.textures[i] = -1;
    }
}

bool DataEntries(const CSprite* sprite)
{
    return sprite->entries != nullptr;
}

// A frame's own texture (-1 for an unusable bitmap), preloaded when the sprite is.
int32_t FrameTexture(const CSprite* sprite, const CBitmap32* bitmap)
{
    const int32_t texture = bitmap && bitmap->IsValid()
                                ? DrawTexture_Create(bitmap->GetWidth(), bitmap->GetHeight(),
                                                     reinterpret_cast<const uint8_t*>(bitmap->Pixels()))
                                : -1;
    if (sprite->preload)
        DrawTexture_Preload(texture);
    return texture;
}

// The owned entry of a frame drawn whole from its own texture.
TPageEntry FrameEntry(const CBitmap32* bitmap, int32_t texture)
{
    // A null bitmap gives a 0 x 0 entry. Otherwise all three size pairs of the entry are the
    // bitmap's own size with no offset, so the frame is neither trimmed nor scaled.
    const int16_t w = Side(bitmap ? bitmap->GetWidth() : 0);
    const int16_t h = Side(bitmap ? bitmap->GetHeight() : 0);
    return TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(texture)};
}

// Replaces the array by one a single element longer, with last at index count. Elements are copied
// as they are, so for an array of pointers only the list is reallocated and the objects stay where
// they were.
template <class T>
void Grow(T*& array, int32_t count, const T& last)
{
    T* grown = new T[static_cast<size_t>(count) + 1];
    std::copy(array, array + count, grown);
    grown[count] = last;
    delete[] array;
    array = grown;
}

} // namespace

SpriteRuntime* SpriteFrames_Of(CSprite* sprite, bool create)
{
    if (!sprite)
        return nullptr;
    // Callers that pass create as false must handle null. The const overload below never creates a
    // part, so a read-only query leaves the sprite's runtime slot alone.
    if (!sprite->runtime && create)
        sprite->runtime = new SpriteRuntime();
    return static_cast<SpriteRuntime*>(sprite->runtime);
}

const SpriteRuntime* SpriteFrames_Of(const CSprite* sprite)
{
    return sprite ? static_cast<const SpriteRuntime*>(sprite->runtime) : nullptr;
}

void SpriteFrames_Release(CSprite* sprite)
{
    SpriteRuntime* rt = SpriteFrames_Of(sprite, false);
    if (!rt)
        return;
    // Ids go before the array that holds them. The mask and vector calls take the sprite, and
    // their data hangs off the runtime part, so both must run before the part is deleted and the
    // slot cleared.
    FreeTextureIds(*rt);
    delete[] rt->textures;
    FreeOwnedEntries(*rt);
    FreeBitmaps(*rt);
    SpriteMasks_Free(sprite);
    VectorSprite_Free(sprite);
    delete rt;
    sprite->runtime = nullptr;
}

bool SpriteFrames_OwnsEntries(const CSprite* sprite)
{
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    return rt && rt->ownsEntries;
}

bool SpriteFrames_HasEntries(const CSprite* sprite)
{
    return sprite && (DataEntries(sprite) || SpriteFrames_OwnsEntries(sprite));
}

bool SpriteFrames_Entry(const CSprite* sprite, int32_t frame, TPageEntry* entry)
{
    *entry = TPageEntry{};
    if (!sprite || frame < 0)
        return false;
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    // Owned entries take precedence over data-file ones. Once the sprite owns entries, a frame
    // past their count fails here and does not fall back to the game data.
    if (rt && rt->ownsEntries) {
        if (frame >= rt->ownedEntryCount)
            return false;
        *entry = rt->ownedEntries[frame];
        return true;
    }
    return TPageEntry_Read(GameData_Image(), sprite->FrameEntry(frame), entry);
}

CBitmap32* SpriteFrames_Bitmap(const CSprite* sprite, int32_t frame)
{
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    if (!rt || frame < 0 || frame >= rt->bitmapCount)
        return nullptr;
    return rt->bitmaps[frame];
}

int32_t SpriteFrames_BitmapCount(const CSprite* sprite)
{
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    return rt ? rt->bitmapCount : 0;
}

void SpriteFrames_SetBitmaps(CSprite* sprite, CBitmap32** bitmaps, int32_t count)
{
    // Makes the part when the sprite has none. Everything derived from the old frames goes with
    // them: textures, owned entries and masks would otherwise describe bitmaps that no longer
    // exist. New textures and entries are not made here; the caller follows with
    // SpriteFrames_InitTexture and then SpriteFrames_CreateTexturePageEntries.
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    FreeTextureIds(*rt);
    delete[] rt->textures;
    rt->textures = nullptr;
    rt->textureCount = 0;
    FreeOwnedEntries(*rt);
    FreeBitmaps(*rt);
    SpriteMasks_Free(sprite);
    rt->bitmaps = new CBitmap32*[static_cast<size_t>(std::max(count, 1))];
    // Only the pointers are copied, so the caller still owns the array it passed in but no longer
    // the bitmaps.
    for (int32_t i = 0; i < count; ++i)
        rt->bitmaps[i] = bitmaps[i];
    rt->bitmapCount = count;
}

bool SpriteFrames_AppendBitmap(CSprite* sprite, CBitmap32* bitmap)
{
    SpriteRuntime* rt = SpriteFrames_Of(sprite, false);
    // The bitmap, texture, entry and handle arrays share one frame index, so their counts must
    // agree before all four grow from the same count. The checks come before anything is
    // allocated, which leaves a refused bitmap with the caller.
    if (!rt || !bitmap || DataEntries(sprite) || !rt->ownsEntries || sprite->frameCount <= 0 ||
        rt->bitmapCount != sprite->frameCount || rt->textureCount != rt->bitmapCount ||
        rt->ownedEntryCount != rt->bitmapCount)
        return false;
    const int32_t count = rt->bitmapCount;
    const int32_t texture = FrameTexture(sprite, bitmap);
    const TPageEntry entry = FrameEntry(bitmap, texture);
    Grow(rt->bitmaps, count, bitmap);
    Grow(rt->textures, count, texture);
    Grow(rt->ownedEntries, count, entry);
    // Only the new entry is registered. Handles already given out for earlier frames keep their
    // values, which a full rebuild through SpriteFrames_CreateTexturePageEntries would replace.
    Grow(rt->entryHandles, count, TPageEntryHandle_Add(entry));
    rt->bitmapCount = rt->textureCount = rt->ownedEntryCount = count + 1;
    sprite->frameCount = count + 1;
    return true;
}

void SpriteFrames_FreeTextures(CSprite* sprite)
{
    if (SpriteRuntime* rt = SpriteFrames_Of(sprite, false))
        FreeTextureIds(*rt);
}

// Remakes one texture per frame bitmap. Owned entries store texture ids as their page, so after
// this they must be rebuilt with SpriteFrames_CreateTexturePageEntries to name the new textures.
void SpriteFrames_InitTexture(CSprite* sprite)
{
    SpriteFrames_FreeTextures(sprite);
    // Frames that come from data-file entries are drawn from shared pages and need no textures of
    // their own.
    if (DataEntries(sprite) && !SpriteFrames_OwnsEntries(sprite))
        return;
    SpriteRuntime* rt = SpriteFrames_Of(sprite, false);
    if (!rt)
        return;
    delete[] rt->textures;
    rt->textures = new int32_t[static_cast<size_t>(std::max(rt->bitmapCount, 1))];
    rt->textureCount = rt->bitmapCount;
    for (int32_t i = 0; i < rt->bitmapCount; ++i)
        rt->textures[i] = FrameTexture(sprite, rt->bitmaps[i]);
}

// Builds and registers one whole-frame entry per bitmap, taking the page from the textures array.
// It therefore runs after SpriteFrames_InitTexture; a frame without a texture slot gets page -1.
void SpriteFrames_CreateTexturePageEntries(CSprite* sprite)
{
    if (DataEntries(sprite) && !SpriteFrames_OwnsEntries(sprite))
        return;
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    FreeOwnedEntries(*rt);
    const int32_t count = rt->bitmapCount;
    rt->ownedEntries = new TPageEntry[static_cast<size_t>(std::max(count, 1))]();
    rt->entryHandles = new int32_t[static_cast<size_t>(std::max(count, 1))];
    for (int32_t i = 0; i < count; ++i) {
        rt->ownedEntries[i] = FrameEntry(rt->bitmaps[i], i < rt->textureCount ? rt->textures[i] : -1);
        rt->entryHandles[i] = TPageEntryHandle_Add(rt->ownedEntries[i]);
    }
    rt->ownedEntryCount = count;
    rt->ownsEntries = true;
}

void SpriteFrames_RefreshEntryHandle(CSprite* sprite, int32_t frame)
{
    SpriteRuntime* rt = SpriteFrames_Of(sprite, false);
    if (!rt || !rt->ownsEntries || frame < 0 || frame >= rt->ownedEntryCount)
        return;
    TPageEntryHandle_Remove(rt->entryHandles[frame]);
    rt->entryHandles[frame] = TPageEntryHandle_Add(rt->ownedEntries[frame]);
}

// The remainder in C++ takes the sign of the frame, so a negative result is moved up by count:
// with 4 frames, 5 gives 1, and -1 gives -1 and then 3. A count of 0 would divide by zero, so
// callers check it first.
int32_t WrapFrameIndex(int32_t frame, int32_t count)
{
    int32_t wrapped = frame % count;
    return wrapped < 0 ? wrapped + count : wrapped;
}

int32_t SpriteFrames_GetTexture(const CSprite* sprite, int32_t frame)
{
    if (!sprite || sprite->kind != kSpriteKindBitmap || sprite->frameCount < 1)
        return -1;
    const int32_t f = WrapFrameIndex(frame, sprite->frameCount);
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    // The same precedence as in SpriteFrames_Entry: owned handles first, then the data-file
    // handle, and a bare texture id only when the frames have no entries.
    if (rt && rt->ownsEntries)
        return f < rt->ownedEntryCount ? rt->entryHandles[f] : -1;
    if (DataEntries(sprite))
        return TPageEntryHandle_ForFile(sprite->FrameEntry(f));
    return rt && f < rt->textureCount ? rt->textures[f] : -1;
}

bool SpriteFrames_ReadFromTexturePages(CSprite* sprite)
{
    if (!sprite || sprite->kind != kSpriteKindBitmap)
        return false;
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    FreeBitmaps(*rt);
    SpriteMasks_Free(sprite);
    const int32_t count = std::max(sprite->frameCount, 0);
    // The slots start as null and bitmapCount rises only after a frame is stored. A failure part
    // way returns false but leaves the frames read so far as a valid, shorter list that
    // FreeBitmaps can release.
    rt->bitmaps = new CBitmap32*[static_cast<size_t>(std::max(count, 1))]();
    for (int32_t i = 0; i < count; ++i) {
        TPageEntry e;
        if (!SpriteFrames_Entry(sprite, i, &e) || e.width <= 0 || e.height <= 0)
            return false;
        uint8_t* pixels = DrawTexture_Read(e.page, e.x, e.y, e.width, e.height);
        if (!pixels)
            return false;
        // The page may hold a frame smaller than it is drawn. With width 64 and targetWidth 128
        // the scale is 2, so a frameWidth of 200 gives a bitmap 100 wide and an xOffset of 10
        // becomes 5. A target narrower than the source divides to 0 and is raised to 1. The height
        // uses this same scale.
        const int32_t scale = std::max(e.targetWidth / e.width, 1);
        auto* bitmap = new CBitmap32();
        if (!bitmap->Reset(std::max(e.frameWidth / scale, 1), std::max(e.frameHeight / scale, 1))) {
            delete bitmap;
            MEM_FREE(pixels);
            return false;
        }
        const int32_t left = e.xOffset / scale;
        const int32_t top = e.yOffset / scale;
        const auto* source = reinterpret_cast<const uint32_t*>(pixels);
        // Copies the trimmed part to its place in the full frame and clips it on all four sides,
        // since offsets and sizes come from the entry and may reach past the rounded-down bitmap.
        for (int32_t y = 0; y < e.height && top + y < bitmap->GetHeight(); ++y) {
            if (top + y < 0)
                continue;
            for (int32_t x = 0; x < e.width && left + x < bitmap->GetWidth(); ++x) {
                if (left + x >= 0)
                    bitmap->Pixels()[int64_t{top + y} * bitmap->GetWidth() + left + x] =
                        source[int64_t{y} * e.width + x];
            }
        }
        MEM_FREE(pixels);
        rt->bitmaps[i] = bitmap;
        rt->bitmapCount = i + 1;
    }
    return true;
}

TBitmap* SpriteFrames_GetFrameTBitmap(const CSprite* sprite, int32_t frame)
{
    if (!sprite || sprite->kind != kSpriteKindBitmap)
        return nullptr;
    const CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, frame);
    return bitmap ? bitmap->CreateTBitmap() : nullptr;
}

// The block starts as zeros, so a missing sprite or a frame past the end yields an empty box
// rather than null. The caller frees it.
int32_t* SpriteFrames_GetFrameBBox(const CSprite* sprite, int32_t frame)
{
    auto* box = static_cast<int32_t*>(MEM_ALLOC_CLEAR(4 * sizeof(int32_t)));
    if (sprite && sprite->kind == kSpriteKindVector && frame < sprite->frameCount) {
        VectorSprite_FrameBox(sprite, frame, box);
        return box;
    }
    if (!sprite || frame < 0 || frame >= sprite->frameCount || sprite->kind != kSpriteKindBitmap)
        return box;
    TPageEntry e;
    if (SpriteFrames_HasEntries(sprite)) {
        if (SpriteFrames_Entry(sprite, frame, &e)) {
            box[0] = e.xOffset;
            box[1] = e.yOffset;
            // Right and bottom lie one past the last texel: an offset of 3 and a width of 10 give
            // 3 and 13. The figures come from the entry alone, without looking at pixels.
            box[2] = e.xOffset + e.width;
            box[3] = e.yOffset + e.height;
        }
        return box;
    }
    if (const CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, frame)) {
        // GetOpaqueBounds returns a block of its own, so the zeroed one is given back first.
        MEM_FREE(box);
        return bitmap->GetOpaqueBounds();
    }
    return box;
}

// Fills the box according to bboxMode: 2 keeps what SpriteFrames_SetBBox stored, 1 takes the whole
// sprite, and 0 fits a bitmap sprite's box to its opaque pixels. The cull radius is refreshed in
// every mode, before the early return.
void SpriteFrames_ComputeBoundingBox(CSprite* sprite)
{
    sprite->ComputeCullRadius();
    if (sprite->bboxMode == 2)
        return;
    if (!sprite->transparent || sprite->bboxMode == 1) {
        sprite->bboxLeft = sprite->bboxTop = 0;
        // These edges are inclusive, so a sprite 32 wide gets 0 and 31.
        sprite->bboxRight = sprite->width - 1;
        sprite->bboxBottom = sprite->height - 1;
    }
    if (sprite->frameCount == 0) {
        sprite->bboxLeft = sprite->bboxTop = sprite->bboxRight = sprite->bboxBottom = 0;
        return;
    }
    // Vector shapes keep their extent as doubles, truncated toward zero here. This replaces the
    // full-size box set above even in mode 1; without vector frames the earlier box stays.
    if (sprite->kind == kSpriteKindVector) {
        if (const VectorData* vd = VectorSprite_Data(sprite); vd && !vd->frames.empty()) {
            sprite->bboxLeft = DoubleToInt32Trunc(vd->minX);
            sprite->bboxTop = DoubleToInt32Trunc(vd->minY);
            sprite->bboxRight = DoubleToInt32Trunc(vd->maxX);
            sprite->bboxBottom = DoubleToInt32Trunc(vd->maxY);
        }
        return;
    }
    if (sprite->bboxMode != 0 || sprite->kind != kSpriteKindBitmap)
        return;
    // Opaque bounds need pixels, so data-file frames are read back from their pages once. The
    // bitmaps stay in the runtime part afterwards, and SpriteFrames_BitmapCount is then no longer
    // 0.
    if (SpriteFrames_BitmapCount(sprite) == 0)
        SpriteFrames_ReadFromTexturePages(sprite);
    const int32_t count = SpriteFrames_BitmapCount(sprite);
    if (count == 0)
        return;
    // Starts inside out so that the first bounds replace it. For a sprite 32 wide, left starts at
    // 31 and right at 0; frames spanning 4 to 20 and 8 to 25 then give 4 to 25.
    sprite->bboxLeft = sprite->width - 1;
    sprite->bboxTop = sprite->height - 1;
    sprite->bboxRight = sprite->bboxBottom = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, i);
        if (!bitmap)
            continue;
        int32_t* bounds = bitmap->GetOpaqueBounds();
        sprite->bboxLeft = std::min(sprite->bboxLeft, bounds[0]);
        sprite->bboxTop = std::min(sprite->bboxTop, bounds[1]);
        sprite->bboxRight = std::max(sprite->bboxRight, bounds[2]);
        sprite->bboxBottom = std::max(sprite->bboxBottom, bounds[3]);
        MEM_FREE(bounds);
    }
}

// Only mode 2 takes a box from outside. In the other modes the call does nothing, since the next
// compute could overwrite the values.
void SpriteFrames_SetBBox(CSprite* sprite, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (sprite->bboxMode != 2)
        return;
    sprite->bboxLeft = left;
    sprite->bboxTop = top;
    sprite->bboxRight = right;
    sprite->bboxBottom = bottom;
}

void SpriteFrames_SetBBoxMode(CSprite* sprite, int32_t mode)
{
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects both negative and too
    // large modes. Switching to 2 keeps the current box as the starting point for
    // SpriteFrames_SetBBox.
    if (static_cast<uint32_t>(mode) > 2 || mode == sprite->bboxMode)
        return;
    sprite->bboxMode = mode;
    SpriteFrames_ComputeBoundingBox(sprite);
}

void SpriteFrames_SetPrecise(CSprite* sprite, bool precise)
{
    if (precise == sprite->precise)
        return;
    sprite->precise = precise;
    // Precision affects how a bitmap sprite's masks are built, so they are remade at once; other
    // kinds only store the flag.
    if (sprite->kind == kSpriteKindBitmap)
        SpriteMasks_Create(sprite);
}

// Uses floor so that negative positions wrap forwards: with 4 frames, -1 is -0.25 turns, which
// leaves 0.75 of a turn, or frame 3. Likewise 9.5 gives 1.5, keeping the fraction.
double WrapAnimationFrame(double position, int32_t count)
{
    if (count <= 0)
        return position;
    const double turns = position / count;
    return (turns - std::floor(turns)) * count;
}

void SpriteFrames_Copy(CSprite* copy, const CSprite& source)
{
    const SpriteRuntime* from = SpriteFrames_Of(&source);
    if (!from || from->bitmapCount == 0)
        return;
    // A temporary list of deep copies. SpriteFrames_SetBitmaps takes over the bitmaps, so only the
    // list itself is deleted afterwards. Null frames stay null to keep the indices aligned.
    auto** bitmaps = new CBitmap32*[static_cast<size_t>(from->bitmapCount)];
    for (int32_t i = 0; i < from->bitmapCount; ++i)
        bitmaps[i] = from->bitmaps[i] ? new CBitmap32(*from->bitmaps[i]) : nullptr;
    SpriteFrames_SetBitmaps(copy, bitmaps, from->bitmapCount);
    delete[] bitmaps;
    SpriteFrames_InitTexture(copy);
    if (from->ownsEntries) {
        SpriteFrames_CreateTexturePageEntries(copy);
        SpriteRuntime* rt = SpriteFrames_Of(copy);
        for (int32_t i = 0; i < rt->ownedEntryCount && i < from->ownedEntryCount; ++i) {
            // The source's entry may carry offsets or sizes that differ from a whole-frame one, so
            // it is copied over, but the page must remain the copy's own texture. The handle was
            // registered with the earlier values and is renewed for each frame.
            const int16_t page = rt->ownedEntries[i].page;
            rt->ownedEntries[i] = from->ownedEntries[i];
            rt->ownedEntries[i].page = page;
            SpriteFrames_RefreshEntryHandle(copy, i);
        }
    }
    SpriteMasks_CopyFrom(copy, source);
}
