// The PNG writer: libpng encodes into a growing memory block, which the save
// area's writer then puts in place whole, so a failed write leaves the old file.
#include "PNGImage.h"

#include "Console.h"
#include "FileAreas.h"
#include "MemoryManager.h"
#include "TBitmap.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

bool SaveAreaWriter(const char* name, const void* bytes, int64_t size)
{
    return LoadSave_WriteSaveFile(name, bytes, size);
}

// One record per encode, living in PNG_Encode's frame. Stages and WriteCallback store each pointer
// here as soon as it exists, so after a jump out of libpng PNG_Encode can still find and release
// it.
struct Encode {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
};

// Appends libpng's next chunk, growing the block by doubling from 4096. With 4000 bytes held and
// 5000 arriving, 9000 are needed, so the capacity goes 4096, 8192, 16384.
void WriteCallback(png_structp png, png_bytep data, png_size_t length)
{
    auto* encode = static_cast<Encode*>(png_get_io_ptr(png));
    if (encode->size + length > encode->capacity) {
        size_t capacity = encode->capacity ? encode->capacity : 4096;
        while (capacity < encode->size + length)
            capacity *= 2;
        encode->bytes = static_cast<uint8_t*>(MEM_REALLOC(encode->bytes, capacity));
        encode->capacity = capacity;
    }
    std::memcpy(encode->bytes + encode->size, data, length);
    encode->size += length;
}

void FlushCallback(png_structp) {}

// libpng requires that its error handler never returns. The jump lands at whichever setjmp in
// Stages ran last.
void ErrorCallback(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void WarningCallback(png_structp, png_const_charp) {}

// Each stage has its own jump so that its failure names it.
bool Stages(Encode& e, const uint8_t* pixels, int32_t width, int32_t height)
{
    // The first pass yields 0 and falls through; a libpng error comes back here with 1. Each later
    // setjmp refills the same buffer and so takes over from this one.
    if (setjmp(png_jmpbuf(e.png))) {
        OutputConsole->Output("[write_png_file] Error during init_io\n");
        return false;
    }
    png_set_write_fn(e.png, &e, WriteCallback, FlushCallback);
    if (setjmp(png_jmpbuf(e.png))) {
        OutputConsole->Output("[write_png_file] Error during writing header\n");
        return false;
    }
    png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e.png, e.info);
    if (setjmp(png_jmpbuf(e.png))) {
        OutputConsole->Output("[write_png_file] Error during writing bytes");
        return false;
    }
    // Kept in the record rather than in a local, because a jump out of png_write_image would lose
    // a local pointer. PNG_Encode frees it.
    e.rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * static_cast<size_t>(height)));
    for (int32_t y = 0; y < height; ++y)
        e.rows[y] = const_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    png_write_image(e.png, e.rows);
    if (setjmp(png_jmpbuf(e.png))) {
        OutputConsole->Output("[write_png_file] Error during end of write");
        return false;
    }
    png_write_end(e.png, nullptr);
    return true;
}

} // namespace

PngSaveWriter PNG_SaveWriter = SaveAreaWriter;

bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** out, size_t* size)
{
    *out = nullptr;
    *size = 0;
    // Widened to 64 bits before multiplying: 40000 x 40000 x 4 is 6.4 billion, which would
    // overflow 32 bits.
    if (!pixels || width <= 0 || height <= 0 || int64_t{width} * height * 4 > kBitmapBytesLimit)
        return false;
    Encode e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorCallback, WarningCallback);
    if (!e.png) {
        OutputConsole->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    e.info = png_create_info_struct(e.png);
    bool written = false;
    if (!e.info)
        OutputConsole->Output("[write_png_file] png_create_info_struct failed\n");
    else
        written = Stages(e, pixels, width, height);
    // Freed on success and failure alike, and still null if the encode stopped before the rows
    // were built. The encoded bytes are freed only on failure; otherwise they pass to the caller.
    MEM_FREE(e.rows);
    png_destroy_write_struct(&e.png, e.info ? &e.info : nullptr);
    if (!written) {
        MEM_FREE(e.bytes);
        return false;
    }
    *out = e.bytes;
    *size = e.size;
    return true;
}

void PNG_FreeEncoded(uint8_t* bytes)
{
    MEM_FREE(bytes);
}

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!name || !PNG_SaveWriter)
        return false;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!PNG_Encode(pixels, width, height, &bytes, &size))
        return false;
    // The block is released right after this call whatever it answers, so a writer put in
    // PNG_SaveWriter must be done with the bytes, or have copied them, before it returns.
    const bool saved = PNG_SaveWriter(name, bytes, static_cast<int64_t>(size));
    PNG_FreeEncoded(bytes);
    return saved;
}
