// The renderer behind DrawTextures, DrawBatch and DrawEmitters. The perspective
// camera is the cameras' (the room folder fills it).
#include "RenderLink.h"

#include "CBitmap32.h"
#include "DrawBatch.h"
#include "DrawEmitters.h"
#include "DrawTextures.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "ResourceBuiltinServices.h"
#include "ShaderRegistry.h"
#include "Surfaces.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <cstring>
#include <vector>

namespace {

// Turns a batch page number into the texture to bind. Both special page values are answered before
// the lookup, so they never reach the page table as if they were real indices.
GPUTexture* TextureOf(int32_t page)
{
    if (page == kBatchWhitePage)
        return GraphicsDisplay.whiteTexture;
    if (page == kBatchNoTexture)
        return nullptr;
    return GR_Texture_GetTexture(page);
}

void* Alloc(int32_t kind, int32_t page, uint32_t vertexSize, int32_t count)
{
    // Only page numbers of 0 or more are checked for existence; negative ones pass straight to
    // TextureOf. A missing page gives null before any vertices are taken from the builder.
    if (page >= 0 && !GR_Texture_Exists(page))
        return nullptr;
    return VertexBuilder_AllocVerts(kind, TextureOf(page), vertexSize, count);
}

// Recovers the size from the stored texel size: a texelWidth of 1/256 gives a width of 256. Width
// and height are written only on success, so a false result leaves the caller's values as they
// were.
bool PageSize(int32_t page, float* width, float* height)
{
    const TexturePage* p = GR_Texture_Get(page);
    if (!p || !p->inUse || p->texelWidth <= 0.0f || p->texelHeight <= 0.0f)
        return false;
    *width = 1.0f / p->texelWidth;
    *height = 1.0f / p->texelHeight;
    return true;
}

void Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    GR_D3D_Clear(colour, depth, static_cast<int32_t>(stencil), flags);
}

// Null means either that the page has no texture or that its texture holds no pixels in memory.
uint8_t* PagePixels(int32_t page)
{
    GPUTexture* texture = GR_Texture_GetTexture(page);
    return texture ? texture->pixels : nullptr;
}

// Draws still in the batch may target the page (a surface's).
uint8_t* ReadRegion(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GPUTexture* texture = GR_Texture_GetTexture(page);
    if (!texture)
        return nullptr;
    // The flush comes after the texture check, so a page without a texture costs no batch break.
    VertexBuilder_Flush();
    return GR_D3D_ReadTextureRegion(texture, x, y, width, height);
}

void UpdateRect(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (GPUTexture* texture = GR_Texture_GetTexture(page))
        GPUTexture_UpdateRegion(texture, x, y, width, height);
}

bool Texels(int32_t index, PageTexels* out)
{
    // Hands out the texture's in-memory pixels only when they can be read directly: RGBA8,
    // present, of positive size and not wanting mip levels. The texel sizes must also equal the
    // reciprocals of the texture's own size, for example exactly 1/512 for a 512-wide texture, so
    // a page scaled to any other size is refused.
    const TexturePage* page = GR_Texture_Get(index);
    const GPUTexture* texture = page && page->inUse ? page->texture : nullptr;
    if (!texture || !texture->pixels || texture->format != kTexFormatRGBA8 || texture->width <= 0 ||
        texture->height <= 0 || (texture->flags & kTexWantsMips) ||
        page->texelWidth != 1.0f / static_cast<float>(texture->width) ||
        page->texelHeight != 1.0f / static_cast<float>(texture->height))
        return false;
    *out = PageTexels{texture->pixels, texture->width, texture->height, page->width, page->height, texture->stamp};
    return true;
}

bool PlainSampling()
{
    // Mip enable 2 builds levels only for textures that want them, which Texels turns away.
    const uint32_t mips = GPUStateCache::GetSamplerState(0, SK_MipEnable);
    // One test fails the whole answer: address mode 0 on either axis, mip filter 2, a mip enable
    // other than 0 or 2, a current shader of 0 or more, or corner tagging. All of it is read from
    // live state, so the answer holds only until that state next changes.
    return GPUStateCache::GetSamplerState(0, SK_AddressU) != 0 && GPUStateCache::GetSamplerState(0, SK_AddressV) != 0 &&
           GPUStateCache::GetSamplerState(0, SK_MipFilter) != 2 && (mips == 0 || mips == 2) &&
           Shader_Current() < 0 && !GR_GetCornerTagging();
}

bool CullRect(int32_t out[4])
{
    // The rectangle is recomputed lazily, so it must be refreshed here before it is read;
    // otherwise the caller would cull against the previous view. The output order is left, top,
    // right, bottom.
    if (GR_CullRectDirty())
        GR_UpdateCullRect();
    const GRRect& r = GR_GetCullRect();
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.right;
    out[3] = r.bottom;
    return true;
}

// The emitters take a mutable entry (they fix zero crop sizes in place): each
// draw works on its own copy.
bool QuadDraw(const QuadSource& s, float x, float y)
{
    TPageEntry e = s.entry;
    // The entry wins when there is one; otherwise the page number is used, and a negative page
    // returns false without calling the emitter. The other quad functions choose in the same way.
    return s.hasEntry ? GR_Texture_DrawEntry(&e, x, y) : s.page >= 0 && GR_Texture_Draw(s.page, x, y);
}

bool QuadDrawExt(const QuadSource& s, float xo, float yo, float x, float y, float xs, float ys, float angle,
                 uint32_t colour, float alpha)
{
    TPageEntry e = s.entry;
    return s.hasEntry ? GR_Texture_DrawEntryExt(&e, xo, yo, x, y, xs, ys, angle, colour, alpha)
                      : s.page >= 0 && GR_Texture_DrawExt(s.page, xo, yo, x, y, xs, ys, angle, colour, alpha);
}

bool QuadDrawPart(const QuadSource& s, float left, float top, float w, float h, float x, float y, float xs, float ys,
                  float angle, uint32_t colour, float alpha)
{
    TPageEntry e = s.entry;
    return s.hasEntry ? GR_Texture_DrawEntryPart(&e, left, top, w, h, x, y, xs, ys, angle, colour, alpha)
                      : s.page >= 0 && GR_Texture_DrawPart(s.page, left, top, w, h, x, y, xs, ys, angle, colour, alpha);
}

bool QuadDrawGeneral(const QuadSource& s, float left, float top, float w, float h, float x, float y, float xs,
                     float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    TPageEntry e = s.entry;
    return s.hasEntry
               ? GR_Texture_DrawEntryGeneral(&e, left, top, w, h, x, y, xs, ys, angle, c1, c2, c3, c4, alpha)
               : s.page >= 0 &&
                     GR_Texture_DrawGeneral(s.page, left, top, w, h, x, y, xs, ys, angle, c1, c2, c3, c4, alpha);
}

bool QuadDrawTiled(const QuadSource& s, float xo, float yo, float x, float y, float xs, float ys, bool across,
                   bool down, float left, float top, float w, float h, uint32_t colour, float alpha)
{
    TPageEntry e = s.entry;
    // The entry emitter takes its source rectangle in whole units, so fractions are cut toward
    // zero: a left of 10.7 becomes 10. The page emitter below gets the floats unchanged.
    if (s.hasEntry)
        return GR_Texture_DrawEntryTiled(&e, xo, yo, x, y, xs, ys, across, down, static_cast<int32_t>(left),
                                         static_cast<int32_t>(top), static_cast<int32_t>(w), static_cast<int32_t>(h),
                                         colour, alpha);
    return s.page >= 0 && GR_Texture_DrawTiled(s.page, xo, yo, x, y, xs, ys, across, down, left, top, w, h, colour,
                                               alpha);
}

// A whole page has no four-corner emitter of its own: it is drawn as an entry
// covering the page.
bool QuadDrawPos(const QuadSource& s, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha)
{
    TPageEntry e = s.entry;
    if (!s.hasEntry) {
        // The entry stores its page as an int16_t, so larger page numbers are refused rather than
        // wrapped: 40000 would turn into -25536 and name another page.
        const TexturePage* p = s.page >= 0 && s.page <= INT16_MAX ? GR_Texture_Get(s.page) : nullptr;
        if (!p || p->width <= 0 || p->height <= 0)
            return false;
        const int16_t w = p->width, h = p->height;
        // Both offset pairs are zero and all three size pairs are the page's own, so the entry has
        // no crop and no border and the corners map to the page's full extent.
        e = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(s.page)};
    }
    return GR_Texture_DrawEntryPos(&e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha);
}

// A read-back block as the bitmap the sprite and background makers take (the
// drawing code's image kind); the block is freed.
ResourceImage BitmapOf(uint8_t* pixels, int32_t width, int32_t height)
{
    // A failed read-back arrives as null and leaves as null, with nothing to free.
    if (!pixels)
        return nullptr;
    auto* bitmap = new CBitmap32(width, height, 0);
    uint64_t bytes = 0;
    // The copy needs both bitmap storage and a valid block size. If either is missing the bitmap
    // is still returned, holding what its constructor left in it.
    if (bitmap->Pixels() && GR_PixelBlockSize(width, height, &bytes))
        std::memcpy(bitmap->Pixels(), pixels, bytes);
    // Freed on both outcomes of the copy, because this function owns the block once it is passed
    // in. Callers must not use the pointer afterwards.
    MEM_FREE(pixels);
    return bitmap;
}

// The current target's pixels, cut to the visible area.
ResourceImage GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Primitives still waiting in the batch are not yet in the target; without this flush the grab
    // would lack the latest draws.
    VertexBuilder_Flush();
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!GR_Screen_GrabRegion(x, y, width, height, &w, &h, &pixels))
        return nullptr;
    // Sized by the w and h that the grab reports, not by the requested size, since the cut to the
    // visible area can make the region smaller and the pixel rows are packed to that smaller
    // width.
    auto* bitmap = new CBitmap32(w, h, 0);
    if (bitmap->Pixels())
        std::memcpy(bitmap->Pixels(), pixels.data(), pixels.size());
    return bitmap;
}

ResourceImage GrabSurface(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    uint64_t bytes = 0;
    // The surface and the block size are both checked before the flush, so a bad request changes
    // nothing in the batch.
    if (!Surface_Exists(surface) || !GR_PixelBlockSize(width, height, &bytes))
        return nullptr;
    VertexBuilder_Flush();
    // The bitmap takes the requested width and height as they stand, and BitmapOf frees the
    // grabbed block.
    return BitmapOf(Surface_GrabPixels(surface, x, y, width, height), width, height);
}

} // namespace

// Until this has run the tables hold their defaults, so it must come before the drawing code first
// uses them. Running it again simply stores the same functions.
void RenderLink_Install()
{
    DrawTextureHooks& t = DrawTextures;
    // The wrapper exists to reorder the arguments: the hook passes the size first, the texture
    // call wants the pixels first.
    t.createFromPixels = [](int32_t w, int32_t h, const uint8_t* pixels) { return GR_Texture_CreateFromBitmap(pixels, w, h); };
    t.free = GR_Texture_Free;
    t.preload = GR_Texture_Preload;
    t.readRegion = ReadRegion;
    t.maxTextureSize = GR_D3D_GetMaxTextureSize;
    t.createBlank = [](int32_t w, int32_t h) { return GR_Texture_CreateEmpty(w, h, false, false, 0); };
    t.pixels = PagePixels;
    t.updateRect = UpdateRect;
    // Reads the counter at each call, so callers see the current frame count and not the one at
    // install time.
    t.frame = [] { return FramePresent.presentedFrames; };
    t.texels = Texels;
    t.plainSampling = PlainSampling;
    DrawBatchHooks& b = DrawBatch;
    b.alloc = Alloc;
    b.flush = VertexBuilder_Flush;
    b.clear = Clear;
    b.pageExists = GR_Texture_Exists;
    b.pageSize = PageSize;
    b.drawDepth = GR_GetDrawDepth;
    DrawEmitterHooks& q = DrawEmitters;
    q.draw = QuadDraw;
    q.drawExt = QuadDrawExt;
    q.drawPart = QuadDrawPart;
    q.drawGeneral = QuadDrawGeneral;
    q.drawTiled = QuadDrawTiled;
    q.drawPos = QuadDrawPos;
    DrawEmitters.cullRect = CullRect;
    ResourceBuiltinServices.grabScreen = GrabScreen;
    ResourceBuiltinServices.grabSurface = GrabSurface;
    DrawEmitters.mode3D = GR_Get3DMode;
    // Wrapped in a function so that a later change of the culling switch is seen without
    // installing again.
    DrawEmitters.noCull = [] { return GR_CullingOff; };
}

// Assigning fresh tables returns each of the three to its default state in one step. In
// ResourceBuiltinServices only the two entries set by the install are cleared, and the rest of
// that table is left alone.
void RenderLink_Remove()
{
    DrawTextures = DrawTextureHooks();
    DrawBatch = DrawBatchHooks();
    DrawEmitters = DrawEmitterHooks();
    ResourceBuiltinServices.grabScreen = nullptr;
    ResourceBuiltinServices.grabSurface = nullptr;
}
