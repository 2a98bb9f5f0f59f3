// Texture objects: where a texture's pixels come from (encoded image data, a CPU
// copy of 32-bit pixels, or nothing for a render target) and, once it is first
// used, the GPU layer's object made from them. Creation never touches the GPU;
// SetupD3DTexture builds the object on demand and a flush releases it again.
#pragma once

#include "GPUDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Format codes.
constexpr int32_t kTexFormatRGBA8 = 6;
constexpr int32_t kTexFormatR16F = 9;
constexpr int32_t kTexFormatR32F = 10;
constexpr int32_t kTexFormatRGBA4 = 11;
constexpr int32_t kTexFormatSpecial1 = 12;
constexpr int32_t kTexFormatSpecial2 = 13;

// Object flags.
constexpr uint32_t kTexWantsDepth = 1;
constexpr uint32_t kTexNotScalable = 2;
constexpr uint32_t kTexWantsDepth8 = 8;
constexpr uint32_t kTexWantsMips = 16;
constexpr uint32_t kTexResident = 0x80;
constexpr uint32_t kTexKeepThroughFlush = 0x100;
constexpr uint32_t kTexExtraSet = 0x200;  // the "TXTR" extra word is stored
constexpr uint32_t kTexBadSource = 0x400; // the source can not be decoded: never built
// The source lies outside the game data image and the embedded images: the
// texture owns it (a memory-manager block) and frees it when destroyed.
constexpr uint32_t kTexOwnsSource = 0x800;

// Creation flags of GPUTexture_CreateEmpty.
constexpr uint32_t kTexCreateRenderTarget = 2;
constexpr uint32_t kTexCreateDepth = 4;
constexpr uint32_t kTexCreateSpecial = 8;
constexpr uint32_t kTexCreateMips = 32;
constexpr uint32_t kTexCreateKeep = 64;

// GPU block state flags.
constexpr uint32_t kTexResolvePending = 1;
constexpr uint32_t kTexMultisampled = 2;
constexpr uint32_t kTexMipsPossible = 4;
constexpr uint32_t kTexMipsBuilt = 8;
// The device's pixels are behind the surface copy's (SurfaceShadow): clears and draws
// were kept on the CPU only. GPUTexture_Object brings them up to date.
constexpr uint32_t kTexDeviceBehind = 16;

struct GPUTextureBlock {
    GPUTextureDesc desc;
    GPUTextureObject* object = nullptr;
    uint32_t state = 0;
    // Which level-0 texels the object was built with full alpha: one bit a texel, rows of
    // opaqueWords words, from the pixels of stamp opaqueStamp. Empty for render targets and
    // formats other than 32-bit.
    std::vector<uint64_t> opaqueBits;
    int32_t opaqueWords = 0;
    uint64_t opaqueStamp = 0;
};

struct GPUTexture {
    int32_t format = kTexFormatRGBA8;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLimit = 0;
    int32_t pageIndex = -1;
    uint32_t flags = 0;
    GPUTextureBlock* gpu = nullptr;
    uint8_t* pixels = nullptr; // width x height x 4 + 16 bytes, rows top-down
    const uint8_t* source = nullptr;
    uint32_t sourceSize = 0;
    uint32_t extra = 0; // the page's "TXTR" extra word (flag kTexExtraSet)
    // Changes at creation and with every write of the CPU pixels; never the same
    // for two textures, so a copy of the texels can tell it is still current.
    uint64_t stamp = 0;
    GPUTexture* next = nullptr;
};

// What a creator from data reports: texture size, bits per texel, 0, format code.
struct GPUTextureReport {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t reserved = 0;
    int32_t format = 0;
};

// Mip mode: 0 none, 1 mipmaps, 2 only for textures that want them, -1 any.
GPUTexture* GPUTexture_Create(const uint8_t* data, uint32_t size, GPUTextureReport* report, int32_t formatHint,
                              bool scalable);
GPUTexture* GPUTexture_CreateFromPixels(const uint8_t* pixels, int32_t width, int32_t height,
                                        GPUTextureReport* report);
GPUTexture* GPUTexture_CreateEmpty(int32_t width, int32_t height, int32_t mipLimit, uint32_t flags, int32_t format);
int32_t GPUTexture_SetPixels(GPUTexture* texture, int32_t ignored, int32_t width, int32_t height,
                             const uint8_t* pixels);
int32_t GPUTexture_ReadPNGSize(GPUTexture* texture);
void SetupD3DTexture(GPUTexture* texture, int32_t mipMode);
void GPUTexture_Prepare(GPUTexture* texture, bool resolve, int32_t mipMode);
void GPUTexture_UpdateRegion(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
void GPUTexture_Prefetch(GPUTexture* texture);
void GPUTexture_Preload(GPUTexture* texture);
void GPUTexture_SetPriority(GPUTexture* texture, int32_t priority);
void GPUTexture_Flush(GPUTexture* texture);
void GPUTexture_ReleaseGPU(GPUTexture* texture);
// False (nothing destroyed) when the texture is a current render target.
bool GPUTexture_Destroy(GPUTexture* texture);

// The level-0 texels a texture's GPU object was built from (RGBA8), on the CPU: borrowed
// from a "RAW " block or the CPU copy, or a PNG decoded again (owned). False for render
// targets, other formats and textures not built yet.
struct GPUTexels {
    const uint8_t* pixels = nullptr;
    uint8_t* owned = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
bool GPUTexture_Texels(GPUTexture* texture, GPUTexels* out);
void GPUTexture_FreeTexels(GPUTexels* texels);

// Whether every texel of [x0, x1) x [y0, y1) of the texture's device pixels has full
// alpha, as known from the pixels its object was built from: false when not known (no
// object, a render target, pixels written since) or the rectangle is not inside it.
bool GPUTexture_RectOpaque(const GPUTexture* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Every texture's GPU object released (before the device goes away).
void GPUTexture_ReleaseAllGPU();
// The layer's object (null when not built), its pixels up to date: every use of a
// texture's pixels on the device (sampling, reading, copying, writing) goes through it.
GPUTextureObject* GPUTexture_Object(const GPUTexture* texture);
// The object for binding as a render target, its pixels perhaps still behind: what is
// drawn into it next decides whether they are brought up to date.
GPUTextureObject* GPUTexture_TargetObject(const GPUTexture* texture);
// The first of the list of all texture objects.
GPUTexture* GPUTexture_First();
// Number of mip levels SetupD3DTexture builds for a size and mip limit.
int32_t GPUTexture_MipLevelCount(int32_t width, int32_t height, int32_t mipLimit);
// One CPU mip step of 32-bit pixels: dst gets max(w/2,1) x max(h/2,1) texels.
void GPUTexture_HalveLevel(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst);
// Checks a "RAW " block: 16 + w x h x texel bytes within size, sides 1..maximum.
bool GPUTexture_RawValid(const uint8_t* data, size_t size, int32_t* width, int32_t* height, int32_t* format);

void GR_D3D_SetMaxTextureSize();
int32_t GR_D3D_GetMaxTextureSize();
int32_t GR_NextPow2(int32_t size);
void GR_D3D_CreateDefaultTextures();
void GR_D3D_FreeDefaultTextures();
void GR_D3D_RecreateFrameTexture();
