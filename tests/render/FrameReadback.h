// The frame the draw pass made (the back buffer's texture), read back from the GPU
// as RGBA rows.
#pragma once

#include "GraphicsDisplay.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct FrameImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // empty when nothing could be read
    const uint8_t* At(int32_t x, int32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline FrameImage ReadBackFrame()
{
    FrameImage image;
    image.width = GraphicsDisplay.backBufferWidth;
    image.height = GraphicsDisplay.backBufferHeight;
    uint8_t* block = GR_D3D_ReadTextureRegion(GraphicsDisplay.frameTexture, 0, 0, image.width, image.height);
    if (block) {
        image.pixels.assign(block, block + static_cast<size_t>(image.width) * image.height * 4);
        MemoryManager::Free(block);
    }
    return image;
}
