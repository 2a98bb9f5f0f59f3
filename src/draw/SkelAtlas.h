// Texture atlases of the skeletal-animation runtime: the atlas text read into
// pages and regions, and the two hooks through which pages get and lose their
// textures (the runtime itself never touches pixels).
#pragma once

#include "SkelData.h"

#include <cstddef>
#include <string>

enum SkelPageFormat : int32_t {
    kSkelFormatAlpha = 0,
    kSkelFormatIntensity,
    kSkelFormatLuminanceAlpha,
    kSkelFormatRGB565,
    kSkelFormatRGBA4444,
    kSkelFormatRGB888,
    kSkelFormatRGBA8888,
};

enum SkelPageFilter : int32_t {
    kSkelFilterNearest = 0,
    kSkelFilterLinear,
    kSkelFilterMipMap,
    kSkelFilterMipMapNearestNearest,
    kSkelFilterMipMapLinearNearest,
    kSkelFilterMipMapNearestLinear,
    kSkelFilterMipMapLinearLinear,
};

// Called once per page as the atlas text names it, in order, with the page's path
// (the image directory joined with its name); it may set the page's size and
// renderer object. The dispose hook is called once per page when the atlas goes.
using SkelCreatePageHook = void (*)(SkelAtlasPage* page, const char* path);
using SkelDisposePageHook = void (*)(SkelAtlasPage* page);
void SkelAtlas_SetPageHooks(SkelCreatePageHook create, SkelDisposePageHook dispose);

// Null on a bad text, with the reason in *error when given; pages created before
// the fault are disposed again.
SkelAtlas* SkelAtlas_Create(const char* text, size_t length, const char* directory, void* rendererObject,
                            std::string* error = nullptr);
void SkelAtlas_Dispose(SkelAtlas* atlas);
SkelAtlasRegion* SkelAtlas_FindRegion(const SkelAtlas* atlas, const char* name);

// Empty records appended to the atlas, for the caller to fill.
SkelAtlasPage* SkelAtlasPage_Create(SkelAtlas* atlas, const char* name);
SkelAtlasRegion* SkelAtlasRegion_Create(SkelAtlas* atlas);
