// Fills the sprite fields of ResourceServices and ResourceBuiltinServices. The
// images handed to the save built-ins are CBitmap32 copies of exactly the size the
// caller writes (frame size, or the strip of every frame).
#include "SpriteHooks.h"

#include "CBitmap32.h"
#include "CSprite.h"
#include "GameData.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "ResourceBuiltinServices.h"
#include "ResourceServices.h"
#include "SpriteFrames.h"
#include "SpriteMasks.h"
#include "Surfaces.h"

#include <algorithm>

namespace {

// The order matters: the entries record the texture ids that the first call creates.
void InitSpriteTexture(CSprite* sprite)
{
    SpriteFrames_InitTexture(sprite);
    SpriteFrames_CreateTexturePageEntries(sprite);
}

// The frame drawn into a cleared image of the sprite's size at (x, 0) of target.
void CopyFrame(const CSprite* sprite, int32_t frame, CBitmap32* target, int32_t x)
{
    const CBitmap32* bitmap = SpriteFrames_Bitmap(sprite, frame);
    if (!bitmap || !bitmap->IsValid())
        return;
    // Clipping to the sprite's width, not the target's, keeps a wide bitmap from spilling into the
    // next frame's cell of a strip. Each side uses its own row length, since the strip is wider
    // than the frame.
    const int32_t w = std::min(bitmap->GetWidth(), sprite->width);
    const int32_t h = std::min(bitmap->GetHeight(), target->GetHeight());
    for (int32_t row = 0; row < h; ++row)
        std::copy_n(bitmap->Pixels() + int64_t{row} * bitmap->GetWidth(), w,
                    target->Pixels() + int64_t{row} * target->GetWidth() + x);
}

// Unlike FrameTexture, this does not wrap the frame: an index out of range gives null. The
// returned image belongs to the caller, who gives it back through ReleaseImage.
ResourceImage FrameImage(CSprite* sprite, int32_t frame)
{
    if (sprite->kind != kSpriteKindBitmap || frame < 0 || frame >= SpriteFrames_BitmapCount(sprite))
        return nullptr;
    auto* image = new CBitmap32();
    if (!image->Reset(sprite->width, sprite->height)) {
        delete image;
        return nullptr;
    }
    CopyFrame(sprite, frame, image, 0);
    return image;
}

// Every frame side by side on opaque black.
ResourceImage StripImage(CSprite* sprite)
{
    const int32_t count = sprite->frameCount;
    // The strip needs a bitmap slot for every frame. The width is multiplied in 64 bits, so the
    // 32-bit products below cannot overflow once it passes: 256 frames of 128 make 32768 and are
    // allowed, 257 are not.
    if (count <= 0 || SpriteFrames_BitmapCount(sprite) < count ||
        int64_t{count} * sprite->width > kSpriteSideLimit)
        return nullptr;
    auto* image = new CBitmap32(count * sprite->width, sprite->height, 0);
    // The offsets below rely on the exact width, so an image of any other width is dropped.
    if (!image->IsValid() || image->GetWidth() != count * sprite->width) {
        delete image;
        return nullptr;
    }
    // Frame 2 of a sprite 32 wide starts at x 64. A frame without a usable bitmap is skipped and
    // its cell keeps the fill, so later frames do not shift.
    for (int32_t i = 0; i < count; ++i)
        CopyFrame(sprite, i, image, i * sprite->width);
    return image;
}

// A region of a surface read back as an image; null for a missing surface.
ResourceImage GrabSurface(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    uint8_t* pixels = Surface_GrabPixels(surface, x, y, width, height);
    if (!pixels)
        return nullptr;
    auto* image = new CBitmap32();
    const bool made = image->SetPixels(pixels, width, height);
    // The grabbed block is released whether or not the image was made, so it must come after
    // SetPixels has read it.
    MEM_FREE(pixels);
    if (!made) {
        delete image;
        return nullptr;
    }
    return image;
}

// ResourceImage is an untyped handle to its users. The cast back to CBitmap32 restores the type
// that the functions above created, which delete needs; null is accepted.
void ReleaseImage(ResourceImage image)
{
    delete static_cast<CBitmap32*>(image);
}

const void* ImagePixels(ResourceImage image)
{
    return image ? static_cast<CBitmap32*>(image)->Pixels() : nullptr;
}

// False for a sprite whose frames still lie only on data-file pages, until
// SpriteFrames_ReadFromTexturePages has fetched them.
bool HasFrameBitmaps(const CSprite* sprite)
{
    return SpriteFrames_BitmapCount(sprite) > 0;
}

void RecomputeBoundingBox(CSprite* sprite)
{
    SpriteFrames_ComputeBoundingBox(sprite);
}

void RebuildMasks(CSprite* sprite)
{
    SpriteMasks_Create(sprite);
}

void GenerateMasks(CSprite* sprite, bool separate, int32_t mode, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t kind, uint32_t tolerance)
{
    // The mask code takes the edges as one array in the order left, top, right, bottom.
    const int32_t rect[4] = {left, top, right, bottom};
    SpriteMasks_SetCollisionMask(sprite, separate, mode, rect, kind, tolerance);
}

// The texture id behind a frame: its own texture, else its entry's page.
int32_t FrameTexture(const CSprite* sprite, int32_t frame)
{
    if (!sprite || sprite->frameCount < 1)
        return -1;
    const int32_t f = WrapFrameIndex(frame, sprite->frameCount);
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    // A slot in the textures array decides the answer even when it holds -1; the entry is
    // consulted only for frames beyond that array. This yields a plain texture id, where
    // SpriteFrames_GetTexture may give an entry handle.
    if (rt && f < rt->textureCount)
        return rt->textures[f];
    TPageEntry entry;
    return SpriteFrames_Entry(sprite, f, &entry) ? entry.page : -1;
}

} // namespace

// Connects the sprite code to the two service tables, through which other code reaches it without
// including these headers. Existing values are overwritten.
void SpriteHooks_Install()
{
    ResourceServices.releaseSprite = SpriteFrames_Release;
    ResourceServices.copySpriteFrames = SpriteFrames_Copy;
    ResourceServices.initSpriteTexture = InitSpriteTexture;
    ResourceBuiltinHooks& b = ResourceBuiltinServices;
    b.releaseImage = ReleaseImage;
    b.grabSurface = GrabSurface;
    b.imagePixels = ImagePixels;
    b.spriteHasFrameBitmaps = HasFrameBitmaps;
    b.spriteRecomputeBoundingBox = RecomputeBoundingBox;
    b.spriteRebuildMasks = RebuildMasks;
    b.spriteGenerateMasks = GenerateMasks;
    b.spriteFrameImage = FrameImage;
    b.spriteStripImage = StripImage;
    b.spriteFrameTexture = FrameTexture;
}

// Clears the same fields that SpriteHooks_Install sets, so a hook added there needs its line here
// too, or a stale pointer stays in the table. Callers after this point find null.
void SpriteHooks_Remove()
{
    ResourceServices.releaseSprite = nullptr;
    ResourceServices.copySpriteFrames = nullptr;
    ResourceServices.initSpriteTexture = nullptr;
    ResourceBuiltinHooks& b = ResourceBuiltinServices;
    b.releaseImage = nullptr;
    b.grabSurface = nullptr;
    b.imagePixels = nullptr;
    b.spriteHasFrameBitmaps = nullptr;
    b.spriteRecomputeBoundingBox = nullptr;
    b.spriteRebuildMasks = nullptr;
    b.spriteGenerateMasks = nullptr;
    b.spriteFrameImage = nullptr;
    b.spriteStripImage = nullptr;
    b.spriteFrameTexture = nullptr;
}
