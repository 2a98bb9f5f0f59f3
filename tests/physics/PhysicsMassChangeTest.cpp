// Every change that makes the library compute a body's mass again, made by a game
// through the built-ins and phy_* variables: a change the library would abort on,
// or compute no finite mass and inertia for, is reported and leaves the body as it
// was; a sound one goes ahead.
#include "CPhysicsFixture.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsBuiltins.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"
#include "PhysicsVariables.h"

#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "VariableAccess.h"
#include "world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the library computed for a body, and what decides what it computes.
struct BodyState {
    float mass;
    float inertia;
    b2Vec2 centre;
    int32_t fixtures;
    bool fixedRotation;
    b2BodyType type;

    explicit BodyState(const CPhysicsObject* object)
        : mass(object->body->GetMass()), inertia(object->body->GetInertia()),
          centre(object->body->GetLocalCenter()), fixtures(object->FixtureCount()),
          fixedRotation(object->body->IsFixedRotation()), type(object->body->GetType())
    {
    }
    bool operator==(const BodyState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BodyState& s)
{
    return out << "{mass " << s.mass << ", inertia " << s.inertia << ", centre (" << s.centre.x << ", "
               << s.centre.y << "), " << s.fixtures << " fixtures, fixed " << s.fixedRotation << ", type "
               << s.type << "}";
}

class PhysicsMassChangeTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        Object_Init();
        Physics_Install();
        Code_Function_Free();
        Physics_RegisterBuiltins();
        BuiltinVariable_InitTable();
        PhysicsVariables_Register();
        EXPECT_EQ(Object_Add(), 0);
        CObjectType* type = ObjectType_Find(0);
        type->SetName("obj_ship");
        type->parentIndex = -1;
        type->physicsEnabled = true;
        CollisionPairs_Build();
        room.speed = 60;
        Runner.currentRoom = &room;
        Call("physics_world_create", {0.1});
        self = InRoom(0);
        self->x = 100;
        self->y = 100;
    }
    void TearDown() override
    {
        Runner.currentRoom = nullptr;
        delete room.physicsWorld;
        room.physicsWorld = nullptr;
        ClearBuiltinVariables();
        Code_Function_Free();
        Physics_Remove();
        EventScene::TearDown();
        Object_Init();
        CollisionPairs_Build();
    }

    double Call(const char* name, std::initializer_list<double> arguments)
    {
        return Call(name, std::vector<double>(arguments));
    }
    double Call(const char* name, const std::vector<double>& arguments)
    {
        return CallPhysicsBuiltin(self, name, arguments);
    }
    void Write(const char* name, double number)
    {
        ScriptValue value;
        SetReal(&value, number);
        EXPECT_TRUE(SetVariableDirect(self, FindBuiltinVariable(name), kNoArrayIndex, &value)) << name;
    }
    double Read(const char* name)
    {
        ScriptValue out;
        SetUndefined(&out);
        EXPECT_TRUE(GetVariableDirect(self, FindBuiltinVariable(name), kNoArrayIndex, &out)) << name;
        return ValueKindOf(&out) == VALUE_NUMBER ? out.real : std::nan("");
    }

    // Fixture definitions in pixels, as a game makes them.
    double Circle(double radius, double density)
    {
        const double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_circle_shape", {f, radius});
        Call("physics_fixture_set_density", {f, density});
        return f;
    }
    // A triangle of 4 px sides, clockwise on the screen, `away` px right of the origin.
    double Triangle(double away, double density = 1)
    {
        const double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_polygon_shape", {f});
        Call("physics_fixture_add_point", {f, away, 0});
        Call("physics_fixture_add_point", {f, away + 4, 0});
        Call("physics_fixture_add_point", {f, away + 4, 4});
        Call("physics_fixture_set_density", {f, density});
        return f;
    }
    BodyState Body() const { return BodyState(self->physicsObject); }

    static constexpr const char* kNoMass = "would have no finite mass and inertia";
    static constexpr const char* kBindRefused = "The fixture for obj_ship is refused";

    ReportCapture reports;
    CRoom room;
    CInstance* self = nullptr;
};

// Fixed rotation lets a far triangle be bound, since the library then leaves the
// inertia out; turning freely again would make it compute that inertia.
TEST_F(PhysicsMassChangeTest, FreeingTheRotationOfAFarTriangleIsRefused)
{
    const double triangle = Triangle(10000);
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(16, 1), -1}), 0);
    Write("phy_fixed_rotation", 1);
    ASSERT_EQ(Call("physics_fixture_bind", {triangle, -1}), 1);
    ASSERT_EQ(Call("physics_remove_fixture", {-1, 0}), 1);
    ASSERT_TRUE(ReportCapture::Reports().empty());

    const BodyState before = Body();
    Write("phy_fixed_rotation", 0);
    EXPECT_EQ(ReportCapture::Count("phy_fixed_rotation: turning freely, the body of obj_ship would have no finite "
                                   "mass and inertia; it stays fixed"),
              1);
    EXPECT_EQ(Body(), before);
    EXPECT_EQ(Read("phy_fixed_rotation"), 1.0);

    // The same triangle close by turns freely.
    ASSERT_EQ(Call("physics_remove_fixture", {-1, 1}), 1);
    ASSERT_EQ(Call("physics_fixture_bind", {Triangle(20), -1}), 2);
    Write("phy_fixed_rotation", 0);
    EXPECT_EQ(Read("phy_fixed_rotation"), 0.0);
    EXPECT_GT(self->physicsObject->body->GetInertia(), 0.0f);
    EXPECT_EQ(ReportCapture::Reports().size(), 1u);
}

// A circle at the origin balances a far triangle; taking the circle away would
// leave the triangle's inertia about its own centre to the library's rounding.
TEST_F(PhysicsMassChangeTest, RemovingTheFixtureThatBalancesAFarTriangleIsRefused)
{
    EXPECT_EQ(Call("physics_fixture_bind", {Triangle(10000), -1}), -1);
    EXPECT_EQ(ReportCapture::Count(kBindRefused), 1);
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(16, 1), -1}), 0);
    ASSERT_EQ(Call("physics_fixture_bind", {Triangle(10000), -1}), 1);

    const BodyState before = Body();
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 0}), 0.0);
    EXPECT_EQ(ReportCapture::Count("physics_remove_fixture: without the fixture the body of obj_ship would have no "
                                   "finite mass and inertia; the fixture is kept"),
              1);
    EXPECT_EQ(Body(), before);
    EXPECT_NE(self->physicsObject->FindFixture(0), nullptr);

    // The triangle itself may go, and then the circle.
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 1}), 1.0);
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 0}), 1.0);
    EXPECT_EQ(Body().fixtures, 0);
    EXPECT_EQ(ReportCapture::Reports().size(), 2u);
    room.physicsWorld->Update(60, false);
    EXPECT_TRUE(std::isfinite(self->x) && std::isfinite(self->y));
}

// The other changes that make the library compute the mass again, each on a body
// of a circle and a far triangle that it balances: refused with the route's
// report, the body as it was, and the world steps to finite positions.
TEST_F(PhysicsMassChangeTest, OtherMassChangesTheLibraryCannotComputeAreRefused)
{
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, std::vector<double>>> calls; // circle 0, triangle 1, fixture 2 to bind
        const char* report;
    };
    const Row rows[] = {
        {"the circle's density to 0", {{"physics_set_density", {0, 0}}}, "physics_set_density: the density must be"},
        {"the circle's density so small", {{"physics_set_density", {0, 1e-30}}},
         "physics_set_density: the density must be"},
        {"a fixture of negative density", {{"physics_fixture_bind", {2, -1}}}, kBindRefused},
        {"mass data of a mass without an inverse", {{"physics_mass_properties", {1e-40, 0, 0, 1}}},
         "SetMassData: m_I > 0.0f"},
        {"mass data of an inertia without an inverse", {{"physics_mass_properties", {1, 0, 0, 1e-40}}},
         "SetMassData: m_I > 0.0f"},
        {"mass data with its centre 10,000 px out", {{"physics_mass_properties", {1, 10000, 0, 1e6}}},
         "SetMassData: m_I > 0.0f"},
    };
    Physics_InstallAssertHook();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReportCapture::Reports().clear();
        // Each row its own instance, so that one row's failure leaves the next alone.
        self = InRoom(0);
        self->x = 100;
        self->y = 100;
        const bool made = Call("physics_fixture_bind", {Circle(16, 1), -1}) == 0 &&
                          Call("physics_fixture_bind", {Triangle(10000), -1}) == 1;
        EXPECT_TRUE(made);
        if (!made)
            continue;
        const double negative = Circle(16, -0.5);
        const BodyState before = Body();
        for (const auto& [name, arguments] : row.calls) {
            std::vector<double> args = arguments;
            if (std::string(name) == "physics_fixture_bind")
                args[0] = negative;
            switch (args.size()) {
            case 2:
                Call(name, {args[0], args[1]});
                break;
            default:
                Call(name, {args[0], args[1], args[2], args[3]});
                break;
            }
        }
        EXPECT_EQ(ReportCapture::Count(row.report), 1);
        EXPECT_EQ(ReportCapture::Reports().size(), 1u);
        EXPECT_EQ(Body(), before);
        EXPECT_EQ(self->physicsObject->GetDensity(0), 1.0f);
        room.physicsWorld->Update(60, false);
        EXPECT_TRUE(std::isfinite(self->x) && std::isfinite(self->y));
        room.physicsWorld->DestroyBody(self->physicsObject);
        self->physicsObject = nullptr;
    }
    Physics_RemoveAssertHook();
}

// Sound changes on the same kind of body go ahead: the library's own figures.
TEST_F(PhysicsMassChangeTest, SoundMassChangesGoAhead)
{
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), 0);
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), 1);
    // Two circles of 1 m radius at the origin: mass 2π, inertia 2 × π / 2.
    EXPECT_NEAR(Read("phy_mass"), 2 * M_PI, 1e-5);
    EXPECT_NEAR(Read("phy_inertia"), M_PI, 1e-5);
    Call("physics_set_density", {1, 3});
    EXPECT_NEAR(Read("phy_mass"), 4 * M_PI, 1e-5);
    Write("phy_fixed_rotation", 1);
    EXPECT_EQ(Read("phy_inertia"), 0.0);
    Write("phy_fixed_rotation", 0);
    EXPECT_NEAR(Read("phy_inertia"), 2 * M_PI, 1e-5);
    EXPECT_EQ(Call("physics_remove_fixture", {-1, 1}), 1.0);
    EXPECT_NEAR(Read("phy_mass"), M_PI, 1e-5);
    Call("physics_mass_properties", {5, 10, 0, 20});
    EXPECT_FLOAT_EQ(self->physicsObject->body->GetMass(), 5.0f);
    EXPECT_FLOAT_EQ(self->physicsObject->body->GetInertia(), 20.0f);
    // A static body that is given a speed turns kinematic and has no mass.
    CInstance* wall = InRoom(0);
    wall->x = 300;
    CInstance* keep = self;
    self = wall;
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 0), -1}), 0);
    Write("phy_linear_velocity_x", 10);
    EXPECT_EQ(self->physicsObject->body->GetType(), b2_kinematicBody);
    EXPECT_EQ(Read("phy_mass"), 0.0);
    self = keep;
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

// Shapes of every kind reaching further than 1e6 m from their body, and bodies
// placed further than that from the origin, are refused with their report: the
// library's time of impact fails its assertion once bodies fall onto ground some
// 1e10 m across. Ground just within the reach carries them.
TEST_F(PhysicsMassChangeTest, ShapesAndPlacesOutOfTheLibrarysReachAreRefused)
{
    struct Row {
        const char* what;
        const char* shape;
        std::vector<double> size; // pixels, at a scale of 0.1: 1e7 px is the reach
        bool refused;
    };
    const Row rows[] = {
        {"a triangle 2e11 px wide", "triangle", {1e11}, true},
        {"a box 2e11 px wide", "physics_fixture_set_box_shape", {1e11, 10}, true},
        {"a box 2e20 px square", "physics_fixture_set_box_shape", {1e20, 1e20}, true},
        {"a circle of radius 1e20 px", "physics_fixture_set_circle_shape", {1e20}, true},
        {"an edge 2e11 px long", "physics_fixture_set_edge_shape", {-1e11, 0, 1e11, 0}, true},
        {"a chain 2e11 px long", "chain", {1e11}, true},
        {"a triangle at the reach", "triangle", {1e7}, false},
        {"a box at the reach", "physics_fixture_set_box_shape", {1e7, 1e7}, false},
        {"a circle at the reach", "physics_fixture_set_circle_shape", {1e7}, false},
        {"an edge at the reach", "physics_fixture_set_edge_shape", {-1e7, 0, 1e7, 0}, false},
        {"a chain at the reach", "chain", {1e7}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReportCapture::Reports().clear();
        const double ground = Call("physics_fixture_create", {});
        const double s = row.size[0];
        if (std::string(row.shape) == "triangle" || std::string(row.shape) == "chain") {
            Call(row.shape == std::string("chain") ? "physics_fixture_set_chain_shape" : "physics_fixture_set_polygon_shape",
                 row.shape == std::string("chain") ? std::initializer_list<double>{ground, 0}
                                                   : std::initializer_list<double>{ground});
            Call("physics_fixture_add_point", {ground, -s, 0});
            Call("physics_fixture_add_point", {ground, 0, -s});
            Call("physics_fixture_add_point", {ground, s, 0});
        } else if (row.size.size() == 1) {
            Call(row.shape, {ground, s});
        } else if (row.size.size() == 2) {
            Call(row.shape, {ground, s, row.size[1]});
        } else {
            Call(row.shape, {ground, row.size[0], row.size[1], row.size[2], row.size[3]});
        }
        self->x = 0;
        self->y = 200;
        const double bound = Call("physics_fixture_bind", {ground, -1});
        if (row.refused) {
            EXPECT_EQ(bound, -1);
            EXPECT_EQ(self->physicsObject, nullptr);
            EXPECT_EQ(ReportCapture::Count("The fixture for obj_ship is refused: its shape reaches more than 1e6 m "
                                           "from the body"),
                      1);
        } else {
            ASSERT_EQ(bound, 0);
            EXPECT_TRUE(ReportCapture::Reports().empty());
        }
        // Bodies of each shape fall onto it, or onto nothing, one of them a bullet.
        CInstance* ground_ = self;
        std::vector<CInstance*> falling;
        for (int k = 0; k < 3; ++k) {
            self = InRoom(0);
            self->x = 40.0f * static_cast<float>(k);
            self->y = 100;
            ASSERT_EQ(Call("physics_fixture_bind", {k == 1 ? Circle(10, 1) : Triangle(0), -1}), 0);
            if (k == 2)
                Write("phy_bullet", 1);
            falling.push_back(self);
        }
        for (int frame = 0; frame < 120; ++frame)
            room.physicsWorld->Update(60, false);
        for (CInstance* in : falling) {
            EXPECT_TRUE(std::isfinite(in->x) && std::isfinite(in->y));
            room.physicsWorld->DestroyBody(in->physicsObject);
        }
        self = ground_;
        room.physicsWorld->DestroyBody(self->physicsObject);
    }
}

// A body is placed within the reach, by phy_position_x/y or where its instance
// stands when it is made; out of it the body stays where it was.
TEST_F(PhysicsMassChangeTest, BodiesArePlacedOnlyWithinTheLibrarysReach)
{
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), 0);
    const b2Vec2 before = self->physicsObject->body->GetPosition();
    const struct {
        const char* variable;
        double value;
    } rows[] = {{"phy_position_x", 1e8}, {"phy_position_y", -1e8}, {"phy_position_x", 1e30}};
    for (const auto& row : rows) {
        Write(row.variable, row.value);
        EXPECT_EQ(self->physicsObject->body->GetPosition(), before) << row.variable << " " << row.value;
    }
    EXPECT_EQ(ReportCapture::Count("the body of obj_ship cannot be placed more than 1e6 m from the room's origin"), 3);
    EXPECT_EQ(ReportCapture::Count("phy_position_y:"), 1);
    Write("phy_position_x", 9e6); // 9e5 m
    EXPECT_FLOAT_EQ(self->physicsObject->body->GetPosition().x, 9e5f);

    self = InRoom(0);
    self->x = 2e7;
    EXPECT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), -1);
    EXPECT_EQ(self->physicsObject, nullptr);
    EXPECT_EQ(ReportCapture::Count("physics_fixture_bind: the body of obj_ship cannot be placed"), 1);
}

// What a body moves by and is pushed with: every number that would leave it with
// no number, or a speed past 1e6 a second, is refused with a report as the route
// that wrote it, and the body is as it was; the world then steps to finite places.
TEST_F(PhysicsMassChangeTest, BodyNumbersTheLibraryCannotStepAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Row {
        const char* name; // a phy_ variable, or a built-in
        std::vector<double> values;
        const char* report;
    };
    const char* kSpeed = "the body of obj_ship is left as it was: its speed would be no number, or more than 1e6";
    const char* kDamping = "the damping must be a finite number of 0 or more";
    const char* kMaterial = "the value must be a finite number between -1e6 and 1e6";
    const Row rows[] = {
        {"phy_linear_velocity_x", {nan}, kSpeed},
        {"phy_linear_velocity_y", {1e30}, kSpeed},
        {"phy_speed_x", {inf}, kSpeed},
        {"phy_speed_y", {1e8}, kSpeed}, // 1e8 px a step: 6e8 m/s
        {"phy_angular_velocity", {1e12}, kSpeed},
        {"phy_angular_velocity", {-inf}, kSpeed},
        {"phy_linear_damping", {-1}, kDamping},
        {"phy_linear_damping", {nan}, kDamping},
        {"phy_angular_damping", {inf}, kDamping},
        {"physics_apply_force", {100, 100, nan, 0}, kSpeed},
        {"physics_apply_force", {100, 100, 1e30, 0}, kSpeed},
        {"physics_apply_force", {1e30, 100, 0, 1}, kSpeed},
        {"physics_apply_impulse", {100, 100, 0, 1e12}, kSpeed},
        {"physics_apply_impulse", {100, 100, inf, 0}, kSpeed},
        {"physics_apply_local_force", {0, 0, 0, -1e30}, kSpeed},
        {"physics_apply_local_force", {nan, 0, 0, 1}, kSpeed},
        {"physics_apply_local_impulse", {1e9, 0, 0, 1e6}, kSpeed}, // turns it past the bound
        {"physics_apply_torque", {1e30}, kSpeed},
        {"physics_apply_torque", {nan}, kSpeed},
        {"physics_apply_angular_impulse", {1e20}, kSpeed},
        {"physics_set_friction", {0, nan}, kMaterial},
        {"physics_set_friction", {0, 1e30}, kMaterial},
        {"physics_set_restitution", {0, inf}, kMaterial},
        {"physics_set_restitution", {0, -1e30}, kMaterial},
    };
    struct State {
        b2Vec2 velocity;
        float angularVelocity, linearDamping, angularDamping, friction, restitution;
        bool operator==(const State&) const = default;
    };
    auto state = [](const CInstance* in) {
        const b2Body* b = in->physicsObject->body;
        return State{b->GetLinearVelocity(), b->GetAngularVelocity(), b->GetLinearDamping(), b->GetAngularDamping(),
                     in->physicsObject->GetFriction(0), in->physicsObject->GetRestitution(0)};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.values.back()));
        ReportCapture::Reports().clear();
        self = InRoom(0);
        self->x = 100;
        self->y = 100;
        if (Call("physics_fixture_bind", {Circle(16, 1), -1}) != 0) {
            ADD_FAILURE() << "no body";
            continue;
        }
        // Ground to land on, so that the library's contacts and time of impact run.
        Write("phy_linear_velocity_x", 30);
        Call("physics_set_friction", {0, 0.5});
        Call("physics_set_restitution", {0, 0.2});
        const State before = state(self);
        if (std::string(row.name).rfind("phy_", 0) == 0)
            Write(row.name, row.values[0]);
        else
            Call(row.name, row.values);
        EXPECT_EQ(ReportCapture::Count(row.report), 1);
        EXPECT_EQ(ReportCapture::Count(row.name), 1);
        EXPECT_EQ(ReportCapture::Reports().size(), 1u);
        EXPECT_TRUE(state(self) == before);
        CInstance* ground = InRoom(0);
        ground->x = 100;
        ground->y = 200;
        CInstance* keep = self;
        self = ground;
        const double box = Call("physics_fixture_create", {});
        Call("physics_fixture_set_box_shape", {box, 200, 10});
        Call("physics_fixture_set_density", {box, 0});
        EXPECT_EQ(Call("physics_fixture_bind", {box, -1}), 0);
        self = keep;
        for (int frame = 0; frame < 60; ++frame)
            room.physicsWorld->Update(60, false);
        EXPECT_TRUE(std::isfinite(self->x) && std::isfinite(self->y) && std::isfinite(self->imageAngle));
        EXPECT_EQ(ReportCapture::Reports().size(), 1u);
        room.physicsWorld->DestroyBody(ground->physicsObject);
        room.physicsWorld->DestroyBody(self->physicsObject);
    }
}

// Sound pushes of the same kinds go ahead, as far as the bound: the forces of a
// frame add up, and are checked as a second of their sum.
TEST_F(PhysicsMassChangeTest, BodyNumbersWithinTheBoundGoAhead)
{
    room.physicsWorld->SetGravity(0, 0);
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), 0);
    const double mass = Read("phy_mass");
    Call("physics_apply_force", {100, 100, 0.99e6 * mass, 0});
    Call("physics_apply_force", {100, 100, 0.02e6 * mass, 0}); // the two together pass the bound
    Write("phy_linear_damping", 0);
    Write("phy_angular_velocity", 90);
    Call("physics_set_friction", {0, -5});
    EXPECT_EQ(ReportCapture::Count("physics_apply_force:"), 1);
    EXPECT_EQ(ReportCapture::Reports().size(), 1u);
    EXPECT_EQ(self->physicsObject->GetFriction(0), 0.0f);
    room.physicsWorld->Update(60, false);
    // Far more than the library lets a body move a step: held to 2 m a step of 1/60 s.
    EXPECT_FLOAT_EQ(self->physicsObject->body->GetLinearVelocity().x, 120.0f);
    EXPECT_NEAR(Read("phy_angular_velocity"), 90, 1e-3);
    // The force is cleared with the frame, so the same again is taken.
    Call("physics_apply_force", {100, 100, 0.02e6 * mass, 0});
    EXPECT_EQ(ReportCapture::Reports().size(), 1u);
}

// The library can step a body into no number whatever its inputs were (here its
// velocity is spoiled under the world's feet): the body goes back to where it was
// before the frame, at rest, with one report however often it happens.
TEST_F(PhysicsMassChangeTest, ABodySteppedIntoNoNumberIsPutBackAndStopped)
{
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), 0);
    CInstance* other = InRoom(0);
    other->x = 300;
    other->y = 100;
    CInstance* keep = self;
    self = other;
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), 0);
    self = keep;
    room.physicsWorld->Update(60, false);
    const b2Vec2 place = self->physicsObject->body->GetPosition();
    for (int i = 0; i < 3; ++i) {
        self->physicsObject->body->SetLinearVelocity(b2Vec2(std::nanf(""), 0.0f));
        room.physicsWorld->Update(60, false);
        EXPECT_EQ(self->physicsObject->body->GetPosition(), place);
        EXPECT_EQ(self->physicsObject->body->GetLinearVelocity(), b2Vec2_zero);
        EXPECT_TRUE(std::isfinite(self->x) && std::isfinite(self->y));
    }
    EXPECT_EQ(ReportCapture::Count("The physics world moved the body of obj_ship to no number; it is put back where "
                                   "it was and stopped"),
              1);
    EXPECT_EQ(ReportCapture::Reports().size(), 1u);
    // The other body falls on as before.
    EXPECT_GT(other->y, 100.0f);
    room.physicsWorld->Update(60, false);
    EXPECT_GT(self->y, place.y / 0.1f - 1e-3f);
}

// The world's update speed and iteration count: past their bounds the built-ins
// refuse with a report; a world given a larger speed some other way (the room's
// speed) steps no more than the bound allows a frame, for the same time.
TEST_F(PhysicsMassChangeTest, AFramesStepsAreBounded)
{
    CPhysicsWorld* world = room.physicsWorld;
    const struct {
        const char* name;
        double value;
        const char* report;
    } rows[] = {
        {"physics_world_update_speed", 60.0 * 16777216.0, "the update speed must be at most 10000 steps a second"},
        {"physics_world_update_speed", 10001, "the update speed must be at most 10000 steps a second"},
        {"physics_world_update_iterations", 2147483647.0, "the iteration count must be at most 1000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture::Reports().clear();
        Call(row.name, {row.value});
        EXPECT_EQ(ReportCapture::Count(row.report), 1);
        EXPECT_EQ(world->updateSpeed, 60);
        EXPECT_EQ(world->iterations, 10);
    }
    Call("physics_world_update_speed", {10000});
    Call("physics_world_update_iterations", {1000});
    EXPECT_EQ(world->updateSpeed, 10000);
    EXPECT_EQ(world->iterations, 1000);

    static int steps;
    static double time;
    steps = 0;
    time = 0;
    world->stepObserver = [](const CPhysicsWorld&, float dt) {
        ++steps;
        time += dt;
    };
    world->updateSpeed = 1000000;
    world->iterations = 1 << 30;
    ASSERT_EQ(Call("physics_fixture_bind", {Circle(10, 1), -1}), 0);
    world->Update(60, false);
    EXPECT_EQ(steps, 167); // 10000 / 60, the last a part step
    EXPECT_NEAR(time, 1.0 / 60, 1e-5);
    world->stepObserver = nullptr;
}

// Gravity of no number, or past 1e6, is refused with its report and the world
// keeps the gravity it had.
TEST_F(PhysicsMassChangeTest, GravityTheLibraryCannotStepIsRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, y;
        bool refused;
    } rows[] = {{std::nan(""), 0, true}, {0, inf, true}, {-inf, 0, true}, {2e6, 0, true},
                {0, -1e30, true},        {1e6, -1e6, false}, {0, 9.8, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y));
        ReportCapture::Reports().clear();
        room.physicsWorld->SetGravity(0, 10);
        Call("physics_world_gravity", {row.x, row.y});
        const b2Vec2 g = room.physicsWorld->Gravity();
        if (row.refused) {
            EXPECT_EQ(ReportCapture::Count("physics_world_gravity: the gravity must be finite numbers, of at most 1e6"),
                      1);
            EXPECT_EQ(g, b2Vec2(0, 10));
        } else {
            EXPECT_TRUE(ReportCapture::Reports().empty());
            EXPECT_EQ(g, b2Vec2(static_cast<float>(row.x), static_cast<float>(row.y)));
        }
    }
}

// The particle settings and shapes the solver cannot compute finitely (it divides
// by the diameter and the particle's mass) are refused with a report, the value
// kept; sound ones are taken.
TEST_F(PhysicsMassChangeTest, ParticleNumbersTheSolverCannotComputeAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* set;
        const char* get; // null: no reading
        std::vector<double> values;
    };
    const Row rows[] = {
        {"physics_particle_set_radius", "physics_particle_get_radius", {1e-30}},
        {"physics_particle_set_radius", "physics_particle_get_radius", {1e20}},
        {"physics_particle_set_density", "physics_particle_get_density", {1e-30}},
        {"physics_particle_set_density", "physics_particle_get_density", {inf}},
        {"physics_particle_set_damping", "physics_particle_get_damping", {-1}},
        {"physics_particle_set_damping", "physics_particle_get_damping", {1e30}},
        {"physics_particle_set_gravity_scale", "physics_particle_get_gravity_scale", {1e30}},
        {"physics_particle_create", nullptr, {0, 1e8, 0, 0, 0, 0, 1, 0}},
        {"physics_particle_create", nullptr, {0, 10, 10, 1e20, 0, 0, 1, 0}},
        {"physics_particle_group_circle", nullptr, {1e20, 0}},
        {"physics_particle_group_box", nullptr, {1e20, 10, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.set) + " " + std::to_string(row.values[0]));
        ReportCapture::Reports().clear();
        const double before = row.get ? Call(row.get, std::vector<double>{}) : 0;
        const double result = Call(row.set, row.values);
        EXPECT_EQ(ReportCapture::Count(row.set), 1);
        if (row.get) {
            EXPECT_EQ(Call(row.get, std::vector<double>{}), before);
        }
        if (std::string(row.set) == "physics_particle_create") {
            EXPECT_LT(result, 0);
        }
        EXPECT_EQ(Call("physics_particle_count", std::vector<double>{}), 0);
    }
    ReportCapture::Reports().clear();
    Call("physics_particle_set_radius", {0.1});
    Call("physics_particle_set_damping", {0.5});
    EXPECT_NEAR(Call("physics_particle_get_radius", std::vector<double>{}), 0.1, 1e-6);
    EXPECT_EQ(Call("physics_particle_get_damping", std::vector<double>{}), 0.5);
    EXPECT_GE(Call("physics_particle_create", {0, 100, 100, 0, 0, 0, 1, 0}), 0);
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

} // namespace
