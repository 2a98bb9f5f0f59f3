// The textures of vector data: gradients made once from their stops, and bitmap
// items decoded from their stored formats. Stated sizes are checked against the
// bytes that hold the pixels before anything is allocated for them.
#include "VectorData.h"

#include "DrawTextures.h"
#include "ImageDecoders.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "SpriteFrames.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Turns vector fill and bitmap data into 32-bit pixel arrays and hands them to DrawTexture_Create.
// A gradient is sampled stop by stop through VectorGradientColour into a strip or a square. A
// bitmap is routed by its format number to a decoder, a palette lookup or a plain copy. The
// helpers share one convention: an empty pixel vector means failure, and the bitmap path then
// leaves the item untouched.
uint32_t Blend(uint32_t c0, uint32_t c1, int32_t f)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = c0 >> shift & 0xFF, b = c1 >> shift & 0xFF;
        // Both products are cut to whole numbers separately, so a mix can come out one low: 255
        // with 255 at f = 128 gives 127 + 127 = 254. At f = 0 or 256 one term vanishes and the
        // other colour is returned exactly. f must stay within 0 to 256.
        const uint32_t byte = (b * static_cast<uint32_t>(f) >> 8) + (a * static_cast<uint32_t>(256 - f) >> 8);
        out |= (byte & 0xFF) << shift;
    }
    return out;
}

bool SideFits(int32_t width, int32_t height)
{
    // Callers multiply the sides to size buffers, so zero, negative and oversized sides are
    // refused before that.
    return width > 0 && height > 0 && width <= kSpriteSideLimit && height <= kSpriteSideLimit;
}

// One byte a pixel, rows padded to 4, through a table of four bytes an entry; an
// index past the table is transparent.
std::vector<uint32_t> PaletteImage(int32_t width, int32_t height, const uint8_t* data, uint32_t length,
                                   const uint8_t* table, uint32_t tableLength)
{
    // Rounds a row up to a multiple of four bytes, so width 5 takes 8. The sum is 64-bit, and the
    // last row needs its padding too or the image is refused.
    const uint64_t stride = (uint64_t(width) + 3) / 4 * 4;
    if (stride * uint64_t(height) > length)
        return {};
    // A trailing partial entry is not counted, so the 4-byte copy below stays inside the table.
    const uint32_t entries = tableLength / 4;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t index = data[uint64_t(y) * stride + uint64_t(x)];
            uint32_t colour = 0;
            if (index < entries)
                std::memcpy(&colour, table + uint64_t{index} * 4, 4);
            pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
        }
    }
    return pixels;
}

std::vector<uint32_t> DirectImage(int32_t width, int32_t height, const uint8_t* data, uint32_t length)
{
    // Computed in 64 bits so that large sides cannot wrap and slip past the length test.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > length)
        return {};
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    std::memcpy(pixels.data(), data, bytes);
    return pixels;
}

// The tables end with an end-of-image marker and the image begins with a start
// one: joined as they are, the decoder would stop after the tables.
std::vector<uint8_t> JoinJpeg(const uint8_t* tables, uint32_t tablesLength, const uint8_t* data, uint32_t length)
{
    std::vector<uint8_t> joined(tables, tables + tablesLength);
    // Both markers must be present before either is cut. Tables of 100 bytes and an image of 1000
    // then join to 1096; otherwise the two ranges are joined unchanged.
    const bool seam = tablesLength >= 2 && tables[tablesLength - 2] == 0xFF && tables[tablesLength - 1] == 0xD9 &&
                      length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    if (seam)
        joined.resize(tablesLength - 2);
    joined.insert(joined.end(), data + (seam ? 2 : 0), data + length);
    return joined;
}

// Takes over the decoder's block: the pixels are copied out and the block is released even when
// its size is refused. The png flag must match the block's source, because the two kinds go back
// through different free functions.
std::vector<uint32_t> TakeBlock(uint8_t* block, int32_t width, int32_t height, bool png)
{
    std::vector<uint32_t> pixels;
    if (block && SideFits(width, height)) {
        pixels.resize(size_t(width) * size_t(height));
        std::memcpy(pixels.data(), block, pixels.size() * 4);
    }
    if (png)
        PNG_FreeImage(block);
    else
        MEM_FREE(block);
    return pixels;
}

std::vector<uint32_t> DecodeJpeg(const uint8_t* data, size_t length, int32_t* width, int32_t* height)
{
    return TakeBlock(DecodeJPEGFromMemory(data, length, width, height), *width, *height, false);
}

// The zlib-compressed alpha, one byte a pixel, replaces the image's.
bool ApplyAlpha(std::vector<uint32_t>* pixels, const uint8_t* alpha, uint32_t length)
{
    const size_t count = pixels->size();
    if (count == 0)
        return false;
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[count]);
    uLongf size = static_cast<uLongf>(count);
    // size goes in as the capacity and comes back as the bytes written. Too much data makes
    // uncompress fail and too little leaves size below count, so the pixels change only when there
    // is one alpha byte for each.
    if (uncompress(bytes.get(), &size, alpha, length) != Z_OK || size != count)
        return false;
    for (size_t i = 0; i < count; ++i)
        (*pixels)[i] = ((*pixels)[i] & 0x00FFFFFFu) | uint32_t{bytes[i]} << 24;
    return true;
}

} // namespace

uint32_t VectorGradientColour(const VectorFill& fill, int32_t t)
{
    t = std::clamp(t, 0, 255);
    // Stops lie in pairs, ratio then colour, so half the vector's length is the number of stops.
    const size_t count = fill.stops.size() / 2;
    if (count == 0)
        return 0;
    const auto ratio = [&](size_t i) { return static_cast<int32_t>(fill.stops[i * 2]); };
    const auto colour = [&](size_t i) { return fill.stops[i * 2 + 1]; };
    if (t < ratio(0))
        return colour(0);
    for (size_t i = 0; i < count; ++i) {
        if (ratio(i) < t)
            continue;
        if (i == 0)
            return colour(0);
        // The earlier stops were all below t, so t lies above r0 and at most at r1.
        const int32_t r0 = ratio(i - 1), r1 = ratio(i);
        if (r1 == r0)
            return colour(i - 1);
        // With stops at 0 and 200, t = 50 gives f = 50 * 256 / 200 = 64, a quarter of the way. At
        // t = r1 f is 256, which yields the later colour exactly.
        const int32_t f = static_cast<int32_t>((int64_t{t} - r0) * 256 / (int64_t{r1} - r0));
        return Blend(colour(i - 1), colour(i), f);
    }
    return colour(count - 1);
}

void VectorSprite_CreateGradientTexture(VectorFill* fill)
{
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    if (fill->gradientKind == 0) {
        width = 256;
        height = 1;
        for (int32_t t = 0; t < 256; ++t)
            pixels.push_back(VectorGradientColour(*fill, t));
    } else if (fill->gradientKind == 1) {
        width = height = 64;
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                // Distance is measured from pixel (31, 31) and 31 pixels span the whole ramp: d =
                // 10 maps to 82. The corners lie beyond it, at (63, 63) about 372, and take the
                // colour for 255 through the clamp in VectorGradientColour.
                const float d = std::sqrt(static_cast<float>((x - 31) * (x - 31) + (y - 31) * (y - 31)));
                pixels.push_back(VectorGradientColour(*fill, static_cast<int32_t>(d / 31.0f * 255.0f)));
            }
        }
    } else {
        // Other kinds leave the fill's texture as it was.
        return;
    }
    fill->texture = DrawTexture_Create(width, height, reinterpret_cast<const uint8_t*>(pixels.data()));
}

void VectorSprite_DecodeBitmap(VectorItem* item, int32_t format, int32_t width, int32_t height, const uint8_t* data,
                               uint32_t dataLength, const uint8_t* alpha, uint32_t alphaLength, const uint8_t* table,
                               uint32_t tableLength, const uint8_t* jpegTables, uint32_t jpegTablesLength)
{
    if (!item)
        return;
    std::vector<uint32_t> pixels;
    int32_t w = width, h = height;
    switch (format) {
    case 0:
        if (jpegTablesLength != 0) {
            const std::vector<uint8_t> joined = JoinJpeg(jpegTables, jpegTablesLength, data, dataLength);
            pixels = DecodeJpeg(joined.data(), joined.size(), &w, &h);
            break;
        }
        // Without shared tables the data is decoded on its own, as for format 1.
        [[fallthrough]];
    case 1:
        pixels = DecodeJpeg(data, dataLength, &w, &h);
        break;
    case 2:
        pixels = DecodeJpeg(data, dataLength, &w, &h);
        // Unusable alpha discards the whole image instead of showing it with the alpha it was
        // decoded with.
        if (!pixels.empty() && !ApplyAlpha(&pixels, alpha, alphaLength))
            pixels.clear();
        break;
    case 3:
        pixels = TakeBlock(ReadPNGFromMemory(data, dataLength, &w, &h, false), w, h, true);
        break;
    case 4:
        pixels = TakeBlock(DecodeGIFFromMemory(data, dataLength, &w, &h), w, h, false);
        break;
    case 5:
    case 8:
        if (SideFits(w, h))
            pixels = PaletteImage(w, h, data, dataLength, table, tableLength);
        break;
    case 6:
    case 7:
    case 9:
        if (SideFits(w, h))
            pixels = DirectImage(w, h, data, dataLength);
        break;
    default:
        break;
    }
    // Size and texture are written together and only on success, so a failed decode keeps the
    // item's earlier values.
    if (pixels.empty())
        return;
    item->width = w;
    item->height = h;
    item->texture = DrawTexture_Create(w, h, reinterpret_cast<const uint8_t*>(pixels.data()));
}
