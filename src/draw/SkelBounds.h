// Skeleton bounds of the skeletal-animation runtime: the world polygons of the
// bounding-box attachments the slots show, their enclosing box, and the point
// and segment tests against them.
#pragma once

#include "SkelSkeleton.h"

#include <vector>

struct SkelPolygon {
    std::vector<float> vertices; // x, y pairs
    int32_t count = 0;           // floats in use
};

struct SkelBounds {
    int32_t count = 0;
    std::vector<SkelBoundingBoxAttachment*> boundingBoxes;
    std::vector<SkelPolygon> polygons;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

SkelBounds* SkelBounds_Create();
void SkelBounds_Dispose(SkelBounds* bounds);
// Polygons from the skeleton's current world transforms, in slot order.
void SkelBounds_Update(SkelBounds* bounds, const SkelSkeleton* skeleton, bool updateAabb);
bool SkelBounds_AabbContainsPoint(const SkelBounds* bounds, float x, float y);
// The first polygon holding the point (even-odd rule), or null.
SkelBoundingBoxAttachment* SkelBounds_ContainsPoint(const SkelBounds* bounds, float x, float y);
// The first polygon an edge of which the segment crosses, or null.
SkelBoundingBoxAttachment* SkelBounds_IntersectsSegment(const SkelBounds* bounds, float x1, float y1, float x2,
                                                        float y2);
bool SkelPolygon_ContainsPoint(const SkelPolygon* polygon, float x, float y);
bool SkelPolygon_IntersectsSegment(const SkelPolygon* polygon, float x1, float y1, float x2, float y2);
