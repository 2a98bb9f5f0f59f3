// Bounding-box polygons and their tests.
#include "SkelBounds.h"

#include "SkelAttachments.h"

#include <algorithm>
#include <cfloat>

// Collects the world polygons of the bounding boxes shown by a skeleton's slots and answers point
// and segment queries on them. An update must come first and be repeated after the pose changes,
// since the queries read only the stored copies. The polygon list and the attachment list run in
// parallel, so the index of a hit polygon gives the attachment to return. The enclosing box is
// refreshed only on request and serves as a cheap test before the polygon ones.
SkelBounds* SkelBounds_Create()
{
    return new SkelBounds;
}

void SkelBounds_Dispose(SkelBounds* bounds)
{
    delete bounds;
}

void SkelBounds_Update(SkelBounds* bounds, const SkelSkeleton* skeleton, bool updateAabb)
{
    bounds->count = 0;
    bounds->boundingBoxes.clear();
    for (const SkelSlot& slot : skeleton->slots) {
        if (!slot.attachment || slot.attachment->type != kSkelAttachmentBoundingBox)
            continue;
        auto* box = static_cast<SkelBoundingBoxAttachment*>(slot.attachment);
        // Polygons are never removed, so their storage is reused by later updates; only the first
        // count entries are current.
        if (bounds->polygons.size() <= static_cast<size_t>(bounds->count))
            bounds->polygons.emplace_back();
        SkelPolygon& polygon = bounds->polygons[static_cast<size_t>(bounds->count)];
        polygon.vertices.resize(static_cast<size_t>(box->worldVerticesLength));
        polygon.count = box->worldVerticesLength;
        SkelVertexAttachment_ComputeWorldVertices(box, &slot, 0, box->worldVerticesLength, polygon.vertices.data(),
                                                  0, 2);
        bounds->boundingBoxes.push_back(box);
        bounds->count++;
    }
    // The enclosing box keeps its earlier values in this case and may not match the new polygons.
    if (!updateAabb)
        return;
    // Inverted limits, so the first vertex sets all four and minX stays above maxX when there is
    // none.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (int32_t p = 0; p < bounds->count; p++) {
        const SkelPolygon& polygon = bounds->polygons[static_cast<size_t>(p)];
        for (int32_t i = 0; i + 1 < polygon.count; i += 2) {
            minX = std::min(minX, polygon.vertices[static_cast<size_t>(i)]);
            maxX = std::max(maxX, polygon.vertices[static_cast<size_t>(i)]);
            minY = std::min(minY, polygon.vertices[static_cast<size_t>(i) + 1]);
            maxY = std::max(maxY, polygon.vertices[static_cast<size_t>(i) + 1]);
        }
    }
    // No polygon (or no vertex): an empty box at the origin.
    if (minX > maxX)
        minX = minY = maxX = maxY = 0;
    bounds->minX = minX;
    bounds->minY = minY;
    bounds->maxX = maxX;
    bounds->maxY = maxY;
}

bool SkelBounds_AabbContainsPoint(const SkelBounds* bounds, float x, float y)
{
    // Borders count as inside, so an empty box still contains the origin.
    return x >= bounds->minX && x <= bounds->maxX && y >= bounds->minY && y <= bounds->maxY;
}

SkelBoundingBoxAttachment* SkelBounds_ContainsPoint(const SkelBounds* bounds, float x, float y)
{
    for (int32_t i = 0; i < bounds->count; i++)
        if (SkelPolygon_ContainsPoint(&bounds->polygons[static_cast<size_t>(i)], x, y))
            return bounds->boundingBoxes[static_cast<size_t>(i)];
    return nullptr;
}

SkelBoundingBoxAttachment* SkelBounds_IntersectsSegment(const SkelBounds* bounds, float x1, float y1, float x2,
                                                        float y2)
{
    for (int32_t i = 0; i < bounds->count; i++)
        if (SkelPolygon_IntersectsSegment(&bounds->polygons[static_cast<size_t>(i)], x1, y1, x2, y2))
            return bounds->boundingBoxes[static_cast<size_t>(i)];
    return nullptr;
}

bool SkelPolygon_ContainsPoint(const SkelPolygon* polygon, float x, float y)
{
    const float* v = polygon->vertices.data();
    const int32_t n = polygon->count / 2;
    bool inside = false;
    // j trails i and starts at the last vertex, which makes the closing edge the first one tested.
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = v[i * 2], yi = v[i * 2 + 1], xj = v[j * 2], yj = v[j * 2 + 1];
        // Counts edges crossed to the right of the point. Using < on both ends counts a shared
        // vertex once and skips level edges, so yj - yi is never zero here. In a square from 0 to
        // 4, the point (1, 2) crosses only the edge at x = 4 and is inside.
        if ((yi < y) != (yj < y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

bool SkelPolygon_IntersectsSegment(const SkelPolygon* polygon, float x1, float y1, float x2, float y2)
{
    const float* v = polygon->vertices.data();
    const int32_t n = polygon->count / 2;
    const double dx = x2 - x1, dy = y2 - y1;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const double x3 = v[j * 2], y3 = v[j * 2 + 1];
        const double ex = v[i * 2] - x3, ey = v[i * 2 + 1] - y3;
        // Zero means parallel lines or a zero length, which have no single meeting point.
        const double denominator = dx * ey - dy * ex;
        if (denominator == 0)
            continue;
        // Where the two lines meet, as fractions along the segment and the edge.
        const double t = ((x3 - x1) * ey - (y3 - y1) * ex) / denominator;
        const double u = ((x3 - x1) * dy - (y3 - y1) * dx) / denominator;
        // Touching ends count. A segment from (0, 0) to (4, 0) and an edge from (2, -1) to (2, 1)
        // give a denominator of 8 and t = u = 0.5. A segment wholly inside the polygon meets no
        // edge and gives false.
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
            return true;
    }
    return false;
}
