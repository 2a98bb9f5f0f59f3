// The turned-box test against exact answers: make_oriented_boxes.py beside this
// test works out 10,000 random pairs with rational arithmetic (Python's fractions)
// and data/oriented_boxes.txt holds its output; pairs that touch, or come within a
// hundredth of a pixel of touching, are left out (the projections are single
// precision). Also the edge rows of the rotated-box rules.
#include "CollisionGeometry.h"

#include <gtest/gtest.h>

#include <fstream>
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

} // namespace
