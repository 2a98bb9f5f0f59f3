// The path record reader and the polyline a path's points make.
#include "CPath.h"

#include "LoadBudget.h"

#include "GameDataLayout.h"
#include "MemoryManager.h"

#include <cmath>
#include <cstring>

namespace PL = PathLayout;

namespace {

// Caps the curve depth: each level doubles the points and adds one, so depth 8 gives up to 255 per
// corner.
constexpr int32_t kMaxPrecision = 8;

PathPoint Midpoint(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

float SquaredDistance(const PathPoint& a, const PathPoint& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

} // namespace

CPath::~CPath()
{
    MEM_FREE(points);
    MEM_FREE(internal);
}

// Drops the old points instead of keeping them; the new ones are zeroed until the caller fills
// them, and the caller must rebuild.
void CPath::SetPointCount(int32_t count)
{
    MEM_FREE(points);
    points = count > 0 ? static_cast<PathPoint*>(MEM_ALLOC_CLEAR(sizeof(PathPoint) * static_cast<size_t>(count))) : nullptr;
    pointCount = pointCapacity = count > 0 ? count : 0;
}

bool CPath::LoadFromRecord(const GameImage& image, uint32_t record)
{
    RecordReader r(image, record);
    kind = r.Word(PL::kKindWord);
    closed = r.Flag(PL::kClosedWord);
    precision = r.Word(PL::kPrecisionWord);
    const uint32_t count = r.Word<uint32_t>(PL::kPointCountWord);
    if (!r.Ok() || count > INT32_MAX || !r.Holds(PL::kPointsWord, count, PL::kPointSize)) {
        ClearPoints();
        return false;
    }
    // Charged before the allocation, so a huge count is refused before any memory is taken for it.
    if (!LoadBudget_ChargeItems(count, sizeof(PathPoint)))
        return false;
    SetPointCount(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = PL::kPointsWord + uint64_t{i} * 3;
        points[i] = {r.Float(at), r.Float(at + 1), r.Float(at + 2)};
    }
    Rebuild();
    // A smooth path holds many more points than its record.
    return LoadBudget_ChargeItems(static_cast<uint64_t>(internalCapacity), sizeof(PathInternalPoint));
}

void CPath::Assign(const CPath& other)
{
    // Without this, SetPointCount would free the very points about to be copied.
    if (&other == this)
        return;
    kind = other.kind;
    closed = other.closed;
    precision = other.precision;
    SetPointCount(other.pointCount);
    if (pointCount > 0)
        std::memcpy(points, other.points, sizeof(PathPoint) * static_cast<size_t>(pointCount));
    Rebuild();
}

void CPath::ClearPoints()
{
    MEM_FREE(points);
    MEM_FREE(internal);
    points = nullptr;
    internal = nullptr;
    pointCount = pointCapacity = 0;
    internalCount = internalCapacity = 0;
    Rebuild();
}

void CPath::AddInternalPoint(float x, float y, float speed)
{
    if (internalCount == internalCapacity) {
        // Grows 0 to 10, then 20, 40 and so on. The array can move, so pointers into it must not
        // be held across a call.
        internalCapacity = internalCount < 5 ? internalCount + 10 : internalCount * 2;
        internal = static_cast<PathInternalPoint*>(
            MEM_REALLOC(internal, sizeof(PathInternalPoint) * static_cast<size_t>(internalCapacity)));
    }
    internal[internalCount++] = {x, y, speed, 0.0f};
}

void CPath::Rebuild()
{
    // Resets the count but keeps the buffer, so repeated edits reuse its memory.
    internalCount = 0;
    if (kind == 1)
        BuildSmooth();
    else
        BuildStraight();
    ComputeLength();
}

void CPath::BuildStraight()
{
    for (int32_t i = 0; i < pointCount; ++i)
        AddInternalPoint(points[i].x, points[i].y, points[i].speed);
    // A closed path repeats its first point, which brings the closing leg into the length.
    if (closed && pointCount > 0)
        AddInternalPoint(points[0].x, points[0].y, points[0].speed);
}

void CPath::BuildSmooth()
{
    const int32_t n = pointCount;
    if (n == 0)
        return;
    if (!closed)
        AddInternalPoint(points[0].x, points[0].y, points[0].speed);
    // An open path skips both end points as corners: with 4 points, an open path curves round
    // points 1 and 2, a closed one round 1, 2, 3 and 0.
    const int32_t last = closed ? n : n - 2;
    // The precision setter keeps 0 to 8; a record may hold more, and each level
    // can double the points, so building stops at that depth as well.
    const int32_t depth = precision < kMaxPrecision ? precision : kMaxPrecision;
    for (int32_t j = 1; j <= last; ++j) {
        const PathPoint& u = points[(j - 1) % n];
        const PathPoint& v = points[j % n];
        const PathPoint& w = points[(j + 1) % n];
        // Neighbouring curves meet at the midpoint of the leg they share, so the path bends past
        // the control points instead of running through them.
        SubdivideSmooth(depth, Midpoint(u, v), v, Midpoint(v, w));
    }
    if (!closed)
        AddInternalPoint(points[n - 1].x, points[n - 1].y, points[n - 1].speed);
    else if (internalCount > 0)
        AddInternalPoint(internal[0].x, internal[0].y, internal[0].speed);
}

// Points on the curve strictly between start and end; each leg longer than 4
// pixels is halved again, down to the depth.
void CPath::SubdivideSmooth(int32_t depth, PathPoint start, PathPoint control, PathPoint end)
{
    while (depth > 0) {
        // The curve's halfway point: start (0, 0), control (10, 0) and end (10, 10) give (7.5,
        // 2.5).
        const PathPoint middle = {(start.x + 2 * control.x + end.x) / 4, (start.y + 2 * control.y + end.y) / 4,
                                  (start.speed + 2 * control.speed + end.speed) / 4};
        if (SquaredDistance(start, control) > 16)
            SubdivideSmooth(depth - 1, start, Midpoint(start, control), middle);
        // Added between the two halves, as the polyline must run in travel order; the loop then
        // handles the second half without recursing.
        AddInternalPoint(middle.x, middle.y, middle.speed);
        if (SquaredDistance(control, end) <= 16)
            return;
        --depth;
        start = middle;
        control = Midpoint(control, end);
    }
}

void CPath::ComputeLength()
{
    length = 0.0f;
    time = 0.0f;
    if (internalCount > 0)
        internal[0].distance = 0.0f;
    if (internalCount < 2)
        return;
    for (int32_t i = 1; i < internalCount; ++i) {
        const PathInternalPoint& a = internal[i - 1];
        PathInternalPoint& b = internal[i];
        const float segment = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        length += segment;
        b.distance = length;
        // Divides by the mean of the two end speeds taken as a percentage: 100 pixels at speeds 50
        // and 50 count 200, at 50 and 150 they count 100.
        time += segment / ((a.speed + b.speed) * 0.5f / 100.0f);
    }
}
