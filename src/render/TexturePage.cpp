// The texture-page registry: slots reused lowest first, records kept for the run.
#include "TexturePage.h"

#include "GPUTexture.h"
#include "MemoryManager.h"
#include "TPageEntryHandles.h"

#include <algorithm>
#include <cmath>

// Called by GR_Texture_FreeAll once the registry is empty; GR_Texture_ResetRegistry does not call
// it.
void (*GR_Texture_OnFreeAll)() = nullptr;

namespace {

// An array of pointers, so growing it moves only the pointers: a TexturePage obtained from
// GR_Texture_Get keeps its address until ReleaseRecords deletes the records.
TexturePage** g_pages = nullptr;
int32_t g_count = 0;
// Read when a render target is created, so a change affects later surfaces and not existing ones.
bool g_surfaceDepth = true;

// Page sides are stored in 16 bits. A side of 40000 is held as 32767 and a negative one as 0,
// where a plain cast would wrap.
int16_t Side(int32_t value)
{
    return static_cast<int16_t>(std::clamp(value, 0, 32767));
}

float Reciprocal(int32_t size)
{
    return 1.0f / static_cast<float>(static_cast<uint32_t>(size));
}

// Fills a slot for a texture: image size as given, texel sizes from the texture.
int32_t Fill(GPUTexture* texture, int32_t width, int32_t height)
{
    // The slot is only reserved once inUse is set below, so nothing in between may allocate
    // another one.
    const int32_t index = GR_Texture_AllocSlot();
    TexturePage* page = g_pages[index];
    texture->pageIndex = index;
    page->texture = texture;
    page->width = Side(width);
    page->height = Side(height);
    // The image may be smaller than its texture, so these come from the texture's real size. An
    // image 100 wide in a texture 128 wide has texelWidth 1/128, and GR_Texture_GetUVWidth then
    // gives 0.78125.
    page->texelWidth = Reciprocal(texture->width);
    page->texelHeight = Reciprocal(texture->height);
    page->inUse = 1;
    return index;
}

void ReleaseRecords()
{
    for (int32_t i = 0; i < g_count; ++i)
        delete g_pages[i];
    MEM_FREE(g_pages);
    g_pages = nullptr;
    g_count = 0;
}

} // namespace

// Returns a free slot without marking it used: two calls in a row give the same index unless the
// caller sets inUse between them. Freed slots are taken again before the array grows, so an old
// index may later name a different texture.
int32_t GR_Texture_AllocSlot()
{
    for (int32_t i = 0; i < g_count; ++i)
        if (!g_pages[i]->inUse)
            return i;
    g_pages = static_cast<TexturePage**>(MEM_REALLOC(g_pages, sizeof(TexturePage*) * static_cast<size_t>(g_count + 1)));
    g_pages[g_count] = new TexturePage{};
    return g_count++;
}

int32_t GR_Texture_CreateFromEntry(GPUTexture* texture, int32_t width, int32_t height)
{
    if (!texture)
        return -1;
    const int32_t index = Fill(texture, width, height);
    // This creator's texel sizes are those of the given size.
    g_pages[index]->texelWidth = Reciprocal(width);
    // Overrides what Fill took from the texture, so for sides within the 16-bit range the UV
    // extent of such a page comes to 1, whatever the texture's own size.
    g_pages[index]->texelHeight = Reciprocal(height);
    return index;
}

int32_t GR_Texture_CreateFromPNG(const uint8_t* data, uint32_t size, int32_t, bool scalable)
{
    GPUTextureReport report;
    GPUTexture* texture = GPUTexture_Create(data, size, &report, 0, scalable);
    if (!texture)
        return -1;
    // The page takes the size found while creating the texture, as the caller supplies none.
    return Fill(texture, report.width, report.height);
}

int32_t GR_Texture_CreateFromImageData(const uint8_t* data, uint32_t size)
{
    return GR_Texture_CreateFromPNG(data, size, 0, false);
}

// The byte count alone decides how the data is read. For 16 by 16, exactly 1024 bytes are raw
// four-byte pixels; any other length goes to GPUTexture_Create as image data, and the page still
// gets the width and height passed in.
int32_t GR_Texture_CreateFromPixels(int32_t width, int32_t height, const uint8_t* pixels, size_t byteCount)
{
    if (width > 0 && height > 0 &&
        static_cast<uint64_t>(byteCount) == static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4) {
        GPUTextureReport report;
        GPUTexture* texture = GPUTexture_CreateFromPixels(pixels, width, height, &report);
        return Fill(texture, width, height);
    }
    // GPUTexture_Create takes a 32-bit size, and a longer buffer would be cut short by the cast.
    if (byteCount > UINT32_MAX)
        return -1;
    GPUTextureReport report;
    GPUTexture* texture = GPUTexture_Create(pixels, static_cast<uint32_t>(byteCount), &report, 0, false);
    if (!texture)
        return -1;
    return Fill(texture, width, height);
}

int32_t GR_Texture_CreateFromBitmap(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return -1;
    return GR_Texture_CreateFromPixels(width, height, pixels,
                                       static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
}

// Expects width times height bytes, one alpha value per pixel. Colour is set to full white, so
// that only the alpha varies across the image.
int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha)
{
    if (!alpha || width <= 0 || height <= 0)
        return -1;
    GPUTexture* texture = GPUTexture_CreateEmpty(width, height, 1, 0, kTexFormatRGBA8);
    const int32_t index = Fill(texture, width, height);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* pixels = static_cast<uint8_t*>(MEM_ALLOC(count * 4));
    for (size_t i = 0; i < count; ++i) {
        pixels[i * 4 + 0] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 0xFF;
        pixels[i * 4 + 3] = alpha[i];
    }
    const int32_t uploaded = GPUTexture_SetPixels(texture, 0, width, height, pixels);
    MEM_FREE(pixels);
    if (!uploaded) {
        // The page was already registered before the upload, so it is given back through its
        // index, which releases texture and slot together.
        GR_Texture_Free(index);
        return -1;
    }
    return index;
}

int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, bool special, int32_t formatKind)
{
    uint32_t flags = 0;
    // The special flag and the depth setting count only for render targets; a plain texture is
    // created with no flags.
    if (renderTarget) {
        flags = kTexCreateRenderTarget;
        if (special)
            flags |= kTexCreateSpecial;
        if (g_surfaceDepth)
            flags |= kTexCreateDepth;
    }
    const int32_t format = formatKind == 1 ? kTexFormatSpecial1 : formatKind == 2 ? kTexFormatSpecial2 : kTexFormatRGBA8;
    GPUTexture* texture = GPUTexture_CreateEmpty(width, height, 1, flags, format);
    return Fill(texture, width, height);
}

// An index that is out of range or already free does nothing. The record itself stays in the
// array, ready for GR_Texture_AllocSlot to hand out again.
void GR_Texture_Free(int32_t index)
{
    TexturePage* page = GR_Texture_Get(index);
    if (!page)
        return;
    // A texture that is a current target stays, and so does its page.
    if (!GPUTexture_Destroy(page->texture))
        return;
    page->texture = nullptr;
    page->inUse = 0;
}

// Deletes the records too, so every index and TexturePage pointer held elsewhere becomes invalid.
// The hook comes last and therefore sees a slot count of 0.
void GR_Texture_FreeAll()
{
    for (int32_t i = 0; i < g_count; ++i)
        if (g_pages[i]->inUse) {
            GPUTexture_Destroy(g_pages[i]->texture);
            g_pages[i]->texture = nullptr;
            g_pages[i]->inUse = 0;
        }
    ReleaseRecords();
    if (GR_Texture_OnFreeAll)
        GR_Texture_OnFreeAll();
}

// Drops the records only: textures are not destroyed and the hook is not called.
void GR_Texture_ResetRegistry()
{
    ReleaseRecords();
}

// Being inside the array is not enough, since freed slots remain there with inUse at 0.
bool GR_Texture_Exists(int32_t index)
{
    return index >= 0 && index < g_count && g_pages[index]->inUse;
}

TexturePage* GR_Texture_Get(int32_t index)
{
    return GR_Texture_Exists(index) ? g_pages[index] : nullptr;
}

GPUTexture* GR_Texture_GetTexture(int32_t index)
{
    TexturePage* page = GR_Texture_Get(index);
    return page ? page->texture : nullptr;
}

// The share of the texture's width that the image covers, or 1 for a page that doesn't exist.
float GR_Texture_GetUVWidth(int32_t index)
{
    const TexturePage* page = GR_Texture_Get(index);
    return page ? static_cast<float>(page->width) * page->texelWidth : 1.0f;
}

float GR_Texture_GetUVHeight(int32_t index)
{
    const TexturePage* page = GR_Texture_Get(index);
    return page ? static_cast<float>(page->height) * page->texelHeight : 1.0f;
}

void GR_Texture_Preload(int32_t index)
{
    GPUTexture_Preload(GR_Texture_GetTexture(index));
}

void GR_Texture_SetPriority(int32_t index, int32_t priority)
{
    GPUTexture_SetPriority(GR_Texture_GetTexture(index), priority);
}

// Walks the list of GPU textures, not the page registry, so a texture without a page is flushed as
// well. The next link is read after the flush, which must therefore leave the texture in place.
void GR_Texture_FlushAll(bool includeKept)
{
    for (GPUTexture* texture = GPUTexture_First(); texture; texture = texture->next)
        if (includeKept || !(texture->flags & kTexKeepThroughFlush))
            GPUTexture_Flush(texture);
}

int32_t GR_Texture_SlotCount()
{
    return g_count;
}

void GR_Texture_SetSurfaceDepth(bool on)
{
    g_surfaceDepth = on;
}

bool GR_Texture_SurfaceDepth()
{
    return g_surfaceDepth;
}

bool GR_Texture_FromScript(double value, ScriptTexture* out)
{
    *out = ScriptTexture{};
    // Tested before the cast, because converting NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(value) || value < -1.0 || value > 2147483647.0)
        return false;
    const auto number = static_cast<int32_t>(value);
    // The cast drops the fraction, so 3.7 means page 3 and -0.5 means page 0. Exactly -1 is a
    // valid way to say no texture and leaves the output at its defaults.
    if (number == -1)
        return true;
    // Page indices and entry handles share one number range, split at this base. A handle is good
    // only if the page its entry lies on exists as well.
    if (number >= kTPageEntryHandleBase) {
        if (!TPageEntryHandle_Get(number, &out->entry) || !GR_Texture_Exists(out->entry.page))
            return false;
        out->isEntry = true;
        out->page = out->entry.page;
        return true;
    }
    if (!GR_Texture_Exists(number))
        return false;
    out->page = number;
    return true;
}
