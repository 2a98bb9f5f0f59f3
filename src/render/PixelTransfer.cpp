// Read-back clips to the texture and pads with zeros; upload clips the same way and
// goes row by row when anything was clipped.
#include "PixelTransfer.h"

#include "FrameStandIn.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "MemoryManager.h"
#include "RenderBatchLink.h"
#include "SurfaceShadow.h"

#include <algorithm>
#include <cstring>

namespace {

// A read-back of more than 1 GB is refused (16384 x 16384 is exactly 1 GB).
constexpr uint64_t kLargestBlock = uint64_t{1} << 30;

// The two offset pairs name the same first pixel, once in the texture and once in the caller's
// block; width and height are the shared part.
struct Clip {
    int32_t x = 0, y = 0;         // inside the texture
    int32_t skipX = 0, skipY = 0; // inside the block
    int32_t width = 0, height = 0;
};

// Works in 64 bits so the negations and differences cannot overflow. A negative origin shortens
// the side and becomes a skip: x = -3, width 10 on a texture 5 wide gives skipX 3, 7 pixels left,
// then min(7, 5) = 5. On false the clip may be partly filled and must not be used.
bool ClipTo(const GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, Clip* clip)
{
    int64_t w = width, h = height, left = x, top = y;
    if (left < 0) {
        clip->skipX = static_cast<int32_t>(-left);
        w += left;
        left = 0;
    }
    if (top < 0) {
        clip->skipY = static_cast<int32_t>(-top);
        h += top;
        top = 0;
    }
    w = std::min<int64_t>(w, int64_t{texture->width} - left);
    h = std::min<int64_t>(h, int64_t{texture->height} - top);
    if (w <= 0 || h <= 0)
        return false;
    clip->x = static_cast<int32_t>(left);
    clip->y = static_cast<int32_t>(top);
    clip->width = static_cast<int32_t>(w);
    clip->height = static_cast<int32_t>(h);
    return true;
}

} // namespace

bool GR_PixelBlockSize(int64_t width, int64_t height, uint64_t* bytes)
{
    *bytes = 0;
    // Bounding both sides first keeps the product below in range: two sides under 2^31, times 4,
    // stay under 2^64.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    const uint64_t size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (size > kLargestBlock)
        return false;
    *bytes = size;
    return true;
}

uint8_t* GR_D3D_ReadTextureRegion(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Batched draws may still be headed for this texture, so they go out before its pixels are
    // read.
    RenderBatch_Flush();
    uint64_t bytes = 0;
    Clip clip;
    GPUDevice* gpu = GR_GPU();
    if (!texture || !gpu || !GR_PixelBlockSize(width, height, &bytes) || !ClipTo(texture, x, y, width, height, &clip))
        return nullptr;
    GPUTexture_Prepare(texture, true, -1);
    GPUTextureObject* object = GPUTexture_Object(texture);
    // Cleared memory supplies the zeros outside the texture, and also the whole result when there
    // is no texture object or the read fails.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(bytes));
    if (!object)
        return block;
    const size_t pitch = static_cast<size_t>(width) * 4;
    // An uncut rectangle has no skips and the same row length as the block, so it is read straight
    // into it.
    if (clip.width == width && clip.height == height) {
        gpu->ReadTexture(object, clip.x, clip.y, clip.width, clip.height, block);
        return block;
    }
    const size_t copied = static_cast<size_t>(clip.width) * 4;
    auto* rows = static_cast<uint8_t*>(MEM_ALLOC(copied * static_cast<size_t>(clip.height)));
    // The clipped rows arrive tightly packed and are spread out here. With width 10, skipX 3 and 5
    // pixels kept, row i puts 20 bytes at (skipY + i) * 40 + 12.
    if (gpu->ReadTexture(object, clip.x, clip.y, clip.width, clip.height, rows)) {
        for (int32_t i = 0; i < clip.height; ++i)
            std::memcpy(block + static_cast<size_t>(clip.skipY + i) * pitch + static_cast<size_t>(clip.skipX) * 4,
                        rows + static_cast<size_t>(i) * copied, copied);
    }
    MEM_FREE(rows);
    return block;
}

uint8_t* GR_Screen_ReadRegion(int32_t, int32_t, int32_t x, int32_t y, const int32_t* width, const int32_t* height)
{
    RenderBatch_Flush();
    if (!width || !height)
        return nullptr;
    return GR_D3D_ReadTextureRegion(FrameStandIn_FrameForReading(), x, y, *width, *height);
}

void GR_D3D_WriteTextureRegion(const uint8_t* pixels, GPUTexture* texture, int32_t x, int32_t y, int32_t width,
                               int32_t height)
{
    RenderBatch_Flush();
    SurfaceShadow_Drop(texture);
    uint64_t bytes = 0;
    Clip clip;
    GPUDevice* gpu = GR_GPU();
    if (!pixels || !texture || !gpu || !GR_PixelBlockSize(width, height, &bytes) ||
        !ClipTo(texture, x, y, width, height, &clip))
        return;
    GPUTexture_Prepare(texture, true, -1);
    GPUTextureObject* object = GPUTexture_Object(texture);
    if (!object)
        return;
    // Unclipped, the block goes up in one call; the last argument is the source row length in
    // pixels.
    if (x >= 0 && y >= 0 && clip.width == width && clip.height == height) {
        gpu->UpdateTexture(object, 0, x, y, width, height, pixels, width);
        return;
    }
    for (int32_t i = 0; i < clip.height; ++i) {
        // Skips the cut rows and columns: width 10, skipX 3, skipY 0 and i = 2 start at pixel 23,
        // byte 92.
        const uint8_t* row = pixels + (static_cast<size_t>(clip.skipY + i) * static_cast<size_t>(width) + clip.skipX) * 4;
        gpu->UpdateTexture(object, 0, clip.x, clip.y + i, clip.width, 1, row, width);
    }
}
