// Instance bounding boxes in both rounding modes, the point, rectangle, ellipse,
// line and instance tests, oriented boxes, the motion conversions and physics
// bodies. Expected boxes of turned sprites were worked out in single precision
// with Python's struct round trips.
#include "CollisionGeometry.h"
#include "InstanceCollision.h"
#include "InstanceTestSupport.h"
#include "RefString.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace insttest;

// Base of the box, shape and pair fixtures below. It adds nothing to InstanceWorld and gives these
// tests a suite name of their own. A typical test puts a sprite on an instance, sets
// CollisionOptions if the rounding mode matters, and then either calls Compute_BoundingBox itself
// or lets a Collision_ query bring an out-of-date box up to date.
class Collisions : public InstanceWorld {};

// One sprite placement and the box it must give. The edges in expected are inclusive, so a sprite
// 16 pixels wide at x 10 has left 10 and right 25, not 26.
struct BoxCase {
    const char* name;
    CollisionSprite sprite;
    float x, y, xscale, yscale, angle;
    bool truncate;
    InstanceBBox expected;
};

// Runs each placement through Compute_BoundingBox in the mode its truncate member names. Both
// modes are needed because they agree on 10.5 (10 either way) and differ on 11.5, which rounds to
// 12 and truncates to 11. The call must also clear the dirty bit, or later queries would work the
// box out again.
TEST_F(Collisions, BoundingBoxesRoundOrTruncateAsTheOptionsSay)
{
    const CollisionSprite square = BoxSprite(0, 0, 15, 15);
    // The expected boxes fit a position converted to whole pixels first, with the far edge as that
    // position plus the scaled width, converted, less one. For x 2.5, width 3 and scale 1.5: 2.5
    // becomes 2, 2 + 4.5 = 6.5 becomes 6, and right is 5. For 2147483520, adding 16 is lost in
    // single precision, so right ends up one below left. Mirroring x 100 by -1 spans 84 to 99.
    const BoxCase cases[] = {
        {"10.5 rounds to even", square, 10.5f, 0, 1, 1, 0, false, {10, 0, 25, 15}},
        {"10.5 truncated", square, 10.5f, 0, 1, 1, 0, true, {10, 0, 25, 15}},
        {"11.5 rounds up to even", square, 11.5f, 0, 1, 1, 0, false, {12, 0, 27, 15}},
        {"11.5 truncated", square, 11.5f, 0, 1, 1, 0, true, {11, 0, 26, 15}},
        {"origin", BoxSprite(0, 0, 15, 15, 8, 8), 100, 50, 1, 1, 0, false, {92, 42, 107, 57}},
        {"mirrored", square, 100, 50, -1, 1, 0, false, {84, 50, 99, 65}},
        {"scaled", BoxSprite(0, 0, 15, 9), 10.25f, 3.75f, 2, 0.5f, 0, false, {10, 4, 41, 8}},
        {"scaled truncated", BoxSprite(0, 0, 15, 9), 10.25f, 3.75f, 2, 0.5f, 0, true, {10, 3, 41, 7}},
        {"turned 90", BoxSprite(0, 0, 15, 7), 100, 50, 1, 1, 90, false, {100, 34, 107, 49}},
        {"turned 45 about the middle", BoxSprite(0, 0, 9, 9, 5, 5), 50, 50, 1, 1, 45, false, {43, 43, 56, 56}},
        {"-10.5 rounds to even", square, -10.5f, 0, 1, 1, 0, false, {-10, 0, 5, 15}},
        {"-11.5 rounds to even", square, -11.5f, -0.5f, 1, 1, 0, false, {-12, 0, 3, 15}},
        {"-11.5 truncated toward zero", square, -11.5f, -0.5f, 1, 1, 0, true, {-11, 0, 4, 15}},
        {"2.5 with a half-pixel origin rounds to even", BoxSprite(0, 0, 2, 2), 2.5f, 3.5f, 1.5f, 1.5f, 0, false,
         {2, 4, 5, 7}},
        // Out of the integer range and NaN give the lowest integer; the far edge wraps.
        {"beyond the integer range", square, 3e9f, 0, 1, 1, 0, false, {INT32_MIN, 0, INT32_MAX, 15}},
        {"beyond the integer range truncated", square, 3e9f, -3e9f, 1, 1, 0, true,
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"not a number", square, NAN, 0, 1, 1, 0, false, {INT32_MIN, 0, INT32_MAX, 15}},
        {"the last float below 2^31", square, 2147483520.0f, 0, 1, 1, 0, false, {2147483520, 0, 2147483519, 15}},
        {"-2^31", square, -2147483648.0f, 0, 1, 1, 0, true, {INT32_MIN, 0, INT32_MAX, 15}},
    };
    for (const BoxCase& c : cases) {
        // The first member selects truncation and the second the older rule that overrides it. The
        // options must be in place before the box is computed, since the mode is applied during
        // that call.
        CollisionOptions = CollisionOptionValues{c.truncate, false};
        CInstance* in = WithSprite(c.sprite, c.x, c.y);
        in->imageXScale = c.xscale;
        in->imageYScale = c.yscale;
        in->imageAngle = c.angle;
        // With false the spatial index is not told about the change. These cases look at the
        // arithmetic alone; the index is covered by TheBoxTellsTheIndexAndTakesThePreciseFlag.
        Compute_BoundingBox(in, false);
        EXPECT_EQ(in->bbox.left, c.expected.left) << c.name;
        EXPECT_EQ(in->bbox.top, c.expected.top) << c.name;
        EXPECT_EQ(in->bbox.right, c.expected.right) << c.name;
        EXPECT_EQ(in->bbox.bottom, c.expected.bottom) << c.name;
        EXPECT_FALSE(in->instanceFlags & kInstanceBBoxDirty) << c.name;
    }
}

// A query works out the box at a trial position without moving the instance: it must
// be the box the instance gets when it is moved there, bit for bit, in both modes.
TEST_F(Collisions, TheBoxAtAPositionIsTheBoxOfTheMovedInstance)
{
    // The sprites cover an inset precise mask, an origin outside the mask and a one-pixel mask
    // whose origin lies a million pixels away, where single precision starts to lose fractions. A
    // shortcut in the trial computation that adds in a different order would show up in the last
    // one.
    CollisionSprite precise = BoxSprite(2, 1, 13, 6, 7, 3);
    precise.precise = true;
    const CollisionSprite sprites[] = {BoxSprite(0, 0, 15, 15), BoxSprite(0, 0, 7, 23, 4, 12), precise,
                                       BoxSprite(5, 5, 2, 2, -3, 40), BoxSprite(0, 0, 0, 0, 1000000, -1000000)};
    // Halves of both signs separate the two rounding modes, while 1e7, -3e9, NaN and infinity
    // exercise lost fractions and failed integer conversions. The lengths matter below: 11
    // positions and 7 scales share no factor, which lets one counter step through both lists.
    const float positions[] = {0.0f, 10.5f, 11.5f, -0.5f, -11.5f, 0.25f, 99.999f, 1e7f, -3e9f, NAN, INFINITY};
    const float scales[] = {1.0f, -1.0f, 0.5f, 1.5f, 3.0f, -0.25f, 0.0f};
    const float angles[] = {0.0f, 90.0f, 45.0f, -30.0f, 180.0f};
    int checked = 0;
    for (const bool truncate : {false, true}) {
        CollisionOptions = CollisionOptionValues{truncate, false};
        for (const CollisionSprite& sprite : sprites) {
            CInstance* in = WithSprite(sprite, 3.0f, 4.0f);
            for (const float xscale : scales) {
                for (const float angle : angles) {
                    in->imageXScale = xscale;
                    // The counter has grown by 11 since the previous angle, which moves this index
                    // by 4 modulo 7. Seven angle steps in a row therefore use all seven scales:
                    // the first is entry 3 (1.5), the next entry 0 (1.0). The x and y scales vary
                    // independently without another nested loop.
                    in->imageYScale = scales[(checked + 3) % std::size(scales)];
                    in->imageAngle = angle;
                    for (const float x : positions) {
                        // The inner loop starts with a multiple of 11 in the counter, so y is the
                        // entry five places after x, wrapping round. For example, x 0.0 goes with
                        // y 0.25 and NaN with -0.5. A bad value is thus tried on one axis while
                        // the other holds a different one.
                        const float y = positions[(checked++ + 5) % std::size(positions)];
                        // Back to the starting point, because the previous pass left the instance
                        // at its trial position. Without this the check that the query leaves the
                        // box alone would start from a different box on each pass.
                        in->SetPosition(3.0f, 4.0f);
                        Compute_BoundingBox(in, false);
                        const InstanceBBox before = in->bbox;
                        // Starts as the opposite of the sprite's flag, so a query that forgot to
                        // write its output would fail the comparison at the end of the pass.
                        bool atPrecise = !sprite.precise;
                        const InstanceBBox at = Compute_BoundingBoxAt(in, x, y, &atPrecise);
                        EXPECT_EQ(std::memcmp(&before, &in->bbox, sizeof before), 0) << "the instance is not moved";
                        // Now the real move, made by assigning the fields. The explicit
                        // Compute_BoundingBox call that follows gives the reference box and
                        // precise flag for the comparison.
                        in->x = x;
                        in->y = y;
                        Compute_BoundingBox(in, false);
                        const std::string where = std::to_string(x) + "," + std::to_string(y) + " scale " +
                                                  std::to_string(xscale) + " angle " + std::to_string(angle);
                        EXPECT_EQ(at.left, in->bbox.left) << where;
                        EXPECT_EQ(at.top, in->bbox.top) << where;
                        EXPECT_EQ(at.right, in->bbox.right) << where;
                        EXPECT_EQ(at.bottom, in->bbox.bottom) << where;
                        EXPECT_EQ(atPrecise, (in->instanceFlags & kInstancePrecise) != 0) << where;
                    }
                }
            }
            Destroy(in);
        }
    }
    // Without a sprite the box is the truncated point and never precise.
    CInstance* bare = Make(7.75f, -2.5f);
    // Starts true so that the query has to clear it. The options are still those of the last loop
    // pass, truncation, and the trial point differs from the instance's own: -5.5 must give -5,
    // where rounding would give -6 and the real position 7.
    bool atPrecise = true;
    const InstanceBBox at = Compute_BoundingBoxAt(bare, -5.5f, 9.25f, &atPrecise);
    EXPECT_EQ(at.left, -5);
    EXPECT_EQ(at.top, 9);
    EXPECT_EQ(at.right, -5);
    EXPECT_EQ(at.bottom, 9);
    EXPECT_FALSE(atPrecise);
    Destroy(bare);
}

// With both options set the second one wins: truncation mode reports off and 11.5 goes to 12.
// Plain truncation would have given 11, so the left edge alone tells which rule was used.
TEST_F(Collisions, OlderBoundingBoxesKeepTheRounding)
{
    CollisionOptions = CollisionOptionValues{true, true};
    EXPECT_FALSE(Collision_TruncationMode());
    CInstance* in = WithSprite(BoxSprite(0, 0, 15, 15), 11.5f, 0);
    Compute_BoundingBox(in, false);
    EXPECT_EQ(in->bbox.left, 12);
}

// The second argument of Compute_BoundingBox controls whether the index hears of the new box. The
// index must be handed the box from before the change, so the new edges may not be stored over the
// old ones until those have been kept for the call.
TEST_F(Collisions, TheBoxTellsTheIndexAndTakesThePreciseFlag)
{
    CollisionSprite precise = BoxSprite(0, 0, 3, 3);
    precise.precise = true;
    CInstance* in = WithSprite(precise, 5, 5);
    // A box that no computation here would produce: the sprite at (5, 5) gives 5 to 8. If the log
    // shows 1 and 4, the old box was passed. The log is emptied next to drop what creating the
    // instance may have recorded.
    in->bbox = InstanceBBox{1, 2, 3, 4};
    Tree() = TreeLog{};
    Compute_BoundingBox(in, true);
    ASSERT_EQ(Tree().updated.size(), 1u);
    EXPECT_EQ(Tree().updated[0].second.left, 1) << "the index gets the old box";
    EXPECT_EQ(Tree().updated[0].second.bottom, 4);
    EXPECT_TRUE(in->instanceFlags & kInstancePrecise);

    // Without a sprite the box is the truncated position and the index is left alone.
    in->SetSpriteIndex(-1);
    // Negative and not whole, so truncation toward zero (-7) differs from rounding or flooring
    // (-8). All edges collapse onto the one point, and the precise flag left from the former
    // sprite must be cleared.
    in->x = -7.75f;
    in->y = 3.5f;
    Tree() = TreeLog{};
    Compute_BoundingBox(in, true);
    EXPECT_EQ(in->bbox.left, -7);
    EXPECT_EQ(in->bbox.right, -7);
    EXPECT_EQ(in->bbox.top, 3);
    EXPECT_EQ(in->bbox.bottom, 3);
    EXPECT_FALSE(in->instanceFlags & kInstancePrecise);
    EXPECT_TRUE(Tree().updated.empty());
}

// A 16 x 16 box at (10, 20): left 10, top 20, right 25, bottom 35.
class ShapeTests : public Collisions {
protected:
    void SetUp() override
    {
        // The base has to set up the world before WithSprite can put an instance in it.
        Collisions::SetUp();
        m_in = WithSprite(BoxSprite(0, 0, 15, 15), 10, 20);
    }
    CInstance* m_in = nullptr;
};

TEST_F(ShapeTests, PointsOnTheInclusiveEdgesHitAndOneBeyondMisses)
{
    const struct {
        float x, y;
        bool hit;
    } cases[] = {
        {10, 20, true}, {25.9f, 35.9f, true}, {26, 30, false}, {20, 36, false}, {9.99f, 25, false}, {15, 19.99f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_in->Collision_Point(c.x, c.y, false), c.hit) << c.x << ", " << c.y;
    EXPECT_FALSE(m_in->instanceFlags & kInstanceBBoxDirty) << "the box was computed on the way";
}

// The points used lie inside the box, so a miss can come only from the state under test. The mark
// is removed again before the frame count is set to zero, which keeps the two reasons apart.
// Having a box is not enough: without a sprite or without frames there is nothing to hit.
TEST_F(ShapeTests, MarkedOrSpritelessInstancesNeverCollide)
{
    m_in->instanceFlags |= kInstanceMarked;
    EXPECT_FALSE(m_in->Collision_Point(12, 22, false));
    EXPECT_FALSE(m_in->Collision_Rectangle(0, 0, 100, 100, false));
    m_in->instanceFlags &= ~kInstanceMarked;
    Sprites()[1].frameCount = 0;
    EXPECT_FALSE(m_in->Collision_Point(12, 22, false)) << "a sprite without frames";
    m_in->SetSpriteIndex(-1);
    EXPECT_FALSE(m_in->Collision_Point(10, 20, false)) << "no sprite: the box is one point, but no sprite";
}

// Runs both shapes over the same corners to show where they part. The area (0, 0)-(10, 20) shares
// the box's corner pixel, so the rectangle hits, but the ellipse's rim curves away from that
// corner. With (0, 0)-(14, 24) the centre is (7, 12), and (3 / 7)² + (8 / 12)² is about 0.63,
// below 1, so the corner is inside. In the flat case 15.2 and 14.8 both round to 15.
TEST_F(ShapeTests, RectanglesAndEllipses)
{
    const struct {
        const char* name;
        float x1, y1, x2, y2;
        bool rectangle, ellipse;
    } cases[] = {
        {"touching the corner", 0, 0, 10, 20, true, false},
        {"past the right edge", 26, 0, 30, 40, false, false},
        {"corners given backwards", 30, 40, 20, 30, true, true},
        {"ellipse reaching the corner", 0, 0, 14, 24, true, true},
        {"ellipse whose middle is above the box", 12, 0, 20, 21, true, true},
        {"flat ellipse is a rectangle", 15.2f, 0, 14.8f, 40, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_in->Collision_Rectangle(c.x1, c.y1, c.x2, c.y2, false), c.rectangle) << c.name;
        EXPECT_EQ(m_in->Collision_Ellipse(c.x1, c.y1, c.x2, c.y2, false), c.ellipse) << c.name;
    }
}

// A line is cut to the columns the box covers and then compared with its rows. The slope case
// measures back from the far end: 77 - 74 * 78 / 101 is about 19.85 at x 26, just above top 20,
// hence a miss. Swapping the end points must not change the answer, and the vertical line has no
// width to divide by.
TEST_F(ShapeTests, LinesAreClippedToTheBoxColumns)
{
    const struct {
        const char* name;
        float x1, y1, x2, y2;
        bool hit;
    } cases[] = {
        {"through the box", 0, 0, 40, 60, true},
        {"through the box backwards", 40, 60, 0, 0, true},
        {"above the box", 0, 0, 40, 10, false},
        {"passes above the top corner", 0, 0, 40, 25, false},
        // The true line is at y 20.02 at x 26; the slope 78 / 101 puts it at 19.85.
        {"clipped with the engine's slope", 0, 0, 100, 77, false},
        {"below the box", 0, 36, 40, 50, false},
        {"vertical through", 15, 0, 15, 100, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_in->Collision_Line(c.x1, c.y1, c.x2, c.y2, false), c.hit) << c.name;
}

// What one mask query was given: the shape with its whole-number coordinates, plus the position
// and frame of the placed sprite.
struct MaskCall {
    CollisionShape shape;
    CollisionShapeCoords coords;
    float x, y;
    int32_t frame;
};
// Kept at file scope because the service hook is a plain function with no place for test state.
// The values outlive a test, so a test that uses them resets them first.
std::vector<MaskCall> g_maskCalls;
bool g_maskAnswer = false;

// Stands in for the pixel mask: it notes the query and returns the answer chosen by the test.
// Setting that answer to the opposite of the box result shows which of the two decided.
bool RecordMask(const CollisionPlacement& placed, CollisionShape shape, const CollisionShapeCoords& coords)
{
    g_maskCalls.push_back({shape, coords, placed.x, placed.y, placed.frame});
    return g_maskAnswer;
}

// The box is tested first, and the mask is asked only if the caller wants precision and the sprite
// allows it. Truncation mode is on deliberately: y 21.5 must still reach the mask as 22, where
// truncation would give 21. The frame is cut rather than rounded, so image index 2.7 means frame
// 2.
TEST_F(ShapeTests, PrecisionAsksTheMaskWithRoundedCoordinates)
{
    g_maskCalls.clear();
    g_maskAnswer = false;
    InstanceServices.maskCollideShape = &RecordMask;
    Sprites()[1].precise = true;
    Sprites()[1].frameCount = 4;
    CollisionOptions = CollisionOptionValues{true, false}; // truncation mode
    m_in->x = 10.5f;
    m_in->y = 21.5f;
    m_in->imageIndex = 2.7f;
    m_in->MarkBoundingBoxDirty();

    EXPECT_TRUE(m_in->Collision_Point(12.4f, 25.6f, false)) << "not asked for precision";
    EXPECT_TRUE(g_maskCalls.empty());
    EXPECT_FALSE(m_in->Collision_Point(12.4f, 25.6f, true));
    ASSERT_EQ(g_maskCalls.size(), 1u);
    EXPECT_EQ(g_maskCalls[0].shape, CollisionShape::Point);
    EXPECT_EQ(g_maskCalls[0].coords.x1, 12);
    EXPECT_EQ(g_maskCalls[0].coords.y1, 26);
    EXPECT_EQ(g_maskCalls[0].x, 10.0f) << "shape tests round the position, halves to even";
    EXPECT_EQ(g_maskCalls[0].y, 22.0f);
    EXPECT_EQ(g_maskCalls[0].frame, 2);

    // The point looks at the sprite's flag, the other shapes at the instance's.
    m_in->instanceFlags &= ~kInstancePrecise;
    // The box is current by now, so this query does not recompute it; doing so would copy the
    // precise flag from the sprite again and undo the clearing. With the flag off the box alone
    // decides, and the count of mask calls stays at one.
    EXPECT_TRUE(m_in->Collision_Rectangle(11, 22, 13, 24, true));
    EXPECT_EQ(g_maskCalls.size(), 1u);
    m_in->instanceFlags |= kInstancePrecise;
    g_maskAnswer = true;
    EXPECT_TRUE(m_in->Collision_Line(11, 22, 13.5f, 24, true));
    ASSERT_EQ(g_maskCalls.size(), 2u);
    EXPECT_EQ(g_maskCalls[1].shape, CollisionShape::Line);
    EXPECT_EQ(g_maskCalls[1].coords.x2, 14);
}

// Passing the upright box is not sufficient for a turned mask. The diamond reaches about 7.07 from
// its centre, so a point is inside while |dx| + |dy| stays below that. At (43.5, 43.5) the sum is
// 13, a miss even though the box starts at 43. The rectangle that hits reaches (46, 50), where the
// sum is 4.
TEST_F(ShapeTests, TurnedMasksMustAlsoPassTheOrientedTest)
{
    // A 10 x 10 mask turned 45 degrees about its middle: a diamond whose box
    // corners lie outside it.
    CollisionSprite diamond = BoxSprite(0, 0, 9, 9, 5, 5);
    diamond.rotatedRect = true;
    CInstance* in = WithSprite(diamond, 50, 50, 2);
    in->imageAngle = 45;
    in->MarkBoundingBoxDirty();
    EXPECT_TRUE(in->Collision_Point(49.5f, 49.5f, false));
    EXPECT_FALSE(in->Collision_Point(43.5f, 43.5f, false)) << "inside the box, outside the diamond";
    EXPECT_FALSE(in->Collision_Rectangle(43, 43, 44, 44, false));
    EXPECT_TRUE(in->Collision_Rectangle(43, 49, 46, 50, false));
    EXPECT_FALSE(in->Collision_Line(43, 45, 45, 43, false));
    EXPECT_TRUE(in->Collision_Line(43, 43, 56, 56, false));
    EXPECT_FALSE(in->Collision_Ellipse(42, 42, 45, 45, false));
    EXPECT_TRUE(in->Collision_Ellipse(46, 46, 53, 53, false));
}

class InstancePairs : public Collisions {};

// Edges are inclusive, so a shared column is an overlap and adjacent columns are not: a ends at
// 25, so b misses at 26 and hits at 25. The answer does not depend on the order of the pair, an
// instance does not collide with itself, and a mark on one of them rules the pair out.
TEST_F(InstancePairs, BoxesMustOverlapAndTouchingIsApart)
{
    const CollisionSprite square = BoxSprite(0, 0, 15, 15);
    CInstance* a = WithSprite(square, 10, 20);
    CInstance* b = WithSprite(square, 26, 20);
    EXPECT_FALSE(CInstance::Collision_Instance(a, b, false)) << "b.left is a.right + 1";
    b->x = 25;
    b->MarkBoundingBoxDirty();
    EXPECT_TRUE(CInstance::Collision_Instance(a, b, false));
    EXPECT_TRUE(CInstance::Collision_Instance(b, a, false));
    EXPECT_FALSE(CInstance::Collision_Instance(a, a, false));
    b->instanceFlags |= kInstanceMarked;
    EXPECT_FALSE(CInstance::Collision_Instance(a, b, false));
}

// The boxes span 43 to 56 and 54 to 67, so they overlap and the oriented test must decide. Along
// the diagonal the diamonds meet while |dx| + |dy| is below about 14.14. Centres 11 apart on both
// axes give 22, a miss; moved to 56 they give 12, a hit.
TEST_F(InstancePairs, TurnedMasksDecideWhenTheirBoxesOverlap)
{
    CollisionSprite diamond = BoxSprite(0, 0, 9, 9, 5, 5);
    diamond.rotatedRect = true;
    CInstance* a = WithSprite(diamond, 50, 50, 2);
    CInstance* b = WithSprite(diamond, 61, 61, 2);
    for (CInstance* in : {a, b}) {
        in->imageAngle = 45;
        in->MarkBoundingBoxDirty();
    }
    EXPECT_FALSE(CInstance::Collision_Instance(a, b, false)) << "the boxes overlap, the diamonds do not";
    b->x = b->y = 56;
    b->MarkBoundingBoxDirty();
    EXPECT_TRUE(CInstance::Collision_Instance(a, b, false));
}

std::vector<std::pair<float, float>> g_pairPositions;

// One precise sprite in the pair is enough to consult the masks. Unlike the shape queries, this
// path converts the position by the current mode, so 11.5 arrives as 12 and then as 11. The hook
// says no, which makes a precise answer differ from the box overlap; the first call, without
// precision, must not reach it.
TEST_F(InstancePairs, PrecisePairsAskTheMasksAtPositionsOfTheRoundingMode)
{
    CollisionSprite precise = BoxSprite(0, 0, 15, 15);
    precise.precise = true;
    CInstance* a = WithSprite(precise, 11.5f, 20, 3);
    CInstance* b = WithSprite(BoxSprite(0, 0, 15, 15), 20, 20, 4);
    g_pairPositions.clear();
    InstanceServices.maskCollideMask = [](const CollisionPlacement& pa, const CollisionPlacement& pb) {
        g_pairPositions.emplace_back(pa.x, pb.x);
        return false;
    };
    EXPECT_TRUE(CInstance::Collision_Instance(a, b, false));
    EXPECT_FALSE(CInstance::Collision_Instance(a, b, true));
    CollisionOptions = CollisionOptionValues{true, false};
    EXPECT_FALSE(CInstance::Collision_Instance(a, b, true));
    ASSERT_EQ(g_pairPositions.size(), 2u);
    EXPECT_EQ(g_pairPositions[0].first, 12.0f);
    EXPECT_EQ(g_pairPositions[1].first, 11.0f) << "truncation mode";
}

int g_skeletonPairs = 0;

// The skeleton's bounds replace the sprite's: at x 100 they run from 95 to 105, while the 2-pixel
// sprite box would start at 100. The plain instance starts at 104, so even the box test succeeds
// only with the skeleton's bounds. The pair hook is reserved for precise queries and must get the
// skeleton first, though it is the second argument here.
TEST_F(InstancePairs, SkeletonsAnswerTheirOwnBoxesAndPairs)
{
    CollisionSprite skeletonSprite = BoxSprite(0, 0, 1, 1);
    skeletonSprite.kind = kSpriteKindSkeleton;
    skeletonSprite.precise = true;
    // Its address serves as a non-null skeleton handle. The hooks below only compare or pass on
    // the pointer; there is no real skeleton behind it.
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        *out = InstanceBBox{static_cast<int32_t>(placed.x) - 5, 0, static_cast<int32_t>(placed.x) + 5, 10};
        return true;
    };
    g_skeletonPairs = 0;
    InstanceServices.skeletonCollideSprite = [](const CollisionPlacement& s, const CollisionPlacement& o) {
        ++g_skeletonPairs;
        return s.skeleton != nullptr && o.skeleton == nullptr;
    };
    CInstance* skeleton = WithSprite(skeletonSprite, 100, 5, 7);
    CInstance* plain = WithSprite(BoxSprite(0, 0, 3, 3), 104, 2, 8);

    EXPECT_TRUE(skeleton->Collision_Point(95, 0, false)) << "the skeleton's own box";
    EXPECT_FALSE(skeleton->Collision_Point(94, 0, false));
    EXPECT_TRUE(skeleton->instanceFlags & kInstancePrecise);
    EXPECT_TRUE(CInstance::Collision_Instance(plain, skeleton, false));
    EXPECT_EQ(g_skeletonPairs, 0);
    EXPECT_TRUE(CInstance::Collision_Instance(plain, skeleton, true));
    EXPECT_EQ(g_skeletonPairs, 1) << "the skeleton comes first whichever side it is on";
}

// Begin is logged as category * 10 + id and end as 0, so the nesting can be read from the list.
// The pair test opens 61, the two new instances have their boxes computed inside it as 62, 0 and
// 62, 0, and the last 0 closes the pair test. A missing end would shift the rest of the list.
TEST_F(InstancePairs, TheProfilerTimesInstanceTestsAndBoxes)
{
    static std::vector<int32_t> nodes;
    nodes.clear();
    InstanceServices.profilerRunning = [] { return true; };
    InstanceServices.profilerBegin = [](int32_t category, int32_t id) { nodes.push_back(category * 10 + id); };
    InstanceServices.profilerEnd = [] { nodes.push_back(0); };
    CInstance* a = WithSprite(BoxSprite(0, 0, 3, 3), 0, 0);
    CInstance* b = WithSprite(BoxSprite(0, 0, 3, 3), 2, 2);
    CInstance::Collision_Instance(a, b, false);
    EXPECT_EQ(nodes, (std::vector<int32_t>{61, 62, 0, 62, 0, 0}));
}

// Boxes are given as four corners in order round the outline. They are apart if their projections
// on some axis merely meet, so a shared edge is no overlap. For the segment (3, -2)-(7, 2) the
// ranges in x and y do overlap; only its normal separates them, since x - y is 5 on the line and
// at most 4 in the square.
TEST(OrientedBoxes, SeparatingAxesCountTouchingAsApart)
{
    // Two diamonds sharing the edge (1, 1)-(0, 2): every coordinate is exact.
    const OrientedBox a{{{0, 0}, {1, 1}, {0, 2}, {-1, 1}}};
    const OrientedBox touching{{{1, 1}, {2, 2}, {1, 3}, {0, 2}}};
    const OrientedBox overlapping{{{0.5, 0.5}, {1.5, 1.5}, {0.5, 2.5}, {-0.5, 1.5}}};
    const OrientedBox squareA{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
    const OrientedBox squareB{{{4, 1}, {8, 1}, {8, 3}, {4, 3}}};
    EXPECT_FALSE(OrientedBox_Overlap(a, touching));
    EXPECT_FALSE(OrientedBox_Overlap(touching, a));
    EXPECT_TRUE(OrientedBox_Overlap(a, overlapping));
    EXPECT_FALSE(OrientedBox_Overlap(squareA, squareB));

    EXPECT_TRUE(OrientedBox_ContainsPoint(a, {0, 1}));
    EXPECT_FALSE(OrientedBox_ContainsPoint(a, {1, 1})) << "a corner is not strictly inside";
    EXPECT_FALSE(OrientedBox_ContainsPoint(squareA, {4, 2})) << "nor is an edge";

    EXPECT_TRUE(OrientedBox_OverlapLine(squareA, {-1, 2}, {5, 2}));
    EXPECT_FALSE(OrientedBox_OverlapLine(squareA, {-1, 5}, {5, 5}));
    EXPECT_FALSE(OrientedBox_OverlapLine(squareA, {4, 1}, {6, 3})) << "ends on the edge";
    EXPECT_FALSE(OrientedBox_OverlapLine(squareA, {3, -2}, {7, 2})) << "apart only on the segment's own axis";

    // The ellipse test scales the box it is given so that the ellipse becomes a circle. The box is
    // therefore changed by the call and must be restored before the next one. With rx 4 and ry 1,
    // x shrinks by 4: the box ends at 1 and centre 10 becomes 2.5, so the circle starts at 1.5 and
    // misses. Centre 7 becomes 1.75, starts at 0.75 and hits.
    OrientedBox box = squareA;
    EXPECT_FALSE(OrientedBox_OverlapEllipse(&box, {6, 2}, 2, 2)) << "a circle touching the edge";
    box = squareA;
    EXPECT_TRUE(OrientedBox_OverlapEllipse(&box, {5.5, 2}, 2, 2));
    box = squareA;
    EXPECT_FALSE(OrientedBox_OverlapEllipse(&box, {10, 2}, 4, 1)) << "rx 4 reaches from 6 to 14";
    EXPECT_EQ(box.c[1].x, 1.0) << "the box is squeezed by |ry / rx|";
    box = squareA;
    EXPECT_TRUE(OrientedBox_OverlapEllipse(&box, {7, 2}, 4, 1));
}

// The rim counts as inside, unlike the oriented box tests. For (10, 20) in the second ellipse, 16
// / 36 + 81 / 121 is about 1.11, above 1, so it is outside. A half-axis that is zero after
// whole-number halving holds no point, not even the centre. The last box is 2^32 - 1 wide, too
// much for 32-bit arithmetic.
TEST(OrientedBoxes, PointInEllipseIncludesTheRimAndFlatEllipsesHoldNoPoint)
{
    const InstanceBBox square{0, 0, 10, 10};
    EXPECT_TRUE(PointInEllipse(square, 5, 0));
    EXPECT_TRUE(PointInEllipse(square, 10, 5));
    EXPECT_FALSE(PointInEllipse(square, 0, 0));
    const InstanceBBox rect{0, 0, 12, 22}; // centre (6, 11), half-axes 6 and 11
    EXPECT_TRUE(PointInEllipse(rect, 6, 11));
    EXPECT_TRUE(PointInEllipse(rect, 12, 11)) << "on the rim";
    EXPECT_TRUE(PointInEllipse(rect, 6, 0));
    EXPECT_FALSE(PointInEllipse(rect, 10, 20));
    EXPECT_FALSE(PointInEllipse(rect, 13, 11));
    const InstanceBBox flat{5, 0, 5, 10}; // width 0
    EXPECT_FALSE(PointInEllipse(flat, 5, 10));
    EXPECT_FALSE(PointInEllipse(flat, 5, 5));
    const InstanceBBox thin{0, 4, 10, 5}; // half height 5 / 2 = 0
    EXPECT_FALSE(PointInEllipse(thin, 5, 4));
    const InstanceBBox dot{3, 3, 3, 3};
    EXPECT_FALSE(PointInEllipse(dot, 3, 3));
    const InstanceBBox huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_TRUE(PointInEllipse(huge, 0, 0));
    EXPECT_FALSE(PointInEllipse(huge, INT32_MAX, INT32_MAX));
}

class Motion : public InstanceWorld {};

// Directions are degrees counter-clockwise while y grows downward, so a vspeed of 3 means 270 and
// -2 means 90. For (3, 4) the angle is 360 - 53.13 = 306.87. The flags are zeroed on each pass so
// that the dirty bit found afterwards was set by this call, and the sign is tested separately
// because -0 compares equal to 0.
TEST_F(Motion, DirectionAndSpeedFromHspeedAndVspeed)
{
    const struct {
        float h, v, direction, speed;
    } cases[] = {
        {0, 3, 270, 3}, {-1, 0, 180, 1}, {0, -2, 90, 2}, {0, 0, 0, 0}, {1, 0, 0, 1},
        {3, 4, 306.8699f, 5}, {1, -1, 45, 1.4142135f}, {-1, 1, 225, 1.4142135f}, {2, 0.5f, 345.96375f, 2.0615528f},
    };
    CInstance* in = Make(0, 0);
    for (const auto& c : cases) {
        in->hspeed = c.h;
        in->vspeed = c.v;
        in->instanceFlags = 0;
        in->ComputeDirectionAndSpeed();
        EXPECT_FLOAT_EQ(in->direction, c.direction) << c.h << ", " << c.v;
        EXPECT_FLOAT_EQ(in->speed, c.speed) << c.h << ", " << c.v;
        EXPECT_FALSE(std::signbit(in->direction)) << "never -0";
        EXPECT_TRUE(in->instanceFlags & kInstanceBBoxDirty);
    }
}

// The inverse conversion: hspeed is speed times the cosine and vspeed minus speed times the sine,
// so direction 30 at speed 2 gives 1.732 and -1. EXPECT_FLOAT_EQ allows only a few units in the
// last place, which next to 0 is almost nothing, so quarter turns must not leave a small cosine
// remainder.
TEST_F(Motion, HspeedAndVspeedFromDirectionAndSpeed)
{
    const struct {
        float direction, speed, h, v;
    } cases[] = {
        {90, 3, 0, -3}, {180, 2, -2, 0}, {270, 1, 0, 1}, {45, 1.4142135f, 1, -1}, {30, 2, 1.7320508f, -1}, {0, 0, 0, 0},
    };
    CInstance* in = Make(0, 0);
    Tree() = TreeLog{};
    for (const auto& c : cases) {
        in->direction = c.direction;
        in->speed = c.speed;
        in->ComputeHVSpeed();
        EXPECT_FLOAT_EQ(in->hspeed, c.h) << c.direction;
        EXPECT_FLOAT_EQ(in->vspeed, c.v) << c.direction;
    }
    EXPECT_EQ(Tree().dirty.size(), std::size(cases)) << "every change re-files the instance";
}

// What one createBody call was asked for. The points are kept in a vector of their own because def
// holds just a pointer to the caller's array.
struct BodyRequest {
    PhysicsFixtureDef def;
    std::vector<float> points;
    float offsetX, offsetY;
};
std::vector<BodyRequest> g_bodies;
// Its address stands for a physics world; the hooks below do not look behind it.
int g_world = 0;

// Physics tests with recording hooks in place of a physics engine. The world scale of 0.1 turns
// pixels into world units, so expected sizes are a tenth of the scaled pixel sizes, while offsets
// stay in pixels.
class Physics : public InstanceWorld {
protected:
    void SetUp() override
    {
        InstanceWorld::SetUp();
        RunnerHeadless = true;
        g_bodies.clear();
        InstanceServices.roomPhysicsWorld = [](CRoom*) { return reinterpret_cast<CPhysicsWorld*>(&g_world); };
        InstanceServices.physicsWorldScale = [](CPhysicsWorld*) { return 0.1f; };
        InstanceServices.createBody = [](CPhysicsWorld*, const PhysicsFixtureDef& def, CInstance*, float ox, float oy) {
            g_bodies.push_back({def, std::vector<float>(def.points, def.points + 2 * def.pointCount), ox, oy});
            // The pointer is dropped once the points are copied, so a later check cannot read an
            // array that may be gone.
            g_bodies.back().def.points = nullptr;
            return static_cast<CPhysicsObject*>(nullptr);
        };
        Sprites()[1] = BoxSprite(0, 0, 7, 7);
    }
    void TearDown() override
    {
        RunnerHeadless = false;
        InstanceWorld::TearDown();
    }

    // Makes a type whose shape is a flat list of x, y pairs; the count handed over is therefore
    // half the number of floats. The name is set because the error texts checked below contain it.
    CObjectType* PhysicsType(int32_t shapeKind, std::initializer_list<float> points)
    {
        CObjectType* type = AddType(1, 1);
        type->physicsEnabled = true;
        type->physicsShapeKind = shapeKind;
        type->physicsDensity = 0.5f;
        type->physicsGroup = -2;
        type->physicsKinematic = true;
        std::vector<float> xy(points);
        type->SetShapePoints(xy.data(), static_cast<int32_t>(xy.size() / 2));
        type->SetName("obj_ball");
        return type;
    }

    static std::string LastError() { return ErrorState.lastError ? ErrorState.lastError->text : ""; }
};

// The first point is the centre (4, 6) and the second starts with the radius 8. With scales 2 and
// 1 the error is recorded, yet a body is still made at scale 1: radius 8 * 0.1 = 0.8, offset (-4,
// -6). Once both scales are 2 they are applied, giving radius 1.6 and offset x -8.
TEST_F(Physics, ACircleWithUnequalScalesIsReportedAndUsesScaleOne)
{
    PhysicsType(kPhysicsShapeCircle, {4, 6, 8, 0});
    CInstance* in = Make(0, 0, 1);
    in->imageXScale = 2;
    in->imageYScale = 1;
    in->CreatePhysicsBody(nullptr);
    EXPECT_EQ(LastError(), "Image scale for physics object using circle collision should not vary across axes: obj_ball\n");
    ASSERT_EQ(g_bodies.size(), 1u);
    EXPECT_FLOAT_EQ(g_bodies[0].def.radius, 0.8f);
    EXPECT_EQ(g_bodies[0].offsetX, -4.0f);
    EXPECT_EQ(g_bodies[0].offsetY, -6.0f);
    EXPECT_EQ(g_bodies[0].def.density, 0.5f);
    EXPECT_EQ(g_bodies[0].def.collisionGroup, -2);
    EXPECT_TRUE(g_bodies[0].def.kinematic);

    in->imageYScale = 2;
    in->CreatePhysicsBody(nullptr);
    ASSERT_EQ(g_bodies.size(), 2u);
    EXPECT_FLOAT_EQ(g_bodies[1].def.radius, 1.6f);
    EXPECT_EQ(g_bodies[1].offsetX, -8.0f);
}

// Only the centre is given, so there is no second point to read a radius from. Creation must stop
// there with an error instead of reading past the list.
TEST_F(Physics, ACircleWithoutARadiusGetsNoBody)
{
    PhysicsType(kPhysicsShapeCircle, {4, 6});
    CInstance* in = Make(0, 0, 1);
    in->CreatePhysicsBody(nullptr);
    EXPECT_EQ(LastError(), "Corrupt shape data for obj_ball\n");
    EXPECT_TRUE(g_bodies.empty());
}

// Mirroring by -1 turns the points into (0, 0), (-1, 0), (-1, 2) in world units, which would
// reverse the winding, so the list is expected back to front. Scale 2 leaves the order alone and
// gives (0, 0), (2, 0), (2, 2). Zero times -1 is -0; adding 0.0f makes it a plain zero.
TEST_F(Physics, PolygonsScaleTheirPointsAndReverseWhenMirrored)
{
    PhysicsType(kPhysicsShapePolygon, {0, 0, 10, 0, 10, 20});
    CInstance* in = Make(0, 0, 1);
    in->imageXScale = -1;
    in->CreatePhysicsBody(nullptr);
    in->imageXScale = 2;
    in->CreatePhysicsBody(nullptr);
    ASSERT_EQ(g_bodies.size(), 2u);
    EXPECT_EQ(g_bodies[0].def.shapeKind, kPhysicsShapePolygon);
    const std::vector<float> mirrored{-1, 2, -1, 0, 0, 0};
    const std::vector<float> doubled{0, 0, 2, 0, 2, 2};
    ASSERT_EQ(g_bodies[0].points.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(g_bodies[0].points[i] + 0.0f, mirrored[i]) << i;
        EXPECT_FLOAT_EQ(g_bodies[1].points[i], doubled[i]) << i;
    }
}

// Takes away one requirement at a time and restores it before the next, so each call lacks exactly
// one thing. The check at the end covers all three calls, as the list of bodies is cleared only in
// SetUp.
TEST_F(Physics, NothingWithoutPhysicsASpriteOrAWorld)
{
    CObjectType* type = PhysicsType(kPhysicsShapeBox, {0, 0, 1, 0, 1, 1, 0, 1});
    CInstance* in = Make(0, 0, 1);
    type->physicsEnabled = false;
    in->CreatePhysicsBody(nullptr);
    type->physicsEnabled = true;
    Sprites().erase(1);
    in->CreatePhysicsBody(nullptr);
    Sprites()[1] = BoxSprite(0, 0, 7, 7);
    InstanceServices.roomPhysicsWorld = [](CRoom*) { return static_cast<CPhysicsWorld*>(nullptr); };
    in->CreatePhysicsBody(nullptr);
    EXPECT_TRUE(g_bodies.empty());
}

} // namespace
