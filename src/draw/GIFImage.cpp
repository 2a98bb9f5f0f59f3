// GIF decoding through giflib's record interface: only the first image is read
// (its extension blocks before it give the transparent index), so later frames,
// however damaged, cost nothing. Sizes are checked before anything is allocated,
// against the limit and against what the data could hold: LZW codes of 12 bits
// give at most 4096 pixels each once the table is full, so beyond 4096 pixels a
// byte and a fixed allowance (for the table's first fill) a stated size is a lie.
// Memory: 5 bytes a pixel of a size that passed the check.
#include "ImageDecoders.h"

#include "MemoryManager.h"
#include "TBitmap.h"

#include <gif_lib.h>

#include <cstring>

namespace {

constexpr int64_t kPixelsPerByte = 4096;
constexpr int64_t kPixelAllowance = int64_t{1} << 24;

bool SizeHeld(int64_t pixels, size_t dataSize)
{
    return pixels * 4 <= kBitmapBytesLimit &&
           pixels <= kPixelsPerByte * static_cast<int64_t>(dataSize) + kPixelAllowance;
}

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Copies at most the bytes left; a short count is giflib's read error.
int ReadCallback(GifFileType* gif, GifByteType* out, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (length <= 0)
        return 0;
    size_t count = static_cast<size_t>(length);
    if (count > source->size - source->at)
        count = source->size - source->at;
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

struct FirstImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int transparent = -1;
    ColorMapObject* localMap = nullptr;
    GifPixelType* raster = nullptr;
};

bool ReadRaster(GifFileType* gif, FirstImage& image)
{
    const int64_t count = int64_t{image.width} * image.height;
    if (image.width <= 0 || image.height <= 0 || !SizeHeld(count, static_cast<GifSource*>(gif->UserData)->size))
        return false;
    image.raster = static_cast<GifPixelType*>(MEM_ALLOC(static_cast<size_t>(count)));
    if (!gif->Image.Interlace) {
        for (int y = 0; y < image.height; ++y)
            if (DGifGetLine(gif, image.raster + int64_t{y} * image.width, image.width) != GIF_OK)
                return false;
        return true;
    }
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < image.height; y += kStep[pass])
            if (DGifGetLine(gif, image.raster + int64_t{y} * image.width, image.width) != GIF_OK)
                return false;
    return true;
}

// Walks the records up to the first image; the last graphics-control block with
// its transparency flag set before it names the transparent index.
bool ReadFirstImage(GifFileType* gif, FirstImage& image)
{
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return false;
        if (type == TERMINATE_RECORD_TYPE)
            return false;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK)
                return false;
            image.left = gif->Image.Left;
            image.top = gif->Image.Top;
            image.width = gif->Image.Width;
            image.height = gif->Image.Height;
            image.localMap = gif->Image.ColorMap;
            return ReadRaster(gif, image);
        }
        if (type != EXTENSION_RECORD_TYPE)
            return false;
        int function = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &function, &block) != GIF_OK)
            return false;
        while (block) {
            if (function == GRAPHICS_EXT_FUNC_CODE && block[0] == 4 && (block[1] & 1))
                image.transparent = block[4];
            function = -1; // only the first data block of an extension is its body
            if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                return false;
        }
    }
}

void Composite(uint8_t* pixels, int32_t width, int32_t height, const FirstImage& image, const ColorMapObject* map)
{
    for (int y = 0; y < image.height; ++y) {
        const int64_t screenY = int64_t{image.top} + y;
        if (screenY >= height)
            break;
        for (int x = 0; x < image.width; ++x) {
            const int64_t screenX = int64_t{image.left} + x;
            if (screenX >= width)
                break;
            const int index = image.raster[int64_t{y} * image.width + x];
            if (index == image.transparent || index >= map->ColorCount)
                continue;
            uint8_t* out = pixels + (screenY * width + screenX) * 4;
            const GifColorType& colour = map->Colors[index];
            out[0] = colour.Red;
            out[1] = colour.Green;
            out[2] = colour.Blue;
            out[3] = 255;
        }
    }
}

} // namespace

uint8_t* DecodeGIFFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    if (!data)
        return nullptr;
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadCallback, &error);
    if (!gif)
        return nullptr;
    FirstImage image;
    uint8_t* pixels = nullptr;
    const int64_t bytes = int64_t{gif->SWidth} * gif->SHeight * 4;
    if (gif->SWidth > 0 && gif->SHeight > 0 && SizeHeld(bytes / 4, size) && ReadFirstImage(gif, image)) {
        pixels = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(bytes)));
        const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : image.localMap;
        if (map)
            Composite(pixels, gif->SWidth, gif->SHeight, image, map);
        *width = gif->SWidth;
        *height = gif->SHeight;
    }
    MEM_FREE(image.raster);
    DGifCloseFile(gif, &error);
    return pixels;
}
