// Debug drawing as the vertices it reserves: the library's walk with mapped flags
// and colours, and a body's own shapes and joints.
#include "CPhysicsDebugRender.h"
#include "CPhysicsFixture.h"
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"

#include "CInstance.h"
#include "DrawState.h"
#include "RecordingBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The primitives move every vertex by one pixel.
constexpr float kDrawOffset = 1.0f;

// Tests draw into the recording batch and read the result back from g_draws. The world's scale is
// 0.1 metres per pixel, so one metre covers 10 pixels.
struct DebugDrawTest : ::testing::Test {
    ReportCapture reports;

    DebugDrawTest()
    {
        Physics_Install();
        RecordingBatch_Install();
        Draw_ResetState();
        InitCirclePrecision();
        world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    }
    ~DebugDrawTest() override
    {
        // The vector holds raw pointers, so the instances are deleted by hand. The world is reset
        // explicitly because members are destroyed only after this body, which would be after
        // Physics_Remove.
        for (CInstance* in : instances)
            delete in;
        world.reset();
        RecordingBatch_Remove();
        Physics_Remove();
    }
    CPhysicsObject* Bind(float x, float y, CPhysicsFixture* f)
    {
        // The id is taken from the size before the push, so ids start at 1.
        instances.push_back(new CInstance(x, y, static_cast<int32_t>(instances.size()) + 1, 0, false));
        world->BindFixture(f, instances.back(), 0, 0);
        return instances.back()->physicsObject;
    }
    // Sums every recorded draw since the last clear, so a test that draws twice must clear g_draws
    // in between.
    static int32_t Vertices()
    {
        int32_t n = 0;
        for (const RecordedDraw& d : g_draws)
            n += d.Count();
        return n;
    }

    std::unique_ptr<CPhysicsWorld> world;
    std::vector<CInstance*> instances;
};

TEST_F(DebugDrawTest, ScriptFlagsAndColoursMapOntoTheLibrarys)
{
    // The bits do not line up by value: script 4 becomes the library's 16, 8 becomes 4 and 64
    // becomes 8. 16 and 32 have no counterpart, so 127 gives the five library bits, 31.
    const std::pair<int32_t, uint32_t> flags[] = {
        {1, b2Draw::e_shapeBit},          {2, b2Draw::e_jointBit}, {4, b2Draw::e_centerOfMassBit},
        {8, b2Draw::e_aabbBit},           {16, 0},                 {32, 0},
        {64, b2Draw::e_pairBit},          {127, 31},
    };
    for (const auto& [script, library] : flags)
        EXPECT_EQ(Physics_DebugDrawFlags(script), library) << script;
    // Each component is scaled by 256: 0.5 gives 128 and 0.9 gives 230.4, kept as 230.
    EXPECT_EQ(Physics_DebugColour(b2Color(0.5f, 0.9f, 0.5f)), MakeColourFromBytes(128, 230, 128));
    // 256, not 255: a full component wraps to 0.
    EXPECT_EQ(Physics_DebugColour(b2Color(1.0f, 0.0f, 0.25f)), MakeColourFromBytes(0, 0, 64));
}

TEST_F(DebugDrawTest, WorldDrawsOnlyWhatItsFlagsAsk)
{
    CPhysicsFixture* box = CPhysicsFixture::Create();
    box->SetBoxShape(1, 1);
    box->SetDensity(1);
    Bind(50, 50, box);
    Draw_SetAlpha(0.5);
    for (int32_t nothing : {16, 32, 0}) {
        world->DrawDebug(nothing);
        EXPECT_EQ(Vertices(), 0) << nothing;
    }
    world->DrawDebug(1);
    ASSERT_GT(Vertices(), 0);
    // The flags do not outlast the call: they read 0 again once the walk is done.
    EXPECT_EQ(world->DebugRender()->GetFlags(), 0u);
    // A filled box: two triangles in pixels (shapes are in metres), the alpha kept.
    bool corner = false;
    for (const RecordedDraw& d : g_draws)
        for (int32_t i = 0; i < d.Count(); ++i) {
            // The body is at 50 pixels and the half width of 1 m is 10 pixels, so one corner falls
            // at 40, plus the offset.
            corner |= std::abs(d.X(i) - 40 - kDrawOffset) < 1e-3f && std::abs(d.Y(i) - 40 - kDrawOffset) < 1e-3f;
            // Alpha 0.5 is 127.5 of 255, cut to 127.
            EXPECT_EQ(d.Colour(i) >> 24, 127u);
        }
    EXPECT_TRUE(corner);
    g_draws.clear();
    // The centre of mass: red along x, then blue along y, 0.4 m each.
    world->DrawDebug(4);
    // Two lines of two vertices each.
    ASSERT_EQ(Vertices(), 4);
    // The last axis drawn leaves its colour set; blue sits in the high byte of the three.
    EXPECT_EQ(Draw_GetColour() & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DebugDrawTest, BodyDrawsItsShapesAndJointsButNoEdges)
{
    CPhysicsFixture* edge = CPhysicsFixture::Create();
    edge->SetEdgeShape(0, 0, 100, 0);
    CPhysicsObject* ground = Bind(0, 0, edge);
    // The argument is pixels per metre, the inverse of the world's 0.1.
    ground->DrawDebug(10.0f);
    EXPECT_EQ(Vertices(), 0);

    CPhysicsFixture* circle = CPhysicsFixture::Create();
    circle->SetCircleShape(0.5f);
    circle->SetDensity(1);
    CPhysicsObject* ball = Bind(30, 40, circle);
    ball->DrawDebug(10.0f);
    ASSERT_GT(Vertices(), 0);
    float minX = 1e9f, maxX = -1e9f;
    for (const RecordedDraw& d : g_draws)
        for (int32_t i = 0; i < d.Count(); ++i) {
            minX = std::min(minX, d.X(i));
            maxX = std::max(maxX, d.X(i));
        }
    // A radius of 0.5 m is 5 pixels around x 30. The tolerance is wide because the circle is drawn
    // as a polygon, whose vertices may miss the extremes.
    EXPECT_NEAR(minX, 25 + kDrawOffset, 0.6f);
    EXPECT_NEAR(maxX, 35 + kDrawOffset, 0.6f);
    g_draws.clear();

    // A revolute joint adds its cross on the ground too, which has no shape to draw.
    world->CreateRevoluteJoint(ground, ball, 20, 10, 0, 0, false, 0, 0, false, false);
    ground->DrawDebug(10.0f);
    ASSERT_GT(Vertices(), 0);
    float lo = 1e9f, hi = -1e9f;
    for (const RecordedDraw& d : g_draws)
        for (int32_t i = 0; i < d.Count(); ++i) {
            lo = std::min(lo, d.X(i));
            hi = std::max(hi, d.X(i));
        }
    // The cross reaches 2 pixels either side of the anchor at x 20. The ball's own shape would
    // push the maximum to about 36, so these bounds also show that only the ground's drawing was
    // recorded.
    EXPECT_NEAR(lo, 18 + kDrawOffset, 1e-4f);
    EXPECT_NEAR(hi, 22 + kDrawOffset, 1e-4f);
}

} // namespace
