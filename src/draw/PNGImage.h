// PNG decoding into 32-bit pixels (red, green, blue, alpha bytes, rows top-down,
// rows of exactly width x 4 bytes) through libpng. Every call has its own decoder
// state and answers a block the caller owns; PNG_FreeImage releases it.
#pragma once

#include <cstddef>
#include <cstdint>

// texture_global_scale: images decoded with the downscale flag are halved while
// it allows (1: never).
extern int32_t TextureGlobalScale;

// The decoded pixels, or null with width and height -1 (the reason goes to the
// output console). With downscale set, the image is halved while the texture
// global scale allows it.
uint8_t* ReadPNGFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool downscale);
// The size the header gives (after the same transformations); false with -1 and -1
// when the data is not a readable PNG.
bool GetPNGSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// Releases a block ReadPNGFromMemory gave (null does nothing).
void PNG_FreeImage(uint8_t* pixels);

// Halves the image in place (each new pixel averages four, truncating); the new
// width and height are the old ones divided by 2.
void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height);
