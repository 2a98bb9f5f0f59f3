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

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<GifFileType*> g_gifs;

int32_t BufferOf(const GifFileType* gif)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData));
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
        if (!g_gifs[i])
            return static_cast<int32_t>(i);
    const size_t first = g_gifs.size();
    g_gifs.resize(first == 0 ? 1 : first * 2, nullptr);
    return static_cast<int32_t>(first);
}

GifFileType* GifAt(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_gifs.size())
        return nullptr;
    return g_gifs[static_cast<size_t>(index)];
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
    g_gifs[static_cast<size_t>(index)] = gif;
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
    GifFileType* gif = GifAt(ArgAsInt32(args, 0));
    const int32_t surface = ArgAsInt32(args, 1);
    const int32_t delay = ArgAsInt32(args, 2);
    const int32_t x = argc >= 5 ? ArgAsInt32(args, 3) : 0;
    const int32_t y = argc >= 5 ? ArgAsInt32(args, 4) : 0;
    const int32_t sampleFactor = SampleFactor(argc, args);
    if (!gif || !BufferHooks.surfaceExists || !BufferHooks.surfaceExists(surface))
        return;
    ReturnReal(result, 0.0);
    const int32_t width = gif->SWidth;
    const int32_t height = gif->SHeight;
    const int32_t surfaceWidth = BufferHooks.surfaceWidth ? BufferHooks.surfaceWidth(surface) : 0;
    const int32_t surfaceHeight = BufferHooks.surfaceHeight ? BufferHooks.surfaceHeight(surface) : 0;
    uint8_t* read = BufferHooks.readSurface ? BufferHooks.readSurface(surface) : nullptr;
    if (!read)
        return;
    const auto* surfacePixels = reinterpret_cast<const uint32_t*>(read);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<GifByteType> raster(count, static_cast<GifByteType>(gif->SBackGroundColor));
    std::vector<uint32_t> frame(count, 0);
    std::vector<bool> covered(count, false);
    for (int32_t r = 0; r < height; ++r) {
        const int64_t sy = static_cast<int64_t>(y) + r;
        if (sy < 0 || sy >= surfaceHeight)
            continue;
        for (int32_t c = 0; c < width; ++c) {
            const int64_t sx = static_cast<int64_t>(x) + c;
            if (sx < 0 || sx >= surfaceWidth)
                continue;
            const size_t at = static_cast<size_t>(r) * width + c;
            frame[at] = surfacePixels[sy * surfaceWidth + sx];
            covered[at] = true;
        }
    }
    MEM_FREE(read);

    ColorMapObject* localMap = nullptr;
    if (sampleFactor == 0) {
        for (size_t i = 0; i < count; ++i)
            if (covered[i])
                raster[i] = static_cast<GifByteType>(
                    FixedIndex(frame[i] & 0xFF, (frame[i] >> 8) & 0xFF, (frame[i] >> 16) & 0xFF));
    } else {
        auto quant = std::make_unique<GifQuant>();
        if (!quant->Init(frame.data(), static_cast<int32_t>(count), sampleFactor))
            return;
        quant->Process();
        GifColorType colours[256];
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t* entry = quant->Entry(i);
            colours[i].Blue = static_cast<GifByteType>(entry[0]);
            colours[i].Green = static_cast<GifByteType>(entry[1]);
            colours[i].Red = static_cast<GifByteType>(entry[2]);
        }
        localMap = GifMakeMapObject(256, colours);
        for (size_t i = 0; i < count; ++i)
            raster[i] = static_cast<GifByteType>(
                quant->Map((frame[i] >> 16) & 0xFF, (frame[i] >> 8) & 0xFF, frame[i] & 0xFF));
    }

    SavedImage image{};
    image.ImageDesc.Left = 0;
    image.ImageDesc.Top = 0;
    image.ImageDesc.Width = width;
    image.ImageDesc.Height = height;
    image.ImageDesc.Interlace = false;
    image.ImageDesc.ColorMap = localMap;
    image.RasterBits = raster.data();
    SavedImage* saved = GifMakeSavedImage(gif, &image);
    if (localMap)
        GifFreeMapObject(localMap);
    if (!saved)
        return;
    // Added to the stored frame itself: the copy above leaves extensions behind.
    static unsigned char kLoopApplication[] = "NETSCAPE2.0";
    unsigned char loopForever[3] = {1, 0, 0};
    GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, 11,
                         kLoopApplication);
    GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, 3,
                         loopForever);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    GifAddExtensionBlock(&saved->ExtensionBlockCount, &saved->ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                         static_cast<unsigned int>(controlLength), controlBytes);
}

// Writes the whole file into the GIF's buffer and frees its slot: the buffer's
// index, or -1 for an index that names no open GIF.
int32_t Finish(int32_t index)
{
    GifFileType* gif = GifAt(index);
    if (!gif)
        return -1;
    const int32_t buffer = BufferOf(gif);
    g_gifs[static_cast<size_t>(index)] = nullptr;
    // The writer closes and frees the record, but keeps a copy of the global map
    // and leaves the frames: those stay ours to free.
    ColorMapObject* globalMap = gif->SColorMap;
    GifFileType frames{};
    frames.SavedImages = gif->SavedImages;
    frames.ImageCount = gif->ImageCount;
    EGifSpew(gif);
    GifFreeSavedImages(&frames);
    GifFreeMapObject(globalMap);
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
    for (GifFileType*& gif : g_gifs) {
        if (!gif)
            continue;
        Buffer_Destroy(BufferOf(gif));
        int error = 0;
        // Closing writes the trailer: send it nowhere.
        gif->UserData = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
        GifFreeSavedImages(gif);
        EGifCloseFile(gif, &error);
        gif = nullptr;
    }
    g_gifs.clear();
}
