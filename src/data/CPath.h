// A path: control points {x, y, speed}, its kind (1 smooth, else straight),
// closed flag and precision, and the polyline of internal points built from them
// with its length and traversal time. The point edits and queries of the path
// built-ins and the drawing come with the motion code.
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
};
