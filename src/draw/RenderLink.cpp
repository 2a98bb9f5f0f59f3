// The renderer behind DrawTextures, DrawBatch and DrawEmitters' cull state. The
// quad emitters, the draw depth, the no-cull flag and texture read-back are not
// the renderer's yet: those fields stay empty (bitmap draws report a refusal,
// the depth is 0, frames are not read back).
#include "RenderLink.h"

#include "DrawBatch.h"
#include "DrawEmitters.h"
#include "DrawTextures.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "TexturePage.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

namespace {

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
    if (page >= 0 && !GR_Texture_Exists(page))
        return nullptr;
    return VertexBuilder_AllocVerts(kind, TextureOf(page), vertexSize, count);
}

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

uint8_t* PagePixels(int32_t page)
{
    GPUTexture* texture = GR_Texture_GetTexture(page);
    return texture ? texture->pixels : nullptr;
}

void UpdateRect(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (GPUTexture* texture = GR_Texture_GetTexture(page))
        GPUTexture_UpdateRegion(texture, x, y, width, height);
}

bool CullRect(int32_t out[4])
{
    if (GR_CullRectDirty())
        GR_UpdateCullRect();
    const GRRect& r = GR_GetCullRect();
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.right;
    out[3] = r.bottom;
    return true;
}

} // namespace

void RenderLink_Install()
{
    DrawTextureHooks& t = DrawTextures;
    t.createFromPixels = [](int32_t w, int32_t h, const uint8_t* pixels) { return GR_Texture_CreateFromBitmap(pixels, w, h); };
    t.free = GR_Texture_Free;
    t.preload = GR_Texture_Preload;
    t.maxTextureSize = GR_D3D_GetMaxTextureSize;
    t.createBlank = [](int32_t w, int32_t h) { return GR_Texture_CreateEmpty(w, h, false, false, 0); };
    t.pixels = PagePixels;
    t.updateRect = UpdateRect;
    DrawBatchHooks& b = DrawBatch;
    b.alloc = Alloc;
    b.flush = VertexBuilder_Flush;
    b.clear = Clear;
    b.pageExists = GR_Texture_Exists;
    b.pageSize = PageSize;
    DrawEmitters.cullRect = CullRect;
    DrawEmitters.mode3D = GR_Get3DMode;
}

void RenderLink_Remove()
{
    DrawTextures = DrawTextureHooks();
    DrawBatch = DrawBatchHooks();
    DrawEmitters.cullRect = nullptr;
    DrawEmitters.mode3D = nullptr;
}
