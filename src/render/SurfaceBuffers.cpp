// What the byte buffers read of surfaces: existence, size, and the pixels both ways.
#include "SurfaceBuffers.h"

#include "BufferHooks.h"
#include "GPUTexture.h"
#include "PixelTransfer.h"
#include "RenderBatchLink.h"
#include "Surfaces.h"
#include "TexturePage.h"

namespace {

uint8_t* ReadSurface(int32_t id)
{
    return Surface_GrabPixels(id, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

// Quads queued for the surface land before the upload replaces its pixels.
bool WriteSurface(int32_t id, const uint8_t* pixels)
{
    GPUTexture* texture = GR_Texture_GetTexture(Surface_GetTexture(id));
    if (!texture)
        return false;
    RenderBatch_Flush();
    GR_D3D_WriteTextureRegion(pixels, texture, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
    return true;
}

} // namespace

void Surface_InstallBufferHooks()
{
    BufferHooks.surfaceExists = &Surface_Exists;
    BufferHooks.surfaceWidth = &Surface_GetWidth;
    BufferHooks.surfaceHeight = &Surface_GetHeight;
    BufferHooks.readSurface = &ReadSurface;
    BufferHooks.writeSurface = &WriteSurface;
}

void Surface_RemoveBufferHooks()
{
    BufferHooks.writeSurface = nullptr;
    BufferHooks.readSurface = nullptr;
    BufferHooks.surfaceHeight = nullptr;
    BufferHooks.surfaceWidth = nullptr;
    BufferHooks.surfaceExists = nullptr;
}
