// The sprite makers. A clear keeps the sprite's name and registry index: the
// registry still names the slot.
#include "SpriteMakers.h"

#include "CBitmap32.h"
#include "CSprite.h"
#include "Console.h"
#include "ImageDecoders.h"
#include "PNGImage.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "ResourceBuiltinServices.h"
#include "ResourceServices.h"
#include "RuntimeError.h"
#include "SpriteFrames.h"
#include "SpriteMasks.h"
#include "TBitmap.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <memory>
#include <vector>

namespace {

// Name and index are read before Clear and put back after it, so this order matters. What Clear
// resets stays reset, which is why callers set size, flags and origin only after this call.
void ClearKeepingName(CSprite* sprite)
{
    const char* name = sprite->name;
    const int32_t index = sprite->index;
    sprite->Clear();
    sprite->name = name;
    sprite->index = index;
}

// The caller gets a new bitmap through a raw pointer and must pass it on: to SetFrames in
// SpriteMakers_CreateFromBitmap, to SpriteFrames_AppendBitmap or the rebuilt list in
// SpriteMakers_AddFrameFromBitmap.
CBitmap32* FrameFromImage(IBitmap* image, bool transparent, bool smooth, bool keepAlpha)
{
    auto* bitmap = new CBitmap32();
    if (keepAlpha)
        bitmap->CopyWithAlpha(image, transparent, smooth);
    else
        bitmap->CopyOpaque(image, transparent, smooth);
    return bitmap;
}

// Keeps frameCount equal to the number of bitmaps handed over. No caller deletes the bitmaps
// afterwards, so the pointers leave the vector's user for good with this call.
void SetFrames(CSprite* sprite, std::vector<CBitmap32*>& bitmaps)
{
    SpriteFrames_SetBitmaps(sprite, bitmaps.data(), static_cast<int32_t>(bitmaps.size()));
    sprite->frameCount = static_cast<int32_t>(bitmaps.size());
}

// Deep copies are needed because the callers go on to replace the sprite's whole list through
// SetFrames. A missing bitmap becomes an empty one, so that position i still means frame i.
std::vector<CBitmap32*> CopyBitmaps(const CSprite* sprite)
{
    std::vector<CBitmap32*> copies;
    for (int32_t i = 0; i < SpriteFrames_BitmapCount(sprite); ++i) {
        const CBitmap32* b = SpriteFrames_Bitmap(sprite, i);
        copies.push_back(b ? new CBitmap32(*b) : new CBitmap32());
    }
    return copies;
}

} // namespace

// Runs after the frames, size and flags are in place: SpriteMasks_Create reads precise,
// transparent, kind, frameCount and the entries' ownership. The entries are therefore made before
// the masks.
void SpriteMakers_Finish(CSprite* sprite)
{
    SpriteFrames_InitTexture(sprite);
    SpriteFrames_CreateTexturePageEntries(sprite);
    SpriteFrames_ComputeBoundingBox(sprite);
    SpriteMasks_Create(sprite);
}

// Fills in pixels, size and the two flags only; LoadFromLoader adds the origin and precision and
// runs the finish sequence.
void SpriteMakers_LoadStrip(CSprite* sprite, IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames,
                            bool keepAlpha)
{
    // Taken, not copied: the strip below is the only other whole copy alive.
    std::unique_ptr<IBitmap> image(loader ? loader->TakeFrame(0) : nullptr);
    // The clear comes before the check for a missing image, so a failed load still empties the
    // sprite of its earlier frames.
    ClearKeepingName(sprite);
    sprite->transparent = transparent;
    sprite->smooth = smooth;
    if (!image) {
        OutputConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    // Zero or negative counts become one frame, which also keeps the division below from dividing
    // by zero.
    frames = std::max(frames, 1);
    // Whole-pixel division: an image 100 wide cut into 3 frames gives 33 each, starting at x 0, 33
    // and 66, and column 99 belongs to no frame.
    const int32_t frameWidth = image->GetWidth() / frames;
    const int32_t frameHeight = image->GetHeight();
    // With keepAlpha the strip is built with background removal and smoothing off, whatever was
    // asked for. The sprite's own flags, set above, still record the request.
    const CBitmap32 strip(image.get(), keepAlpha ? false : transparent, keepAlpha ? false : smooth, keepAlpha);
    image.reset();
    std::vector<CBitmap32*> bitmaps;
    for (int32_t i = 0; i < frames; ++i)
        bitmaps.push_back(new CBitmap32(strip, i * frameWidth, 0, frameWidth, frameHeight));
    SetFrames(sprite, bitmaps);
    sprite->width = frameWidth;
    sprite->height = frameHeight;
}

namespace {

// The remaining settings are written after the strip is loaded, because loading clears the sprite,
// and before the finish, because the masks depend on precise. A null loader is passed through and
// gives an empty sprite and a console message.
void LoadFromLoader(CSprite* sprite, BitmapLoader* loader, const SpriteLoadSettings& s)
{
    SpriteMakers_LoadStrip(sprite, loader, s.transparent, s.smooth, s.frames, s.keepAlpha);
    sprite->precise = s.precise;
    sprite->xOrigin = s.xOrigin;
    sprite->yOrigin = s.yOrigin;
    sprite->bboxMode = 0;
    sprite->preload = true;
    SpriteMakers_Finish(sprite);
}

} // namespace

// BitmapLoader_Create answers null for a zero, negative or too large size. The sprite is then
// cleared and left without frames, and the answer is still true.
bool SpriteMakers_LoadFromPixels(CSprite* sprite, const uint8_t* pixels, int32_t width, int32_t height,
                                 const SpriteLoadSettings& s)
{
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, width, height));
    LoadFromLoader(sprite, loader.get(), s);
    return true;
}

// The sprite is not touched until there are decoded pixels, so a false answer leaves its old
// contents in place.
bool SpriteMakers_LoadFromBytes(CSprite* sprite, const uint8_t* bytes, size_t size, const SpriteLoadSettings& s)
{
    int32_t width = -1;
    int32_t height = -1;
    uint8_t* pixels = Image_DecodeFromMemory(bytes, size, &width, &height, true, true);
    // A JPEG or GIF that does not decode is tried as PNG, which then answers.
    if (!pixels && ImageCodec_Detect(bytes, static_cast<int64_t>(size)) != ImageCodec::Png)
        pixels = ReadPNGFromMemory(bytes, size, &width, &height, true);
    if (!pixels)
        return false;
    // At most two whole copies of the image at once: the decoded pixels go as soon
    // as the loader holds them, and the loader hands its block on.
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, width, height));
    MEM_FREE(pixels);
    LoadFromLoader(sprite, loader.get(), s);
    return true;
}

// A null image still clears the sprite, since the clear comes first. Otherwise the result is a
// single frame of the image's own size, with the fields set before the finish that reads them.
void SpriteMakers_CreateFromBitmap(CSprite* sprite, IBitmap* image, bool precise, bool transparent, bool smooth,
                                   int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    ClearKeepingName(sprite);
    if (!image)
        return;
    sprite->width = image->GetWidth();
    sprite->height = image->GetHeight();
    sprite->precise = precise;
    sprite->transparent = transparent;
    sprite->smooth = smooth;
    sprite->xOrigin = xOrigin;
    sprite->yOrigin = yOrigin;
    sprite->bboxMode = 0;
    std::vector<CBitmap32*> bitmaps{FrameFromImage(image, transparent, smooth, keepAlpha)};
    SetFrames(sprite, bitmaps);
    SpriteMakers_Finish(sprite);
}

// Two ways to add: the sprite's frame store takes the bitmap as it is, or the whole list is
// copied, extended and finished again. The refusals come before the new bitmap is made, so nothing
// has to be freed on those returns.
bool SpriteMakers_AddFrameFromBitmap(CSprite* sprite, IBitmap* image, bool removeBackground, bool smooth,
                                     bool keepAlpha)
{
    if (!image || sprite->kind != kSpriteKindBitmap)
        return false;
    // Every earlier frame needs its bitmap (a data-file sprite must be duplicated first).
    if (sprite->frameCount > 0 && SpriteFrames_BitmapCount(sprite) < sprite->frameCount)
        return false;
    // The first frame decides the sprite's size and later ones are resized to it: a 64x16 image
    // added to a 32x32 sprite becomes a 32x32 frame.
    if (sprite->frameCount <= 0) {
        sprite->width = image->GetWidth();
        sprite->height = image->GetHeight();
    }
    CBitmap32* added = FrameFromImage(image, removeBackground, smooth, keepAlpha);
    added->Resize(sprite->width, sprite->height);
    // Frames added one at a time (a strip built from a surface) keep what the
    // earlier ones made: rebuilding every texture on each add grows as the square.
    if (SpriteFrames_AppendBitmap(sprite, added)) {
        // The box and the masks depend on the whole set of frames, so they are remade even when
        // the textures and entries are not.
        SpriteFrames_ComputeBoundingBox(sprite);
        SpriteMasks_Create(sprite);
        return true;
    }
    std::vector<CBitmap32*> bitmaps = CopyBitmaps(sprite);
    // Cut to the frame count so that the new bitmap's position is its frame number: with 3 frames
    // it lands at index 3.
    bitmaps.resize(static_cast<size_t>(std::max(sprite->frameCount, 0)));
    bitmaps.push_back(added);
    // Pointer and count are reset together with the free, so that the finish below starts from a
    // sprite without entries.
    MEM_FREE(sprite->entries);
    sprite->entries = nullptr;
    sprite->entryCount = 0;
    SetFrames(sprite, bitmaps);
    SpriteMakers_Finish(sprite);
    return true;
}

// Appends resized copies of the source's frames: 2 frames merged with 3 give 5, the new ones at 2,
// 3 and 4. The source is read completely before SetFrames replaces anything, so a duplicated
// sprite merged with itself ends with twice its frames.
void SpriteMakers_Merge(CSprite* sprite, const CSprite* source)
{
    if (!source)
        return;
    if (sprite->frameCount <= 0) {
        sprite->width = source->width;
        sprite->height = source->height;
    }
    // The minimum of 1 means that a sprite with no frames is refused too unless it holds at least
    // one bitmap.
    if (SpriteFrames_BitmapCount(sprite) < std::max(sprite->frameCount, 1)) {
        ShowRuntimeError("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (SpriteFrames_BitmapCount(source) < std::max(source->frameCount, 1)) {
        ShowRuntimeError("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    std::vector<CBitmap32*> bitmaps = CopyBitmaps(sprite);
    bitmaps.resize(static_cast<size_t>(sprite->frameCount));
    for (int32_t i = 0; i < source->frameCount; ++i) {
        const CBitmap32* b = SpriteFrames_Bitmap(source, i);
        // A missing source bitmap still takes a place in the list, so the frames after it keep
        // their order.
        auto* copy = b ? new CBitmap32(*b) : new CBitmap32();
        copy->Resize(sprite->width, sprite->height);
        bitmaps.push_back(copy);
    }
    SetFrames(sprite, bitmaps);
    SpriteMakers_Finish(sprite);
}

// Changes the destination's bitmaps in place instead of replacing them. The number of frames and
// their size stay as they were.
void SpriteMakers_SetAlphaFromSprite(CSprite* sprite, const CSprite* source)
{
    if (!source || source->frameCount <= 0)
        return;
    // Entries may be absent or the sprite's own, but not borrowed, and each frame needs a bitmap
    // whose pixels can be changed.
    if ((sprite->entries && !SpriteFrames_OwnsEntries(sprite)) || SpriteFrames_BitmapCount(sprite) < sprite->frameCount) {
        ShowRuntimeError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated", false);
        return;
    }
    if ((source->entries && !SpriteFrames_OwnsEntries(source)) || SpriteFrames_BitmapCount(source) < source->frameCount) {
        ShowRuntimeError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    // Source frames repeat when there are fewer of them: with 5 destination frames and 3 source
    // frames the alpha comes from 0, 1, 2, 0, 1.
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        CBitmap32* b = SpriteFrames_Bitmap(sprite, i);
        if (b)
            b->SetAlphaFromBitmap(SpriteFrames_Bitmap(source, i % source->frameCount));
    }
    // The pixels have changed, so textures and entries are made again. The bounding box and masks
    // are not recomputed here and keep their earlier values.
    SpriteFrames_InitTexture(sprite);
    SpriteFrames_CreateTexturePageEntries(sprite);
}

namespace {

// The values are positional and must follow the field order of SpriteLoadSettings. flags[3] is not
// carried over; LoadFromLoader sets preload to true itself.
SpriteLoadSettings SettingsOf(const SpriteImageRequest& r)
{
    // flags: precise, remove background, smooth, preload; keep alpha is the
    // negation of remove background.
    return SpriteLoadSettings{r.frames, r.flags[0], r.flags[1], r.flags[2], r.xOrigin, r.yOrigin, !r.flags[1]};
}

// A null name counts as length 0 and answers false. The length test also keeps the pointer from
// starting before the name.
bool EndsInJson(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    return length >= 5 && strcasecmp(name + length - 5, ".json") == 0;
}

// A skeleton sprite from a ".json" file; false (and nothing kept) when the
// skeleton runtime cannot make a valid one.
bool LoadSkeleton(CSprite* sprite, const char* name)
{
    // The skeleton services are optional. Without the maker, the caller falls back to decoding the
    // bytes as an image.
    if (!ResourceServices.makeSkeletonFromFile)
        return false;
    void* skeleton = ResourceServices.makeSkeletonFromFile(name);
    if (!skeleton)
        return false;
    // With no validity check installed, any skeleton that was made is accepted. A rejected one is
    // freed here, before the sprite has been changed.
    if (ResourceServices.skeletonValid && !ResourceServices.skeletonValid(skeleton)) {
        if (ResourceServices.freeSkeleton)
            ResourceServices.freeSkeleton(skeleton);
        return false;
    }
    // A replaced sprite's earlier skeleton is freed rather than dropped.
    if (sprite->skeleton && ResourceServices.freeSkeleton)
        ResourceServices.freeSkeleton(sprite->skeleton);
    sprite->skeleton = skeleton;
    // The count is a huge placeholder, so kind has to be set along with it: SpriteMasks_Create
    // tests kind before it sizes masks by frameCount.
    sprite->frameCount = INT32_MAX;
    sprite->kind = kSpriteKindSkeleton;
    return true;
}

bool LoadFileHook(CSprite* sprite, const SpriteImageRequest& request)
{
    // A ".json" name (any case) is a skeleton first, then an image like any other.
    if (EndsInJson(request.name) && LoadSkeleton(sprite, request.name))
        return true;
    return SpriteMakers_LoadFromBytes(sprite, request.bytes, static_cast<size_t>(request.size), SettingsOf(request));
}

// The codec argument is ignored, since SpriteMakers_LoadFromBytes works it out from the bytes
// again.
bool DecodeHook(CSprite* sprite, ImageCodec, const SpriteImageRequest& request)
{
    return SpriteMakers_LoadFromBytes(sprite, request.bytes, static_cast<size_t>(request.size), SettingsOf(request));
}

// The handle must point to a CBitmap32. The caller owns the object made from it, and a null handle
// gives a null object.
std::unique_ptr<TBitmap> ObjectOf(ResourceImage image)
{
    return std::unique_ptr<TBitmap>(image ? static_cast<CBitmap32*>(image)->CreateTBitmap() : nullptr);
}

// A null image returns before anything is cleared, unlike a null passed to
// SpriteMakers_CreateFromBitmap. preload is written last because the clear inside that call would
// come after an earlier write.
void FromImageHook(CSprite* sprite, ResourceImage image, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin, bool exactCopy)
{
    std::unique_ptr<TBitmap> object = ObjectOf(image);
    if (!object)
        return;
    SpriteMakers_CreateFromBitmap(sprite, object.get(), precise, transparent, smooth, xOrigin, yOrigin, exactCopy);
    sprite->preload = preload;
}

// The answer of the add is dropped, so a refused frame leaves the sprite as it was without a
// message.
void AddFrameHook(CSprite* sprite, ResourceImage image, bool removeBackground, bool smooth, bool exactCopy)
{
    std::unique_ptr<TBitmap> object = ObjectOf(image);
    if (object)
        SpriteMakers_AddFrameFromBitmap(sprite, object.get(), removeBackground, smooth, exactCopy);
}

void MergeHook(CSprite* sprite, const CSprite* source)
{
    SpriteMakers_Merge(sprite, source);
}

void AlphaHook(CSprite* sprite, const CSprite* source)
{
    SpriteMakers_SetAlphaFromSprite(sprite, source);
}

} // namespace

// Fills slots in two service tables. A hook added here needs its matching line in
// SpriteMakerHooks_Remove.
void SpriteMakerHooks_Install()
{
    ResourceServices.loadSpriteFile = LoadFileHook;
    ResourceServices.decodeSpriteImage = DecodeHook;
    ResourceBuiltinServices.spriteFromImage = FromImageHook;
    ResourceBuiltinServices.spriteAddFrameFromImage = AddFrameHook;
    ResourceBuiltinServices.spriteMerge = MergeHook;
    ResourceBuiltinServices.spriteSetAlphaFromSprite = AlphaHook;
}

// The slots become null; whatever they held before the install is not restored.
void SpriteMakerHooks_Remove()
{
    ResourceServices.loadSpriteFile = nullptr;
    ResourceServices.decodeSpriteImage = nullptr;
    ResourceBuiltinServices.spriteFromImage = nullptr;
    ResourceBuiltinServices.spriteAddFrameFromImage = nullptr;
    ResourceBuiltinServices.spriteMerge = nullptr;
    ResourceBuiltinServices.spriteSetAlphaFromSprite = nullptr;
}
