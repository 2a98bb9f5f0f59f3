/*
 * Draws a rectangle of one texture as a single quad through the shared vertex batch, between
 * saving and restoring the matrices, sprite culling flag and viewport.
 */
#include "SurfaceCopy.h"

#include "GPUTexture.h"
#include "Legacy3D.h"
#include "TextureEmitters.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

// Width and height size both the source and destination rectangles, so the copy is unscaled;
// neither rectangle is clipped here.
void GR_D3D_CopyTextureRegion(GPUTexture* destination, int32_t x, int32_t y, GPUTexture* source, int32_t sx,
                              int32_t sy, int32_t width, int32_t height)
{
    // The source size is a divisor below, so zero must not get through.
    if (!destination || !source || source->width <= 0 || source->height <= 0)
        return;
    // Vertices already batched must be drawn under the old matrices.
    VertexBuilder_Flush();
    Matrix44 saved[kMatrixSlots];
    for (int32_t i = 0; i < kMatrixSlots; ++i)
        GR_GetMatrix(i, &saved[i]);
    const GRViewport viewport = GR_D3D_GetViewport();
    // Orthographic even in the 3D mode with perspective on: the copy is 2D.
    const bool noCull = GR_3D_SpriteNoCull();
    GR_3D_SetProjectionOrtho(0, 0, static_cast<float>(destination->width), static_cast<float>(destination->height), 0);
    const float w = static_cast<float>(source->width), h = static_cast<float>(source->height);
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = x0 + static_cast<float>(width), y1 = y0 + static_cast<float>(height);
    // Texels become 0 to 1 coordinates: sx 16 and width 32 in a 64-wide source give 0.25 to 0.75.
    GR_Texture_EmitQuad(source, x0, y0, x1, y0, x1, y1, x0, y1, sx / w, sy / h, (sx + width) / w, (sy + height) / h,
                        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The quad must be drawn before its projection is replaced.
    VertexBuilder_Flush();
    GR_SetMatrix(kMatrixWorld, saved[kMatrixWorld]);
    GR_SetMatrix(kMatrixView, saved[kMatrixView]);
    GR_SetMatrix(kMatrixProjection, saved[kMatrixProjection]);
    GR_MarkCullRectDirty();
    // A copy leaves sprite culling as it found it.
    GR_3D_SetSpriteNoCull(noCull);
    GR_D3D_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}
