// Pixel read-back and upload: a rectangle of a texture into a new block of 32-bit
// RGBA pixels (rows top to bottom, width x 4 bytes each, zero outside the texture),
// and a block into a rectangle of a texture.
#pragma once

#include <cstdint>

struct GPUTexture;

// A new block (the memory manager's; the caller frees it), or null when the
// rectangle misses the texture or its size is absurd.
uint8_t* GR_D3D_ReadTextureRegion(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// The same for the frame texture; the size is read through the pointers.
uint8_t* GR_Screen_ReadRegion(int32_t, int32_t, int32_t x, int32_t y, const int32_t* width, const int32_t* height);
// Uploads width x height pixels at (x, y), clipped to the texture.
void GR_D3D_WriteTextureRegion(const uint8_t* pixels, GPUTexture* texture, int32_t x, int32_t y, int32_t width,
                               int32_t height);
// width x height x 4 in 64 bits; false (bytes 0) when a side is not positive or the
// block would pass the limit.
bool GR_PixelBlockSize(int64_t width, int64_t height, uint64_t* bytes);
