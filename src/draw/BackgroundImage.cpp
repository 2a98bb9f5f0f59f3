// Backgrounds made at run time and their textures.
#include "BackgroundImage.h"

#include "CBackground.h"
#include "CBitmap32.h"
#include "Console.h"
#include "DrawTextures.h"
#include "GameData.h"
#include "ImageDecoders.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "ResourceBuiltinServices.h"
#include "ResourceServices.h"
#include "TBitmap.h"
#include "TPageEntryHandles.h"

#include <algorithm>
#include <memory>

namespace {

// Gives a background its pixels, its texture and a texture-page entry when these are made at run
// time rather than taken from the data file. The creators follow one path: ClearImage drops the
// old image, SetBitmap stores the new pixels, and Finish makes the texture and then the entry that
// names it. What belongs to the run-time image hangs on the background in this record, and
// BackgroundImage_Release is what deletes it. Drawing code gets a handle from
// BackgroundImage_GetTexture. The hook functions at the end connect all this to the resource code
// and the script built-ins.
struct BackgroundRuntime {
    CBitmap32* bitmap = nullptr;
    TPageEntry entry{};
    bool ownsEntry = false;
    int32_t handle = -1;
};

// The record is made at first need. With create false, a background that has none answers null, so
// the caller must test for it.
BackgroundRuntime* RuntimeOf(CBackground* background, bool create)
{
    if (!background->runtime && create)
        background->runtime = new BackgroundRuntime();
    return static_cast<BackgroundRuntime*>(background->runtime);
}

const BackgroundRuntime* RuntimeOf(const CBackground* background)
{
    return static_cast<const BackgroundRuntime*>(background->runtime);
}

// The handle table holds its own copy of the entry, so the handle must be removed there before it
// is forgotten here, or its slot would stay live. Handles of data-file entries are not kept in the
// record and so are not touched.
void FreeOwnedEntry(BackgroundRuntime& rt)
{
    if (rt.ownsEntry)
        TPageEntryHandle_Remove(rt.handle);
    rt.handle = -1;
    rt.ownsEntry = false;
    rt.entry = TPageEntry{};
}

// Everything of the record's image is dropped (its settings are the caller's).
void ClearImage(CBackground* background)
{
    BackgroundImage_Release(background);
    // The offset has to go as well: BackgroundImage_CreateTexturePageEntry makes nothing while a
    // data-file entry is set, and the new image would be drawn from the old region.
    background->entry = 0;
    background->width = background->height = 0;
}

// Takes ownership of the bitmap and deletes the one held before, so it must not be passed the
// bitmap the background already has. The background's size follows the bitmap, and null makes it 0
// by 0.
void SetBitmap(CBackground* background, CBitmap32* bitmap)
{
    BackgroundRuntime* rt = RuntimeOf(background, true);
    delete rt->bitmap;
    rt->bitmap = bitmap;
    background->width = bitmap ? bitmap->GetWidth() : 0;
    background->height = bitmap ? bitmap->GetHeight() : 0;
}

// The texture has to come first, because the entry stores its id in the page field.
void Finish(CBackground* background)
{
    BackgroundImage_InitTexture(background);
    BackgroundImage_CreateTexturePageEntry(background);
}

// Page entries hold 16-bit sides. A width of 40000 becomes 32767 here; a plain cast would make it
// -25536.
int16_t Side(int32_t value)
{
    return static_cast<int16_t>(std::clamp(value, 0, 32767));
}

} // namespace

// Drops the texture even when there is no run-time record. The data-file offset, the size and the
// settings are left alone, which BackgroundImage_Assign relies on.
void BackgroundImage_Release(CBackground* background)
{
    BackgroundRuntime* rt = RuntimeOf(background, false);
    DrawTexture_Free(background->texture);
    background->texture = -1;
    if (!rt)
        return;
    FreeOwnedEntry(*rt);
    delete rt->bitmap;
    delete rt;
    background->runtime = nullptr;
}

CBitmap32* BackgroundImage_Bitmap(const CBackground* background)
{
    const BackgroundRuntime* rt = RuntimeOf(background);
    return rt ? rt->bitmap : nullptr;
}

bool BackgroundImage_OwnsEntry(const CBackground* background)
{
    const BackgroundRuntime* rt = RuntimeOf(background);
    return rt && rt->ownsEntry;
}

// A run-time entry wins over the one in the data file. With neither, the offset is 0, so the read
// answers false and the entry stays zeroed.
bool BackgroundImage_Entry(const CBackground* background, TPageEntry* entry)
{
    *entry = TPageEntry{};
    const BackgroundRuntime* rt = RuntimeOf(background);
    if (rt && rt->ownsEntry) {
        *entry = rt->entry;
        return true;
    }
    return TPageEntry_Read(GameData_Image(), background->entry, entry);
}

void BackgroundImage_FreeTexture(CBackground* background)
{
    DrawTexture_Free(background->texture);
    // With -1 stored, the freed id is not used or freed a second time.
    background->texture = -1;
}

void BackgroundImage_InitTexture(CBackground* background)
{
    BackgroundImage_FreeTexture(background);
    const CBitmap32* bitmap = BackgroundImage_Bitmap(background);
    // A background that lives on a texture page has no bitmap and ends here with texture -1; it is
    // drawn through its entry instead.
    if (!bitmap || !bitmap->IsValid())
        return;
    background->texture = DrawTexture_Create(bitmap->GetWidth(), bitmap->GetHeight(),
                                             reinterpret_cast<const uint8_t*>(bitmap->Pixels()));
    // The preload setting is read here, so callers must set it before they reach this function.
    if (background->preload)
        DrawTexture_Preload(background->texture);
}

// Leaves a data-file entry in place. Otherwise the old run-time entry is dropped and a new one is
// registered under a new handle, so numbers a script got earlier from BackgroundImage_GetTexture
// stop working.
void BackgroundImage_CreateTexturePageEntry(CBackground* background)
{
    if (background->entry != 0 && !BackgroundImage_OwnsEntry(background))
        return;
    BackgroundRuntime* rt = RuntimeOf(background, true);
    FreeOwnedEntry(*rt);
    const int16_t w = Side(rt->bitmap ? rt->bitmap->GetWidth() : 0);
    const int16_t h = Side(rt->bitmap ? rt->bitmap->GetHeight() : 0);
    // The entry covers the whole texture, with no offset and no scaling: a 64 by 32 bitmap gives
    // 64 by 32 as region, target and frame size. Without a bitmap the sides are 0. The page field
    // takes the low 16 bits of the texture id.
    rt->entry = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(background->texture)};
    rt->ownsEntry = true;
    rt->handle = TPageEntryHandle_Add(rt->entry);
}

// Prefers the run-time entry's handle, then a handle for the data-file entry. The bare texture id
// is the last resort, when there is no entry at all.
int32_t BackgroundImage_GetTexture(const CBackground* background)
{
    const BackgroundRuntime* rt = RuntimeOf(background);
    if (rt && rt->ownsEntry)
        return rt->handle;
    if (background->entry != 0)
        return TPageEntryHandle_ForFile(background->entry);
    return background->texture;
}

// Gives the background its own bitmap, texture and entry, so that neither depends on the life of
// the other. The entry offset is not copied here, so it has to be in place before the call.
void BackgroundImage_Assign(CBackground* background, const CBackground& source)
{
    // Releasing the background below would destroy the source's own bitmap before it could be
    // copied.
    if (&source == background)
        return;
    const CBitmap32* bitmap = BackgroundImage_Bitmap(&source);
    BackgroundImage_Release(background);
    // The source's entry belongs to its run-time record and cannot be shared; with offset 0 a new
    // one is made at the end.
    if (BackgroundImage_OwnsEntry(&source))
        background->entry = 0;
    if (bitmap)
        SetBitmap(background, new CBitmap32(*bitmap));
    // SetBitmap has just put the bitmap's size here. The source's size can differ from it, as it
    // does after BackgroundImage_ReadFromTexturePage with a scale above 1.
    background->width = source.width;
    background->height = source.height;
    BackgroundImage_InitTexture(background);
    if (background->entry == 0)
        BackgroundImage_CreateTexturePageEntry(background);
}

void BackgroundImage_CreateFromColour(CBackground* background, int32_t width, int32_t height, uint32_t colour,
                                      bool preload)
{
    ClearImage(background);
    // Set after the old image is gone and before Finish, which reads preload while it makes the
    // texture.
    background->transparent = background->smooth = false;
    background->preload = preload;
    SetBitmap(background, new CBitmap32(width, height, colour));
    Finish(background);
}

void BackgroundImage_CreateGradient(CBackground* background, int32_t width, int32_t height, uint32_t colour1,
                                    uint32_t colour2, int32_t kind, bool preload)
{
    ClearImage(background);
    background->transparent = background->smooth = false;
    background->preload = preload;
    // The only step that differs from the single-colour case: the bitmap is built from two colours
    // and a gradient kind.
    SetBitmap(background, new CBitmap32(width, height, colour1, colour2, kind));
    Finish(background);
}

// The old image is dropped before the new one is looked at, so a null image leaves an empty
// background that has just the new settings. The caller keeps ownership of the image.
void BackgroundImage_CreateFromBitmap(CBackground* background, IBitmap* image, bool transparent, bool smooth,
                                      bool preload, bool keepAlpha)
{
    ClearImage(background);
    background->transparent = transparent;
    background->smooth = smooth;
    background->preload = preload;
    if (!image)
        return;
    const int32_t maximum = DrawTexture_MaxSize();
    // Declared out here because image may point at it until the bitmap has been built below.
    std::unique_ptr<TBitmap> placeholder;
    // An image too large for a texture is replaced, not scaled: the background gets one flat
    // colour, with each side cut to the maximum. With a maximum of 4096, an image of 5000 by 300
    // becomes 4096 by 300.
    if (image->GetWidth() > maximum || image->GetHeight() > maximum) {
        OutputConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                              maximum);
        placeholder.reset(TBitmap_Create());
        placeholder->SetPixelFormat(kPixelFormat32);
        placeholder->SetWidth(std::min(image->GetWidth(), maximum));
        placeholder->SetHeight(std::min(image->GetHeight(), maximum));
        int32_t pitch = 0;
        uint8_t* rows = placeholder->Lock(0, nullptr, &pitch);
        if (rows)
            std::fill_n(reinterpret_cast<uint32_t*>(rows),
                        int64_t{placeholder->GetWidth()} * placeholder->GetHeight(), 0xFF0000FFu);
        image = placeholder.get();
    }
    auto* bitmap = new CBitmap32(image, transparent, smooth, keepAlpha);
    SetBitmap(background, bitmap);
    Finish(background);
}

// Turns encoded bytes into a frame and hands it to BackgroundImage_CreateFromBitmap. The
// background is not touched until decoding has worked, so after false its old image is still
// there. An image that is too large still answers true, with the placeholder in its place.
bool BackgroundImage_Decode(CBackground* background, const char* path, const uint8_t* bytes, size_t size,
                            bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    int32_t width = -1;
    int32_t height = -1;
    // PNG only for data that carries its signature.
    uint8_t* pixels = Image_DecodeFromMemory(bytes, size, &width, &height, false, true);
    if (!pixels) {
        OutputConsole->Output("Failed to decode background data in %s\n", path ? path : "");
        return false;
    }
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(pixels, width, height));
    MEM_FREE(pixels);
    // Declared after the loader, so it is destroyed before it, and the frame never outlives the
    // loader it came from.
    std::unique_ptr<IBitmap> frame(loader ? loader->GetFrame(0) : nullptr);
    if (!frame) {
        OutputConsole->Output("Failed to decode background data in %s\n", path ? path : "");
        return false;
    }
    BackgroundImage_CreateFromBitmap(background, frame.get(), transparent, smooth, preload, keepAlpha);
    return true;
}

// The old texture goes first, even if the bytes are null or cannot be decoded; in those cases the
// old bitmap is kept but the texture id is -1.
bool BackgroundImage_LoadFromFile(CBackground* background, const char* path, const uint8_t* bytes, size_t size,
                                  bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    BackgroundImage_FreeTexture(background);
    return bytes && BackgroundImage_Decode(background, path, bytes, size, transparent, smooth, preload, keepAlpha);
}

// Copies a background off its texture page into a bitmap of its own, so that its pixels can be
// changed. It then builds a new texture and entry that keep the old drawing size.
bool BackgroundImage_ReadFromTexturePage(CBackground* background)
{
    TPageEntry e;
    // A background that already has a bitmap is refused. The size test also keeps a width of 0
    // away from the division below.
    if (BackgroundImage_Bitmap(background) || !BackgroundImage_Entry(background, &e) || e.width <= 0 || e.height <= 0)
        return false;
    uint8_t* pixels = DrawTexture_Read(e.page, e.x, e.y, e.width, e.height);
    if (!pixels)
        return false;
    // The page may hold the image smaller than it is drawn. A region 32 wide with a target width
    // of 64 gives scale 2, so a frame 128 wide becomes a bitmap 64 wide. A target narrower than
    // its region would divide to 0, hence the minimum of 1. The factor from the width also serves
    // for the height.
    const int32_t scale = std::max(e.targetWidth / e.width, 1);
    auto* bitmap = new CBitmap32();
    if (!bitmap->Reset(std::max(e.frameWidth / scale, 1), std::max(e.frameHeight / scale, 1))) {
        delete bitmap;
        MEM_FREE(pixels);
        return false;
    }
    // The offsets are in drawn pixels, so they shrink by the same factor: an offset of 10 at scale
    // 2 becomes 5.
    const int32_t left = e.xOffset / scale;
    const int32_t top = e.yOffset / scale;
    const auto* source = reinterpret_cast<const uint32_t*>(pixels);
    // Puts the region at its place inside the full frame. Pixels that would fall outside the
    // bitmap are skipped, since rounding in the divisions can make the frame slightly too small
    // for them.
    for (int32_t y = 0; y < e.height; ++y)
        for (int32_t x = 0; x < e.width; ++x)
            if (top + y >= 0 && top + y < bitmap->GetHeight() && left + x >= 0 && left + x < bitmap->GetWidth())
                bitmap->Pixels()[int64_t{top + y} * bitmap->GetWidth() + left + x] = source[int64_t{y} * e.width + x];
    MEM_FREE(pixels);
    // The page has been read, so the data-file entry can go; Finish would otherwise keep it and
    // make no new one.
    background->entry = 0;
    SetBitmap(background, bitmap);
    Finish(background);
    // The new entry still draws at the size the old one had.
    BackgroundRuntime* rt = RuntimeOf(background, true);
    // Finish has set these to the bitmap's size. In the example with scale 2, the 64 becomes 128
    // again, and the smaller texture is stretched when drawn.
    rt->entry.targetWidth = rt->entry.frameWidth = Side(rt->entry.targetWidth * scale);
    rt->entry.targetHeight = rt->entry.frameHeight = Side(rt->entry.targetHeight * scale);
    // The table copied the entry when it was registered and does not see the changes above, so the
    // entry is registered again under a new handle.
    TPageEntryHandle_Remove(rt->handle);
    rt->handle = TPageEntryHandle_Add(rt->entry);
    // Reports the drawn size, not the bitmap's, so both can differ from here on; ImageHook tests
    // for that.
    background->width = rt->entry.frameWidth;
    background->height = rt->entry.frameHeight;
    return true;
}

void BackgroundImage_SetAlphaFromBackground(CBackground* background, const CBackground* source)
{
    CBitmap32* bitmap = BackgroundImage_Bitmap(background);
    const CBitmap32* other = source ? BackgroundImage_Bitmap(source) : nullptr;
    // Pixels that are still on a texture page cannot be edited, so both backgrounds need a bitmap;
    // otherwise nothing changes.
    if (!bitmap || !other) {
        OutputConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    bitmap->SetAlphaFromBitmap(other);
    // The texture was made from the old pixels, so both it and the entry that names it are made
    // anew.
    Finish(background);
}

namespace {

// The three flags are transparent, smooth and preload, in that order; alpha is kept in each case.
bool LoadFileHook(CBackground* background, const BackgroundImageRequest& request)
{
    return BackgroundImage_LoadFromFile(background, request.name, request.bytes, static_cast<size_t>(request.size),
                                        request.flags[0], request.flags[1], request.flags[2], true);
}

// The codec is ignored, because the decoder works out the format from the bytes.
bool DecodeHook(CBackground* background, ImageCodec, const BackgroundImageRequest& request)
{
    return BackgroundImage_Decode(background, request.name, request.bytes, static_cast<size_t>(request.size),
                                  request.flags[0], request.flags[1], request.flags[2], true);
}

void CopyHook(CBackground* copy, const CBackground& source)
{
    BackgroundImage_Assign(copy, source);
}

// The image handle is really a CBitmap32. It is turned into a temporary TBitmap that is freed on
// return; if none can be made, the background stays as it was.
void FromImageHook(CBackground* background, ResourceImage image, bool removeBackground, bool smooth, bool preload,
                   bool keepAlpha)
{
    std::unique_ptr<TBitmap> object(image ? static_cast<CBitmap32*>(image)->CreateTBitmap() : nullptr);
    if (object)
        BackgroundImage_CreateFromBitmap(background, object.get(), removeBackground, smooth, preload, keepAlpha);
}

// Answers a new copy that is separate from the background's own bitmap. It answers null when the
// bitmap's size is not the background's, such as a 64-wide bitmap drawn 128 wide.
ResourceImage ImageHook(CBackground* background)
{
    const CBitmap32* bitmap = BackgroundImage_Bitmap(background);
    if (!bitmap || bitmap->GetWidth() != background->width || bitmap->GetHeight() != background->height)
        return nullptr;
    return new CBitmap32(*bitmap);
}

} // namespace

// Fills both hook tables with the functions above. A hook added here also has to be cleared in
// BackgroundHooks_Remove.
void BackgroundHooks_Install()
{
    ResourceServices.loadBackgroundFile = LoadFileHook;
    ResourceServices.decodeBackgroundImage = DecodeHook;
    ResourceServices.releaseBackground = BackgroundImage_Release;
    ResourceServices.copyBackgroundImage = CopyHook;
    ResourceServices.initBackgroundTexture = BackgroundImage_InitTexture;
    ResourceBuiltinHooks& b = ResourceBuiltinServices;
    b.backgroundCreateColour = BackgroundImage_CreateFromColour;
    b.backgroundCreateGradient = BackgroundImage_CreateGradient;
    b.backgroundFromImage = FromImageHook;
    b.backgroundSetAlphaFrom = BackgroundImage_SetAlphaFromBackground;
    b.backgroundImage = ImageHook;
}

// Clears the same ten hooks that BackgroundHooks_Install sets, so that no call reaches this code
// afterwards through either table.
void BackgroundHooks_Remove()
{
    ResourceServices.loadBackgroundFile = nullptr;
    ResourceServices.decodeBackgroundImage = nullptr;
    ResourceServices.releaseBackground = nullptr;
    ResourceServices.copyBackgroundImage = nullptr;
    ResourceServices.initBackgroundTexture = nullptr;
    ResourceBuiltinHooks& b = ResourceBuiltinServices;
    b.backgroundCreateColour = nullptr;
    b.backgroundCreateGradient = nullptr;
    b.backgroundFromImage = nullptr;
    b.backgroundSetAlphaFrom = nullptr;
    b.backgroundImage = nullptr;
}
