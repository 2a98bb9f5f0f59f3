// Joints: the creators, values read and written by id, motors, springs and the
// records that go with their bodies and gears.
#include "CPhysicsFixture.h"
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"

#include "CInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Creates joints through a CPhysicsWorld and checks them from both sides: by value ids on the
// CPhysicsJoint record and directly on the Box2D joint behind it. A test first makes the world,
// then bodies with Body(), then joints, whose creators return an id for J() to look up, or -1 on
// refusal. The worlds use 0.1 metres to the pixel, so lengths in the calls are ten times those in
// the library. Two tests run the simulation to check motion, and JointNumbersTest feeds the
// creators and value writes numbers that must be refused.
constexpr double kPi = 3.14159265358979323846;

struct JointTest : ::testing::Test {
    ReportCapture reports;

    JointTest() { Physics_Install(); }
    // Deletes the instances while the world still exists, then the world, and removes the physics
    // module last, in the reverse of the order they were set up.
    ~JointTest() override
    {
        for (CInstance* in : instances)
            delete in;
        world.reset();
        Physics_Remove();
    }

    // A body at (x, y) pixels: static at density 0.
    CPhysicsObject* Body(float x, float y, float density, float radius = 1.0f)
    {
        instances.push_back(new CInstance(x, y, static_cast<int32_t>(instances.size()) + 1, 0, false));
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetCircleShape(radius);
        f->SetDensity(density);
        world->BindFixture(f, instances.back(), 0, 0);
        return instances.back()->physicsObject;
    }
    // Gives null once the joint is gone, which the gear test uses to see deletions.
    static CPhysicsJoint* J(int32_t id) { return CPhysicsJoint::Find(id); }

    std::unique_ptr<CPhysicsWorld> world;
    std::vector<CInstance*> instances;
};

TEST_F(JointTest, RevoluteLimitsAreWrittenOneAtATime)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CPhysicsObject* a = Body(0, 0, 0);
    CPhysicsObject* b = Body(10, 0, 1);
    // Limits go in as radians and are read back in degrees, so a quarter of pi comes out as 45.
    // The maximum torque, 5, stands before the speed, 2, and the motor starts switched off.
    const int32_t id = world->CreateRevoluteJoint(a, b, 0, 0, static_cast<float>(-kPi / 4),
                                                  static_cast<float>(kPi / 4), true, 5, 2, false, false);
    ASSERT_GT(id, 0);
    CPhysicsJoint* j = J(id);
    EXPECT_NEAR(j->GetValue(19), -45, 1e-4);
    EXPECT_NEAR(j->GetValue(20), 45, 1e-4);
    EXPECT_EQ(j->GetValue(21), 1);
    // The library sets both limits in one call, so writing one must pass the other back unchanged.
    j->SetValue(20, 30);
    EXPECT_NEAR(j->GetValue(19), -45, 1e-4);
    EXPECT_NEAR(j->GetValue(20), 30, 1e-4);
    // A lower limit above the upper one would trip the library: refused, reported.
    Physics_InstallAssertHook();
    // The upper limit is 30 by now, so 40 would cross it. The old -45 has to survive the refusal.
    j->SetValue(19, 40);
    EXPECT_NEAR(j->GetValue(19), -45, 1e-4);
    EXPECT_EQ(ReportCapture::Count("SetLimits: lower <= upper"), 1);
    Physics_RemoveAssertHook();
    // A fraction such as 0.4 switches the limits off, where a plain test for non-zero would switch
    // them on.
    j->SetValue(21, 0.4);
    EXPECT_EQ(j->GetValue(21), 0);
    EXPECT_NEAR(j->GetValue(0), 0, 1e-5);
    EXPECT_FLOAT_EQ(j->GetValue(7), 2);
    EXPECT_FLOAT_EQ(j->GetValue(10), 5);
    // A negative speed is valid, as it turns the motor the other way; a negative maximum torque is
    // refused.
    j->SetValue(7, -3);
    EXPECT_FLOAT_EQ(j->GetValue(7), -3);
    // Other kinds' ids, read-only ids and ids out of range.
    for (int32_t other : {11, 13, 14, 15, 17, 22, 23, 25, -1})
        EXPECT_EQ(j->GetValue(other), 0) << other;
    j->SetValue(0, 99);
    EXPECT_NEAR(j->GetValue(0), 0, 1e-5);

    EXPECT_FALSE(static_cast<b2RevoluteJoint*>(j->joint)->IsMotorEnabled());
    // Put to sleep first so that waking can be seen: a motor switched on between sleeping bodies
    // would otherwise move nothing.
    b->body->SetAwake(false);
    j->EnableMotor(true);
    EXPECT_TRUE(static_cast<b2RevoluteJoint*>(j->joint)->IsMotorEnabled());
    EXPECT_TRUE(b->body->IsAwake());
}

TEST_F(JointTest, DistanceLengthAndSpringFollowTheirWrites)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CPhysicsObject* a = Body(0, 0, 1);
    // An offset of 60 by 80 pixels makes a distance of 100 pixels, which is 10 metres in the
    // library.
    CPhysicsObject* b = Body(60, 80, 1);
    const int32_t id = world->CreateDistanceJoint(a, b, 0, 0, 60, 80, false);
    CPhysicsJoint* j = J(id);
    auto* d = static_cast<b2DistanceJoint*>(j->joint);
    EXPECT_NEAR(j->GetValue(15), 100, 1e-4);
    // A joint created without a spring is rigid, which Box2D expresses as equal minimum and
    // maximum lengths.
    EXPECT_EQ(d->GetMinLength(), d->GetMaxLength());
    j->SetValue(15, 50);
    EXPECT_NEAR(j->GetValue(15), 50, 1e-4);
    // Rigid at 0 Hz: both limits follow the length.
    EXPECT_NEAR(d->GetMinLength(), 5.0f, 1e-5);
    EXPECT_NEAR(d->GetMaxLength(), 5.0f, 1e-5);
    // Id 18 is the frequency and 17 the damping ratio. A frequency above 0 turns the rod into a
    // spring, which must open the length limits or it could not stretch.
    j->SetValue(18, 2.5);
    j->SetValue(17, 0.3);
    EXPECT_FLOAT_EQ(j->GetValue(18), 2.5);
    EXPECT_FLOAT_EQ(j->GetValue(17), 0.3f);
    // Minimum 0, as far as the library goes.
    EXPECT_LE(d->GetMinLength(), b2_linearSlop);
    // The library holds stiffness and damping coefficients, not hertz and ratio, so both have to
    // be worked out again after these writes.
    EXPECT_GT(d->GetStiffness(), 0.0f);
    EXPECT_GT(d->GetDamping(), 0.0f);
    // A spring's length leaves the limits open.
    j->SetValue(15, 80);
    EXPECT_LE(d->GetMinLength(), b2_linearSlop);
    EXPECT_NEAR(d->GetLength(), 8.0f, 1e-5);
    // Going back to 0 Hz closes the limits on the current length, 80 pixels or 8 metres, not on
    // the 10 metres the joint was created with.
    j->SetValue(18, 0);
    EXPECT_EQ(d->GetStiffness(), 0.0f);
    EXPECT_NEAR(d->GetMinLength(), 8.0f, 1e-5);
}

TEST_F(JointTest, WeldReferenceAngleAndKindsWithoutAMotor)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CPhysicsObject* a = Body(0, 0, 1);
    CPhysicsObject* b = Body(10, 0, 1);
    CPhysicsJoint* weld = J(world->CreateWeldJoint(a, b, 5, 0, 90, 4, 0.5f, false));
    ASSERT_NE(weld, nullptr);
    EXPECT_EQ(weld->kind, kJointWeld);
    // The angle goes in as 90 degrees and is stored in radians with its sign turned. Id 8 reads
    // that stored value back, still in radians.
    EXPECT_NEAR(static_cast<b2WeldJoint*>(weld->joint)->GetReferenceAngle(), -kPi / 2, 1e-6);
    EXPECT_NEAR(weld->GetValue(8), -kPi / 2, 1e-6);
    EXPECT_GT(static_cast<b2WeldJoint*>(weld->joint)->GetStiffness(), 0.0f);
    EXPECT_EQ(weld->GetValue(7), 0);
    weld->SetValue(7, 5);
    EXPECT_EQ(weld->GetValue(7), 0);
    // Nothing is checked after this: the call on a joint without a motor just has to return.
    weld->EnableMotor(true);

    CPhysicsJoint* friction = J(world->CreateFrictionJoint(a, b, 5, 0, 3, 4, false));
    EXPECT_FLOAT_EQ(friction->GetValue(24), 3);
    EXPECT_FLOAT_EQ(friction->GetValue(23), 4);
    // A negative force is refused and the old value stays, since Box2D asserts that friction
    // limits are not below 0.
    friction->SetValue(24, -1);
    EXPECT_FLOAT_EQ(friction->GetValue(24), 3);
    friction->SetValue(23, 7);
    EXPECT_FLOAT_EQ(friction->GetValue(23), 7);

    CPhysicsJoint* wheel =
        J(world->CreateWheelJoint(a, b, 10, 0, 0, 1, true, 8, 1.5f, 3, 0.7f, false));
    EXPECT_FLOAT_EQ(wheel->GetValue(10), 8);
    EXPECT_FLOAT_EQ(wheel->GetValue(7), 1.5f);
    EXPECT_FLOAT_EQ(wheel->GetValue(18), 3);
    EXPECT_FLOAT_EQ(wheel->GetValue(17), 0.7f);
    // The creator takes no travel limits, so the spring alone holds the wheel along its axis.
    EXPECT_FALSE(static_cast<b2WheelJoint*>(wheel->joint)->IsLimitEnabled());

    CPhysicsJoint* prismatic =
        J(world->CreatePrismaticJoint(a, b, 0, 0, 1, 0, -10, 20, true, 6, 0.5f, false, false));
    // The limits are distances here, so 20 pixels become 2 metres.
    EXPECT_NEAR(static_cast<b2PrismaticJoint*>(prismatic->joint)->GetUpperLimit(), 2.0f, 1e-6);
    EXPECT_FLOAT_EQ(prismatic->GetValue(14), 6);
    prismatic->SetValue(14, 9);
    EXPECT_FLOAT_EQ(prismatic->GetValue(14), 9);
    // Both anchors start at the given point.
    EXPECT_NEAR(prismatic->GetValue(11), 0, 1e-4);

    // The ground points lie 30 pixels above the two bodies and the anchors sit at the body
    // centres, so both rope halves start at 30.
    CPhysicsJoint* pulley = J(world->CreatePulleyJoint(a, b, 0, -30, 10, -30, 0, 0, 0, 0, 1, false));
    ASSERT_NE(pulley, nullptr);
    EXPECT_NEAR(pulley->GetValue(15), 30, 1e-3);
    EXPECT_NEAR(pulley->GetValue(16), 30, 1e-3);
    // Id 15 can be written on a distance joint, but on a pulley it is a measured length, so the
    // write changes nothing.
    pulley->SetValue(15, 5);
    EXPECT_NEAR(pulley->GetValue(15), 30, 1e-3);
    // A ratio the library would assert on makes nothing.
    EXPECT_EQ(world->CreatePulleyJoint(a, b, 0, -30, 10, -30, 0, 0, 0, 0, 0, false), -1);
    // A missing body is answered with -1 as well, without reaching the library.
    EXPECT_EQ(world->CreateDistanceJoint(a, nullptr, 0, 0, 1, 1, false), -1);
}

// Gears join revolute or prismatic joints only, and go before either of them.
TEST_F(JointTest, GearsGoWithTheirJoints)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CPhysicsObject* ground = Body(0, 0, 0);
    CPhysicsObject* wheel1 = Body(0, 0, 1);
    CPhysicsObject* wheel2 = Body(50, 0, 1);
    const int32_t r1 = world->CreateRevoluteJoint(ground, wheel1, 0, 0, 0, 0, false, 0, 0, false, false);
    const int32_t r2 = world->CreateRevoluteJoint(ground, wheel2, 50, 0, 0, 0, false, 0, 0, false, false);
    const int32_t rope = world->CreateRopeJoint(wheel1, wheel2, 0, 0, 50, 0, 60, false);
    EXPECT_EQ(J(rope)->kind, kJointRope);
    EXPECT_NEAR(J(rope)->GetValue(22), 60, 1e-4);
    EXPECT_EQ(J(rope)->GetValue(15), 0);
    J(rope)->SetValue(22, 55);
    EXPECT_NEAR(J(rope)->GetValue(22), 55, 1e-4);
    // A rope has no angle or travel along an axis for a gear to couple, so this is refused and
    // adds no joint to the count below.
    EXPECT_EQ(world->CreateGearJoint(wheel1, wheel2, J(r1), J(rope), 1), -1);
    const int32_t gear = world->CreateGearJoint(wheel1, wheel2, J(r1), J(r2), 2);
    ASSERT_GT(gear, 0);
    // Two revolutes, the rope and the gear.
    EXPECT_EQ(world->LibraryWorld()->GetJointCount(), 4);
    // Box2D gears point at the two joints they couple, so the gear has to be destroyed before the
    // revolute. That takes two of the four joints.
    EXPECT_TRUE(world->DeleteJoint(r1));
    EXPECT_EQ(J(gear), nullptr);
    EXPECT_EQ(world->LibraryWorld()->GetJointCount(), 2);
    // A body going takes every joint on it, a gear over its joints too.
    const int32_t r3 = world->CreateRevoluteJoint(ground, wheel1, 0, 0, 0, 0, false, 0, 0, false, false);
    const int32_t gear2 = world->CreateGearJoint(wheel1, wheel2, J(r3), J(r2), 1);
    ASSERT_GT(gear2, 0);
    // The revolutes are attached to the ground, but the new gear was created between the two
    // wheels. It must go because of the joints it couples, while the rope between the wheels
    // stays.
    world->DestroyBody(ground);
    // The body is already destroyed, so the instance must not still point to it when the fixture
    // deletes the instances.
    instances[0]->physicsObject = nullptr;
    for (int32_t id : {r2, r3, gear2})
        EXPECT_EQ(J(id), nullptr) << id;
    EXPECT_NE(J(rope), nullptr);
    EXPECT_EQ(world->LibraryWorld()->GetJointCount(), 1);
}

// A small swing on a pivot keeps the period 2*pi*sqrt(L/g).
TEST_F(JointTest, PendulumSwingsWithItsPeriod)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    world->SetGravity(0.0f, 10.0f);
    const double length = 2.0;
    // At 5 degrees the small-angle formula is short by only about 0.05 percent, far inside the
    // tolerance below.
    const double angle = 5 * kPi / 180;
    CPhysicsObject* pivot = Body(0, 0, 0, 0.5f);
    // The length is in metres, so the factor of 10 turns it into pixels: the bob starts about 1.7
    // pixels to the side and 19.9 below the pivot.
    CPhysicsObject* bob = Body(static_cast<float>(10 * length * std::sin(angle)),
                               static_cast<float>(10 * length * std::cos(angle)), 1, 0.5f);
    ASSERT_GT(world->CreateRevoluteJoint(pivot, bob, 0, 0, 0, 0, false, 0, 0, false, false), 0);
    // Times the bob crosses the vertical going the same way, interpolated.
    std::vector<double> crossings;
    float lastX = bob->body->GetPosition().x;
    // Twenty seconds at 60 steps a second, about seven swings of 2.8 seconds.
    for (int frame = 1; frame <= 60 * 20; ++frame) {
        world->Update(60, false);
        const float x = bob->body->GetPosition().x;
        // Counting one direction only gives one crossing per period. The step is split where the
        // line meets 0: from 0.03 to -0.01 the crossing lies 0.75 of the way through.
        if (lastX > 0 && x <= 0)
            crossings.push_back((frame - 1 + lastX / (lastX - x)) / 60.0);
        lastX = x;
    }
    ASSERT_GE(crossings.size(), 5u);
    // Seven crossings span six periods, hence the divisor one below the count. Averaging over them
    // keeps the error of a single crossing small.
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    // The 2 percent also has to cover the bob's own turning: a disc of radius 0.5 swinging rigidly
    // 2 metres from its pivot takes about 1.5 percent longer than a point mass.
    EXPECT_NEAR(period, 2 * kPi * std::sqrt(length / 10.0), 0.02 * 2 * kPi * std::sqrt(length / 10.0));
}

TEST_F(JointTest, RopeHoldsItsBodyWithinItsLength)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    world->SetGravity(0.0f, 10.0f);
    CPhysicsObject* anchor = Body(100, 100, 0);
    CPhysicsObject* bob = Body(130, 100, 1);
    // The bob starts 30 pixels from the anchor on a rope of 50, so the rope is slack until this
    // outward throw and gravity stretch it.
    bob->body->SetLinearVelocity(b2Vec2(6.0f, -4.0f));
    const int32_t id = world->CreateRopeJoint(anchor, bob, 100, 100, 130, 100, 50, false);
    ASSERT_GT(id, 0);
    float farthest = 0;
    for (int frame = 0; frame < 600; ++frame) {
        world->Update(60, false);
        const b2Vec2 d = bob->body->GetPosition() - anchor->body->GetPosition();
        farthest = std::max(farthest, d.Length() / 0.1f);
    }
    // One pixel of overshoot is allowed, because the solver corrects a stretched rope over several
    // steps and not at once.
    EXPECT_LE(farthest, 51.0f);
    // Shows that the rope was in fact pulled tight; a bob that stayed near the anchor would pass
    // the upper bound without testing it.
    EXPECT_GT(farthest, 49.0f);
}

} // namespace

namespace {

// Joint numbers the library asserts on (a prismatic joint's lower limit above its
// upper one), or steps into bodies of no number that it then asserts on once they
// touch others: each refused with a report and nothing made or changed, and the
// world steps on with a resting ground, two bodies and a bullet all in place.
struct JointNumbersTest : JointTest {
    void SetUp() override
    {
        world = std::make_unique<CPhysicsWorld>(0.1f, 60);
        // A radius of 3 metres spans 30 pixels, so the top of the ground is at y 30, with a and b
        // 5 pixels apart above it.
        ground = Body(0, 60, 0, 3.0f);
        a = Body(0, 0, 1);
        b = Body(25, 0, 1);
        CPhysicsObject* bullet = Body(-20, -40, 1, 0.2f);
        // Box2D sweeps a bullet against moving bodies too, so a bad position would also reach its
        // time-of-impact code.
        bullet->body->SetBullet(true);
        Physics_InstallAssertHook();
    }
    // Runs before the base destructor, so the hook is gone by the time the bodies and the world
    // are torn down.
    void TearDown() override { Physics_RemoveAssertHook(); }
    // Steps two seconds, which gives bodies time to touch, then walks the library's own body list,
    // so the bullet is covered too. A value that is not finite spreads through contacts, so one
    // bad body can show up in others.
    void ExpectWorldStepsInPlace(const char* what)
    {
        for (int frame = 0; frame < 120; ++frame)
            world->Update(60, false);
        for (const b2Body* body = world->LibraryWorld()->GetBodyList(); body; body = body->GetNext())
            EXPECT_TRUE(body->GetPosition().IsValid() && std::isfinite(body->GetAngle()) &&
                        body->GetLinearVelocity().IsValid())
                << what;
    }

    CPhysicsObject* ground = nullptr;
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
};

TEST_F(JointNumbersTest, CreatorsRefuseThem)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Row {
        const char* what;
        std::function<int32_t(CPhysicsWorld&, CPhysicsObject*, CPhysicsObject*)> create;
        const char* report;
    };
    // The large finite numbers matter as much as the infinite ones: 1e21 pixels is 1e20 metres,
    // whose square no longer fits a float. Crossed prismatic limits are refused even with the
    // limit switched off, and a limit that is not a number fails the same comparison.
    const Row rows[] = {
        {"distance anchor not a number", [&](auto& w, auto* p, auto* q) { return w.CreateDistanceJoint(p, q, nan, 0, 25, 0, false); }, "CreateDistanceJoint"},
        {"distance anchor 1e21 px out", [&](auto& w, auto* p, auto* q) { return w.CreateDistanceJoint(p, q, 1e21f, 0, 25, 0, false); }, "CreateDistanceJoint"},
        {"rope of infinite length", [&](auto& w, auto* p, auto* q) { return w.CreateRopeJoint(p, q, 0, 0, 25, 0, inf, false); }, "CreateRopeJoint"},
        {"revolute anchor 1e11 px out", [&](auto& w, auto* p, auto* q) { return w.CreateRevoluteJoint(p, q, 1e11f, 1e11f, 0, 0, false, 0, 0, false, false); }, "CreateRevoluteJoint"},
        {"revolute motor torque below 0", [&](auto& w, auto* p, auto* q) { return w.CreateRevoluteJoint(p, q, 0, 0, 0, 0, false, -inf, 1, true, false); }, "CreateRevoluteJoint"},
        {"revolute motor speed not a number", [&](auto& w, auto* p, auto* q) { return w.CreateRevoluteJoint(p, q, 0, 0, 0, 0, false, 10, nan, true, false); }, "CreateRevoluteJoint"},
        {"prismatic lower limit above the upper", [&](auto& w, auto* p, auto* q) { return w.CreatePrismaticJoint(p, q, 0, 0, 1, 0, 5, 1, false, 0, 0, false, false); }, "lower <= upper"},
        {"prismatic lower limit not a number", [&](auto& w, auto* p, auto* q) { return w.CreatePrismaticJoint(p, q, 0, 0, 1, 0, nan, 1, true, 0, 0, false, false); }, "lower <= upper"},
        {"prismatic axis infinite", [&](auto& w, auto* p, auto* q) { return w.CreatePrismaticJoint(p, q, 0, 0, inf, 0, -1, 1, false, 0, 0, false, false); }, "CreatePrismaticJoint"},
        {"prismatic motor force below 0", [&](auto& w, auto* p, auto* q) { return w.CreatePrismaticJoint(p, q, 0, 0, 1, 0, -1, 1, false, -3e38f, 3, true, false); }, "CreatePrismaticJoint"},
        {"pulley ratio 3e38", [&](auto& w, auto* p, auto* q) { return w.CreatePulleyJoint(p, q, -20, -50, 20, -50, 0, 0, 0, 0, 3e38f, false); }, "CreatePulleyJoint: ratio > 0"},
        {"pulley ratio 0", [&](auto& w, auto* p, auto* q) { return w.CreatePulleyJoint(p, q, -20, -50, 20, -50, 0, 0, 0, 0, 0, false); }, "CreatePulleyJoint: ratio > 0"},
        {"pulley ratio below 0", [&](auto& w, auto* p, auto* q) { return w.CreatePulleyJoint(p, q, -20, -50, 20, -50, 0, 0, 0, 0, -1, false); }, "CreatePulleyJoint: ratio > 0"},
        {"pulley ground 1e21 px out", [&](auto& w, auto* p, auto* q) { return w.CreatePulleyJoint(p, q, 1e21f, -50, 20, -50, 0, 0, 0, 0, 1, false); }, "CreatePulleyJoint"},
        {"wheel damping below 0", [&](auto& w, auto* p, auto* q) { return w.CreateWheelJoint(p, q, 0, 0, 0, 1, false, 0, 0, 4, -1, false); }, "CreateWheelJoint"},
        {"wheel frequency 3e38", [&](auto& w, auto* p, auto* q) { return w.CreateWheelJoint(p, q, 0, 0, 0, 1, false, 0, 0, 3e38f, 0.5f, false); }, "CreateWheelJoint"},
        {"wheel motor torque not a number", [&](auto& w, auto* p, auto* q) { return w.CreateWheelJoint(p, q, 0, 0, 0, 1, true, nan, 2, 4, 0.5f, false); }, "CreateWheelJoint"},
        {"weld angle 3e38 degrees", [&](auto& w, auto* p, auto* q) { return w.CreateWeldJoint(p, q, 0, 0, 3e38f, 0, 0, false); }, "CreateWeldJoint"},
        {"weld frequency infinite", [&](auto& w, auto* p, auto* q) { return w.CreateWeldJoint(p, q, 0, 0, 0, inf, 1, false); }, "CreateWeldJoint"},
        {"friction torque not a number", [&](auto& w, auto* p, auto* q) { return w.CreateFrictionJoint(p, q, 0, 0, 1, nan, false); }, "CreateFrictionJoint"},
    };
    for (const Row& row : rows) {
        ReportCapture::Reports().clear();
        EXPECT_EQ(row.create(*world, a, b), -1) << row.what;
        // Exactly one report, so a refusal neither passes silently nor goes on to trip a second
        // check.
        EXPECT_EQ(ReportCapture::Count(row.report), 1) << row.what;
        // The -1 alone would not show a joint that had been made in the library and then left
        // there.
        EXPECT_EQ(world->LibraryWorld()->GetJointCount(), 0) << row.what;
    }
    ExpectWorldStepsInPlace("after the refusals");
    // A wheel's axis is a direction: a long one steps as its unit axis does.
    EXPECT_GT(world->CreateWheelJoint(a, b, 0, 0, 0, 1e6f, true, 10, 2, 4, 0.5f, false), 0);
    ExpectWorldStepsInPlace("a wheel on a long axis");
}

TEST_F(JointNumbersTest, ValueWritesRefuseThem)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    // The joints start with valid numbers, so a refused write has a known good value to leave in
    // place.
    const int32_t revolute = world->CreateRevoluteJoint(a, ground, 0, 0, -1, 1, true, 5, 1, true, false);
    const int32_t prismatic = world->CreatePrismaticJoint(b, ground, 25, 0, 1, 0, -1, 1, true, 5, 1, true, false);
    const int32_t distance = world->CreateDistanceJoint(a, b, 0, 0, 25, 0, false);
    const int32_t wheel = world->CreateWheelJoint(b, ground, 25, 0, 0, 1, true, 5, 1, 4, 0.5f, false);
    const int32_t weld = world->CreateWeldJoint(a, ground, 0, 0, 0, 4, 0.5f, false);
    const int32_t rope = world->CreateRopeJoint(a, ground, 0, 0, 0, 60, 80, false);
    const int32_t friction = world->CreateFrictionJoint(b, ground, 25, 0, 1, 1, false);
    // A failed creation would make J() return null, and the loop below uses its result unchecked.
    ASSERT_TRUE(revolute > 0 && prismatic > 0 && distance > 0 && wheel > 0 && weld > 0 && rope > 0 && friction > 0);
    // Values arrive as doubles, so 1e39 and 1e40 are finite here but too large for the library's
    // floats. The 3e38 frequency fits a float, yet overflows once squared for the stiffness.
    const struct {
        int32_t joint;
        int32_t valueId;
        double value;
    } rows[] = {
        {revolute, 7, nan},   {revolute, 10, -1},  {revolute, 19, nan}, {revolute, 20, 1e40},
        {prismatic, 7, inf},  {prismatic, 14, -3e38}, {distance, 15, inf}, {distance, 18, inf},
        {distance, 17, nan},  {wheel, 17, -1},     {wheel, 18, 3e38},   {wheel, 10, nan},
        {weld, 18, -4},       {rope, 22, nan},     {rope, 22, 1e21},   {friction, 23, nan},
        {friction, 23, -1},   {friction, 24, -inf}, {friction, 24, nan},  {friction, 23, 1e39},
        {friction, 24, 1e39},
    };
    for (const auto& row : rows) {
        ReportCapture::Reports().clear();
        CPhysicsJoint* j = J(row.joint);
        const double before = j->GetValue(row.valueId);
        j->SetValue(row.valueId, row.value);
        // Exact equality is meant: a refused write must leave the stored value alone, not write it
        // back through a conversion. A value turned into no number would fail too, as it equals
        // nothing.
        EXPECT_EQ(j->GetValue(row.valueId), before) << row.joint << " " << row.valueId << " " << row.value;
        EXPECT_EQ(ReportCapture::Reports().size(), 1u) << row.joint << " " << row.valueId << " " << row.value;
    }
    // Steps with the seven joints still attached, so a bad number that reached the library without
    // showing in GetValue would come out in the motion.
    ExpectWorldStepsInPlace("after the refused writes");
}

} // namespace
