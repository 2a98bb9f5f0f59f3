// Separating-axis tests of oriented boxes and the point-in-ellipse test.
#include "CollisionGeometry.h"

#include <cmath>
#include <cstdlib>

namespace {

struct Axis {
    float x;
    float y;
};

struct Span {
    float low;
    float high;
};

// The unit normal of the edge p -> q.
Axis EdgeNormal(BoxPoint p, BoxPoint q)
{
    float dx = static_cast<float>(q.x - p.x);
    float dy = static_cast<float>(q.y - p.y);
    float length = std::sqrt(dx * dx + dy * dy);
    return Axis{-dy / length, dx / length};
}

float Project(Axis axis, BoxPoint p)
{
    return static_cast<float>(p.x) * axis.x + static_cast<float>(p.y) * axis.y;
}

Span ProjectPoints(Axis axis, const BoxPoint* points, int count)
{
    Span span{Project(axis, points[0]), Project(axis, points[0])};
    for (int i = 1; i < count; ++i) {
        float p = Project(axis, points[i]);
        span.low = std::fmin(span.low, p);
        span.high = std::fmax(span.high, p);
    }
    return span;
}

bool Apart(Span a, Span b)
{
    return b.low >= a.high || a.low >= b.high;
}

bool SeparatedOnEdges(const OrientedBox& owner, const BoxPoint* other, int count)
{
    for (int e = 0; e < 2; ++e) {
        Axis axis = EdgeNormal(owner.c[e], owner.c[e + 1]);
        if (Apart(ProjectPoints(axis, owner.c, 4), ProjectPoints(axis, other, count)))
            return true;
    }
    return false;
}

} // namespace

bool OrientedBox_Overlap(const OrientedBox& a, const OrientedBox& b)
{
    return !SeparatedOnEdges(a, b.c, 4) && !SeparatedOnEdges(b, a.c, 4);
}

bool OrientedBox_OverlapEllipse(OrientedBox* box, BoxPoint centre, double rx, double ry)
{
    double k = std::fabs(ry / rx);
    for (BoxPoint& corner : box->c)
        corner.x *= k;
    centre.x *= k;
    float radius = static_cast<float>(std::fabs(ry));
    for (int e = 0; e < 2; ++e) {
        Axis axis = EdgeNormal(box->c[e], box->c[e + 1]);
        float middle = Project(axis, centre);
        if (Apart(ProjectPoints(axis, box->c, 4), Span{middle - radius, middle + radius}))
            return false;
    }
    return true;
}

bool OrientedBox_OverlapLine(const OrientedBox& box, BoxPoint p1, BoxPoint p2)
{
    const BoxPoint segment[2] = {p1, p2};
    if (SeparatedOnEdges(box, segment, 2))
        return false;
    Axis axis = EdgeNormal(p1, p2);
    return !Apart(ProjectPoints(axis, box.c, 4), ProjectPoints(axis, segment, 2));
}

bool OrientedBox_ContainsPoint(const OrientedBox& box, BoxPoint point)
{
    for (int e = 0; e < 2; ++e) {
        Axis axis = EdgeNormal(box.c[e], box.c[e + 1]);
        Span span = ProjectPoints(axis, box.c, 4);
        float p = Project(axis, point);
        if (!(p > span.low && p < span.high))
            return false;
    }
    return true;
}

bool PointInEllipse(const InstanceBBox& rect, int32_t x, int32_t y)
{
    // 64-bit throughout: coordinates come from script numbers and may be large.
    int64_t cx = (static_cast<int64_t>(rect.left) + rect.right) / 2;
    int64_t cy = (static_cast<int64_t>(rect.top) + rect.bottom) / 2;
    int64_t a = std::llabs((static_cast<int64_t>(rect.right) - rect.left) / 2);
    int64_t b = std::llabs((static_cast<int64_t>(rect.bottom) - rect.top) / 2);
    int64_t dx = x - cx;
    int64_t dy = y - cy;
    // A half size of 0 has no inside: no point is in a flat ellipse.
    if (a == 0 || b == 0)
        return false;
    // dx²/a² + dy²/b² <= 1 without division; long double holds pixel-sized
    // products exactly and larger ones without overflow.
    using Wide = long double;
    Wide a2 = static_cast<Wide>(a) * a;
    Wide b2 = static_cast<Wide>(b) * b;
    Wide lhs = static_cast<Wide>(dx) * dx * b2 + static_cast<Wide>(dy) * dy * a2;
    return lhs <= a2 * b2;
}
