// JPEG decoding through libjpeg with an error manager that jumps back here (the
// library's own would end the process) and a memory source that supplies an
// end-of-image marker when the data runs out, so the decoder never reads past it.
// Data that ends while the decoder still needs it fails the decode (the library
// would only warn and fill the rest in grey), the image's stated size must be one
// the data could hold, and a progressive image may not repeat its scans for ever.
#include "ImageDecoders.h"

#include "MemoryManager.h"
#include "PNGImage.h"
#include "ResourceServices.h"
#include "TBitmap.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// A coded 8x8 block takes at least a bit (a progressive image's first DC scan),
// so no image can hold more than 512 pixels a byte; twice that, and a fixed
// allowance, leave every real image through and refuse a small file that states a
// huge size before anything is allocated.
constexpr uint64_t kPixelsPerByte = 1024;
constexpr uint64_t kPixelAllowance = uint64_t{1} << 22;
// Real progressive images have around ten scans.
constexpr int kMaxScans = 100;

struct JpegDecode {
    jpeg_decompress_struct info {};
    ErrorManager error {};
    jpeg_progress_mgr progress {};
    uint8_t* row = nullptr;
    uint8_t* pixels = nullptr;
    bool endSupplied = false; // the data ran out and the end marker was made up
    bool rowsDone = false;
};

JpegDecode& DecodeOf(j_common_ptr info)
{
    return *static_cast<JpegDecode*>(info->client_data);
}

// Only warnings come here with level -1: once the data has run out before the last
// row, a warning means the decoder wanted bytes that are not there.
void Message(j_common_ptr info, int level)
{
    const JpegDecode& d = DecodeOf(info);
    if (level < 0 && d.endSupplied && !d.rowsDone)
        ErrorExit(info);
}

void Progress(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        ErrorExit(info);
}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info)
{
    DecodeOf(reinterpret_cast<j_common_ptr>(info)).endSupplied = true;
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    if (static_cast<size_t>(count) <= source->bytes_in_buffer) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= static_cast<size_t>(count);
    } else {
        source->next_input_byte += source->bytes_in_buffer;
        source->bytes_in_buffer = 0;
    }
}

void ConvertRow(const uint8_t* in, uint8_t* out, uint32_t width, int components)
{
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        switch (components) {
        case 1:
            out[0] = out[1] = out[2] = in[x];
            out[3] = 255;
            break;
        case 3:
            std::memcpy(out, in + x * 3, 3);
            out[3] = 255;
            break;
        case 4:
            std::memcpy(out, in + x * 4, 4);
            break;
        default:
            break;
        }
    }
}

// Everything that may jump lives here; the caller's frame holds what it releases.
bool Run(JpegDecode& d, const uint8_t* data, size_t size)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info); // keeps err and client_data, clears the rest
    d.info.progress = &d.progress;
    auto* source = static_cast<jpeg_source_mgr*>(
        (*d.info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&d.info), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
    source->init_source = InitSource;
    source->fill_input_buffer = FillInputBuffer;
    source->skip_input_data = SkipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    source->next_input_byte = data;
    source->bytes_in_buffer = size;
    d.info.src = source;
    int header = JPEG_HEADER_TABLES_ONLY;
    while (header == JPEG_HEADER_TABLES_ONLY)
        header = jpeg_read_header(&d.info, FALSE);
    if (header != JPEG_HEADER_OK)
        return false;
    const uint64_t pixels = uint64_t{d.info.image_width} * d.info.image_height;
    if (d.info.image_width == 0 || d.info.image_height == 0 || pixels * 4 > static_cast<uint64_t>(kBitmapBytesLimit) ||
        pixels > kPixelsPerByte * size + kPixelAllowance)
        return false;
    jpeg_start_decompress(&d.info);
    const uint32_t width = d.info.output_width;
    const int components = d.info.output_components;
    d.row = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(components)));
    d.pixels = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(width) * d.info.output_height * 4));
    while (d.info.output_scanline < d.info.output_height) {
        uint8_t* out = d.pixels + static_cast<size_t>(d.info.output_scanline) * width * 4;
        JSAMPROW rows[1] = {d.row};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1)
            return false;
        ConvertRow(d.row, out, width, components);
    }
    // Every row was read: a missing end marker after them is no loss.
    d.rowsDone = true;
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

uint8_t* DecodeJPEGFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    *width = *height = -1;
    if (!data || size == 0)
        return nullptr;
    JpegDecode d;
    d.info.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = ErrorExit;
    d.error.base.emit_message = Message;
    d.error.base.output_message = [](j_common_ptr) {};
    d.info.client_data = &d;
    d.progress.progress_monitor = Progress;
    const bool decoded = Run(d, data, size);
    jpeg_destroy_decompress(&d.info);
    MEM_FREE(d.row);
    if (!decoded) {
        MEM_FREE(d.pixels);
        return nullptr;
    }
    *width = static_cast<int32_t>(d.info.output_width);
    *height = static_cast<int32_t>(d.info.output_height);
    return d.pixels;
}

uint8_t* Image_DecodeFromMemory(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool pngLast,
                                bool downscale)
{
    *width = *height = -1;
    switch (ImageCodec_Detect(data, static_cast<int64_t>(size))) {
    case ImageCodec::Jpeg:
        return DecodeJPEGFromMemory(data, size, width, height);
    case ImageCodec::Gif:
        return DecodeGIFFromMemory(data, size, width, height);
    case ImageCodec::Png:
        return ReadPNGFromMemory(data, size, width, height, downscale);
    default:
        return pngLast ? ReadPNGFromMemory(data, size, width, height, downscale) : nullptr;
    }
}
