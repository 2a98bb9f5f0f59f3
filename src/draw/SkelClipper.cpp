// Clipping triangles to a clipping attachment's polygon.
#include "SkelClipper.h"

#include "SkelAttachments.h"

#include <algorithm>
#include <cmath>

namespace {

// Cuts triangles to a clipping polygon and carries their texture coordinates along. Starting a
// clip poses the polygon in world space, makes it counter-clockwise and stores it as convex
// pieces; these stay in the clipper until the clip is ended. Each triangle is then cut against
// each piece on its own, and what remains is appended to the output arrays as new triangles. The
// winding matters throughout, because the sign of one cross product decides what is inside.
struct Point {
    double x, y;
};

// Twice the signed area of the triangle o, a, b: positive when b lies left of the line from o to
// a. For (0, 0), (1, 0), (0, 1) it is 1.
double Cross(const Point& o, const Point& a, const Point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Signed area, positive for a counter-clockwise polygon: the caller uses the sign to find the
// winding.
double Area(const std::vector<Point>& polygon)
{
    double area = 0;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
        area += polygon[j].x * polygon[i].y - polygon[i].x * polygon[j].y;
    return area / 2;
}

// Expects counter-clockwise order, where a negative cross product is an inward corner. Vertices on
// a straight edge give 0 and are allowed.
bool IsConvex(const std::vector<Point>& polygon)
{
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; i++)
        if (Cross(polygon[i], polygon[(i + 1) % n], polygon[(i + 2) % n]) < 0)
            return false;
    return true;
}

// The triangle must be counter-clockwise; points on its border count as inside.
bool InTriangle(const Point& p, const Point& a, const Point& b, const Point& c)
{
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Ear clipping of a counter-clockwise polygon into counter-clockwise triangles.
std::vector<std::vector<Point>> Triangulate(std::vector<Point> polygon)
{
    std::vector<std::vector<Point>> triangles;
    while (polygon.size() > 3) {
        const size_t n = polygon.size();
        // The value n means that no ear has been found yet.
        size_t ear = n;
        for (size_t i = 0; i < n && ear == n; i++) {
            const Point& a = polygon[(i + n - 1) % n];
            const Point& b = polygon[i];
            const Point& c = polygon[(i + 1) % n];
            // An inward or flat corner cannot be cut off as an ear.
            if (Cross(a, b, c) <= 0)
                continue;
            bool empty = true;
            // The three corners themselves are left out, since they lie on the border and would
            // always count as inside.
            for (size_t k = 0; k < n && empty; k++)
                if (k != i && k != (i + 1) % n && k != (i + n - 1) % n && InTriangle(polygon[k], a, b, c))
                    empty = false;
            if (empty)
                ear = i;
        }
        // Nothing is an ear only in a degenerate polygon: drop a vertex and go on.
        if (ear == n) {
            polygon.erase(polygon.begin());
            continue;
        }
        triangles.push_back({polygon[(ear + n - 1) % n], polygon[ear], polygon[(ear + 1) % n]});
        // Only the ear's tip goes; its neighbours stay for later ears. Each pass removes one
        // vertex, so the loop ends.
        polygon.erase(polygon.begin() + static_cast<ptrdiff_t>(ear));
    }
    // A flat or clockwise remainder is dropped, since it could not serve as a counter-clockwise
    // clip.
    if (polygon.size() == 3 && Cross(polygon[0], polygon[1], polygon[2]) > 0)
        triangles.push_back(polygon);
    return triangles;
}

// Sutherland-Hodgman: the subject cut by each edge of the counter-clockwise clip.
std::vector<Point> ClipPolygon(std::vector<Point> subject, const std::vector<float>& clip)
{
    const size_t n = clip.size() / 2;
    for (size_t e = 0; e < n && !subject.empty(); e++) {
        const Point a{clip[e * 2], clip[e * 2 + 1]};
        const Point b{clip[(e + 1) % n * 2], clip[(e + 1) % n * 2 + 1]};
        std::vector<Point> output;
        for (size_t i = 0; i < subject.size(); i++) {
            const Point& p = subject[i];
            const Point& q = subject[(i + 1) % subject.size()];
            const double sp = Cross(a, b, p), sq = Cross(a, b, q);
            // The left side of each clip edge is kept, including points on the edge itself.
            if (sp >= 0)
                output.push_back(p);
            // Only a strict crossing adds a point, so a vertex on the edge is not doubled.
            if ((sp > 0 && sq < 0) || (sp < 0 && sq > 0)) {
                // The signed distances give the crossing: sp = 3 and sq = -1 put it at t = 0.75,
                // three quarters of the way from p to q.
                const double t = sp / (sp - sq);
                output.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        subject = std::move(output);
    }
    return subject;
}

} // namespace

SkelClipper* SkelClipper_Create()
{
    return new SkelClipper;
}

void SkelClipper_Dispose(SkelClipper* clipper)
{
    delete clipper;
}

int32_t SkelClipper_ClipStart(SkelClipper* clipper, const SkelSlot* slot, const SkelClippingAttachment* clip)
{
    // A clip already running is left untouched and the new one ignored, so clips do not nest.
    if (clipper->clipAttachment || !clip)
        return 0;
    const int32_t length = clip->worldVerticesLength;
    if (length < 6)
        return 0;
    std::vector<float> world(static_cast<size_t>(length));
    if (!SkelVertexAttachment_ComputeWorldVertices(clip, slot, 0, length, world.data(), 0, 2))
        return 0;
    std::vector<Point> polygon;
    for (int32_t i = 0; i < length; i += 2)
        polygon.push_back({world[static_cast<size_t>(i)], world[static_cast<size_t>(i) + 1]});
    const double area = Area(polygon);
    // Written as a negation so that a NaN area is refused along with a zero one.
    if (!(std::fabs(area) > 0))
        return 0;
    // A clockwise polygon would make ClipPolygon keep the outside.
    if (area < 0)
        std::reverse(polygon.begin(), polygon.end());
    std::vector<std::vector<Point>> pieces;
    // A convex polygon stays whole, which means fewer cuts per triangle and no seams from
    // splitting.
    if (IsConvex(polygon))
        pieces.push_back(polygon);
    else
        pieces = Triangulate(polygon);
    clipper->convexPolygons.clear();
    for (const auto& piece : pieces) {
        std::vector<float> flat;
        for (const Point& p : piece) {
            flat.push_back(static_cast<float>(p.x));
            flat.push_back(static_cast<float>(p.y));
        }
        clipper->convexPolygons.push_back(std::move(flat));
    }
    if (clipper->convexPolygons.empty())
        return 0;
    // Set last, so the clipper does not count as clipping after any of the early returns above.
    clipper->clipAttachment = clip;
    return static_cast<int32_t>(clipper->convexPolygons.size());
}

void SkelClipper_ClipEnd(SkelClipper* clipper, const SkelSlot* slot)
{
    // The slot is matched by its setup data, not by its attachment.
    if (clipper->clipAttachment && clipper->clipAttachment->endSlot == slot->data)
        SkelClipper_ClipEndAll(clipper);
}

void SkelClipper_ClipEndAll(SkelClipper* clipper)
{
    // The clipped arrays keep the last result; only the polygon is forgotten.
    clipper->clipAttachment = nullptr;
    clipper->convexPolygons.clear();
}

bool SkelClipper_IsClipping(const SkelClipper* clipper)
{
    return clipper->clipAttachment != nullptr;
}

void SkelClipper_ClipTriangles(SkelClipper* clipper, const float* vertices, int32_t verticesLength,
                               const uint16_t* triangles, int32_t trianglesLength, const float* uvs, int32_t stride)
{
    // Cleared before the stride check, so a refused call leaves empty results, not old ones.
    clipper->clippedVertices.clear();
    clipper->clippedUVs.clear();
    clipper->clippedTriangles.clear();
    if (stride < 2)
        return;
    for (int32_t t = 0; t + 2 < trianglesLength; t += 3) {
        Point corner[3];
        Point uv[3];
        bool valid = true;
        for (int k = 0; k < 3; k++) {
            // 64 bits, because a 16-bit index times a large stride can exceed an int32_t.
            const int64_t at = static_cast<int64_t>(triangles[t + k]) * stride;
            if (at + 1 >= verticesLength) {
                valid = false;
                break;
            }
            // The same position is read from uvs, which must therefore reach as far as vertices;
            // only the latter's length is checked.
            corner[k] = {vertices[at], vertices[at + 1]};
            uv[k] = {uvs[at], uvs[at + 1]};
        }
        const double area = valid ? Cross(corner[0], corner[1], corner[2]) : 0;
        // Drops invalid, flat and NaN triangles, and keeps the divisions by area below from
        // dividing by zero.
        if (!(std::fabs(area) > 0))
            continue;
        // A triangle lying over several pieces gives output for each, and one outside all of them
        // gives none.
        for (const std::vector<float>& piece : clipper->convexPolygons) {
            const std::vector<Point> kept = ClipPolygon({corner[0], corner[1], corner[2]}, piece);
            if (kept.size() < 3)
                continue;
            // Indices count vertices, not floats, and continue from what earlier triangles and
            // pieces have added.
            const auto base = static_cast<uint32_t>(clipper->clippedVertices.size() / 2);
            for (const Point& p : kept) {
                // Texture coordinates by the point's barycentric weights.
                const double w0 = Cross(p, corner[1], corner[2]) / area;
                const double w1 = Cross(corner[0], p, corner[2]) / area;
                const double w2 = 1 - w0 - w1;
                clipper->clippedVertices.push_back(static_cast<float>(p.x));
                clipper->clippedVertices.push_back(static_cast<float>(p.y));
                clipper->clippedUVs.push_back(static_cast<float>(uv[0].x * w0 + uv[1].x * w1 + uv[2].x * w2));
                clipper->clippedUVs.push_back(static_cast<float>(uv[0].y * w0 + uv[1].y * w1 + uv[2].y * w2));
            }
            // What is kept is convex, so a fan from its first point covers it: 5 points give 3
            // triangles, with offsets 0 1 2, 0 2 3 and 0 3 4 from base.
            for (uint32_t k = 1; k + 1 < kept.size(); k++)
                clipper->clippedTriangles.insert(clipper->clippedTriangles.end(), {base, base + k, base + k + 1});
        }
    }
}
