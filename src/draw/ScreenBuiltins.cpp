/*
 * Saves parts of the frame as PNG files and reads single pixels for scripts. Both saves work out a
 * rectangle, from the application surface or from script arguments cut to the window, and pass it
 * to one routine that reads, makes opaque, writes and frees the pixels. Both pixel readers share a
 * helper that maps the room position through the current view and flushes the batch before
 * reading. The window hooks in DrawWindow are tested before use, so a builtin called before they
 * are filled returns early or yields 0.
 */
#include "ScreenBuiltins.h"

#include "ArgGetters.h"
#include "DrawBatch.h"
#include "GraphicBuiltinTable.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "PixelTransfer.h"
#include "RoomViewVariables.h"
#include "ScriptValue.h"
#include "ViewArea.h"

#include <algorithm>
#include <cmath>
#include <string>

DrawWindowHooks DrawWindow;

namespace {

int32_t ToInt(float value)
{
    // Converting a float outside the int32_t range is undefined, so values are clamped to within
    // 2,000,000,000 either way, and NaN or infinity becomes 0.
    return std::isfinite(value) ? static_cast<int32_t>(std::clamp(value, -2.0e9f, 2.0e9f)) : 0;
}

// Reads the rectangle of the frame, makes it opaque and saves it; the pixels are
// written as read.
void SaveRegion(const char* name, int32_t x, int32_t y, int32_t width, int32_t height)
{
    uint64_t bytes = 0;
    if (!name || !GR_PixelBlockSize(width, height, &bytes))
        return;
    // The size goes in by address and may come back changed, so the steps below use the updated
    // width and height.
    uint8_t* pixels = GR_Screen_ReadRegion(0, 0, x, y, &width, &height);
    if (!pixels)
        return;
    SetOpaque(pixels, width, height);
    write_png_file(name, pixels, width, height);
    MEM_FREE(pixels);
}

GRAPHIC_BUILTIN(F_ScreenSave)
{
    if (!DrawWindow.appSurfaceRect)
        return;
    float x = 0, y = 0, w = 0, h = 0;
    DrawWindow.appSurfaceRect(&x, &y, &w, &h);
    // A std::string must not be built from a null pointer, hence the fallback.
    const std::string name = ArgAsString(args, 0) ? ArgAsString(args, 0) : "";
    SaveRegion(name.c_str(), ToInt(x), ToInt(y), ToInt(w), ToInt(h));
}

// A rectangle starting left of or above the window loses what lies outside; it
// is cut at the window's right and bottom edges.
GRAPHIC_BUILTIN(F_ScreenSavePart)
{
    if (!DrawWindow.clientWidth || !DrawWindow.clientHeight)
        return;
    const std::string name = ArgAsString(args, 0) ? ArgAsString(args, 0) : "";
    // Held in 64 bits so that adding a negative x to the width, or subtracting it from the window
    // size, cannot overflow.
    int64_t x = ArgAsInt32(args, 1), y = ArgAsInt32(args, 2);
    int64_t width = ArgAsInt32(args, 3), height = ArgAsInt32(args, 4);
    if (x < 0) {
        // With x = -10 and a width of 100, 90 columns remain, starting at 0.
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    // In a 640-wide window, x = 600 with a width of 100 leaves 40. A start beyond the edge goes
    // negative and is stopped by the test below.
    width = std::min<int64_t>(width, DrawWindow.clientWidth() - x);
    height = std::min<int64_t>(height, DrawWindow.clientHeight() - y);
    if (width < 1 || height < 1)
        return;
    SaveRegion(name.c_str(), static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
               static_cast<int32_t>(height));
}

// The pixel of the current target under a room position in the current view; 0
// when it cannot be read.
uint32_t PixelAt(const ScriptValue* args)
{
    if (!DrawWindow.roomToWindow)
        return 0;
    int32_t wx = 0, wy = 0;
    DrawWindow.roomToWindow(RoomViewCurrent, ArgAsFloat(args, 0), ArgAsFloat(args, 1), &wx, &wy);
    DrawBatch_Flush();
    return GR_GetPixel(wx, wy);
}

GRAPHIC_BUILTIN(F_DrawGetPixel)
{
    // Drops the top byte and keeps the three colour bytes; the ext variant returns the whole word.
    SetReal(result, PixelAt(args) & 0xFFFFFFu);
}

GRAPHIC_BUILTIN(F_DrawGetPixelExt)
{
    SetReal(result, PixelAt(args));
}

constexpr GraphicRow kScreenRows[] = {
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
};

} // namespace

void Graphic_RegisterScreen()
{
    Graphic_RegisterRows(kScreenRows);
}

void SetOpaque(uint8_t* pixels, int32_t width, int32_t height)
{
    // The product is taken in 64 bits, and a negative size counts as 0, so the loop does not run.
    const int64_t count = int64_t{std::max(width, 0)} * std::max(height, 0);
    for (int64_t i = 0; i < count; ++i)
        pixels[i * 4 + 3] = 255;
}

void SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height)
{
    const int64_t count = int64_t{std::max(width, 0)} * std::max(height, 0);
    for (int64_t i = 0; i < count; ++i)
        std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}
