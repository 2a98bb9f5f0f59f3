// The surface-to-surface copy: one texture drawn into the current target under a
// temporary 2D projection of the destination.
#pragma once

#include <cstdint>

struct GPUTexture;

// The caller has made destination the render target.
void GR_D3D_CopyTextureRegion(GPUTexture* destination, int32_t x, int32_t y, GPUTexture* source, int32_t sx,
                              int32_t sy, int32_t width, int32_t height);
