// Animated GIFs recorded from surfaces: the table of open GIFs and the four
// built-ins. giflib writes the file into a byte buffer per GIF.
#include "GifBuiltins.h"

#include "ArgGetters.h"
#include "Buffer.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "GifQuant.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A frame keeps only the part of the GIF a surface covered; every other pixel is
// one index. The rows are put together as the file is written, so a large GIF
// with a small surface never holds its whole raster.
struct GifFrame {
    int32_t delay = 0;
    GifByteType fill = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<GifByteType> covered;
    ColorMapObject* colours = nullptr; // the frame's own map; null for the global one
};

struct OpenGif {
    GifFileType* file = nullptr;
    std::vector<GifFrame> frames;
    // The buffer the file goes into, as it was made: a script may delete it and
    // a buffer of its own take the index before the GIF is saved.
    uint64_t bufferSerial = 0;
};

std::vector<OpenGif> g_gifs;

int32_t BufferOf(const GifFileType* gif)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData));
}

// False once the buffer the GIF was opened with is gone from its index; the GIF
// then writes nowhere.
bool BufferStillOurs(OpenGif& gif)
{
    const Buffer_Standard* buffer = Buffer_GetByIndex(BufferOf(gif.file));
    if (buffer && buffer->tableSerial == gif.bufferSerial)
        return true;
    gif.file->UserData = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    return false;
}

int WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int length)
{
    if (BufferOf(gif) >= 0)
        Buffer_WriteArrayByIndex(BufferOf(gif), bytes, length);
    return length;
}

int32_t TakeSlot()
{
    for (size_t i = 0; i < g_gifs.size(); ++i)
        if (!g_gifs[i].file)
            return static_cast<int32_t>(i);
    const size_t first = g_gifs.size();
    g_gifs.resize(first == 0 ? 1 : first * 2);
    return static_cast<int32_t>(first);
}

OpenGif* GifAt(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_gifs.size() || !g_gifs[static_cast<size_t>(index)].file)
        return nullptr;
    return &g_gifs[static_cast<size_t>(index)];
}

// Frees the frames' maps and closes the record; the buffer stays.
void Release(OpenGif& gif)
{
    for (GifFrame& frame : gif.frames)
        if (frame.colours)
            GifFreeMapObject(frame.colours);
    gif.frames.clear();
    gif.file = nullptr;
}

int32_t FixedIndex(uint32_t red, uint32_t green, uint32_t blue)
{
    return static_cast<int32_t>((red * 8 / 256) * 32 + (green * 8 / 256) * 4 + blue * 4 / 256);
}

void F_GifOpen(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, -1.0);
    if (argc < 2) {
        ShowRuntimeError("gif_open: must specify dimensions for gif", false);
        return;
    }
    const int32_t width = ArgAsInt32(args, 0);
    const int32_t height = ArgAsInt32(args, 1);
    // giflib keeps sizes in 16 bits.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return;
    const int32_t buffer = Buffer_Create(16384, buffer_grow, 1);
    if (buffer < 0)
        return;
    int error = 0;
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(static_cast<intptr_t>(buffer)), WriteToBuffer, &error);
    if (!gif) {
        Buffer_Destroy(buffer);
        return;
    }
    GifColorType colours[256];
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t g = 0; g < 8; ++g)
            for (int32_t b = 0; b < 4; ++b) {
                GifColorType& c = colours[r * 32 + g * 4 + b];
                c.Red = static_cast<GifByteType>(std::floor((r + 0.5) * 255 * 0.125));
                c.Green = static_cast<GifByteType>(std::floor((g + 0.5) * 255 * 0.125));
                c.Blue = static_cast<GifByteType>(std::floor((b + 0.5) * 255 * 0.25));
            }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    gif->SColorMap = GifMakeMapObject(256, colours);
    if (argc >= 3) {
        const uint32_t colour = static_cast<uint32_t>(ArgAsInt32(args, 2));
        gif->SBackGroundColor = FixedIndex(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }
    const int32_t index = TakeSlot();
    g_gifs[static_cast<size_t>(index)].file = gif;
    g_gifs[static_cast<size_t>(index)].bufferSerial = Buffer_GetByIndex(buffer)->tableSerial;
    ReturnReal(result, index);
}

int32_t SampleFactor(int32_t argc, ScriptValue* args)
{
    if (argc < 6)
        return 10;
    switch (ArgAsInt32(args, 5)) {
    case 0:
        return 0;
    case 1:
        return 30;
    case 3:
        return 1;
    default:
        return 10;
    }
}

void F_GifAddSurface(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, -1.0);
    OpenGif* gif = GifAt(ArgAsInt32(args, 0));
    const int32_t surface = ArgAsInt32(args, 1);
    const int32_t delay = ArgAsInt32(args, 2);
    const int32_t x = argc >= 5 ? ArgAsInt32(args, 3) : 0;
    const int32_t y = argc >= 5 ? ArgAsInt32(args, 4) : 0;
    const int32_t sampleFactor = SampleFactor(argc, args);
    if (!gif || !BufferHooks.surfaceExists || !BufferHooks.surfaceExists(surface))
        return;
    ReturnReal(result, 0.0);
    const int64_t width = gif->file->SWidth;
    const int64_t height = gif->file->SHeight;
    const int64_t surfaceWidth = BufferHooks.surfaceWidth ? BufferHooks.surfaceWidth(surface) : 0;
    const int64_t surfaceHeight = BufferHooks.surfaceHeight ? BufferHooks.surfaceHeight(surface) : 0;

    // The part of the frame the surface covers: frame (c, r) shows surface (x + c, y + r).
    GifFrame frame;
    frame.delay = delay;
    const int64_t left = std::clamp<int64_t>(-int64_t{x}, 0, width);
    const int64_t top = std::clamp<int64_t>(-int64_t{y}, 0, height);
    const int64_t right = std::clamp<int64_t>(surfaceWidth - x, left, width);
    const int64_t bottom = std::clamp<int64_t>(surfaceHeight - y, top, height);
    frame.left = static_cast<int32_t>(left);
    frame.top = static_cast<int32_t>(top);
    frame.width = static_cast<int32_t>(right - left);
    frame.height = static_cast<int32_t>(bottom - top);

    uint8_t* read = BufferHooks.readSurface ? BufferHooks.readSurface(surface) : nullptr;
    if (!read)
        return;
    const auto* surfacePixels = reinterpret_cast<const uint32_t*>(read);
    std::vector<uint32_t> pixels(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    for (int64_t r = 0; r < frame.height; ++r) {
        const uint32_t* row = surfacePixels + (y + top + r) * surfaceWidth + x + left;
        std::copy(row, row + frame.width, pixels.begin() + r * frame.width);
    }
    MEM_FREE(read);

    frame.covered.resize(pixels.size());
    if (sampleFactor == 0) {
        frame.fill = static_cast<GifByteType>(gif->file->SBackGroundColor);
        for (size_t i = 0; i < pixels.size(); ++i)
            frame.covered[i] = static_cast<GifByteType>(
                FixedIndex(pixels[i] & 0xFF, (pixels[i] >> 8) & 0xFF, (pixels[i] >> 16) & 0xFF));
    } else {
        // Pixels outside the surface count as black.
        const GifQuant::PixelSource source = [&](int64_t position) -> uint32_t {
            const int64_t c = position % width - left;
            const int64_t r = position / width - top;
            if (c < 0 || c >= frame.width || r < 0 || r >= frame.height)
                return 0;
            return pixels[static_cast<size_t>(r * frame.width + c)];
        };
        auto quant = std::make_unique<GifQuant>();
        if (!quant->Init(source, width * height, sampleFactor))
            return;
        quant->Process();
        GifColorType colours[256];
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t* entry = quant->Entry(i);
            colours[i].Blue = static_cast<GifByteType>(entry[0]);
            colours[i].Green = static_cast<GifByteType>(entry[1]);
            colours[i].Red = static_cast<GifByteType>(entry[2]);
        }
        frame.colours = GifMakeMapObject(256, colours);
        frame.fill = static_cast<GifByteType>(quant->Map(0, 0, 0));
        for (size_t i = 0; i < pixels.size(); ++i)
            frame.covered[i] = static_cast<GifByteType>(
                quant->Map((pixels[i] >> 16) & 0xFF, (pixels[i] >> 8) & 0xFF, pixels[i] & 0xFF));
    }
    gif->frames.push_back(std::move(frame));
}

// Each frame as the whole GIF's image: its extensions (loop forever, then the
// delay), then its rows, the covered part over the fill.
bool WriteFrames(OpenGif& gif)
{
    GifFileType* file = gif.file;
    EGifSetGifVersion(file, true);
    if (EGifPutScreenDesc(file, file->SWidth, file->SHeight, file->SColorResolution, file->SBackGroundColor,
                          file->SColorMap) == GIF_ERROR)
        return false;
    static const unsigned char kLoopApplication[] = "NETSCAPE2.0";
    const unsigned char loopForever[3] = {1, 0, 0};
    std::vector<GifByteType> line(static_cast<size_t>(file->SWidth));
    for (const GifFrame& frame : gif.frames) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.UserInputFlag = false;
        control.DelayTime = frame.delay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType controlBytes[4];
        const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
        if (EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(file, 11, kLoopApplication) == GIF_ERROR ||
            EGifPutExtensionBlock(file, 3, loopForever) == GIF_ERROR || EGifPutExtensionTrailer(file) == GIF_ERROR ||
            EGifPutExtensionLeader(file, GRAPHICS_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(file, static_cast<int>(controlLength), controlBytes) == GIF_ERROR ||
            EGifPutExtensionTrailer(file) == GIF_ERROR)
            return false;
        if (EGifPutImageDesc(file, 0, 0, file->SWidth, file->SHeight, false, frame.colours) == GIF_ERROR)
            return false;
        for (int32_t r = 0; r < file->SHeight; ++r) {
            std::fill(line.begin(), line.end(), frame.fill);
            if (r >= frame.top && r < frame.top + frame.height) {
                const auto from = frame.covered.begin() + static_cast<ptrdiff_t>(r - frame.top) * frame.width;
                std::copy(from, from + frame.width, line.begin() + frame.left);
            }
            if (EGifPutLine(file, line.data(), file->SWidth) == GIF_ERROR)
                return false;
        }
    }
    return true;
}

// Writes the whole file into the GIF's buffer and frees its slot: the buffer's
// index, or -1 for an index that names no open GIF.
int32_t Finish(int32_t index)
{
    OpenGif* gif = GifAt(index);
    if (!gif)
        return -1;
    GifFileType* file = gif->file;
    const int32_t buffer = BufferOf(file);
    if (!BufferStillOurs(*gif)) {
        ShowRuntimeError("gif_save: the GIF's buffer was deleted", false);
        int error = 0;
        EGifCloseFile(file, &error);
        Release(*gif);
        return -1;
    }
    // Writing the screen puts a copy of the global map in the record, which closing
    // frees; the map made by gif_open then stays ours to free.
    ColorMapObject* globalMap = file->SColorMap;
    if (!WriteFrames(*gif))
        ShowRuntimeError("gif_save: the GIF could not be written", false);
    const bool copied = file->SColorMap != globalMap;
    int error = 0;
    EGifCloseFile(file, &error);
    if (copied)
        GifFreeMapObject(globalMap);
    Release(*gif);
    return buffer;
}

void F_GifSave(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, -1.0);
    const int32_t index = Finish(ArgAsInt32(args, 0));
    if (index < 0)
        return;
    // Only the bytes written: the rest of the grown buffer is no part of the file.
    if (Buffer_Standard* buffer = Buffer_GetByIndex(index))
        buffer->Save(ArgAsString(args, 1), 0, buffer->position);
    Buffer_Destroy(index);
    ReturnReal(result, 0.0);
}

void F_GifSaveBuffer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, Finish(ArgAsInt32(args, 0)));
}

const BuiltinTableRow kGifRows[] = {
    {"gif_add_surface", F_GifAddSurface, 3},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
    {"gif_open", F_GifOpen, -1},
};

} // namespace

void RegisterGifBuiltins()
{
    RegisterBuiltinTable(kGifRows);
}

void Gif_CloseAll()
{
    for (OpenGif& gif : g_gifs) {
        if (!gif.file)
            continue;
        if (BufferStillOurs(gif))
            Buffer_Destroy(BufferOf(gif.file));
        int error = 0;
        // Closing writes the trailer: send it nowhere.
        gif.file->UserData = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
        EGifCloseFile(gif.file, &error);
        Release(gif);
    }
    g_gifs.clear();
}
