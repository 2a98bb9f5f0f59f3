// Separating-axis tests of oriented boxes and the point-in-ellipse test.
#include "CollisionGeometry.h"

#include <algorithm>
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

// The extent of a box's corners on one axis, in single precision as projected.
struct Extent {
    float low;
    float high;
};

// Edge lengths whose squares are normal floats: sqrt(length * length) is then the
// length itself, so an edge along an axis has that axis as its unit normal exactly.
constexpr float kShortestEdge = 0x1p-60f;
constexpr float kLongestEdge = 0x1p60f;

bool EdgeAlong(float along, float across)
{
    const float length = std::fabs(along);
    return across == 0.0f && length >= kShortestEdge && length <= kLongestEdge;
}

// A box whose first edge runs along x and second along y, every corner finite in
// single precision: its two normals are (0, +-1) and (+-1, 0) exactly, and a corner
// projects onto them as +-its own y and x (the other product is a zero). A normal's
// sign does not change whether two spans are apart.
bool Upright(const OrientedBox& box, Extent* xs, Extent* ys)
{
    const BoxPoint* c = box.c;
    if (!EdgeAlong(static_cast<float>(c[1].x - c[0].x), static_cast<float>(c[1].y - c[0].y)) ||
        !EdgeAlong(static_cast<float>(c[2].y - c[1].y), static_cast<float>(c[2].x - c[1].x)))
        return false;
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = static_cast<float>(c[i].x);
        y[i] = static_cast<float>(c[i].y);
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return false;
    }
    // No NaN here: plain comparisons pick what fmin and fmax pick, up to the sign of a
    // zero, which no comparison below tells apart.
    *xs = Extent{std::min({x[0], x[1], x[2], x[3]}), std::max({x[0], x[1], x[2], x[3]})};
    *ys = Extent{std::min({y[0], y[1], y[2], y[3]}), std::max({y[0], y[1], y[2], y[3]})};
    return true;
}

bool ExtentsApart(Extent a, Extent b)
{
    return b.low >= a.high || a.low >= b.high;
}

} // namespace

bool OrientedBox_OverlapOnEdges(const OrientedBox& a, const OrientedBox& b)
{
    return !SeparatedOnEdges(a, b.c, 4) && !SeparatedOnEdges(b, a.c, 4);
}

bool OrientedBox_Overlap(const OrientedBox& a, const OrientedBox& b)
{
    // Unturned boxes (most instances) share their axes: two interval tests.
    Extent ax, ay, bx, by;
    if (Upright(a, &ax, &ay) && Upright(b, &bx, &by))
        return !ExtentsApart(ax, bx) && !ExtentsApart(ay, by);
    return OrientedBox_OverlapOnEdges(a, b);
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
