// The world built-ins on a room of their own: what making the world again keeps,
// and scales that would make the world's conversions infinite.
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsBuiltins.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"

#include "CInstance.h"
#include "CRoom.h"
#include "CodeFunction.h"
#include "ResourceServices.h"
#include "QZObjectBase.h"
#include "ObjectAlloc.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Calls the physics built-ins by name, as a script would, and then looks at the world, the bodies
// and the reports they leave. The fixture installs the module, registers the built-ins and makes a
// room current, because the built-ins find their world through the running room. A typical test
// makes the world, defines a fixture and its shape, and binds it to an instance, which gives that
// instance a body. Refused input is judged twice: by its report and by the state it left alone.
// The instance goes before its room, since a bound body lives in the room's world.
struct PhysicsBuiltinsTest : ::testing::Test {
    ReportCapture reports;
    std::unique_ptr<CRoom> room = std::make_unique<CRoom>();
    CInstance* self = new CInstance(100, 40, 100001, 0, false);

    PhysicsBuiltinsTest()
    {
        Physics_Install();
        Code_Function_Free();
        Physics_RegisterBuiltins();
        // The world takes its update speed from the room when it is made, so the speed has to be
        // set before a test creates one.
        room->speed = 30;
        Runner.currentRoom = room.get();
    }
    ~PhysicsBuiltinsTest() override
    {
        // The order is the reverse of the set-up: instance, then room, then the module that both
        // depend on.
        delete self;
        Runner.currentRoom = nullptr;
        room.reset();
        Code_Function_Free();
        Physics_Remove();
    }

    double Call(const char* name, std::initializer_list<double> arguments)
    {
        // No other instance is passed here; tests that need one use the helper directly.
        return CallPhysicsBuiltin(self, name, std::vector<double>(arguments));
    }
};

TEST_F(PhysicsBuiltinsTest, MakingTheWorldAgainChangesOnlyItsScaleAndSpeed)
{
    Call("physics_world_create", {0.1});
    CPhysicsWorld* world = room->physicsWorld;
    ASSERT_NE(world, nullptr);
    EXPECT_FLOAT_EQ(world->scale, 0.1f);
    EXPECT_EQ(world->updateSpeed, 30);
    // Gravity, iterations and the pause are changed between the two creations, so a world that was
    // rebuilt would give itself away by losing them.
    Call("physics_world_gravity", {1, 20});
    Call("physics_world_update_iterations", {4});
    Call("physics_pause_enable", {1});
    const double fixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {fixture, 8});
    // The density gives the circle a mass.
    Call("physics_fixture_set_density", {fixture, 1});
    // Target -1 is self, and the answer 0 is the index of the first fixture on its body.
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, -1}), 0);
    ASSERT_NE(self->physicsObject, nullptr);
    const b2Body* body = self->physicsObject->body;

    // Changed before the second call, so the update speed can be seen to follow the room.
    room->speed = 50;
    Call("physics_world_create", {0.5});
    // The same world object is kept. The pointers to the world and the body held by this test
    // therefore stay valid after the call.
    EXPECT_EQ(room->physicsWorld, world);
    EXPECT_FLOAT_EQ(world->scale, 0.5f);
    EXPECT_EQ(world->updateSpeed, 50);
    // Gravity is compared with the numbers as they were given: the scale is not applied to it.
    EXPECT_EQ(world->Gravity(), b2Vec2(1, 20));
    EXPECT_EQ(world->iterations, 4);
    EXPECT_TRUE(world->paused);
    ASSERT_NE(self->physicsObject, nullptr);
    EXPECT_EQ(self->physicsObject->body, body);
    EXPECT_EQ(world->LibraryWorld()->GetBodyCount(), 1);
    // The body stays where it was in metres: 8 px at 0.1 is 0.8 m.
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetShape()->m_radius, 0.8f);
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

// Below 1e-30 m a pixel a place within the library's reach is more than 1e36
// pixels out (at 1e-40 every body's pixel position is infinite): refused with the
// report, from the built-in and from a room's own settings alike.
TEST_F(PhysicsBuiltinsTest, ScalesThatCannotHoldAPlaceAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const char* rule = "physics_world_create: the pixel to metre scale must be a finite number of at least 1e-30";
    // Zero, a negative, both non-finite kinds and values below the limit. 9.9e-31 lies just under
    // it, while 1e-40 and 1e-45 are so small that a float holds them just as subnormal numbers,
    // above zero and still refused.
    const double refused[] = {0.0, -0.1, std::nan(""), inf, 1e-40, -1e-40, 1e-31, 9.9e-31, 1e-45};
    for (double scale : refused) {
        Call("physics_world_create", {scale});
        // No world existed before, so a refusal must leave none behind.
        EXPECT_EQ(room->physicsWorld, nullptr) << scale;
    }
    EXPECT_EQ(ReportCapture::Count(rule), static_cast<int>(std::size(refused)));

    // The limit itself is accepted.
    Call("physics_world_create", {1e-30});
    ASSERT_NE(room->physicsWorld, nullptr);
    EXPECT_FLOAT_EQ(room->physicsWorld->scale, 1e-30f);
    Call("physics_world_create", {0.25});
    // The same values again, now with a world in place: a refusal must leave its scale of 0.25
    // alone.
    for (double scale : refused)
        Call("physics_world_create", {scale});
    EXPECT_FLOAT_EQ(room->physicsWorld->scale, 0.25f);
    // Reports add up over both rounds, nine and nine.
    EXPECT_EQ(ReportCapture::Count(rule), 2 * static_cast<int>(std::size(refused)));

    ReportCapture::Reports().clear();
    // The room's own path gives back null, and its report names the room's world instead of the
    // built-in.
    EXPECT_EQ(ResourceServices.createPhysicsWorld(1e-40f, 60, 0.0f, 10.0f), nullptr);
    EXPECT_EQ(ReportCapture::Count("The room's physics world: the pixel to metre scale must be a finite number of "
                                   "at least 1e-30"),
              1);
    CPhysicsWorld* made = ResourceServices.createPhysicsWorld(1e-30f, 60, 0.0f, 10.0f);
    ASSERT_NE(made, nullptr);
    // This world was handed to the caller and not to the room, so the test has to free it.
    ResourceServices.freePhysicsWorld(made);
}

// A circle without a positive finite radius and an edge without length would make
// shapes that bodies fall through: both are refused and the fixture keeps its shape.
TEST_F(PhysicsBuiltinsTest, ShapesWithoutSizeAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    Call("physics_world_create", {0.1});
    const double fixture = Call("physics_fixture_create", {});
    // A good shape goes in first, so that the refused calls have something to leave intact.
    Call("physics_fixture_set_circle_shape", {fixture, 8});
    for (double radius : {-10.0, 0.0, std::nan(""), inf, -inf})
        Call("physics_fixture_set_circle_shape", {fixture, radius});
    EXPECT_EQ(ReportCapture::Count("The circle shape of a fixture must have a finite radius above 0"), 5);

    const double edge = Call("physics_fixture_create", {});
    Call("physics_fixture_set_edge_shape", {edge, 0, 0, 30, 0});
    // In turn: both ends at one point, ends 0.01 px or 0.001 m apart, which counts as no length, a
    // NaN and an infinity.
    const std::vector<std::vector<double>> badEnds = {
        {edge, 5, 5, 5, 5}, {edge, 0, 0, 0.01, 0}, {edge, 0, 0, std::nan(""), 3}, {edge, inf, 0, 1, 1}};
    for (const std::vector<double>& ends : badEnds)
        Call("physics_fixture_set_edge_shape", {ends[0], ends[1], ends[2], ends[3], ends[4]});
    EXPECT_EQ(ReportCapture::Count("The edge shape of a fixture must have two finite ends apart from each other"), 4);

    Call("physics_fixture_set_density", {fixture, 1});
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, -1}), 0);
    ASSERT_NE(self->physicsObject, nullptr);
    const b2Shape* circle = self->physicsObject->body->GetFixtureList()->GetShape();
    ASSERT_EQ(circle->GetType(), b2Shape::e_circle);
    // 8 px at 0.1 is 0.8 m, the radius from before the refused calls.
    EXPECT_FLOAT_EQ(circle->m_radius, 0.8f);
    EXPECT_EQ(Call("physics_fixture_bind", {edge, -1}), 1);
    // The library puts a new fixture at the front of the body's list, so the first entry is now
    // the edge and no longer the circle. The type is checked before the end point is read, because
    // the cast itself checks nothing.
    const auto* line = static_cast<const b2EdgeShape*>(self->physicsObject->body->GetFixtureList()->GetShape());
    ASSERT_EQ(line->GetType(), b2Shape::e_edge);
    // The end at 30 px is 3 m out, as first set.
    EXPECT_FLOAT_EQ(line->m_vertex2.x, 3.0f);
}

// Mass data the library would compute NaN from is refused with a report naming
// the call; finite data whose inertia about the centre is not positive fails the
// library's assertion, which goes to the assertion handler instead of stopping.
TEST_F(PhysicsBuiltinsTest, MassDataTheLibraryCannotUseIsRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    Call("physics_world_create", {0.1});
    const double fixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {fixture, 8});
    Call("physics_fixture_set_density", {fixture, 1});
    ASSERT_EQ(Call("physics_fixture_bind", {fixture, -1}), 0);
    const b2Body* body = self->physicsObject->body;
    // Kept to show that neither the refused calls nor the failed assertion change the body.
    const float mass = body->GetMass();
    // One number per row is NaN or infinite, so a check that skipped one of the four arguments
    // would show in the count.
    const std::vector<std::vector<double>> rows = {
        {nan, 0, 0, 1}, {1, nan, 0, 1}, {1, 0, inf, 1}, {1, 0, 0, nan}, {inf, 0, 0, 1}, {1, -inf, 0, 1}};
    for (const std::vector<double>& row : rows)
        Call("physics_mass_properties", {row[0], row[1], row[2], row[3]});
    EXPECT_EQ(ReportCapture::Count("physics_mass_properties: the mass, centre and inertia must be finite numbers"),
              static_cast<int>(rows.size()));
    EXPECT_EQ(body->GetMass(), mass);

    // 10 m from the centre, 1 kg has an inertia of 200 about it: 0.1 is too little.
    Call("physics_mass_properties", {1, 100, 0, 0.1});
    // Without the handler the failed condition leaves no report; the same call is repeated with
    // the handler in place and leaves one. The mass stays as it was after both.
    EXPECT_EQ(ReportCapture::Count("SetMassData: m_I > 0.0f"), 0);
    Physics_InstallAssertHook();
    Call("physics_mass_properties", {1, 100, 0, 0.1});
    Physics_RemoveAssertHook();
    EXPECT_EQ(ReportCapture::Count("SetMassData: m_I > 0.0f"), 1);
    EXPECT_EQ(body->GetMass(), mass);

    // A usable set: 3 kg at 10 px, or 1 m, with an inertia of 50, far more than the offset takes
    // up. It shows that the refusals before it did not block later changes.
    Call("physics_mass_properties", {3, 10, 0, 50});
    EXPECT_FLOAT_EQ(body->GetMass(), 3.0f);
    EXPECT_FLOAT_EQ(body->GetInertia(), 50.0f);
    // A NaN in the mass data would have spread into the motion of the body.
    EXPECT_TRUE(std::isfinite(body->GetAngularVelocity()));
}

// Body data the library asserts on makes no body: the failed condition goes to
// the assertion handler and the program goes on. The damping setters refuse such
// numbers themselves; a definition given them another way meets the bind's check.
TEST_F(PhysicsBuiltinsTest, BodiesTheLibraryWouldRefuseAreNotMade)
{
    Call("physics_world_create", {0.1});
    const double fixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {fixture, 8});
    Call("physics_fixture_set_density", {fixture, 1});
    // Gives the test the stored definition, so it can write values that the setters turn down.
    CPhysicsFixture* definition = CPhysicsFixture::Find(static_cast<int32_t>(fixture));
    Call("physics_fixture_set_linear_damping", {fixture, -1});
    Call("physics_fixture_set_angular_damping", {fixture, std::nan("")});
    // The refused calls leave the damping at 0.
    EXPECT_EQ(definition->linearDamping, 0.0f);
    EXPECT_EQ(definition->angularDamping, 0.0f);
    EXPECT_EQ(ReportCapture::Count("physics_fixture_set_linear_damping: the damping must be a finite number of 0 or "
                                   "more"),
              1);
    EXPECT_EQ(ReportCapture::Count("physics_fixture_set_angular_damping: the damping must be"), 1);
    Physics_InstallAssertHook();
    // Written past the setter. The values are wrong one at a time and put right before the next
    // bind, so each failed bind comes from a single condition.
    definition->linearDamping = -1;
    // A bind that makes no body answers -1 instead of a fixture index.
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, -1}), -1);
    definition->linearDamping = 0.1f;
    definition->angularDamping = std::nanf("");
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, -1}), -1);
    definition->angularDamping = 0.1f;
    // The body's position comes from the instance, so an infinite x reaches the library as a bad
    // position.
    self->x = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, -1}), -1);
    Physics_RemoveAssertHook();
    EXPECT_EQ(self->physicsObject, nullptr);
    EXPECT_EQ(ReportCapture::Count("CreateBody: b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f"), 1);
    EXPECT_EQ(ReportCapture::Count("CreateBody: b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f"), 1);
    EXPECT_EQ(ReportCapture::Count("CreateBody: bd->position.IsValid()"), 1);
    self->x = 100;
    // The same definition and instance now bind as the first fixture, index 0: the failed attempts
    // left nothing on either.
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, -1}), 0);
    EXPECT_NE(self->physicsObject, nullptr);
}

// Bound from an event with another instance (a collision's other), other names
// that instance and self the one running the event; each gets only what it names.
TEST_F(PhysicsBuiltinsTest, FixturesBindToTheInstanceTheTargetNames)
{
    Call("physics_world_create", {0.1});
    const double fixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {fixture, 8});
    Call("physics_fixture_set_density", {fixture, 1});
    // A local object, so it is gone before the fixture's destructor frees the room and the world
    // that holds its body.
    CInstance hit(300, 40, 100002, 0, false);
    for (const char* name : {"physics_fixture_bind", "physics_fixture_bind_ext"}) {
        // The last letter tells the names apart: the one ending in t takes two further numbers,
        // here 4 and 0. Target -2 is other.
        const std::vector<double> toOther = name[std::strlen(name) - 1] == 't' ? std::vector<double>{fixture, -2, 4, 0}
                                                                               : std::vector<double>{fixture, -2};
        // The first round makes the body and the second adds to it, so the starting count is 0 and
        // then 1.
        const int32_t before = hit.physicsObject ? hit.physicsObject->FixtureCount() : 0;
        EXPECT_GE(CallPhysicsBuiltin(self, name, toOther, &hit), 0) << name;
        ASSERT_NE(hit.physicsObject, nullptr) << name;
        EXPECT_EQ(hit.physicsObject->FixtureCount(), before + 1) << name;
        EXPECT_EQ(self->physicsObject, nullptr) << name;
    }
    // The body sits where other stands.
    EXPECT_FLOAT_EQ(hit.physicsObject->body->GetPosition().x, 30.0f);

    // Target -1 still means self although another instance is passed, and the fixtures on that
    // other stay at two.
    EXPECT_EQ(CallPhysicsBuiltin(self, "physics_fixture_bind", {fixture, -1}, &hit), 0);
    ASSERT_NE(self->physicsObject, nullptr);
    EXPECT_FLOAT_EQ(self->physicsObject->body->GetPosition().x, 10.0f);
    EXPECT_EQ(hit.physicsObject->FixtureCount(), 2);
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

// In a struct's method self is the struct and other the instance that called it.
// The struct has no body: what acts on self's body reports as with no self, and the
// caller's body is not touched.
TEST_F(PhysicsBuiltinsTest, AStructsMethodHasNoBody)
{
    Call("physics_world_create", {0.1});
    const double fixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {fixture, 8});
    Call("physics_fixture_set_density", {fixture, 1});
    const double bound = Call("physics_fixture_bind", {fixture, -1});
    ASSERT_EQ(bound, 0);
    CPhysicsObject* body = self->physicsObject;
    ASSERT_NE(body, nullptr);
    const float mass = body->body->GetMass();
    // A struct is an object without the parts of an instance. It is passed through the same
    // pointer type, so the built-ins have to tell the kinds apart before they use a body.
    QZObjectBase* record = AllocObjectBase(0, VALUE_UNSET, false);
    auto* method = reinterpret_cast<CInstance*>(record);
    // Returns the answer together with just the reports this call added, cut off at the count
    // taken before it. The real instance is passed as other throughout, so a built-in that fell
    // back to it would move or change its body.
    const auto call = [&](CInstance* from, const char* name, const std::vector<double>& arguments) {
        const size_t before = ReportCapture::Reports().size();
        const double answer = CallPhysicsBuiltin(from, name, arguments, self);
        const std::vector<std::string> reports(ReportCapture::Reports().begin() + static_cast<std::ptrdiff_t>(before),
                                               ReportCapture::Reports().end());
        return std::make_pair(answer, reports);
    };
    // Targets -1 and -2 both occur, and the values are chosen to leave a trace: an impulse would
    // show in the velocity, a density of 9 in the mass, 0.9 in the friction or restitution.
    const std::pair<const char*, std::vector<double>> rows[] = {
        {"physics_apply_force", {100, 40, 50, 50}},
        {"physics_apply_impulse", {100, 40, 50, 50}},
        {"physics_apply_local_force", {0, 0, 50, 50}},
        {"physics_apply_local_impulse", {0, 0, 50, 50}},
        {"physics_apply_angular_impulse", {5}},
        {"physics_apply_torque", {5}},
        {"physics_mass_properties", {5, 0, 0, 1}},
        {"physics_draw_debug", {}},
        {"physics_test_overlap", {100, 40, 0, -2}},
        {"physics_test_overlap", {100, 40, 0, -1}},
        {"physics_get_friction", {bound}},
        {"physics_get_density", {bound}},
        {"physics_get_restitution", {bound}},
        {"physics_set_friction", {bound, 0.9}},
        {"physics_set_density", {bound, 9}},
        {"physics_set_restitution", {bound, 0.9}},
        {"physics_remove_fixture", {-1, bound}},
        {"physics_fixture_bind", {fixture, -1}},
        {"physics_fixture_bind_ext", {fixture, -1, 1, 1}},
        {"physics_joint_distance_create", {-1, -2, 100, 40, 100, 40, 0}},
        {"physics_joint_weld_create", {-2, -1, 100, 40, 0, 0, 0, 0}},
    };
    for (const auto& [name, arguments] : rows) {
        const auto got = call(method, name, arguments);
        // The expected result is not written down but taken from the same call without a self, so
        // the table need not know the answer or report of any built-in.
        const auto none = call(nullptr, name, arguments);
        // NaN is not equal to itself, so it needs a test of its own.
        if (std::isnan(none.first)) {
            EXPECT_TRUE(std::isnan(got.first)) << name;
        } else {
            EXPECT_EQ(got.first, none.first) << name;
        }
        EXPECT_EQ(got.second, none.second) << name << ": reported as with no self";
        // Checked after each row, so a change is reported under the name of the call that made it.
        EXPECT_EQ(self->physicsObject, body) << name;
        EXPECT_EQ(body->FixtureCount(), 1) << name;
        EXPECT_EQ(body->body->GetMass(), mass) << name;
        EXPECT_EQ(body->body->GetLinearVelocity().LengthSquared(), 0.0f) << name;
        EXPECT_EQ(body->body->GetAngularVelocity(), 0.0f) << name;
        // Also shows that the built-in still works for the real instance between the refused
        // calls.
        EXPECT_EQ(body->GetFriction(static_cast<int32_t>(bound)), Call("physics_get_friction", {bound})) << name;
        EXPECT_NE(body->GetFriction(static_cast<int32_t>(bound)), 0.9f) << name;
        EXPECT_NE(body->GetRestitution(static_cast<int32_t>(bound)), 0.9f) << name;
    }
    // The test allocated the struct and frees it itself.
    FreeObject(record, false);
}

} // namespace
