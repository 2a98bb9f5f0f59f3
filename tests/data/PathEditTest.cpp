// Paths: the polyline and its measures, positions along it, every point edit with
// its clamps, and the smooth subdivision against an independent float32
// computation (gen_smooth_paths.py beside this file).
#include "CPath.h"
#include "TPageEntryHandles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One row of the vector table. firstPoint and firstInternal count points, not words: a point takes
// three words (x, y, speed) and an internal point four (x, y, speed, distance). length and time
// are the bit patterns of floats.
struct SmoothPathCase {
    int closed;
    int precision;
    int pointCount;
    int internalCount;
    int firstPoint;
    int firstInternal;
    uint32_t length;
    uint32_t time;
};

#include "SmoothPathVectors.inc"

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Lets floats be compared as integers, which is exact and stricter than ==: 0 and -0 are equal as
// floats but have the bits 0 and 0x80000000.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Goes through AddPoint, which brings the internal points, length and time up to date. Set fields
// such as closed before calling this, since writing a field computes nothing by itself.
void AddPoints(CPath& path, std::initializer_list<PathPoint> points)
{
    for (const PathPoint& p : points)
        path.AddPoint(p.x, p.y, p.speed);
}

// Gives the control points only, without their speeds and without the internal points made from
// them.
std::vector<std::pair<float, float>> Points(const CPath& path)
{
    std::vector<std::pair<float, float>> out;
    for (int32_t i = 0; i < path.pointCount; ++i)
        out.emplace_back(path.points[i].x, path.points[i].y);
    return out;
}

TEST(PathEdit, TheClosedTriangle)
{
    // A new path is closed, so the three corners give four internal points, the last being the
    // first corner again. The length is 100 + 100 + 141.42.
    CPath path;
    AddPoints(path, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}});
    ASSERT_EQ(path.internalCount, 4);
    EXPECT_EQ(path.internal[3].x, 0);
    EXPECT_EQ(path.internal[3].y, 0);
    EXPECT_NEAR(path.length, 341.42, 0.01);
    // Half of 341.42 is 170.71: the first side uses up 100, and the other 70.71 lie down the
    // second side, at x = 100.
    const PathPoint half = path.GetPosition(0.5f);
    EXPECT_NEAR(half.x, 100, 1e-4);
    EXPECT_NEAR(half.y, 70.71, 0.01);
    EXPECT_EQ(path.GetPosition(-3).x, 0) << "clamped to the start";
    EXPECT_EQ(path.GetPosition(1).y, 0) << "the end is the first point again";
    EXPECT_NEAR(path.time, 341.42, 0.01) << "at full speed, time is length";
}

TEST(PathEdit, PositionsOnEmptyAndDegeneratePaths)
{
    CPath path;
    // An empty path answers a default position with speed 100, while GetPoint outside the range
    // answers a point with speed 1. The two defaults differ, so do not merge them.
    const PathPoint none = path.GetPosition(0.5f);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.speed, 100);
    path.AddPoint(5, 6, 50);
    EXPECT_EQ(path.GetPosition(0.7f).x, 5) << "a path of length 0 answers its first point";
    EXPECT_EQ(path.GetPoint(1).speed, 1);
    EXPECT_EQ(path.GetPoint(-1).x, 0);
    EXPECT_EQ(path.GetPoint(0).y, 6);
}

TEST(PathEdit, InsertChangeAndDeleteKeepToTheirRanges)
{
    CPath path;
    path.closed = false;
    AddPoints(path, {{0, 0, 100}, {10, 0, 100}});
    // Insert accepts an index equal to the count, and Change and Delete do not: with four points,
    // index 4 leaves the path alone in both calls further down.
    path.InsertPoint(2, 20, 0, 100);
    EXPECT_EQ(path.pointCount, 3) << "at the count: appended";
    path.InsertPoint(4, 30, 0, 100);
    path.InsertPoint(-1, 30, 0, 100);
    EXPECT_EQ(path.pointCount, 3) << "past the count or negative: nothing";
    path.InsertPoint(0, -10, 0, 100);
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{-10, 0}, {0, 0}, {10, 0}, {20, 0}}));
    // From x = -10 to x = 20 on an open line. Moving the last point to 40 later makes it 50, so
    // the length follows an edit without a separate call.
    EXPECT_EQ(path.length, 30);
    path.ChangePoint(4, 1, 1, 1);
    path.DeletePoint(4);
    EXPECT_EQ(path.pointCount, 4);
    path.ChangePoint(3, 40, 0, 100);
    EXPECT_EQ(path.length, 50);
    path.DeletePoint(0);
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{0, 0}, {10, 0}, {40, 0}}));
    // Capacity grows in fives.
    CPath grown;
    for (int i = 0; i < 6; ++i)
        grown.AddPoint(static_cast<float>(i), 0, 100);
    // Five places are used up by the first five points, and the sixth brings five more.
    EXPECT_EQ(grown.pointCapacity, 10);
    grown.ClearPoints();
    EXPECT_EQ(grown.pointCount, 0);
    EXPECT_EQ(grown.length, 0);
}

TEST(PathEdit, SettingsAreClamped)
{
    CPath path;
    for (const auto& [value, stored] : std::vector<std::pair<int32_t, int32_t>>{{12, 8}, {-3, 0}, {5, 5}}) {
        path.SetPrecision(value);
        EXPECT_EQ(path.precision, stored) << value;
    }
    // An unknown kind falls back to 0 and is not clamped to the nearest: 2 becomes 0, not 1.
    // Precision, above, is clamped to 0 to 8.
    for (const auto& [value, stored] : std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {-1, 0}, {1, 1}, {0, 0}}) {
        path.SetKind(value);
        EXPECT_EQ(path.kind, stored) << value;
    }
}

TEST(PathEdit, TransformsTurnAboutTheCentreOfTheBox)
{
    CPath path;
    path.closed = false;
    // The box is 20 by 10 with its centre at (10, 5). Each step below works on the result of the
    // one before, so the order of the calls is part of the expected numbers.
    AddPoints(path, {{0, 0, 100}, {20, 0, 100}, {20, 10, 100}});
    path.Mirror();
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{20, 0}, {0, 0}, {0, 10}}));
    path.Flip();
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{20, 10}, {0, 10}, {0, 0}}));
    path.Reverse();
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{0, 0}, {0, 10}, {20, 10}}));
    // About the centre, x = 0 becomes 10 - 10 * 2 = -10 and x = 20 becomes 30, while y = 0 becomes
    // 5 - 5 * 0.5 = 2.5.
    path.Rescale(2, 0.5f);
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{-10, 2.5f}, {-10, 7.5f}, {30, 7.5f}}));
    path.Shift(10, -2.5f);
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{0, 0}, {0, 5}, {40, 5}}));
    // 90 degrees turns counter-clockwise on the screen (y grows downward).
    CPath line;
    line.closed = false;
    AddPoints(line, {{0, 0, 100}, {10, 0, 100}});
    line.Rotate(90);
    EXPECT_NEAR(line.points[0].x, 5, 1e-5);
    EXPECT_NEAR(line.points[0].y, 5, 1e-5);
    EXPECT_NEAR(line.points[1].x, 5, 1e-5);
    EXPECT_NEAR(line.points[1].y, -5, 1e-5);
    EXPECT_NEAR(line.length, 10, 1e-5) << "rebuilt";
    CPath even;
    // Reversing an even number of points has no middle point that stays in place, unlike the three
    // points above.
    AddPoints(even, {{1, 0, 100}, {2, 0, 100}, {3, 0, 100}, {4, 0, 100}});
    even.Reverse();
    EXPECT_EQ(Points(even), (std::vector<std::pair<float, float>>{{4, 0}, {3, 0}, {2, 0}, {1, 0}}));
}

TEST(PathEdit, AppendAddsTheOtherPathsPoints)
{
    CPath a, b;
    AddPoints(a, {{0, 0, 100}});
    a.Append(nullptr);
    a.Append(&b);
    EXPECT_EQ(a.pointCount, 1);
    AddPoints(b, {{1, 1, 50}, {2, 2, 60}});
    a.Append(&b);
    // The path is both source and target here. The number of points to copy has to be fixed before
    // the first one is added, or the copy would chase its own end; three points become six.
    a.Append(&a);
    EXPECT_EQ(Points(a), (std::vector<std::pair<float, float>>{{0, 0}, {1, 1}, {2, 2}, {0, 0}, {1, 1}, {2, 2}}));
}

TEST(PathEdit, SmoothShapesOfTheEdgeCases)
{
    CPath smooth, straight;
    smooth.closed = straight.closed = false;
    smooth.SetKind(1);
    AddPoints(smooth, {{0, 0, 100}, {50, 10, 100}});
    AddPoints(straight, {{0, 0, 100}, {50, 10, 100}});
    ASSERT_EQ(smooth.internalCount, straight.internalCount) << "two open points: a straight line";
    EXPECT_EQ(smooth.length, straight.length);
    CPath flat;
    flat.closed = false;
    flat.SetKind(1);
    flat.SetPrecision(0);
    // The middle point (50, 50) is only steered by, not passed through, so without subdivision
    // nothing of it remains.
    AddPoints(flat, {{0, 0, 100}, {50, 50, 100}, {100, 0, 100}});
    EXPECT_EQ(flat.internalCount, 2) << "precision 0: only the end points";
    CPath near;
    near.closed = false;
    near.SetKind(1);
    // Four open points give two curve pieces, one around each inner point: two end points and one
    // added point per piece make 4.
    AddPoints(near, {{0, 0, 100}, {8, 0, 100}, {8, 8, 100}, {0, 8, 100}});
    EXPECT_EQ(near.internalCount, 4) << "points 8 apart: one added point per piece";
}

TEST(PathEdit, SmoothPathsMatchAnIndependentSinglePrecisionComputation)
{
    for (size_t c = 0; c < sizeof kSmoothPaths / sizeof kSmoothPaths[0]; ++c) {
        const SmoothPathCase& k = kSmoothPaths[c];
        CPath path;
        // Kind, closed and precision are written before any point is added, because AddPoint
        // builds the internal points from them.
        path.kind = 1;
        path.closed = k.closed != 0;
        path.precision = k.precision;
        for (int i = 0; i < k.pointCount; ++i) {
            const uint32_t* w = &kSmoothPathPoints[(k.firstPoint + i) * 3];
            path.AddPoint(FromBits(w[0]), FromBits(w[1]), FromBits(w[2]));
        }
        // Stops the test on a wrong count, since the loop below would otherwise read beyond the
        // internal points.
        ASSERT_EQ(path.internalCount, k.internalCount) << "path " << c;
        for (int i = 0; i < k.internalCount; ++i) {
            const uint32_t* w = &kSmoothPathInternal[(k.firstInternal + i) * 4];
            const PathInternalPoint& p = path.internal[i];
            // Equal bits leave no tolerance: doing a step of the smoothing in double precision, or
            // in another order, can change the last bit and fail here.
            ASSERT_EQ(Bits(p.x), w[0]) << "path " << c << " point " << i;
            ASSERT_EQ(Bits(p.y), w[1]) << "path " << c << " point " << i;
            ASSERT_EQ(Bits(p.speed), w[2]) << "path " << c << " point " << i;
            ASSERT_EQ(Bits(p.distance), w[3]) << "path " << c << " point " << i;
        }
        EXPECT_EQ(Bits(path.length), k.length) << "path " << c;
        EXPECT_EQ(Bits(path.time), k.time) << "path " << c;
    }
}

TEST(TPageEntryHandles, HandlesAreCheckedNumbersNeverAddresses)
{
    // The handle table is shared by the whole program, and the first handle expected below is
    // right only when it starts empty.
    TPageEntryHandles_Clear();
    TPageEntry entry{};
    entry.width = 16;
    entry.page = 3;
    const int32_t handle = TPageEntryHandle_Add(entry);
    EXPECT_EQ(handle, kTPageEntryHandleBase);
    TPageEntry read{};
    ASSERT_TRUE(TPageEntryHandle_Get(handle, &read));
    EXPECT_EQ(read.width, 16);
    EXPECT_EQ(read.page, 3);
    // None of these was given out. The base plus one is the number the next entry would get, so
    // being in the neighbourhood of a real handle is not enough.
    for (int32_t forged : {-1, 0, 16384, kTPageEntryHandleBase + 1, 0x7FFFFFFF, INT32_MIN})
        EXPECT_FALSE(TPageEntryHandle_Get(forged, &read)) << forged;
    EXPECT_EQ(read.width, 0) << "zeroed for a number that names nothing";
    TPageEntryHandle_Remove(handle);
    EXPECT_FALSE(TPageEntryHandle_Valid(handle)) << "stale";
    // Because numbers are not used again, an old handle kept by a game cannot come to mean a newer
    // entry.
    EXPECT_EQ(TPageEntryHandle_Add(entry), kTPageEntryHandleBase + 1) << "a removed slot is not handed out again";
    // Data-file entry 0 gets no handle, and the answer is -1.
    EXPECT_EQ(TPageEntryHandle_ForFile(0), -1);
    const int32_t file = TPageEntryHandle_ForFile(100);
    EXPECT_EQ(TPageEntryHandle_ForFile(100), file) << "one handle per data-file entry";
    TPageEntryHandles_Clear();
    EXPECT_FALSE(TPageEntryHandle_Valid(file));
}

} // namespace
