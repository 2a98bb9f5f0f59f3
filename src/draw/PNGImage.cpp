// The PNG reader. libpng reports errors by a long jump back into the decode; the
// decode keeps everything it must release in one record so that the jump can
// release it, and the read callback raises an error rather than read past the data.
#include "PNGImage.h"

#include "Console.h"
#include "MemoryManager.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

int32_t TextureGlobalScale = 1;

namespace {

// No image the renderer could hold is larger; a small file may claim a huge one.
constexpr uint32_t kSideLimit = 32768;
constexpr uint64_t kPixelBytesLimit = uint64_t{512} << 20;
// Deflate gives at most 1032 bytes a byte and a pixel takes at least an eighth of
// a byte before its filter, so a stated size beyond 8256 pixels a byte of the file
// (and a fixed allowance) is one the data cannot hold: refused before the pixels
// are allocated.
constexpr uint64_t kPixelsPerByte = 8256;
constexpr uint64_t kPixelAllowance = uint64_t{1} << 22;

struct Decode {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

void ReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* decode = static_cast<Decode*>(png_get_io_ptr(png));
    if (length > decode->size - decode->at)
        png_error(png, "the data ends inside the image");
    std::memcpy(out, decode->data + decode->at, length);
    decode->at += length;
}

void ErrorCallback(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void WarningCallback(png_structp, png_const_charp) {}

void Release(Decode& decode)
{
    if (decode.png)
        png_destroy_read_struct(&decode.png, decode.info ? &decode.info : nullptr, nullptr);
    decode.png = nullptr;
    decode.info = nullptr;
    MEM_FREE(decode.rows);
    decode.rows = nullptr;
}

// Palette images take their alpha from the transparency entries; grey and colour
// images decode opaque whatever their transparency chunk says. Every kind ends as
// 8-bit red, green, blue, alpha.
void SetTransformations(png_structp png, png_infop info)
{
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    const bool paletteAlpha = type == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || (type == PNG_COLOR_TYPE_PALETTE && !paletteAlpha))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// Steps up to the transformed header; with pixels set, the image too. False after
// any libpng error (the record then holds only what Release frees).
bool Run(Decode& decode, bool pixels)
{
    if (setjmp(png_jmpbuf(decode.png)))
        return false;
    png_set_user_limits(decode.png, kSideLimit, kSideLimit);
    png_set_read_fn(decode.png, &decode, ReadCallback);
    png_set_sig_bytes(decode.png, 8);
    png_read_info(decode.png, decode.info);
    SetTransformations(decode.png, decode.info);
    decode.width = png_get_image_width(decode.png, decode.info);
    decode.height = png_get_image_height(decode.png, decode.info);
    const uint64_t bytes = uint64_t{decode.width} * decode.height * 4;
    if (decode.width == 0 || decode.height == 0 || bytes > kPixelBytesLimit ||
        uint64_t{decode.width} * decode.height > kPixelsPerByte * decode.size + kPixelAllowance ||
        png_get_rowbytes(decode.png, decode.info) != uint64_t{decode.width} * 4)
        png_error(decode.png, "unsupported image size or layout");
    if (!pixels)
        return true;
    decode.pixels = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(bytes)));
    decode.rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * decode.height));
    for (uint32_t y = 0; y < decode.height; ++y)
        decode.rows[y] = decode.pixels + uint64_t{y} * decode.width * 4;
    png_read_image(decode.png, decode.rows);
    return true;
}

bool DecodePNG(Decode& decode, const uint8_t* data, size_t size, bool pixels)
{
    decode.data = data;
    decode.size = size;
    decode.at = 8;
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        OutputConsole->Output("Not a PNG\n");
        OutputConsole->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorCallback, WarningCallback);
    decode.info = decode.png ? png_create_info_struct(decode.png) : nullptr;
    bool sound = decode.png && decode.info && Run(decode, pixels);
    Release(decode);
    if (!sound) {
        MEM_FREE(decode.pixels);
        decode.pixels = nullptr;
        OutputConsole->Output("ReadPNG :: a PNG error occured\n");
    }
    return sound;
}

} // namespace

uint8_t* ReadPNGFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool downscale)
{
    Decode decode;
    *width = *height = -1;
    if (!DecodePNG(decode, data, size, true))
        return nullptr;
    *width = static_cast<int32_t>(decode.width);
    *height = static_cast<int32_t>(decode.height);
    for (int32_t scale = TextureGlobalScale; downscale && scale > 1 && *width >= 2 && *height >= 2; scale /= 2)
        PNG_HalveImage(decode.pixels, width, height);
    return decode.pixels;
}

bool GetPNGSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    Decode decode;
    *width = *height = -1;
    if (!DecodePNG(decode, data, size, false))
        return false;
    *width = static_cast<int32_t>(decode.width);
    *height = static_cast<int32_t>(decode.height);
    return true;
}

void PNG_FreeImage(uint8_t* pixels)
{
    MEM_FREE(pixels);
}

void PNG_HalveImage(uint8_t* pixels, int32_t* width, int32_t* height)
{
    const int64_t oldWidth = *width;
    const int64_t oldHeight = *height;
    const int64_t newWidth = oldWidth / 2;
    const int64_t newHeight = oldHeight / 2;
    if (newWidth < 1 || newHeight < 1)
        return;
    const int64_t stepX = oldWidth * 65536 / newWidth;
    const int64_t stepY = oldHeight * 65536 / newHeight;
    // Written in place, row by row: each new pixel lies at or before the old ones it reads.
    for (int64_t y = 0; y < newHeight; ++y) {
        const int64_t sy = (y * stepY) >> 16;
        const int64_t sy1 = sy + 1 < oldHeight ? sy + 1 : sy;
        for (int64_t x = 0; x < newWidth; ++x) {
            const int64_t sx = (x * stepX) >> 16;
            const int64_t sx1 = sx + 1 < oldWidth ? sx + 1 : sx;
            const uint8_t* a = pixels + (sy * oldWidth + sx) * 4;
            const uint8_t* b = pixels + (sy * oldWidth + sx1) * 4;
            const uint8_t* c = pixels + (sy1 * oldWidth + sx) * 4;
            const uint8_t* d = pixels + (sy1 * oldWidth + sx1) * 4;
            uint8_t* out = pixels + (y * newWidth + x) * 4;
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + d[i]) / 4);
        }
    }
    *width = static_cast<int32_t>(newWidth);
    *height = static_cast<int32_t>(newHeight);
}
