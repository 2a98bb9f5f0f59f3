// What the skeletal-animation runtime computes from attachments: the corners of
// regions, world vertices of regions, meshes and polygons, texture coordinates,
// and the loader that binds region and mesh attachments to atlas regions.
#pragma once

#include "SkelAtlas.h"
#include "SkelSkeleton.h"

#include <string>

struct SkelAttachmentLoader {
    SkelAtlas* atlas = nullptr;
    std::string error;
};

SkelAttachmentLoader* SkelAttachmentLoader_Create(SkelAtlas* atlas);
void SkelAttachmentLoader_Dispose(SkelAttachmentLoader* loader);
// A new attachment of the type (region and mesh ones bound to the atlas region
// named by path); null with the loader's error set when the region is missing or
// the type unknown. The skin is where it will live (unused by the atlas loader).
SkelAttachment* SkelAttachmentLoader_CreateAttachment(SkelAttachmentLoader* loader, const SkelSkin* skin, int32_t type,
                                                      const char* name, const char* path);
void SkelAttachment_Dispose(SkelAttachment* attachment);

// After x, y, scale, rotation, width or height change.
void SkelRegionAttachment_UpdateOffset(SkelRegionAttachment* region);
// From the bound atlas region, after it changes.
void SkelRegionAttachment_UpdateUVs(SkelRegionAttachment* region);
// 4 corners (bottom left, top left, top right, bottom right) as x, y pairs.
void SkelRegionAttachment_ComputeWorldVertices(const SkelRegionAttachment* region, const SkelBone* bone,
                                               float* out, int32_t offset, int32_t stride);
void SkelMeshAttachment_UpdateUVs(SkelMeshAttachment* mesh);
// Floats start .. start + count of the attachment's world vertices (x, y pairs),
// deformed as the slot's deform says while the slot shows the attachment; false,
// with nothing written, for a range outside them.
bool SkelVertexAttachment_ComputeWorldVertices(const SkelVertexAttachment* attachment, const SkelSlot* slot,
                                               int32_t start, int32_t count, float* out, int32_t offset,
                                               int32_t stride);
