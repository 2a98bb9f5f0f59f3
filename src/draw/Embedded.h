// The embedded image block the program carries: 18 entries of image data that
// the renderer's texture creation takes ("RAW " images or PNG files). Entries 1 to
// 14 are the particle shapes (pixel, disk, square, line, star, circle, ring,
// sphere, flare, spark, explosion, cloud, smoke, snow; entry 0 repeats the pixel),
// 15 the 256 x 128 overlay glyph sheet of the old default font, 16 and 17 the
// splash pictures. The block is made once and lives for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kEmbeddedCount = 18;
constexpr int32_t kEmbeddedGlyphSheet = 15;

// The block: count, count {size, offset} pairs, then the data.
const uint8_t* Embedded_Block();
// Registers the block (module start-up): its address and its whole extent.
void Embedded_Init(const uint8_t* block);
// Registers Embedded_Block() to be made when an entry or the extent is first asked
// for (module start-up); until then no pointer lies in the block.
void Embedded_InitOnFirstUse();
// Entry n's data; false for n outside the block.
bool Embedded_Entry(int32_t n, const uint8_t** data, uint32_t* size);
struct GPUTexture;
// A texture made from entry n's data (it stays in the block; destroying the
// texture leaves it alone); null for n outside 0..count-1 or undecodable data.
GPUTexture* Embedded_LoadTexture(int32_t n);
// Whether the pointer lies in the registered block (header, table or data).
bool Embedded_Contains(const void* pointer);
// The registered block's extent in bytes (0 before Embedded_Init).
size_t Embedded_Size();
