// Hit tests of a posed skeleton against its bounding-box polygons: points,
// segments, rectangles, ellipses, other skeletons and sprite masks.
#include "CSkeletonInstance.h"

#include "CSprite.h"
#include "SkelBounds.h"
#include "SkelSkeleton.h"
#include "SpriteDrawBuiltins.h"
#include "SpriteFrames.h"
#include "SpriteMasks.h"

#include <algorithm>
#include <cmath>

namespace {

// Every hit test here first returns false if the skeleton or its bounds are absent, then takes a
// SkeletonBusy, poses the instance with Update and queries the polygons that m_bounds holds
// afterwards. Posing changes the instance itself, so a test leaves it in the pose that was asked
// about. Points and segments go straight to the SkelBounds helpers, and rectangles and skeletons
// combine edge crossings with containment. Ellipses and sprites are scanned pixel by pixel over
// the overlap of the two boxes, with the polygon test last.
bool AnyPolygonHolds(const SkelBounds* bounds, float x, float y)
{
    return SkelBounds_ContainsPoint(bounds, x, y) != nullptr;
}

// Any vertex of any polygon inside the rectangle (edges included).
bool AnyVertexInside(const SkelBounds* bounds, float x1, float y1, float x2, float y2)
{
    // The corners may come in any order: x1 = 10 and x2 = 4 give left 4 and right 10.
    const float left = std::min(x1, x2), right = std::max(x1, x2);
    const float top = std::min(y1, y2), bottom = std::max(y1, y2);
    for (int32_t p = 0; p < bounds->count; ++p) {
        const SkelPolygon& polygon = bounds->polygons[static_cast<size_t>(p)];
        // The count is in floats, not points, so a four-cornered polygon has count 8 and is read
        // at i = 0, 2, 4 and 6.
        for (int32_t i = 0; i + 1 < polygon.count; i += 2) {
            const float x = polygon.vertices[static_cast<size_t>(i)];
            const float y = polygon.vertices[static_cast<size_t>(i) + 1];
            if (x >= left && x <= right && y >= top && y <= bottom)
                return true;
        }
    }
    return false;
}

} // namespace

// Writes the outputs only on success; on false the caller's values are left as they were. Adding
// 0.5 before the cast rounds positive coordinates to the nearest pixel, so 10.6 becomes 11 and
// 10.4 becomes 10.
bool CSkeletonInstance::GetBoundingBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float frame,
                                       float x, float y, float xscale, float yscale, float angle)
{
    if (!m_skeleton || !m_bounds)
        return false;
    const SkeletonBusy busy;
    // Posed first: a skeleton never updated yet has no polygons to answer with.
    Update(frame, x, y, xscale, yscale, angle, CurrentDrawInstance, nullptr);
    if (!m_bounds || m_bounds->count <= 0)
        return false;
    *left = static_cast<int32_t>(m_bounds->minX + 0.5f);
    *top = static_cast<int32_t>(m_bounds->minY + 0.5f);
    *right = static_cast<int32_t>(m_bounds->maxX + 0.5f);
    *bottom = static_cast<int32_t>(m_bounds->maxY + 0.5f);
    return true;
}

bool CSkeletonInstance::CollidePoint(float frame, float x, float y, float xscale, float yscale, float angle, float px,
                                     float py)
{
    if (!m_skeleton || !m_bounds)
        return false;
    // Taken before Update and held to the return, so it spans both the posing and the reads of
    // m_bounds that follow.
    const SkeletonBusy busy;
    Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // Tested again because the check at the top only speaks for the time before Update.
    return m_bounds && AnyPolygonHolds(m_bounds, px, py);
}

bool CSkeletonInstance::CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1,
                                    float y1, float x2, float y2)
{
    if (!m_skeleton || !m_bounds)
        return false;
    const SkeletonBusy busy;
    Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    return m_bounds && SkelBounds_IntersectsSegment(m_bounds, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle,
                                         float x1, float y1, float x2, float y2)
{
    if (!m_skeleton || !m_bounds)
        return false;
    const SkeletonBusy busy;
    Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (!m_bounds)
        return false;
    // The diagonal comes first, then the four sides. A small polygon around the centre of a square
    // crosses the diagonal without touching a side.
    const float segments[5][4] = {
        {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1},
    };
    for (const auto& s : segments)
        if (SkelBounds_IntersectsSegment(m_bounds, s[0], s[1], s[2], s[3]))
            return true;
    // Containment either way crosses no outline.
    return AnyVertexInside(m_bounds, x1, y1, x2, y2) || AnyPolygonHolds(m_bounds, x1, y1);
}

bool CSkeletonInstance::CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle,
                                       int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!m_skeleton || !m_bounds)
        return false;
    const SkeletonBusy busy;
    Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (!m_bounds)
        return false;
    const SkelBounds& b = *m_bounds;
    // Widened to 64 bits so that the sums and differences cannot overflow. The halves are whole
    // numbers: x1 = 0 and x2 = 5 give centre 2 and radius 2.
    const int64_t cx = (int64_t{x1} + x2) / 2, cy = (int64_t{y1} + y2) / 2;
    const int64_t rx = (int64_t{x2} - x1) / 2, ry = (int64_t{y2} - y1) / 2;
    // An ellipse less than two pixels wide or high has a zero radius here and hits nothing; it
    // would also divide by zero below.
    if (rx == 0 || ry == 0)
        return false;
    const float width = b.maxX - b.minX, height = b.maxY - b.minY;
    // Only pixels in both boxes are scanned. When a start lies past its end, the loop does not
    // run.
    const auto fromX = static_cast<int64_t>(std::max(b.minX, static_cast<float>(x1)));
    const auto toX = static_cast<int64_t>(std::min(b.maxX, static_cast<float>(x2)));
    const auto fromY = static_cast<int64_t>(std::max(b.minY, static_cast<float>(y1)));
    const auto toY = static_cast<int64_t>(std::min(b.maxY, static_cast<float>(y2)));
    // Without scale or rotation, a pixel's place in the pose's box is a plain subtraction.
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    // Degrees to radians, negated to match the inverse rotation in the loop.
    const float a = angle * -3.1415927f / 180.0f;
    const float sa = std::sin(a), ca = std::cos(a);
    // Distance from the box's top left corner to the skeleton's position, used to turn offsets
    // from that position into columns and rows of the box.
    const float insetX = m_skeleton->x - b.minX, insetY = m_skeleton->y - b.minY;
    for (int64_t py = fromY; py <= toY; ++py) {
        for (int64_t px = fromX; px <= toX; ++px) {
            const double ex = static_cast<double>(px - cx) / static_cast<double>(rx);
            const double ey = static_cast<double>(py - cy) / static_cast<double>(ry);
            // Pixels exactly on the ellipse count as inside: with centre 2 and radius 2, px = 4 on
            // the middle row gives 1.0 and is kept.
            if (ex * ex + ey * ey > 1.0)
                continue;
            double column = 0, row = 0;
            if (plain) {
                // With x = 100 and insetX = 20 the box starts at 79 (79.5 truncated), so px = 85
                // is column 6.
                column = static_cast<double>(px - static_cast<int64_t>(x - insetX - 0.5f));
                row = static_cast<double>(py - static_cast<int64_t>(y - insetY - 0.5f));
            } else {
                const float dx = static_cast<float>(px) - x, dy = static_cast<float>(py) - y;
                column = std::floor((dy * sa + dx * ca) / xscale + insetX);
                row = std::floor((dy * ca - dx * sa) / yscale + insetY);
            }
            if (column < 0 || column >= width || row < 0 || row >= height)
                continue;
            if (AnyPolygonHolds(m_bounds, static_cast<float>(px), static_cast<float>(py)))
                return true;
        }
    }
    return false;
}

// Poses both instances, then looks for a crossing edge, then for containment in each direction.
bool CSkeletonInstance::CollideSkeleton(float frame, float x, float y, float xscale, float yscale, float angle,
                                        CSkeletonInstance* other, float otherFrame, float ox, float oy,
                                        float oxscale, float oyscale, float oangle)
{
    if (!m_skeleton || !m_bounds || !other || !other->m_skeleton || !other->m_bounds)
        return false;
    const SkeletonBusy busy;
    Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    other->Update(otherFrame, ox, oy, oxscale, oyscale, oangle, nullptr, nullptr);
    if (!m_bounds || !other->m_bounds)
        return false;
    const SkelBounds& theirs = *other->m_bounds;
    for (int32_t p = 0; p < theirs.count; ++p) {
        const SkelPolygon& polygon = theirs.polygons[static_cast<size_t>(p)];
        const int32_t points = polygon.count / 2;
        for (int32_t i = 0; i < points; ++i) {
            // Wraps to the first point to close the outline: with 4 points, i = 3 joins point 3 to
            // point 0.
            const int32_t j = (i + 1) % points;
            if (SkelBounds_IntersectsSegment(m_bounds, polygon.vertices[2 * i], polygon.vertices[2 * i + 1],
                                             polygon.vertices[2 * j], polygon.vertices[2 * j + 1]))
                return true;
        }
        // One polygon wholly inside the other crosses no edge.
        if (points > 0 && AnyPolygonHolds(m_bounds, polygon.vertices[0], polygon.vertices[1]))
            return true;
    }
    // The reverse case, their polygon around ours. One vertex is enough, as the loop above has
    // already ruled out crossing edges.
    const SkelBounds& ours = *m_bounds;
    for (int32_t p = 0; p < ours.count; ++p) {
        const SkelPolygon& polygon = ours.polygons[static_cast<size_t>(p)];
        if (polygon.count >= 2 && SkelBounds_ContainsPoint(&theirs, polygon.vertices[0], polygon.vertices[1]))
            return true;
    }
    return false;
}

// otherBox holds left, top, right and bottom, and its right and bottom pixels are scanned too.
bool CSkeletonInstance::CollideSprite(float frame, float x, float y, float xscale, float yscale, float angle,
                                      const CSprite* other, const int32_t otherBox[4], int32_t imageIndex, float ox,
                                      float oy, float oxscale, float oyscale, float oangle)
{
    if (!m_skeleton || !m_bounds || !other || other->frameCount <= 0)
        return false;
    const SkeletonBusy busy;
    Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (!m_bounds || m_bounds->count <= 0)
        return false;
    auto* sprite = const_cast<CSprite*>(other);
    // Must run before the masks are read below; it takes a non-const sprite, hence the cast.
    SpriteMasks_Unpack(sprite);
    const SpriteRuntime* runtime = SpriteFrames_Of(other);
    const int32_t maskCount = runtime ? runtime->maskCount : 0;
    const SpriteMask* mask = nullptr;
    if (maskCount > 0) {
        // Wraps in both directions: with 4 masks, index 5 becomes 1 and index -1 becomes 3.
        const int32_t index = ((imageIndex % maskCount) + maskCount) % maskCount;
        mask = &runtime->masks[index];
        // The lookup below assumes one byte per pixel of the frame. A mask of another size is
        // dropped, and the frame's rectangle decides instead.
        if (mask->byteCount != static_cast<uint64_t>(other->width) * static_cast<uint64_t>(other->height))
            mask = nullptr;
    }
    const SkelBounds& b = *m_bounds;
    const int64_t fromX = std::max<int64_t>(otherBox[0], static_cast<int64_t>(b.minX));
    const int64_t toX = std::min<int64_t>(otherBox[2], static_cast<int64_t>(b.maxX));
    const int64_t fromY = std::max<int64_t>(otherBox[1], static_cast<int64_t>(b.minY));
    const int64_t toY = std::min<int64_t>(otherBox[3], static_cast<int64_t>(b.maxY));
    const float a = oangle * -0.017453292f;
    const float sa = std::sin(a), ca = std::cos(a);
    const float ix = 1.0f / oxscale, iy = 1.0f / oyscale;
    for (int64_t py = fromY; py <= toY; ++py) {
        for (int64_t px = fromX; px <= toX; ++px) {
            const float dx = static_cast<float>(px) - ox, dy = static_cast<float>(py) - oy;
            // Undoes the sprite's rotation and scale, then adds its origin. Unrotated, with ox =
            // 100, oxscale = 2 and origin 8, px = 110 gives column 10 * 0.5 + 8 = 13.
            const float fc = (dy * sa + dx * ca) * ix + static_cast<float>(other->xOrigin);
            const float fr = (dy * ca - dx * sa) * iy + static_cast<float>(other->yOrigin);
            // Truncated toward zero, so the half pixel left of and above the origin
            // column and row counts as inside.
            if (!(std::fabs(fc) < 1e9f && std::fabs(fr) < 1e9f))
                continue;
            // The range check above has dropped NaN and huge values, for which this conversion
            // would be undefined.
            const auto column = static_cast<int64_t>(fc), row = static_cast<int64_t>(fr);
            if (column < 0 || row < 0 || column >= other->width || row >= other->height)
                continue;
            // Only precise sprites consult the mask; for others each pixel of the frame counts as
            // solid.
            if (other->precise && mask && mask->bytes[row * other->width + column] == 0)
                continue;
            if (AnyPolygonHolds(m_bounds, static_cast<float>(px), static_cast<float>(py)))
                return true;
        }
    }
    return false;
}
