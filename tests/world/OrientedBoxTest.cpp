// The turned-box test against exact answers: make_oriented_boxes.py beside this
// test works out 10,000 random pairs with rational arithmetic (Python's fractions)
// and data/oriented_boxes.txt holds its output; pairs that touch, or come within a
// hundredth of a pixel of touching, are left out (the projections are single
// precision). Also the edge rows of the rotated-box rules.
#include "CollisionGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

struct Turn {
    double cos;
    double sin;
};

Turn TurnAt(int index)
{
    constexpr int kTriples[][3] = {{1, 0, 1}, {3, 4, 5}, {4, 3, 5}, {5, 12, 13}, {12, 5, 13}, {8, 15, 17}, {7, 24, 25},
                                   {20, 21, 29}};
    constexpr int kSigns[][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const int* triple = kTriples[index / 4];
    const int* sign = kSigns[index % 4];
    return Turn{static_cast<double>(sign[0] * triple[0]) / triple[2],
                static_cast<double>(sign[1] * triple[1]) / triple[2]};
}

OrientedBox MakeBox(int cx, int cy, int hx, int hy, int turnIndex)
{
    const Turn turn = TurnAt(turnIndex);
    const double x = cx / 4.0, y = cy / 4.0, w = hx / 4.0, h = hy / 4.0;
    const double local[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    OrientedBox box;
    for (int i = 0; i < 4; ++i) {
        box.c[i] = BoxPoint{x + turn.cos * local[i][0] - turn.sin * local[i][1],
                            y + turn.sin * local[i][0] + turn.cos * local[i][1]};
    }
    return box;
}

OrientedBox Rectangle(double x1, double y1, double x2, double y2)
{
    return OrientedBox{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
}

TEST(OrientedBoxExact, TenThousandPairsAgreeWithRationalArithmetic)
{
    std::ifstream in(std::string(WORLD_TEST_DIR) + "/data/oriented_boxes.txt");
    ASSERT_TRUE(in) << "data/oriented_boxes.txt";
    std::string line;
    int pairs = 0;
    int overlapping = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int a[5], b[5], expected = 0;
        for (int& v : a)
            fields >> v;
        for (int& v : b)
            fields >> v;
        fields >> expected;
        ASSERT_TRUE(fields) << line;
        const OrientedBox boxA = MakeBox(a[0], a[1], a[2], a[3], a[4]);
        const OrientedBox boxB = MakeBox(b[0], b[1], b[2], b[3], b[4]);
        ASSERT_EQ(OrientedBox_Overlap(boxA, boxB), expected == 1) << "line " << pairs + 1 << ": " << line;
        ASSERT_EQ(OrientedBox_Overlap(boxB, boxA), expected == 1) << "both ways, line " << pairs + 1;
        ++pairs;
        overlapping += expected;
    }
    EXPECT_EQ(pairs, 10000);
    EXPECT_GT(overlapping, 1000);
    EXPECT_LT(overlapping, 9000);
}

TEST(OrientedBoxExact, EdgeRows)
{
    // A box turned by 45 degrees around (0, 0) with half diagonal 10: a small
    // rectangle in the corner of its bounding box, outside the box itself, misses.
    OrientedBox diamond;
    const double corners[4][2] = {{0, -10}, {10, 0}, {0, 10}, {-10, 0}};
    for (int i = 0; i < 4; ++i)
        diamond.c[i] = BoxPoint{corners[i][0], corners[i][1]};
    EXPECT_FALSE(OrientedBox_Overlap(diamond, Rectangle(7, 7, 9, 9)));
    EXPECT_TRUE(OrientedBox_Overlap(diamond, Rectangle(3, 3, 4, 4)));
    // Sharing an edge is not overlapping; reversed corners are the same rectangle.
    EXPECT_FALSE(OrientedBox_Overlap(Rectangle(0, 0, 10, 10), Rectangle(10, 0, 20, 10)));
    EXPECT_TRUE(OrientedBox_Overlap(Rectangle(0, 0, 10, 10), Rectangle(20, 10, 9, 0)));
    EXPECT_EQ(OrientedBox_Overlap(Rectangle(0, 0, 10, 10), Rectangle(15, 15, 5, 5)),
              OrientedBox_Overlap(Rectangle(0, 0, 10, 10), Rectangle(5, 5, 15, 15)));
    // The ellipse inscribed in (0, 0, 10, 10) holds (5, 0) and (10, 5) but not
    // (0, 0); one of width 0 holds nothing.
    EXPECT_TRUE(PointInEllipse(InstanceBBox{0, 0, 10, 10}, 5, 0));
    EXPECT_TRUE(PointInEllipse(InstanceBBox{0, 0, 10, 10}, 10, 5));
    EXPECT_FALSE(PointInEllipse(InstanceBBox{0, 0, 10, 10}, 0, 0));
    EXPECT_FALSE(PointInEllipse(InstanceBBox{4, 0, 4, 10}, 4, 5));
}

// Boxes along the axes are answered by interval tests; every edge's normal must give
// the same answer. The boxes: positions at and around -0.0, half pixels, where single
// precision stops holding every integer or half (2^23, 2^24), the int range, 1e15,
// 1e20 and the edge of the float range (3e38 finite, 4e38 past it); edges down to
// 1e-20 and up to 2e19 (beyond which the normals' squares leave the normal floats),
// a zero edge, NaN; all four corner orders; the second box touching, overlapping or
// missing the first by a little, by one float step and by the rounding of its corners.
TEST(OrientedBoxExact, UprightBoxesAnswerAsEveryEdgeNormal)
{
    const double nan = std::nan("");
    const double positions[] = {-0.0, 0.0,  -0.5,       0.5,         7.25,       8388607.5, 8388608.5,
                                16777216,   16777217,   16777218.5,  -16777217,  2147483647, 1e15 + 0.5,
                                1e20,       -1e20,      3.0e38,      -3.0e38,    4e38,       nan};
    const double sizes[] = {1e-20, 0x1p-60, 0x1p-59, 0.25, 1, 8, 1e15, 0x1p60, 2e19, 0};
    const double nudges[] = {0, 1e-9, -1e-9, 0.5, -0.5, 1, -1};
    const auto box = [](double x, double y, double w, double h, int order) {
        // Orders 1 to 3 go round the same rectangle from another corner and the other way.
        const double x1 = order & 1 ? x + w : x, x2 = order & 1 ? x : x + w;
        const double y1 = order & 2 ? y + h : y, y2 = order & 2 ? y : y + h;
        return OrientedBox{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
    };
    int compared = 0, overlapping = 0;
    for (double x : positions) {
        for (double w : sizes) {
            for (int order = 0; order < 4; ++order) {
                // The first box at (x, x / 2 or x) with a square or a flat shape.
                const double y = order < 2 ? x : x / 2;
                const OrientedBox a = box(x, y, w, order == 3 ? 1 : w, order);
                for (double bw : {w, 1.0, 0x1p-60}) {
                    for (double nx : nudges) {
                        for (double ny : nudges) {
                            // Beside the first box's right edge and below its bottom, and on top of it.
                            const double bx[] = {x + w + nx * w, x - bw + nx * bw, x + nx, x + w / 2};
                            const double by[] = {y + ny, y - bw + ny, y + (order == 3 ? 1 : w) + ny * bw};
                            for (double cx : bx) {
                                for (double cy : by) {
                                    const OrientedBox b = box(cx, cy, bw, bw, (order + compared) & 3);
                                    const bool general = OrientedBox_OverlapOnEdges(a, b);
                                    ASSERT_EQ(OrientedBox_Overlap(a, b), general)
                                        << "a (" << x << ", " << y << ") size " << w << " order " << order << ", b ("
                                        << cx << ", " << cy << ") size " << bw;
                                    ASSERT_EQ(OrientedBox_Overlap(b, a), OrientedBox_OverlapOnEdges(b, a));
                                    ++compared;
                                    overlapping += general;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Both answers come up often.
    EXPECT_GT(overlapping, compared / 20);
    EXPECT_LT(overlapping, compared - compared / 20);
    // Four points that are not a rectangle: the last corner off the axes, at an
    // infinity or NaN, past the float range, or folded inside.
    const double inf = std::numeric_limits<double>::infinity();
    const BoxPoint lastCorners[] = {{0, 10},   {-5, 12},  {0, inf},    {-inf, 10}, {-inf, 50},
                                    {50, inf}, {nan, 10}, {nan, 50},   {0, nan},   {50, nan},
                                    {4e38, 10}, {5, 5}};
    for (const BoxPoint& last : lastCorners) {
        OrientedBox a = box(0, 0, 10, 10, 0);
        a.c[3] = last;
        for (double cx : {-20.0, -7.0, -5.0, -4.5, 0.0, 4.5, 5.0, 9.0, 10.0}) {
            for (double cy : {-12.0, -2.0, 0.0, 5.0, 9.5, 10.0, 11.0, 12.0}) {
                const OrientedBox b = box(cx, cy, 2, 2, 0);
                EXPECT_EQ(OrientedBox_Overlap(a, b), OrientedBox_OverlapOnEdges(a, b))
                    << "last corner (" << last.x << ", " << last.y << "), b at (" << cx << ", " << cy << ")";
                EXPECT_EQ(OrientedBox_Overlap(b, a), OrientedBox_OverlapOnEdges(b, a));
            }
        }
    }
}

} // namespace
