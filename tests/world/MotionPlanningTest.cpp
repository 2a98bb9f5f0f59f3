// Linear and potential-field stepping and the grids' instance and drawing
// operations, called through the built-in table in a room of box-sprite
// instances. The path search itself is checked against a Python search
// (mp_grid_oracle_test.py beside this file).
#include "WorldTestSupport.h"
#include "BuiltinCallSupport.h"

#include "BuiltinCall.h"
#include "CPath.h"
#include "CodeFunction.h"
#include "CollisionIndex.h"
#include "GameBuiltins.h"
#include "InstanceCollision.h"
#include "MotionGrid.h"
#include "MotionSteering.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "WorldHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using insttest::BoxSprite;
using insttest::Sprites;

using worldtest::Arg;

// Indices into the shared sprite table. SetUp fills these three slots before each test, and
// PotentialRing takes slot 4 for its posts, so a new sprite needs a number of its own.
constexpr int32_t kSquare = 1; // 16 x 16, origin at the top left
constexpr int32_t kDot = 2;    // 1 x 1
constexpr int32_t kDiamond = 3; // 20 x 20 about its centre, its box turns with the instance

// Fixture for the motion built-ins: a 640 x 480 room, three box sprites, one path and two object
// types, the walker that plans and the wall it meets. Tests place instances with Put, call
// built-ins by name through Call or Number, and read a planned path back with Points.
class MotionPlanning : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        Object_Init();
        CollisionIndex_Install();
        CollisionOptions.collisionTree = true;
        m_roomRecord.width = 640;
        m_roomRecord.height = 480;
        Runner.currentRoom = &m_roomRecord;
        // Box edges are inclusive, so a box from 0 to 15 is 16 pixels wide; width and height are
        // set to match.
        CollisionSprite square = BoxSprite(0, 0, 15, 15);
        square.width = square.height = 16;
        Sprites()[kSquare] = square;
        CollisionSprite dot = BoxSprite(0, 0, 0, 0);
        dot.width = dot.height = 1;
        Sprites()[kDot] = dot;
        CollisionSprite diamond = BoxSprite(0, 0, 19, 19, 10, 10);
        diamond.width = diamond.height = 20;
        diamond.rotatedRect = true;
        Sprites()[kDiamond] = diamond;
        // The function table is emptied before it is filled, so the names the tests call resolve
        // to the registrations made here.
        Code_Function_Free();
        RegisterGameBuiltins();
        m_path = Path_Add();
        m_walker = NewType();
        m_wall = NewType();
    }

    // Undoes the global state the tests touch: paths, grids, potential settings, the drawing hook
    // and the function table. The hook has to go back to null because the drawing test points it
    // at a lambda that records into that test's own list.
    void TearDown() override
    {
        Path_Free();
        MotionGrid_FreeAll();
        Motion_ResetPotentialSettings();
        WorldHooks.drawRectangleColour = nullptr;
        Code_Function_Free();
        GameBuiltins_Free();
        CollisionIndex_Remove();
        ObjectLists_Free();
        Runner.currentRoom = nullptr;
        EventScene::TearDown();
    }

    CObjectType* NewType() { return ObjectType_Find(Object_Add()); }

    // Places an instance ready for collision tests. It enters the tree last, once its sprite and
    // position are set, since those two decide the box it occupies. Instances are not solid unless
    // asked, which matters to the calls that pass false as their last argument and expect a solid
    // wall to block them.
    CInstance* Put(CObjectType* type, float x, float y, int32_t sprite = kSquare, bool solid = false)
    {
        CInstance* instance = InRoom(type->objectIndex, solid ? kInstanceSolid : 0);
        instance->SetSpriteIndex(sprite);
        instance->SetPosition(x, y);
        CollisionTree_Insert(instance);
        return instance;
    }

    static ScriptValue Call(const char* name, CInstance* self, std::vector<Arg> arguments = {})
    {
        return worldtest::CallBuiltin(name, self, std::move(arguments));
    }

    static double Number(const char* name, CInstance* self, std::vector<Arg> arguments = {})
    {
        return worldtest::CallNumber(name, self, std::move(arguments));
    }

    // Copies the x and y of the fixture's path, leaving out the speeds, so a test can compare
    // whole routes and keep the copy while later calls rewrite the path.
    std::vector<std::pair<float, float>> Points() const
    {
        std::vector<std::pair<float, float>> points;
        const CPath* path = Path_Data(m_path);
        for (int32_t i = 0; i < path->pointCount; ++i)
            points.emplace_back(path->points[i].x, path->points[i].y);
        return points;
    }

    // Gives the path a state that a planning call would not leave behind: kind 1, closed, and one
    // odd point with speed 55. A planned path ends up with kind 0 and open, so even a call that
    // merely cleared the path would show.
    void SeedPath()
    {
        CPath* path = Path_Data(m_path);
        path->ClearPoints();
        path->SetKind(1);
        path->SetClosed(true);
        path->AddPoint(-7, -9, 55);
    }

    void ExpectSeededPath() const
    {
        const CPath* path = Path_Data(m_path);
        // The assertion leaves this helper at once when the count is wrong, so points[0] is not
        // read from an empty path. The calling test still carries on.
        ASSERT_EQ(path->pointCount, 1);
        EXPECT_EQ(path->points[0].x, -7);
        EXPECT_EQ(path->points[0].speed, 55);
        EXPECT_EQ(path->kind, 1);
        EXPECT_TRUE(path->closed);
    }

    CRoom m_roomRecord;
    int32_t m_path = -1;
    CObjectType* m_walker = nullptr;
    CObjectType* m_wall = nullptr;
};

TEST(MotionPointDirection, FourAxesAndBetween)
{
    // The y axis points down the screen, so a target 10 below gives 270 and one 10 above gives 90.
    // Coinciding points give 0.
    EXPECT_EQ(Motion_PointDirection(0, 0, 0, 10), 270.0f);
    EXPECT_EQ(Motion_PointDirection(0, 0, 10, 0), 0.0f);
    EXPECT_EQ(Motion_PointDirection(0, 0, 0, -10), 90.0f);
    EXPECT_EQ(Motion_PointDirection(0, 0, -10, 0), 180.0f);
    EXPECT_EQ(Motion_PointDirection(3, 3, 3, 3), 0.0f);
    EXPECT_NEAR(Motion_PointDirection(0, 0, 10, -10), 45.0f, 1e-4);
    EXPECT_NEAR(Motion_PointDirection(0, 0, 10, 10), 315.0f, 1e-4);
}

// The goal is 20 pixels off, the step is 20 too, and a solid wall stands on the goal. The step
// forms report 1 yet neither move nor turn the instance; the path forms also report 1 and still
// write the goal as the second point.
TEST_F(MotionPlanning, GoalOneStepAwayButOccupied)
{
    CInstance* self = Put(m_walker, 0, 0);
    Put(m_wall, 20, 0, kSquare, true);
    self->SetDirection(45);
    for (const char* step : {"mp_linear_step", "mp_potential_step"}) {
        EXPECT_EQ(Number(step, self, {20, 0, 20, false}), 1) << step;
        EXPECT_EQ(self->x, 0) << step;
        EXPECT_EQ(self->direction, 45) << step;
    }
    EXPECT_EQ(Number("mp_linear_step_object", self, {20, 0, 20, static_cast<double>(m_wall->objectIndex)}), 1);
    EXPECT_EQ(self->x, 0);
    const std::vector<std::pair<float, float>> endsOnTheGoal = {{0, 0}, {20, 0}};
    EXPECT_EQ(Number("mp_linear_path", self, {static_cast<double>(m_path), 20, 0, 20, false}), 1);
    EXPECT_EQ(Points(), endsOnTheGoal);
    EXPECT_EQ(Number("mp_potential_path", self, {static_cast<double>(m_path), 20, 0, 20, 2, false}), 1);
    EXPECT_EQ(Points(), endsOnTheGoal);
    EXPECT_EQ(Path_Data(m_path)->kind, 0);
    EXPECT_FALSE(Path_Data(m_path)->closed);
}

// With no distance left there is no direction to face, so both steps report arrival and the old
// direction of 123 stays.
TEST_F(MotionPlanning, AlreadyOnTheGoalChangesNothing)
{
    CInstance* self = Put(m_walker, 30, 40);
    self->SetDirection(123);
    EXPECT_EQ(Number("mp_linear_step", self, {30, 40, 5, true}), 1);
    EXPECT_EQ(Number("mp_potential_step", self, {30, 40, 5, true}), 1);
    EXPECT_EQ(self->direction, 123);
}

TEST_F(MotionPlanning, LinearStepMovesAndTurnsTowardsTheGoal)
{
    CInstance* self = Put(m_walker, 0, 0);
    EXPECT_EQ(Number("mp_linear_step", self, {0, 100, 10, false}), 0);
    EXPECT_EQ(self->y, 10);
    EXPECT_EQ(self->direction, 270);
    // From y = 10 the goal at 15 is 5 away, less than the step of 10, so the instance lands on 15
    // and does not overshoot to 20.
    EXPECT_EQ(Number("mp_linear_step", self, {0, 15, 10, false}), 1) << "arrives";
    EXPECT_EQ(self->y, 15);
}

TEST_F(MotionPlanning, LinearPathTowardsAWallKeepsEveryPositionAndPutsTheInstanceBack)
{
    CInstance* self = Put(m_walker, 0, 0);
    Put(m_wall, 100, 0, kSquare, true);
    self->SetDirection(200);
    EXPECT_EQ(Number("mp_linear_path", self, {static_cast<double>(m_path), 200, 0, 10, false}), 0);
    std::vector<std::pair<float, float>> expected;
    // The walker is 16 wide and the wall starts at x = 100. At 80 its box ends at 95 and is free;
    // at 90 it would reach 105 and hit the wall. That leaves nine points, 0 to 80.
    for (int x = 0; x <= 80; x += 10)
        expected.emplace_back(static_cast<float>(x), 0.0f);
    EXPECT_EQ(Points(), expected);
    EXPECT_EQ(self->x, 0);
    EXPECT_EQ(self->y, 0);
    EXPECT_EQ(self->direction, 200);

    // The object form only sees its own object: the wall is not solid to it.
    CObjectType* other = NewType();
    // No instance of this new type exists, so nothing blocks the way: 200 pixels in steps of 10
    // make 20 moves, and with the start 21 points.
    EXPECT_EQ(Number("mp_linear_path_object", self, {static_cast<double>(m_path), 200, 0, 10,
                                                     static_cast<double>(other->objectIndex)}),
              1);
    EXPECT_EQ(Points().size(), 21u);
    EXPECT_EQ(Points().back(), std::make_pair(200.0f, 0.0f));
}

TEST_F(MotionPlanning, PathFormsRefuseBadArgumentsAndLeaveThePath)
{
    CInstance* self = Put(m_walker, 0, 0);
    SeedPath();
    // Three refusals that return 0: a factor of 0.5, which is below 1, then a step of 0, then a
    // negative step. The seeded path must survive them all.
    EXPECT_EQ(Number("mp_potential_path", self, {static_cast<double>(m_path), 100, 0, 10, 0.5, false}), 0);
    ExpectSeededPath();
    EXPECT_EQ(Number("mp_potential_path", self, {static_cast<double>(m_path), 100, 0, 0, 2, false}), 0);
    EXPECT_EQ(Number("mp_linear_path", self, {static_cast<double>(m_path), 100, 0, -1, false}), 0);
    ExpectSeededPath();
    // A path index that does not exist is told apart from a bad step: the result is undefined, not
    // 0.
    const ScriptValue missing = Call("mp_linear_path", self, {99, 100, 0, 10, false});
    EXPECT_EQ(ValueKindOf(&missing), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(self->x, 0);
}

TEST_F(MotionPlanning, SettingsBelowOneAreStoredAsOne)
{
    CInstance* self = Put(m_walker, 0, 0);
    // Each of the three numbers has a floor of 1, while larger values are kept as given, fractions
    // included, as the 2.5 below shows.
    Call("mp_potential_settings", self, {0, 0, 0, false});
    EXPECT_EQ(Potential.maxRotation, 1);
    EXPECT_EQ(Potential.rotationStep, 1);
    EXPECT_EQ(Potential.lookAhead, 1);
    EXPECT_FALSE(Potential.rotateOnSpot);
    Call("mp_potential_settings", self, {45, 15, 2.5, true});
    EXPECT_EQ(Potential.maxRotation, 45);
    EXPECT_EQ(Potential.rotationStep, 15);
    EXPECT_EQ(Potential.lookAhead, 2.5);
    EXPECT_TRUE(Potential.rotateOnSpot);
}

// A one-pixel walker in the middle of a ring of posts 100 pixels out, one post
// per 10 degrees from the goal direction (0); the walker may turn any amount.
class PotentialRing : public MotionPlanning {
protected:
    // Builds the ring, leaving out the posts at the angles in missing, which must be written as
    // multiples of 10 from -170 to 180 to match. A step of 100 pixels at an angle ends in the
    // middle of that angle's post, so each missing post opens exactly one direction. Neighbouring
    // posts are about 17 pixels apart and 6 wide, so they do not reach into the gap.
    void Ring(std::vector<int> missing)
    {
        CollisionSprite post = BoxSprite(0, 0, 5, 5);
        post.width = post.height = 6;
        Sprites()[kPost] = post;
        m_self = Put(m_walker, 300, 200, kDot);
        for (int a = -170; a <= 180; a += 10) {
            if (std::find(missing.begin(), missing.end(), a) != missing.end())
                continue;
            const double r = a * 3.14159265358979 / 180;
            // 297 and 197 are the walker's 300 and 200 less half a post, which centres the post on
            // the ring. The sine is subtracted because angles run anticlockwise while y grows
            // downwards.
            Put(m_wall, static_cast<float>(297 + 100 * std::cos(r)), static_cast<float>(197 - 100 * std::sin(r)), kPost,
                true);
        }
        Call("mp_potential_settings", m_self, {180, 10, 1, false});
    }
    static constexpr int32_t kPost = 4;
    CInstance* m_self = nullptr;
};

TEST_F(PotentialRing, TriesMinusBeforePlusUpTo170AndNever180)
{
    Ring({-170, 170});
    EXPECT_EQ(Number("mp_potential_step", m_self, {1000, 200, 100, false}), 0);
    // Adding 360 before the remainder brings -170 and 190 to the same value, so the check holds
    // whichever way the direction is stored.
    EXPECT_NEAR(std::fmod(m_self->direction + 360, 360), 190, 1e-3) << "g - 170 comes before g + 170";
    EXPECT_NEAR(m_self->x, 300 - 100 * std::cos(10 * 3.14159265 / 180), 1e-3);
    EXPECT_NEAR(m_self->y, 200 + 100 * std::sin(10 * 3.14159265 / 180), 1e-3);
}

TEST_F(PotentialRing, PlusSideWhenOnlyItIsOpen)
{
    Ring({170});
    EXPECT_EQ(Number("mp_potential_step", m_self, {1000, 200, 100, false}), 0);
    EXPECT_NEAR(m_self->direction, 170, 1e-3);
}

TEST_F(PotentialRing, StraightBackIsNeverTried)
{
    // The single gap lies directly opposite the goal. Although the maximum rotation is 180, that
    // direction is not tried, so the walker stays where it is.
    Ring({180});
    m_self->SetDirection(33);
    EXPECT_EQ(Number("mp_potential_step", m_self, {1000, 200, 100, false}), 0);
    EXPECT_EQ(m_self->x, 300);
    EXPECT_EQ(m_self->direction, 33) << "no turn on the spot when it is off";
    // Now turning on the spot is on with a maximum of 40: 33 + 40 = 73. The goal lies at direction
    // 0, so this turn leads away from it.
    Call("mp_potential_settings", m_self, {40, 10, 1, true});
    Number("mp_potential_step", m_self, {1000, 200, 100, false});
    EXPECT_EQ(m_self->direction, 73) << "turned by the maximum rotation";
}

TEST_F(PotentialRing, PathEndsAfterAHundredStandingSteps)
{
    Ring({});
    m_self->SetDirection(10);
    EXPECT_EQ(Number("mp_potential_path", m_self, {static_cast<double>(m_path), 1000, 200, 100, 3, false}), 0);
    EXPECT_EQ(Points().size(), 102u) << "the start and 101 standing steps";
    EXPECT_EQ(m_self->x, 300);
    EXPECT_EQ(m_self->direction, 10);
}

TEST_F(MotionPlanning, PotentialPathAroundAWall)
{
    CInstance* self = Put(m_walker, 0, 100);
    CInstance* wall = Put(m_wall, 60, 80, kSquare, true);
    // Three times the height makes the wall 48 pixels tall from y = 80, so it covers the walker's
    // straight line at y = 100 and forces a detour.
    wall->SetImageYScale(3);
    // The loop below reads wall->bbox directly, so the box is worked out again after the scaling.
    Compute_BoundingBox(wall, true);
    EXPECT_EQ(Number("mp_potential_path", self, {static_cast<double>(m_path), 200, 100, 4, 3, false}), 1);
    const std::vector<std::pair<float, float>> points = Points();
    EXPECT_EQ(points.front(), std::make_pair(0.0f, 100.0f));
    EXPECT_EQ(points.back(), std::make_pair(200.0f, 100.0f));
    const InstanceBBox w = wall->bbox;
    // Tests the walker's box at every path point without moving it. Points are at most a step of 4
    // apart, far less than the 16-pixel wall, so a route through the wall could not slip between
    // two of them.
    for (const auto& [x, y] : points) {
        bool precise = false;
        const InstanceBBox b = Compute_BoundingBoxAt(self, x, y, &precise);
        EXPECT_TRUE(b.right < w.left || b.left > w.right || b.bottom < w.top || b.top > w.bottom)
            << "the path runs through the wall at " << x << ", " << y;
    }
    EXPECT_EQ(self->x, 0);
}

TEST_F(MotionPlanning, GridTakesInstancesByBoxOrByShape)
{
    CInstance* self = Put(m_walker, 0, 0);
    CInstance* turned = Put(m_wall, 50, 50, kDiamond);
    turned->SetImageAngle(45);
    // The 25 x 25 cells of 4 pixels cover 0 to 100. Turned by 45 degrees, the 20-pixel square
    // reaches about 14.1 from (50, 50). Cell (9, 9) spans 36 to 40 on both axes: inside the
    // upright box around the shape, but outside the shape itself.
    const double grid = Number("mp_grid_create", self, {0, 0, 25, 25, 4, 4});
    Call("mp_grid_add_instances", self, {grid, static_cast<double>(m_wall->objectIndex), false});
    // The box sprite turns with the instance, so even the imprecise form tests the shape.
    EXPECT_EQ(Number("mp_grid_get_cell", self, {grid, 9, 9}), 0) << "corner of the box, outside the diamond";
    EXPECT_EQ(Number("mp_grid_get_cell", self, {grid, 12, 12}), -1);
    EXPECT_EQ(Number("mp_grid_get_cell", self, {grid, 12, 9}), -1) << "top point of the diamond";

    // Without the flag the instance counts by its upright box. At 44 degrees that box still
    // reaches about 14.1 from the centre, so cell (9, 9) is now taken.
    Sprites()[kDiamond].rotatedRect = false;
    turned->SetImageAngle(44);
    Call("mp_grid_clear_all", self, {grid});
    Call("mp_grid_add_instances", self, {grid, static_cast<double>(m_wall->objectIndex), false});
    EXPECT_EQ(Number("mp_grid_get_cell", self, {grid, 9, 9}), -1) << "the whole box";
    // No grid has this number; the call must do no harm. The rectangle cleared next ends at 99, in
    // the last cell, so it frees the whole grid.
    Call("mp_grid_add_instances", self, {grid + 1, static_cast<double>(m_wall->objectIndex), false});
    Call("mp_grid_clear_rectangle", self, {grid, 0, 0, 99, 99});
    EXPECT_EQ(Number("mp_grid_get_cell", self, {grid, 12, 12}), 0);
}

TEST_F(MotionPlanning, GridDrawsEveryCellColumnByColumn)
{
    struct Rect {
        float x1, y1, x2, y2;
        uint32_t colour;
    };
    // Static, so that the hook's lambda can reach it without a capture. It outlives the test,
    // hence the clear before use.
    static std::vector<Rect> drawn;
    drawn.clear();
    WorldHooks.drawRectangleColour = [](float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                                        uint32_t c4, bool outline) {
        EXPECT_TRUE(c1 == c2 && c2 == c3 && c3 == c4);
        EXPECT_FALSE(outline);
        drawn.push_back({x1, y1, x2, y2, c1});
    };
    CInstance* self = Put(m_walker, 0, 0);
    const double grid = Number("mp_grid_create", self, {10, 20, 2, 3, 8, 5});
    Call("mp_grid_add_cell", self, {grid, 1, 0});
    Call("mp_grid_draw", self, {grid});
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[0].x1, 10);
    EXPECT_EQ(drawn[0].y2, 25);
    EXPECT_EQ(drawn[1].y1, 25) << "down the first column first";
    EXPECT_EQ(drawn[3].x1, 18);
    EXPECT_EQ(drawn[3].x2, 26);
    // With three rows per column, cell (1, 0) is drawn at index 1 * 3 + 0 = 3, the one blocked
    // cell and the one in the other colour.
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_EQ(drawn[i].colour, i == 3 ? 0x0000FFu : 0x008000u) << i;
    Call("mp_grid_draw", self, {grid + 5});
    EXPECT_EQ(drawn.size(), 6u);

    // Far out with large cells the edges pass the 32-bit range.
    drawn.clear();
    // The second column runs from 3,000,000,000 to 4,000,000,000, beyond the signed 32-bit limit
    // of 2,147,483,647, so edges worked out in that type would come out wrong.
    const double far = Number("mp_grid_create", self, {2000000000, 0, 2, 1, 1000000000, 1});
    Call("mp_grid_draw", self, {far});
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].x1, 3.0e9f);
    EXPECT_EQ(drawn[1].x2, 4.0e9f);
    // Start and goal both lie in the first column's cell, so the path is just those two points.
    EXPECT_EQ(Number("mp_grid_path", self, {far, static_cast<double>(m_path), 2000000001, 0, 2100000000, 0, 1}), 1);
    EXPECT_EQ(Points().size(), 2u);
}

// The queue is global, so the test clears it before and after. 3000 pushed less 2000 popped leaves
// 1000; 6000 more make 7000 waiting, which fit in 8192. The 9000 pushed in total would not, so
// popped cells must give their room back.
TEST(CellQueue, GrowsByDoublingAndKeepsItsOrder)
{
    CellQueue_Clear();
    for (int32_t i = 0; i < 3000; ++i)
        CellQueue_Push(i);
    for (int32_t i = 0; i < 2000; ++i)
        ASSERT_EQ(CellQueue_Pop(), i);
    // The ring has wrapped; growing now must still hand the cells back in order.
    for (int32_t i = 3000; i < 9000; ++i)
        CellQueue_Push(i);
    EXPECT_EQ(CellQueue_Capacity(), 8192);
    for (int32_t i = 2000; i < 9000; ++i)
        ASSERT_EQ(CellQueue_Pop(), i);
    // An empty queue answers -1, which cannot be mistaken for a cell number as long as those start
    // at 0.
    EXPECT_EQ(CellQueue_Pop(), -1);
    CellQueue_Clear();
}

} // namespace
