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
// global scale allows it. A stated size the data could not hold (more than 8256
// pixels a byte plus 2^22) is refused before allocating; memory is then 4 bytes a
// pixel and libpng's row state, time linear in the pixels.
uint8_t* ReadPNGFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool downscale);
// The size the header gives (after the same transformations); false with -1 and -1
// when the data is not a readable PNG.
bool GetPNGSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// Releases a block ReadPNGFromMemory gave (null does nothing).
void PNG_FreeImage(uint8_t* pixels);

// Halves the image in place (each new pixel averages four, truncating); the new
// width and height are the old ones divided by 2.
void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height);

// The PNG bytes of the pixels (4 bytes a pixel: red, green, blue, alpha; rows
// top-down, unpadded) as 8-bit RGBA, not interlaced; false (with the reason on the
// output console) when libpng fails or the size is not positive.
bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** out, size_t* size);
// Releases PNG_Encode's bytes.
void PNG_FreeEncoded(uint8_t* bytes);

// Where write_png_file hands its bytes: the save area's writer, which writes a
// temporary file beside the target and renames it over it (a failed write keeps
// the old file). Tests put a recording writer here.
using PngSaveWriter = bool (*)(const char* name, const void* bytes, int64_t size);
extern PngSaveWriter PNG_SaveWriter;

// Encodes the pixels and writes them into the save area under the name.
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
