// Making and unpacking collision masks. Mask sizes are computed in 64 bits and
// refused past the frame size limit.
#include "SpriteMasks.h"

#include "CBitmap32.h"
#include "CSprite.h"
#include "GameData.h"
#include "InstanceServices.h"
#include "SpriteFrames.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

int64_t g_unpackCount = 0;

// Bytes of one mask at a byte per pixel, or -1 for a side that is zero, negative or past the
// limit. A valid size is therefore at least 1. Widening the width first makes the product 64-bit:
// 64x32 gives 2048.
int64_t MaskBytes(const CSprite* sprite)
{
    if (sprite->width <= 0 || sprite->height <= 0 || sprite->width > kSpriteSideLimit ||
        sprite->height > kSpriteSideLimit)
        return -1;
    return int64_t{sprite->width} * sprite->height;
}

// count masks of width x height cleared bytes; false when the size is refused.
bool AllocateMasks(CSprite* sprite, int32_t count)
{
    const int64_t bytes = MaskBytes(sprite);
    // All masks of a sprite together may take at most 1,073,741,824 bytes. With 1,048,576 bytes
    // per mask, 1024 masks pass and 1025 are refused. The refusal comes before any change to the
    // sprite.
    if (bytes < 0 || count <= 0 || bytes * count > (int64_t{1} << 30))
        return false;
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    // The old pointer is overwritten, not freed, so earlier masks must have been released with
    // SpriteMasks_Free first.
    rt->masks = new SpriteMask[static_cast<size_t>(count)];
    for (int32_t i = 0; i < count; ++i) {
        rt->masks[i].byteCount = static_cast<uint32_t>(bytes);
        // The empty parentheses zero the bytes, so a new mask is not solid anywhere until it is
        // filled.
        rt->masks[i].bytes = new uint8_t[static_cast<size_t>(bytes)]();
    }
    rt->maskCount = count;
    // This flag marks the array as present: SpriteMasks_Free and SpriteMasks_ForFrame do nothing
    // with the masks while it is false.
    rt->masksUnpacked = true;
    return true;
}

// False only for a sprite that uses entries it does not own; such a sprite gets no masks from its
// frames or shape settings.
bool OwnEntriesOrNone(const CSprite* sprite)
{
    return !sprite->entries || SpriteFrames_OwnsEntries(sprite);
}

} // namespace

// Does not release masks the sprite already has, so call SpriteMasks_Free before it.
bool SpriteMasks_Allocate(CSprite* sprite, int32_t count)
{
    return AllocateMasks(sprite, count);
}

// Calling it twice is harmless, because the flag is dropped with the array. Pointers from
// SpriteMasks_ForFrame are dangling afterwards.
void SpriteMasks_Free(CSprite* sprite)
{
    SpriteRuntime* rt = SpriteFrames_Of(sprite, false);
    if (!rt || !rt->masksUnpacked)
        return;
    for (int32_t i = 0; i < rt->maskCount; ++i)
        delete[] rt->masks[i].bytes;
    delete[] rt->masks;
    rt->masks = nullptr;
    rt->maskCount = 0;
    rt->masksUnpacked = false;
}

// Expands the stored bits to one byte per pixel. If the data cannot be reached or the size is
// refused, nothing is marked as unpacked and a later call tries again.
void SpriteMasks_Unpack(CSprite* sprite)
{
    const SpriteRuntime* present = SpriteFrames_Of(static_cast<const CSprite*>(sprite));
    if ((present && present->masksUnpacked) || sprite->storedMaskCount <= 0 || sprite->storedMasks == 0)
        return;
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes. At height 5 one packed mask is
    // 10 bytes, so mask 2 starts at byte 20.
    const int64_t rowBytes = (int64_t{sprite->width} + 7) / 8;
    const int64_t packed = rowBytes * sprite->height;
    const GameImage& image = GameData_Image();
    // The size is checked before the data is looked up, and the lookup is given the length of all
    // the masks together, not just the first.
    const uint8_t* source = MaskBytes(sprite) < 0
                                ? nullptr
                                : image.At(sprite->storedMasks, static_cast<uint64_t>(packed * sprite->storedMaskCount));
    if (!source || !AllocateMasks(sprite, sprite->storedMaskCount))
        return;
    ++g_unpackCount;
    // Masks that do not match the frame count one to one are still unpacked; SpriteMasks_ForFrame
    // then wraps the frame number over them.
    sprite->oneMaskPerFrame = sprite->storedMaskCount == sprite->frameCount;
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    for (int32_t m = 0; m < rt->maskCount; ++m) {
        const uint8_t* rows = source + packed * m;
        uint8_t* out = rt->masks[m].bytes;
        // The leftmost pixel is the highest bit. Pixel x = 9 is in byte 1 of its row and is tested
        // with 0x80 >> 1, which is 0x40.
        for (int64_t y = 0; y < sprite->height; ++y)
            for (int64_t x = 0; x < sprite->width; ++x)
                out[y * sprite->width + x] = (rows[y * rowBytes + x / 8] & (0x80 >> (x % 8))) ? 1 : 0;
    }
}

// The old masks go first, so a sprite that no longer meets the conditions ends up with none.
void SpriteMasks_Create(CSprite* sprite)
{
    SpriteMasks_Free(sprite);
    // AllocateMasks changes the sprite and so has to stay last in this chain, where it runs only
    // after the other tests have passed.
    if (!sprite->precise || !sprite->transparent || sprite->frameCount == 0 || sprite->kind != kSpriteKindBitmap ||
        !OwnEntriesOrNone(sprite) || !AllocateMasks(sprite, sprite->frameCount))
        return;
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    for (int32_t i = 0; i < rt->maskCount; ++i) {
        const CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, i);
        // A frame without a usable bitmap keeps its cleared mask and is not solid anywhere.
        if (!bitmap || !bitmap->IsValid())
            continue;
        // Only the area shared by bitmap and sprite is filled; pixels outside the bitmap stay
        // clear. The two may differ in width, so each is indexed with its own row length.
        const int32_t w = std::min(bitmap->GetWidth(), sprite->width);
        const int32_t h = std::min(bitmap->GetHeight(), sprite->height);
        // Alpha is the top byte, so comparing the whole word is enough: 0x01000000 is solid and
        // 0x00FFFFFF is not.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                rt->masks[i].bytes[int64_t{y} * sprite->width + x] =
                    bitmap->Pixels()[int64_t{y} * bitmap->GetWidth() + x] >= 0x01000000u ? 1 : 0;
    }
}

// Fills one mask that is already allocated at the sprite's width x height. Kind 0 reads the
// bitmap; the shapes read the sprite's bounding box, which must be set beforehand.
void SpriteMasks_Build(const CSprite* sprite, const SpriteMask* previous, SpriteMask* out, const CBitmap32* bitmap,
                       int32_t, int32_t kind, uint32_t tolerance)
{
    const int32_t w = sprite->width;
    const int32_t h = sprite->height;
    std::memset(out->bytes, 0, out->byteCount);
    // The alpha stays in its top byte for the comparison. With a tolerance of 0x80000000, alpha
    // 0x80 is not solid and alpha 0x81 is.
    if (kind == 0) {
        if (bitmap && bitmap->IsValid()) {
            const int32_t bw = std::min(bitmap->GetWidth(), w);
            const int32_t bh = std::min(bitmap->GetHeight(), h);
            for (int32_t y = 0; y < bh; ++y)
                for (int32_t x = 0; x < bw; ++x)
                    out->bytes[int64_t{y} * w + x] =
                        (bitmap->Pixels()[int64_t{y} * bitmap->GetWidth() + x] & 0xFF000000u) > tolerance ? 1 : 0;
        }
    } else {
        // The loop limits are clamped to the mask, which keeps the writes inside it. The centre
        // and radii below use the box as given, so a box that sticks out is cut off, not squeezed.
        const int32_t left = std::max(sprite->bboxLeft, 0);
        const int32_t top = std::max(sprite->bboxTop, 0);
        const int32_t right = std::min(sprite->bboxRight, w - 1);
        const int32_t bottom = std::min(sprite->bboxBottom, h - 1);
        const double cx = (sprite->bboxLeft + sprite->bboxRight) / 2;
        const double cy = (sprite->bboxTop + sprite->bboxBottom) / 2;
        // The extra half pixel lets the edge pixels pass the strict comparison with 1. A box from
        // 0 to 30 has centre 15 and radius 15.5, so x = 0 gives 15 / 15.5, about 0.97.
        const double rx = cx - sprite->bboxLeft + 0.5;
        const double ry = cy - sprite->bboxTop + 0.5;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x <= right; ++x) {
                bool solid = false;
                if (kind == 1) {
                    solid = true;
                } else if ((kind == 2 || kind == 3) && rx > 0 && ry > 0) {
                    const double dx = (x - cx) / rx;
                    const double dy = (y - cy) / ry;
                    // The ellipse sums squares and the diamond sums distances: at dx = dy = 0.6
                    // the ellipse has 0.72 and is solid, the diamond has 1.2 and is not.
                    solid = kind == 2 ? dx * dx + dy * dy < 1.0 : std::fabs(dy) + std::fabs(dx) < 1.0;
                }
                if (solid)
                    out->bytes[int64_t{y} * w + x] = 1;
            }
        }
    }
    // Solid pixels of the previous mask are added and none are removed. The shorter length bounds
    // the loop if the two sizes differ.
    if (previous && previous->bytes) {
        const uint32_t n = std::min(previous->byteCount, out->byteCount);
        for (uint32_t i = 0; i < n; ++i)
            if (previous->bytes[i])
                out->bytes[i] = 1;
    }
}

namespace {

// Mode 0: the box of the pixels above the tolerance over every frame; sprites
// with their own entries also trim each frame's entry to its non-transparent pixels.
void AutomaticBox(CSprite* sprite, uint32_t tolerance)
{
    // The extremes make the first pixel found set all four sides, and a left side still at
    // INT32_MAX means that no pixel was found.
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    int32_t right = INT32_MIN;
    int32_t bottom = INT32_MIN;
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    for (int32_t f = 0; f < sprite->frameCount; ++f) {
        const CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, f);
        // This second box belongs to one frame and ignores the tolerance. A faint pixel may thus
        // count for the trimmed entry and not for the bounding box.
        int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        if (bitmap && bitmap->IsValid()) {
            for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
                for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
                    const uint32_t alpha = bitmap->Pixels()[int64_t{y} * bitmap->GetWidth() + x] & 0xFF000000u;
                    if (alpha > tolerance) {
                        left = std::min(left, x);
                        top = std::min(top, y);
                        right = std::max(right, x);
                        bottom = std::max(bottom, y);
                    }
                    if (alpha != 0) {
                        minX = std::min(minX, x);
                        minY = std::min(minY, y);
                        maxX = std::max(maxX, x);
                        maxY = std::max(maxY, y);
                    }
                }
            }
        }
        if (!rt->ownsEntries || f >= rt->ownedEntryCount)
            continue;
        // The trimmed entry starts at the frame's own corner, so a second call
        // gives the same entries.
        TPageEntry& e = rt->ownedEntries[f];
        // A fully transparent frame gets a target of one pixel at offset 0, so its target size is
        // never zero.
        if (minX == INT32_MAX) {
            e.xOffset = e.yOffset = 0;
            e.targetWidth = e.targetHeight = 1;
        } else {
            e.x = static_cast<int16_t>(minX);
            e.y = static_cast<int16_t>(minY);
            e.xOffset = static_cast<int16_t>(minX);
            e.yOffset = static_cast<int16_t>(minY);
            // Both ends are included: pixels 4 to 11 give an offset of 4 and a width of 8.
            e.width = e.targetWidth = static_cast<int16_t>(maxX - minX + 1);
            e.height = e.targetHeight = static_cast<int16_t>(maxY - minY + 1);
        }
        SpriteFrames_RefreshEntryHandle(sprite, f);
    }
    // With no pixel above the tolerance the box becomes the single pixel at 0, 0, since its sides
    // are inclusive.
    if (left == INT32_MAX) {
        left = top = right = bottom = 0;
    }
    sprite->bboxLeft = left;
    sprite->bboxTop = top;
    sprite->bboxRight = right;
    sprite->bboxBottom = bottom;
}

} // namespace

// The box is settled before the masks are built, because the shapes are drawn from it. A bitmap
// sprite that is refused loses its old masks but keeps its box; other kinds are left untouched.
void SpriteMasks_SetCollisionMask(CSprite* sprite, bool separate, int32_t mode, const int32_t rect[4], int32_t kind,
                                  uint32_t tolerance)
{
    if (sprite->kind != kSpriteKindBitmap)
        return;
    SpriteMasks_Free(sprite);
    // Success here also proves that width and height are at least 1, which the clamps below need
    // for a valid range.
    if (!OwnEntriesOrNone(sprite) || !AllocateMasks(sprite, sprite->frameCount))
        return;
    if (mode == 1) {
        sprite->bboxLeft = sprite->bboxTop = 0;
        sprite->bboxRight = sprite->width - 1;
        sprite->bboxBottom = sprite->height - 1;
    } else if (mode == 2) {
        // For a sprite 32 wide, a right side of 40 becomes 31 and a negative one becomes 0.
        sprite->bboxLeft = std::clamp(rect[0], 0, sprite->width - 1);
        sprite->bboxTop = std::clamp(rect[1], 0, sprite->height - 1);
        sprite->bboxRight = std::clamp(rect[2], 0, sprite->width - 1);
        sprite->bboxBottom = std::clamp(rect[3], 0, sprite->height - 1);
    } else if (mode == 0) {
        // Any other mode leaves the box as it was.
        AutomaticBox(sprite, tolerance);
    }
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    for (int32_t i = 0; i < rt->maskCount; ++i) {
        // Unless the masks are separate, those after the first also receive the solid pixels of
        // mask 0, so mask 0 has to be built first.
        const SpriteMask* previous = !separate && i > 0 ? &rt->masks[0] : nullptr;
        SpriteMasks_Build(sprite, previous, &rt->masks[i], SpriteFrames_Bitmap(sprite, i), mode, kind, tolerance);
    }
}

// The copy needs its final width and height before this call, since the masks are taken over only
// if their byte count matches. Its own masks are freed even when nothing is copied.
void SpriteMasks_CopyFrom(CSprite* copy, const CSprite& source)
{
    const SpriteRuntime* from = SpriteFrames_Of(&source);
    SpriteMasks_Free(copy);
    if (!from || !from->masksUnpacked || from->maskCount <= 0 || MaskBytes(copy) != from->masks[0].byteCount)
        return;
    if (!AllocateMasks(copy, from->maskCount))
        return;
    SpriteRuntime* rt = SpriteFrames_Of(copy);
    for (int32_t i = 0; i < rt->maskCount; ++i)
        std::memcpy(rt->masks[i].bytes, from->masks[i].bytes, rt->masks[i].byteCount);
}

const SpriteMask* SpriteMasks_ForFrame(const CSprite* sprite, int32_t frame)
{
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    if (!rt || !rt->masksUnpacked || rt->maskCount <= 0)
        return nullptr;
    // The result points into the sprite's own array and is valid until the masks are freed or
    // remade. With 3 masks, frame 4 uses mask 1.
    return &rt->masks[WrapFrameIndex(frame, rt->maskCount)];
}
