// GIF and JPEG decoding from memory into 32-bit pixels (red, green, blue, alpha
// bytes, rows top-down, unpadded) in a memory-manager block the caller frees; null
// with width and height -1 when the data does not decode.
#pragma once

#include <cstddef>
#include <cstdint>

// The first image, composited at its place in the logical screen (the rest of the
// screen transparent), through the global colour map, else the image's own.
uint8_t* DecodeGIFFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// Memory: 5 bytes a pixel of the screen, refused before allocating beyond 4096
// pixels a byte of data plus 2^24.

// Images of 1 (grey), 3 (RGB) or 4 components (as they come). Data that ends
// before the last row fails; a stated size beyond 1024 pixels a byte plus 2^22 is
// refused before allocating; at most 100 progressive scans. Memory: 4 bytes a
// pixel and libjpeg's state (2 bytes a sample for progressive images); time
// linear in the pixels times the scans.
uint8_t* DecodeJPEGFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// The decoder the first bytes choose (JPEG, GIF, then PNG); with pngLast set any
// data that is neither JPEG nor GIF goes to the PNG reader, else only data with
// the PNG signature. Downscale as ReadPNGFromMemory.
uint8_t* Image_DecodeFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool pngLast,
                                bool downscale);
