// A CPU copy of a small surface that is grabbed, kept while everything done to it since
// its last whole clear is something every conformant GPU computes to the same bytes:
// a clear, and unscaled, untinted textured quads on whole pixels whose blend factors are
// each exactly 0 or 1. A grab then copies from it instead of reading back: on a software
// rasterizer every read-back hands the scene to the rasterizer threads and waits.
// Anything else drawn into the surface, or written to its storage, drops the copy until
// its next whole clear. While the copy is held, its clears and the draws it follows are
// not sent to the device at all: the device's pixels are left behind (kTexDeviceBehind)
// and brought up to date from the copy before anything else uses them (GPUTexture_Object,
// and any draw the copy does not follow). Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

// A batch drawn from vertices the CPU still holds.
struct SurfaceShadowBatch {
    int32_t primitive = 0;
    int32_t count = 0;
    uint32_t format = 0;
    uint32_t stride = 0;
    const uint8_t* vertices = nullptr;
    GPUTexture* texture = nullptr;
    bool builtinProgram = false; // drawn with the built-in program of the format
};

// A grab of the texture. From the second in a frame, its whole clears start a copy, until
// a frame passes with fewer. Surfaces above kSurfaceShadowLargest pixels, and
// multisampled ones, are never copied.
void SurfaceShadow_NoteGrab(GPUTexture* texture);
constexpr int64_t kSurfaceShadowLargest = 65536;
// A colour clear (R in the low byte) of the whole of the bound colour targets, before the
// device gets it. True when the copy took it and the device's colour is to be left as it
// is (depth, when asked, is still cleared there).
bool SurfaceShadow_Cleared(uint32_t rgba);
// A batch about to be drawn into the bound targets, null for a draw the copy cannot
// follow. True when the copy took it and the device is to be left out; otherwise every
// bound target's device pixels are up to date when it returns.
bool SurfaceShadow_Drawing(const SurfaceShadowBatch* batch);
// Whether any texture's device pixels are behind its copy.
bool SurfaceShadow_AnyBehind();
// A draw into the bound targets that reached the device; null for one the copy cannot
// follow.
void SurfaceShadow_Drawn(const SurfaceShadowBatch* batch);
// The texture's pixels or storage are about to change some other way: the device's are
// brought up to date, and its copy is dropped until its next whole clear.
void SurfaceShadow_Drop(const GPUTexture* texture);
// The device's pixels of a texture marked kTexDeviceBehind made equal to the copy.
void SurfaceShadow_Upload(const GPUTexture* texture);
// The texture's GPU object goes away: it is no longer followed.
void SurfaceShadow_Forget(const GPUTexture* texture);
void SurfaceShadow_ForgetAll();
// The region as a read-back gives it (zeros outside the texture) in a memory-manager
// block; null when no copy is kept or the region is refused (as the read-back refuses it).
uint8_t* SurfaceShadow_Read(const GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Whether a copy is kept now (tests).
bool SurfaceShadow_Holds(const GPUTexture* texture);
// Off, every grab reads back (tests compare the two). On at start.
void SurfaceShadow_SetEnabled(bool on);
// Off, the device still gets every clear and draw the copy follows (tests compare the
// copy with the device's pixels that way). On at start.
void SurfaceShadow_SetDeviceLeftBehind(bool on);
