// A path: control points {x, y, speed}, its kind (1 smooth, else straight),
// closed flag and precision, and the polyline of internal points built from them
// with its length and traversal time, the point edits and the queries of the path
// built-ins. Drawing comes with the drawing code.
#pragma once

#include "GameImage.h"

#include <cstdint>

struct PathPoint {
    float x;
    float y;
    float speed; // percent of the follower's speed
};

struct PathInternalPoint {
    float x;
    float y;
    float speed;
    float distance; // from the first internal point
};

class CPath {
public:
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Reads one "PATH" record (kind, closed, precision and points as they stand)
    // and rebuilds; false (the path emptied) when the points leave the image.
    bool LoadFromRecord(const GameImage& image, uint32_t record);
    // Copies kind, closed, precision and the points of the other path; rebuilds.
    void Assign(const CPath& other);
    // Frees both arrays; every count 0; rebuilt (length 0).
    void ClearPoints();
    // Regenerates the internal points and recomputes length and time.
    void Rebuild();

    // Edits (CPathEdit.cpp); each rebuilds. Indices outside their range are ignored.
    int32_t AddPoint(float x, float y, float speed);
    void InsertPoint(int32_t index, float x, float y, float speed);
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    void Append(const CPath* other);
    void Reverse();
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Rescale(float xScale, float yScale);
    void Shift(float dx, float dy);
    void SetClosed(bool on);
    // Above 1 (compared unsigned, so negatives too) becomes 0 (straight).
    void SetKind(int32_t value);
    // Clamped to 0..8.
    void SetPrecision(int32_t value);

    // The point at fraction t (clamped to 0..1) of the length; (0, 0, 100) for no points.
    PathPoint GetPosition(float t) const;
    // The control point, or the shared {0, 0, 1} outside 0..count-1.
    const PathPoint& GetPoint(int32_t index) const;

    int32_t pointCapacity = 0;
    PathPoint* points = nullptr;           // owned
    int32_t internalCapacity = 0;
    PathInternalPoint* internal = nullptr; // owned
    int32_t pointCount = 0;
    int32_t kind = 0;
    bool closed = true;
    int32_t precision = 4;
    int32_t internalCount = 0;
    float length = 0.0f;
    float time = 0.0f;

private:
    void AddInternalPoint(float x, float y, float speed);
    void BuildStraight();
    void BuildSmooth();
    void SubdivideSmooth(int32_t depth, PathPoint start, PathPoint control, PathPoint end);
    void ComputeLength();
    void SetPointCount(int32_t count);
    void GrowPoints(int32_t capacity);
    // The middle of the points' bounding box.
    PathPoint Centre() const;
};
