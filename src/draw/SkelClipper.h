// The triangle clipper of the skeletal-animation runtime: from a clipping
// attachment's slot to its end slot, triangles are cut to the clipping polygon
// (split into triangles by ear clipping when it is concave), one convex piece at
// a time (Sutherland-Hodgman), texture coordinates following.
#pragma once

#include "SkelSkeleton.h"

#include <vector>

struct SkelClipper {
    const SkelClippingAttachment* clipAttachment = nullptr;
    std::vector<std::vector<float>> convexPolygons; // counter-clockwise x, y pairs
    std::vector<float> clippedVertices;             // x, y pairs
    std::vector<float> clippedUVs;                  // u, v pairs, one per vertex
    std::vector<uint32_t> clippedTriangles;
};

SkelClipper* SkelClipper_Create();
void SkelClipper_Dispose(SkelClipper* clipper);
// The number of convex pieces; 0 when already clipping or the polygon has fewer
// than 3 vertices.
int32_t SkelClipper_ClipStart(SkelClipper* clipper, const SkelSlot* slot, const SkelClippingAttachment* clip);
// Ends the clipping when the slot is the clipping attachment's end slot.
void SkelClipper_ClipEnd(SkelClipper* clipper, const SkelSlot* slot);
void SkelClipper_ClipEndAll(SkelClipper* clipper);
bool SkelClipper_IsClipping(const SkelClipper* clipper);
// vertices and uvs hold x, y (u, v) at each stride; triangles index them (a
// triangle with an index past verticesLength is dropped). The result replaces
// the clipper's clipped arrays.
void SkelClipper_ClipTriangles(SkelClipper* clipper, const float* vertices, int32_t verticesLength,
                               const uint16_t* triangles, int32_t trianglesLength, const float* uvs, int32_t stride);
