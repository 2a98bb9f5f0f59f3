// The renderer's texture pages as the drawing code uses them: made from 32-bit
// pixels, freed, preloaded, read back, and the device's largest side. The
// renderer fills these at start-up; an absent field makes no texture, reads
// nothing back, and the largest side is then 8192.
#pragma once

#include <cstdint>

// A page's texels as a draw samples them: the CPU copy of the whole texture, the
// image's part of it, and the texture's stamp (it changes with every write).
struct PageTexels {
    const uint8_t* pixels = nullptr; // textureWidth x textureHeight x 4, rows top-down
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    uint64_t stamp = 0;
};

struct DrawTextureHooks {
    // A new page from width x height pixels (red, green, blue, alpha bytes); -1 for none.
    int32_t (*createFromPixels)(int32_t width, int32_t height, const uint8_t* pixels) = nullptr;
    void (*free)(int32_t page) = nullptr;
    void (*preload)(int32_t page) = nullptr;
    // A new memory-manager block of width x height pixels of the page, or null.
    uint8_t* (*readRegion)(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    int32_t (*maxTextureSize)() = nullptr;
    // A blank 32-bit page whose CPU pixels (width x 4 bytes a row) the caller
    // writes, and the copy of a rectangle of them to the GPU.
    int32_t (*createBlank)(int32_t width, int32_t height) = nullptr;
    uint8_t* (*pixels)(int32_t page) = nullptr;
    void (*updateRect)(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    // The frame counter, advanced once per presented frame.
    uint64_t (*frame)() = nullptr;
    // False when the page has no 32-bit CPU copy whose texel size is the texture's
    // (render targets, encoded images, pages without a texture).
    bool (*texels)(int32_t page, PageTexels* out) = nullptr;
    // Whether stage 0 now reads a texture only at and next to the texels a quad
    // spans: clamped addressing, no mip levels or anisotropy, the built-in shader
    // and no corner tags.
    bool (*plainSampling)() = nullptr;
};

extern DrawTextureHooks DrawTextures;

int32_t DrawTexture_Create(int32_t width, int32_t height, const uint8_t* pixels);
void DrawTexture_Free(int32_t page);
void DrawTexture_Preload(int32_t page);
uint8_t* DrawTexture_Read(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t DrawTexture_MaxSize();
