// The phy_* instance variables through the variable table: an instance's body read
// and written in pixels, degrees and steps, the messages without a body or a world,
// and the contact being reported read inside collision events.
#include "CPhysicsFixture.h"
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"
#include "PhysicsVariables.h"

#include "BuiltinVariables.h"
#include "EventStages.h"
#include "FrameTimer.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RunnerState.h"
#include "VariableAccess.h"
#include "world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;

class PhysicsVariablesTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        Object_Init();
        Physics_Install();
        BuiltinVariable_InitTable();
        PhysicsVariables_Register();
        ball = Type(0, "obj_ball");
        plain = Type(1, "obj_plain");
        plain->physicsEnabled = false;
        Format2Game = false;
    }
    void TearDown() override
    {
        Runner.currentRoom = nullptr;
        room.physicsWorld = nullptr;
        world.reset();
        ClearBuiltinVariables();
        Physics_Remove();
        EventScene::TearDown();
        Object_Init();
        CollisionPairs_Build();
    }
    CObjectType* Type(int32_t index, const char* name)
    {
        EXPECT_EQ(Object_Add(), index);
        CObjectType* type = ObjectType_Find(index);
        type->SetName(name);
        type->parentIndex = -1;
        type->physicsEnabled = true;
        return type;
    }
    void MakeWorld(float scale, int32_t speed)
    {
        CollisionPairs_Build();
        world = std::make_unique<CPhysicsWorld>(scale, speed);
        world->SetGravity(0.0f, 0.0f);
        room.physicsWorld = world.get();
        room.speed = speed;
        Runner.currentRoom = &room;
    }
    // An instance of the object at (x, y) pixels with a box of half extents (hw, hh) metres.
    CInstance* Body(int32_t objectIndex, float x, float y, float hw, float hh, float density)
    {
        CInstance* in = InRoom(objectIndex);
        in->x = x;
        in->y = y;
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetBoxShape(hw, hh);
        f->SetDensity(density);
        EXPECT_EQ(world->BindFixture(f, in, 0.0f, 0.0f), 0);
        CPhysicsFixture::Delete(f->Id());
        return in;
    }

    static int32_t Id(const char* name)
    {
        const int32_t id = FindBuiltinVariable(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // The value read; NaN stands for undefined and infinity for a value left unset.
    static double Read(CInstance* in, const char* name, int32_t index = kNoArrayIndex)
    {
        ScriptValue out;
        SetUnset(&out);
        EXPECT_TRUE(GetVariableDirect(in, Id(name), index, &out)) << name;
        if (ValueKindOf(&out) == VALUE_UNDEFINED)
            return NAN;
        if (ValueKindOf(&out) != VALUE_NUMBER)
            return INFINITY;
        return out.real;
    }
    static bool Write(CInstance* in, const char* name, double number)
    {
        ScriptValue value;
        SetReal(&value, number);
        return SetVariableDirect(in, Id(name), kNoArrayIndex, &value);
    }

    ReportCapture reports;
    CRoom room;
    std::unique_ptr<CPhysicsWorld> world;
    CObjectType* ball = nullptr;
    CObjectType* plain = nullptr;
};

TEST_F(PhysicsVariablesTest, ReadsGiveTheBodyInPixelsDegreesAndSteps)
{
    MakeWorld(0.1f, 30);
    CInstance* in = Body(0, 30.0f, 40.0f, 1.0f, 1.0f, 1.0f);
    b2Body* body = in->physicsObject->body;
    body->SetLinearVelocity(b2Vec2(6.0f, -8.0f));
    body->SetAngularVelocity(kPi);
    body->SetTransform(body->GetPosition(), kPi / 2);

    EXPECT_NEAR(Read(in, "phy_position_x"), 30.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_position_y"), 40.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_rotation"), 90.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_angular_velocity"), 180.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_linear_velocity_x"), 60.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_linear_velocity_y"), -80.0, 1e-4);
    // At a room speed of 30: pixels per step.
    EXPECT_NEAR(Read(in, "phy_speed_x"), 2.0, 1e-5);
    EXPECT_NEAR(Read(in, "phy_speed_y"), -80.0 / 30.0, 1e-5);
    EXPECT_NEAR(Read(in, "phy_speed"), 100.0 / 30.0, 1e-5);
    // A 2 m square of density 1: mass 4, inertia m (w^2 + h^2) / 12 about its centre.
    EXPECT_NEAR(Read(in, "phy_mass"), 4.0, 1e-5);
    EXPECT_NEAR(Read(in, "phy_inertia"), 4.0 * 8.0 / 12.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_com_x"), 30.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_com_y"), 40.0, 1e-4);
    EXPECT_EQ(Read(in, "phy_dynamic"), 1.0);
    EXPECT_EQ(Read(in, "phy_kinematic"), 0.0);
    EXPECT_EQ(Read(in, "phy_sleeping"), 0.0);
    EXPECT_EQ(Read(in, "phy_bullet"), 0.0);
    EXPECT_EQ(Read(in, "phy_fixed_rotation"), 0.0);
    EXPECT_EQ(Read(in, "phy_active"), 1.0);
    EXPECT_NEAR(Read(in, "phy_position_xprevious"), 30.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_position_yprevious"), 40.0, 1e-4);
    body->SetAwake(false);
    EXPECT_EQ(Read(in, "phy_sleeping"), 1.0);
    // The inertia is about the body's origin: (1 - 4 x 0.25) about the centre of mass
    // moved out by 0.5 m, plus m |c|^2.
    in->physicsObject->SetMassData(4.0f, 0.5f, 0.0f, 3.0f);
    EXPECT_NEAR(Read(in, "phy_inertia"), 3.0, 1e-5);
    // Turned a quarter: the centre lies 5 px below the origin.
    EXPECT_NEAR(Read(in, "phy_com_x"), 30.0, 1e-4);
    EXPECT_NEAR(Read(in, "phy_com_y"), 45.0, 1e-4);

    // The second format steps at the frame timer's rate.
    Format2Game = true;
    FrameTimer.SetFPS(60.0);
    body->SetLinearVelocity(b2Vec2(6.0f, 0.0f));
    EXPECT_NEAR(Read(in, "phy_speed_x"), 1.0, 1e-5);
    FrameTimer.SetFPS(0.0);
    Format2Game = false;
    EXPECT_TRUE(reports.Reports().empty());
}

TEST_F(PhysicsVariablesTest, WritesReachTheBodyInLibraryUnits)
{
    MakeWorld(0.1f, 30);
    CInstance* in = Body(0, 30.0f, 40.0f, 1.0f, 1.0f, 1.0f);
    b2Body* body = in->physicsObject->body;
    body->SetAwake(false);
    EXPECT_TRUE(Write(in, "phy_position_x", 50.0));
    EXPECT_EQ(body->GetPosition(), b2Vec2(5.0f, 4.0f));
    EXPECT_TRUE(body->IsAwake());
    EXPECT_TRUE(Write(in, "phy_position_y", -10.0));
    EXPECT_EQ(body->GetPosition(), b2Vec2(5.0f, -1.0f));
    EXPECT_TRUE(Write(in, "phy_rotation", 90.0));
    EXPECT_FLOAT_EQ(body->GetAngle(), kPi / 2);
    EXPECT_EQ(body->GetPosition(), b2Vec2(5.0f, -1.0f));
    EXPECT_TRUE(Write(in, "phy_angular_velocity", -180.0));
    EXPECT_FLOAT_EQ(body->GetAngularVelocity(), -kPi);
    EXPECT_TRUE(Write(in, "phy_linear_velocity_x", 60.0));
    EXPECT_TRUE(Write(in, "phy_linear_velocity_y", 20.0));
    EXPECT_EQ(body->GetLinearVelocity(), b2Vec2(6.0f, 2.0f));
    // Per step at room speed 30: 1 px a step is 30 px a second, 3 m/s.
    EXPECT_TRUE(Write(in, "phy_speed_x", 1.0));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 3.0f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, 2.0f);
    EXPECT_TRUE(Write(in, "phy_speed_y", -2.0));
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, -6.0f);
    EXPECT_TRUE(Write(in, "phy_angular_damping", 0.25));
    EXPECT_TRUE(Write(in, "phy_linear_damping", 0.75));
    EXPECT_FLOAT_EQ(body->GetAngularDamping(), 0.25f);
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.75f);
    // The flags take truth above one half.
    const struct {
        const char* name;
        bool (b2Body::*flag)() const;
    } flags[] = {{"phy_bullet", &b2Body::IsBullet},
                 {"phy_fixed_rotation", &b2Body::IsFixedRotation},
                 {"phy_active", &b2Body::IsEnabled}};
    for (const auto& f : flags) {
        for (double v : {0.6, 0.5, 1.0, 0.0}) {
            EXPECT_TRUE(Write(in, f.name, v));
            EXPECT_EQ((body->*f.flag)(), v > 0.5) << f.name << " " << v;
            EXPECT_EQ(Read(in, f.name), v > 0.5 ? 1.0 : 0.0) << f.name;
        }
    }
    EXPECT_TRUE(Write(in, "phy_active", 1.0));

    // A static body given a velocity becomes kinematic.
    CInstance* floor = Body(0, 100.0f, 100.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(Read(floor, "phy_dynamic"), 0.0);
    EXPECT_EQ(Read(floor, "phy_kinematic"), 0.0);
    EXPECT_TRUE(Write(floor, "phy_linear_velocity_x", 10.0));
    EXPECT_EQ(Read(floor, "phy_kinematic"), 1.0);
    EXPECT_NEAR(Read(floor, "phy_linear_velocity_x"), 10.0, 1e-4);
    EXPECT_TRUE(reports.Reports().empty());
}

// A gear moves four bodies, the bodies of its two joints, but only the second body
// of each joint brings it into the solver's island: those two must be dynamic when
// the gear is made (the library aborts the process otherwise) and stay so, and no
// body of its joints may be switched off while it lasts (the step would use the
// slot of a body the island left out). Each refused with a report, the world
// stepping on; once the gear is gone the same writes go through.
TEST_F(PhysicsVariablesTest, GearsKeepTheBodiesOfTheirJointsDynamicAndSwitchedOn)
{
    MakeWorld(0.1f, 60);
    world->SetGravity(0.0f, 10.0f);
    CInstance* ground = Body(0, 0.0f, 100.0f, 1.0f, 1.0f, 0.0f);
    CInstance* wheel1 = Body(0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    CInstance* wheel2 = Body(0, 50.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    CInstance* post = Body(0, 100.0f, 100.0f, 1.0f, 1.0f, 0.0f);
    CInstance* wheel3 = Body(0, 100.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    CInstance* lift = Body(0, 150.0f, 100.0f, 1.0f, 1.0f, 0.0f);
    ASSERT_TRUE(Write(lift, "phy_linear_velocity_y", -1.0));
    ASSERT_EQ(Read(lift, "phy_kinematic"), 1.0);
    auto revolute = [&](CInstance* a, CInstance* b) {
        return CPhysicsJoint::Find(world->CreateRevoluteJoint(a->physicsObject, b->physicsObject, b->x, b->y, 0, 0,
                                                              false, 0, 0, false, false));
    };
    CPhysicsJoint* wheelOnGround1 = revolute(ground, wheel1);
    CPhysicsJoint* wheelOnGround2 = revolute(ground, wheel2);
    CPhysicsJoint* groundOnWheel2 = revolute(wheel2, ground);
    CPhysicsJoint* liftOnWheel3 = revolute(wheel3, lift);
    CPhysicsJoint* wheelOnPost = revolute(post, wheel3);
    ASSERT_TRUE(wheelOnGround1 && wheelOnGround2 && groundOnWheel2 && liftOnWheel3 && wheelOnPost);
    ASSERT_TRUE(Write(post, "phy_active", 0.0));
    const struct {
        const char* what;
        CPhysicsJoint* first;
        CPhysicsJoint* second;
        const char* report;
    } refused[] = {
        {"second joint made wheel to ground", wheelOnGround1, groundOnWheel2, "must be dynamic"},
        {"first joint made wheel to ground", groundOnWheel2, wheelOnGround1, "must be dynamic"},
        {"second joint's second body kinematic", wheelOnGround1, liftOnWheel3, "must be dynamic"},
        {"a body of a joint switched off", wheelOnGround1, wheelOnPost, "must be switched on"},
    };
    const int32_t joints = world->LibraryWorld()->GetJointCount();
    for (const auto& row : refused) {
        ReportCapture::Reports().clear();
        EXPECT_EQ(world->CreateGearJoint(wheel1->physicsObject, wheel2->physicsObject, row.first, row.second, 1),
                  -1)
            << row.what;
        EXPECT_EQ(ReportCapture::Count(row.report), 1) << row.what;
        EXPECT_EQ(world->LibraryWorld()->GetJointCount(), joints) << row.what;
    }
    ASSERT_TRUE(Write(post, "phy_active", 1.0));
    const int32_t gear =
        world->CreateGearJoint(wheel1->physicsObject, wheel2->physicsObject, wheelOnGround1, wheelOnGround2, 2);
    ASSERT_GT(gear, 0);

    // Under the gear: every body of its joints stays on, its driven bodies dynamic.
    ReportCapture::Reports().clear();
    for (CInstance* in : {ground, wheel1, wheel2}) {
        EXPECT_TRUE(Write(in, "phy_active", 0.0));
        EXPECT_EQ(Read(in, "phy_active"), 1.0);
        world->Update(60, false);
        Write(in, "phy_active", 1.0);
    }
    EXPECT_EQ(ReportCapture::Count("phy_active: the body of obj_ball stays switched on: gear joint"), 3);
    ASSERT_TRUE(wheel1->physicsObject->RemoveFixture(0));
    CPhysicsFixture* still = CPhysicsFixture::Create();
    still->SetBoxShape(1.0f, 1.0f);
    EXPECT_EQ(world->BindFixture(still, wheel1, 0.0f, 0.0f), -1);
    EXPECT_EQ(Read(wheel1, "phy_dynamic"), 1.0);
    EXPECT_EQ(ReportCapture::Count("physics_fixture_bind: the body of obj_ball stays dynamic: gear joint"), 1);
    // The bodies the gear holds by (the first of each joint) may change type.
    EXPECT_TRUE(Write(ground, "phy_linear_velocity_x", 0.5));
    EXPECT_EQ(Read(ground, "phy_kinematic"), 1.0);
    EXPECT_EQ(ReportCapture::Reports().size(), 4u);
    for (int frame = 0; frame < 60; ++frame)
        world->Update(60, false);
    for (CInstance* in : {ground, wheel1, wheel2})
        EXPECT_TRUE(std::isfinite(Read(in, "phy_position_x") + Read(in, "phy_position_y")));

    // The gear gone, the same changes go through.
    EXPECT_TRUE(world->DeleteJoint(gear));
    ReportCapture::Reports().clear();
    EXPECT_GE(world->BindFixture(still, wheel1, 0.0f, 0.0f), 0);
    EXPECT_EQ(Read(wheel1, "phy_dynamic"), 0.0);
    for (CInstance* in : {ground, wheel1, wheel2}) {
        EXPECT_TRUE(Write(in, "phy_active", 0.0));
        EXPECT_EQ(Read(in, "phy_active"), 0.0);
    }
    EXPECT_TRUE(ReportCapture::Reports().empty());
    CPhysicsFixture::Delete(still->Id());
    for (int frame = 0; frame < 10; ++frame)
        world->Update(60, false);
}

TEST_F(PhysicsVariablesTest, WithoutABodyOrAWorldReadsAreUndefinedAndWritesReport)
{
    MakeWorld(0.1f, 30);
    CInstance* in = Body(0, 30.0f, 40.0f, 1.0f, 1.0f, 1.0f);
    CInstance* bare = InRoom(1);
    const char* noBody =
        "Can not set the physics property for object \"obj_plain\", as physics have not been enabled for this object.";
    const char* noWorld = "Can not set any physics properties as physics has not been in this room.";
    for (const char* name : {"phy_rotation", "phy_position_x", "phy_mass", "phy_com_y", "phy_sleeping",
                             "phy_position_yprevious", "phy_speed"})
        EXPECT_TRUE(std::isnan(Read(bare, name))) << name;
    EXPECT_EQ(Read(bare, "phy_collision_points"), 0.0);
    for (const char* name : {"phy_rotation", "phy_position_x", "phy_angular_velocity", "phy_speed_y",
                             "phy_linear_damping", "phy_bullet", "phy_active"}) {
        const int before = ReportCapture::Count(noBody);
        EXPECT_FALSE(Write(bare, name, 1.0)) << name;
        EXPECT_EQ(ReportCapture::Count(noBody), before + 1) << name;
    }

    // The room without a world: the converting rows give undefined even with a body,
    // and their writes report the room before the body.
    room.physicsWorld = nullptr;
    for (const char* name : {"phy_position_x", "phy_linear_velocity_y", "phy_speed_x", "phy_com_x", "phy_speed",
                             "phy_position_xprevious", "phy_collision_points", "phy_collision_x"})
        EXPECT_TRUE(std::isnan(Read(in, name))) << name;
    EXPECT_NEAR(Read(in, "phy_rotation"), 0.0, 1e-6);
    EXPECT_NEAR(Read(in, "phy_mass"), 4.0, 1e-5);
    for (CInstance* who : {in, bare}) {
        const int before = ReportCapture::Count(noWorld);
        const int beforeBody = ReportCapture::Count(noBody);
        EXPECT_FALSE(Write(who, "phy_linear_velocity_x", 5.0));
        EXPECT_EQ(ReportCapture::Count(noWorld), before + 1);
        EXPECT_EQ(ReportCapture::Count(noBody), beforeBody);
    }
    EXPECT_TRUE(Write(in, "phy_rotation", 45.0));
    EXPECT_FLOAT_EQ(in->physicsObject->body->GetAngle(), kPi / 4);
    // Read-only rows refuse writes through the table.
    EXPECT_FALSE(Write(in, "phy_mass", 9.0));
}

// A ball resting on a floor at update speed 120: two manifolds of one point each,
// read through the variables inside both instances' collision events.
TEST_F(PhysicsVariablesTest, ContactVariablesReadThePointsOfTheContactBeingReported)
{
    struct Seen {
        double count, x[3], y[3], nx[2], ny[2], none;
    };
    static std::vector<Seen> seen;
    seen.clear();
    auto query = [](CInstance* self, CInstance*) {
        Seen s{};
        s.count = Read(self, "phy_collision_points");
        for (int32_t n = 0; n < 3; ++n) {
            s.x[n] = Read(self, "phy_collision_x", n);
            s.y[n] = Read(self, "phy_collision_y", n);
        }
        for (int32_t n = 0; n < 2; ++n) {
            s.nx[n] = Read(self, "phy_col_normal_x", n);
            s.ny[n] = Read(self, "phy_col_normal_y", n);
        }
        s.none = Read(self, "phy_collision_x");
        seen.push_back(s);
    };
    CObjectType* floorType = Type(2, "obj_floor");
    Define(floorType, kEventCollision, ball->objectIndex, query);
    Define(ball, kEventCollision, floorType->objectIndex, query);
    MakeWorld(0.5f, 120);
    world->SetGravity(0.0f, 10.0f);
    Body(2, 0.0f, 20.0f, 20.0f, 1.0f, 0.0f);
    CInstance* in = InRoom(0);
    in->x = 6.0f;
    in->y = 17.0f;
    CPhysicsFixture* circle = CPhysicsFixture::Create();
    circle->SetCircleShape(0.5f);
    circle->SetDensity(1.0f);
    world->BindFixture(circle, in, 0.0f, 0.0f);
    CPhysicsFixture::Delete(circle->Id());
    for (int i = 0; i < 3; ++i)
        world->Update(60, false);
    seen.clear();
    world->Update(60, false);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.count, 2.0);
        for (int n = 0; n < 2; ++n) {
            EXPECT_NEAR(s.x[n], 6.0, 1e-3) << n;
            EXPECT_NEAR(s.y[n], 18.0, 0.05) << n;
            EXPECT_NEAR(s.nx[n], 0.0, 1e-5) << n;
            EXPECT_NEAR(std::fabs(s.ny[n]), 1.0, 1e-5) << n;
        }
        // One past the last point stays unset; no index reads the first point.
        EXPECT_TRUE(std::isinf(s.x[2]));
        EXPECT_TRUE(std::isinf(s.y[2]));
        EXPECT_EQ(s.none, s.x[0]);
    }
    // Outside the events nothing is being reported.
    EXPECT_EQ(Read(in, "phy_collision_points"), 0.0);
    EXPECT_TRUE(std::isinf(Read(in, "phy_collision_x", 0)));
}

} // namespace
