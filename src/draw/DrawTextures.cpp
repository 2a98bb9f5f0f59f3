// The texture calls of the drawing code, each doing nothing without its renderer hook.
#include "DrawTextures.h"

// Checks arguments and hooks before passing texture calls to the renderer, so a caller gets a
// fallback or no effect instead of a call through an unset pointer.
DrawTextureHooks DrawTextures;

int32_t DrawTexture_Create(int32_t width, int32_t height, const uint8_t* pixels)
{
    if (!DrawTextures.createFromPixels || !pixels || width <= 0 || height <= 0)
        return -1;
    return DrawTextures.createFromPixels(width, height, pixels);
}

void DrawTexture_Free(int32_t page)
{
    // Page 0 is a real page; a negative number, such as the -1 of a failed create, is skipped.
    if (page >= 0 && DrawTextures.free)
        DrawTextures.free(page);
}

void DrawTexture_Preload(int32_t page)
{
    if (page >= 0 && DrawTextures.preload)
        DrawTextures.preload(page);
}

uint8_t* DrawTexture_Read(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!DrawTextures.readRegion || page < 0 || width <= 0 || height <= 0)
        return nullptr;
    return DrawTextures.readRegion(page, x, y, width, height);
}

int32_t DrawTexture_MaxSize()
{
    return DrawTextures.maxTextureSize ? DrawTextures.maxTextureSize() : 8192;
}
