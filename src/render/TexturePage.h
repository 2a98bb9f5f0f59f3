// Texture pages: the small integer every sprite, background, font, surface and
// embedded image addresses a texture by. Each page owns one texture object and the
// sizes that turn pixel rectangles into texture coordinates. Main thread only.
//
// For the drawing code: a page index from GR_Texture_Create* is valid while
// GR_Texture_Exists answers true; GR_Texture_Get gives its record (texel sizes for
// u = column x texelWidth, v = row x texelHeight). Numbers that scripts hand in go
// through GR_Texture_FromScript before any use.
#pragma once

#include "TPageEntry.h"

#include <cstddef>
#include <cstdint>

struct GPUTexture;

struct TexturePage {
    GPUTexture* texture = nullptr;
    int16_t width = 0;  // the image's pixels (the texture may be larger)
    int16_t height = 0;
    float texelWidth = 0.0f; // 1 / the texture object's width
    float texelHeight = 0.0f;
    uint8_t inUse = 0;
};

int32_t GR_Texture_AllocSlot();
int32_t GR_Texture_CreateFromEntry(GPUTexture* texture, int32_t width, int32_t height);
// Encoded bytes ("RAW " or PNG); -1 when they are neither. The page's texture keeps
// the bytes: outside the game data they must be a memory-manager block it then owns.
int32_t GR_Texture_CreateFromPNG(const uint8_t* data, uint32_t size, int32_t ignored, bool scalable);
int32_t GR_Texture_CreateFromImageData(const uint8_t* data, uint32_t size);
// byteCount = width x height x 4: raw pixels, copied into a power-of-two texture;
// otherwise encoded bytes, kept as by GR_Texture_CreateFromImageData.
int32_t GR_Texture_CreateFromPixels(int32_t width, int32_t height, const uint8_t* pixels, size_t byteCount);
// A 32-bit bitmap's pixels (width x height x 4 bytes); -1 for none.
int32_t GR_Texture_CreateFromBitmap(const uint8_t* pixels, int32_t width, int32_t height);
// White with the 8-bit image as alpha; -1 when the upload fails.
int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha);
// formatKind 1 and 2: the special surface formats; anything else 32-bit RGBA.
int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, bool special, int32_t formatKind);
void GR_Texture_Free(int32_t page);
void GR_Texture_FreeAll();
void GR_Texture_ResetRegistry();
bool GR_Texture_Exists(int32_t page);
TexturePage* GR_Texture_Get(int32_t page);
GPUTexture* GR_Texture_GetTexture(int32_t page);
float GR_Texture_GetUVWidth(int32_t page);
float GR_Texture_GetUVHeight(int32_t page);
void GR_Texture_Preload(int32_t page);
void GR_Texture_SetPriority(int32_t page, int32_t priority);
void GR_Texture_FlushAll(bool includeKept);
int32_t GR_Texture_SlotCount();

// The surface-depth switch: render-target pages get a depth buffer while it is on.
void GR_Texture_SetSurfaceDepth(bool on);
bool GR_Texture_SurfaceDepth();

// A texture value from a script: -1 (none), a page index in use, or a page-entry
// handle whose page is in use. False for anything else (stale, forged, free).
struct ScriptTexture {
    int32_t page = -1;      // -1: none
    bool isEntry = false;
    TPageEntry entry = {};  // the entry's copy when isEntry
};
bool GR_Texture_FromScript(double value, ScriptTexture* out);

// Called when the registry empties at shutdown (the surface table goes with it).
extern void (*GR_Texture_OnFreeAll)();
