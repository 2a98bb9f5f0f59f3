// The image decoding that texture pages need, reached through a table because the
// decoders live in the drawing folder above this one: the program fills it at
// start-up (app/RunnerModules.cpp). Empty: PNG pages get no pixels and no size.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextureImageCodec {
    // 32-bit RGBA pixels, rows top-down, or null with -1 sizes; downscale applies
    // the global texture scale. The block is released through freeImage.
    uint8_t* (*readPNGFromMemory)(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                                  bool downscale) = nullptr;
    // The size the header gives; false when the data is not a readable PNG.
    bool (*getPNGSize)(const uint8_t* data, size_t size, int32_t* width, int32_t* height) = nullptr;
    void (*freeImage)(uint8_t* pixels) = nullptr;
    // Whether a pointer lies in the built-in embedded image block (never freed).
    bool (*inEmbeddedBlock)(const void* pointer) = nullptr;
};

extern TextureImageCodec TextureCodec;
