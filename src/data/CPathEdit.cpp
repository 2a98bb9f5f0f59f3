// The point edits and position queries of a path. Every edit ends with a rebuild;
// indices outside their range are ignored without a word.
#include "CPath.h"

#include "MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {

// What a point number outside the points reads.
constexpr PathPoint kDefaultPoint = {0.0f, 0.0f, 1.0f};
constexpr int32_t kMaxPrecision = 8;

} // namespace

// Changes the capacity alone; slots past pointCount hold nothing meaningful until a caller writes
// them.
void CPath::GrowPoints(int32_t capacity)
{
    points = static_cast<PathPoint*>(MEM_REALLOC(points, sizeof(PathPoint) * static_cast<size_t>(capacity)));
    pointCapacity = capacity;
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    const int32_t index = pointCount;
    InsertPoint(index, x, y, speed);
    return index;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index > pointCount)
        return;
    // Growing by five lets the next four additions go without a reallocation.
    if (pointCount >= pointCapacity)
        GrowPoints(pointCount + 5);
    // The ranges overlap, hence memmove: inserting at 1 of 4 shifts points 1 to 3 up to 2 to 4.
    std::memmove(points + index + 1, points + index, sizeof(PathPoint) * static_cast<size_t>(pointCount - index));
    points[index] = {x, y, speed};
    ++pointCount;
    Rebuild();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= pointCount)
        return;
    points[index] = {x, y, speed};
    Rebuild();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= pointCount)
        return;
    // Closes the gap and keeps the capacity, so a later insert can use the freed slot.
    std::memmove(points + index, points + index + 1, sizeof(PathPoint) * static_cast<size_t>(pointCount - index - 1));
    --pointCount;
    Rebuild();
}

void CPath::Append(const CPath* other)
{
    if (!other || other->pointCount <= 0)
        return;
    // A path appended to itself reads its own first points after the growth.
    const int32_t added = other->pointCount;
    const int32_t count = pointCount + added;
    if (count > pointCapacity)
        GrowPoints(count);
    std::memmove(points + pointCount, other->points, sizeof(PathPoint) * static_cast<size_t>(added));
    pointCount = count;
    Rebuild();
}

void CPath::Reverse()
{
    if (pointCount >= 2) {
        // Swaps pairs from both ends towards the middle; with 5 points the last pass swaps the
        // middle one with itself, which changes nothing.
        for (int32_t i = 0; i <= (pointCount - 1) / 2; ++i) {
            const int32_t j = pointCount - 1 - i;
            const PathPoint swap = points[i];
            points[i] = points[j];
            points[j] = swap;
        }
    }
    Rebuild();
}

// Takes the box of the control points, not of the built polyline, so a curve may sit off this
// middle. With no points the starting bounds cancel out and give (0, 0).
PathPoint CPath::Centre() const
{
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (int32_t i = 0; i < pointCount; ++i) {
        minX = std::fmin(minX, points[i].x);
        maxX = std::fmax(maxX, points[i].x);
        minY = std::fmin(minY, points[i].y);
        maxY = std::fmax(maxY, points[i].y);
    }
    return {(minX + maxX) / 2, (minY + maxY) / 2, 0.0f};
}

// Mirrors left to right about the box middle: x of 10 and 30 have centre 20, become -10 and 10,
// then 10 and -10, and return as 30 and 10. The closing Shift also rebuilds, which the direct
// change to the points relies on.
void CPath::Mirror()
{
    const PathPoint c = Centre();
    Shift(-c.x, -c.y);
    for (int32_t i = 0; i < pointCount; ++i)
        points[i].x = -points[i].x;
    Shift(c.x, c.y);
}

// Works as Mirror does, but on y; here too the closing Shift brings the rebuild.
void CPath::Flip()
{
    const PathPoint c = Centre();
    Shift(-c.x, -c.y);
    for (int32_t i = 0; i < pointCount; ++i)
        points[i].y = -points[i].y;
    Shift(c.x, c.y);
}

void CPath::Rotate(float degrees)
{
    const PathPoint c = Centre();
    Shift(-c.x, -c.y);
    const double radians = degrees * 3.1415927 / 180.0;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    for (int32_t i = 0; i < pointCount; ++i) {
        const double x = points[i].x;
        const double y = points[i].y;
        // Both old coordinates are read first because each result needs them. At 90 degrees a
        // point 10 to the right of the centre goes to y -10, which is upwards where y grows
        // downwards.
        points[i].x = static_cast<float>(cosine * x + sine * y);
        points[i].y = static_cast<float>(cosine * y - sine * x);
    }
    Shift(c.x, c.y);
}

void CPath::Rescale(float xScale, float yScale)
{
    const PathPoint c = Centre();
    Shift(-c.x, -c.y);
    for (int32_t i = 0; i < pointCount; ++i) {
        points[i].x *= xScale;
        points[i].y *= yScale;
    }
    Shift(c.x, c.y);
}

void CPath::Shift(float dx, float dy)
{
    for (int32_t i = 0; i < pointCount; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    Rebuild();
}

void CPath::SetClosed(bool on)
{
    closed = on;
    Rebuild();
}

void CPath::SetKind(int32_t value)
{
    kind = static_cast<uint32_t>(value) > 1 ? 0 : value;
    Rebuild();
}

void CPath::SetPrecision(int32_t value)
{
    precision = value < 0 ? 0 : (value > kMaxPrecision ? kMaxPrecision : value);
    Rebuild();
}

PathPoint CPath::GetPosition(float t) const
{
    if (internalCount <= 0)
        return {0.0f, 0.0f, 100.0f};
    const PathInternalPoint& first = internal[0];
    // A path of no length has no segment to measure along, so its first point answers for every t.
    if (internalCount == 1 || length == 0.0f)
        return {first.x, first.y, first.speed};
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    if (t == 0.0f)
        return {first.x, first.y, first.speed};
    if (t == 1.0f) {
        const PathInternalPoint& last = internal[internalCount - 1];
        return {last.x, last.y, last.speed};
    }
    const float target = length * t;
    int32_t i = 0;
    // Stops at the last segment so that i + 1 stays in range. Distances 0, 10, 30 with t 0.5 give
    // target 15, segment 1 and 5 / 20 of the way along it.
    while (i < internalCount - 2 && target >= internal[i + 1].distance)
        ++i;
    const PathInternalPoint& a = internal[i];
    const PathInternalPoint& b = internal[i + 1];
    const float span = b.distance - a.distance;
    if (span == 0.0f)
        return {a.x, a.y, a.speed};
    const float along = target - a.distance;
    return {a.x + (b.x - a.x) * along / span, a.y + (b.y - a.y) * along / span,
            a.speed + (b.speed - a.speed) * along / span};
}

// The reference points into the array, so it must not be held across an edit, which may move or
// change that slot.
const PathPoint& CPath::GetPoint(int32_t index) const
{
    if (index < 0 || index >= pointCount)
        return kDefaultPoint;
    return points[index];
}
