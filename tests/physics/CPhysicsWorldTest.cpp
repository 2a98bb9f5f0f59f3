// The world's update: sub-steps, bodies against an independent integrator, the
// instance kept in step with its body, contact records and the categories' filter.
#include "CPhysicsFixture.h"
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"

#include "CInstance.h"
#include "InstanceServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Observer lambdas without captures reach the list through this function-local static. It outlives
// each test, so the fixture's constructor and the tests empty it themselves.
std::vector<float>& Steps()
{
    static std::vector<float> steps;
    return steps;
}

// Owns the world and the instances of one test. A test that deletes an instance itself must also
// take it out of the list, or the destructor deletes it a second time.
struct WorldTest : ::testing::Test {
    ReportCapture reports;

    WorldTest()
    {
        Physics_Install();
        Steps().clear();
    }
    // The order matters: instances go first, while their world and the installed hooks can still
    // take their bodies out, then the world, and the hooks last.
    ~WorldTest() override
    {
        for (CInstance* in : instances)
            delete in;
        world.reset();
        Physics_Remove();
    }

    // The id is the list's size plus one, so the first instance gets 1, and numbering starts again
    // whenever a test clears the list.
    CInstance* Instance(float x, float y)
    {
        instances.push_back(new CInstance(x, y, static_cast<int32_t>(instances.size()) + 1, 0, false));
        return instances.back();
    }
    // Equal positive groups always touch, whatever the categories say.
    int32_t Bind(CInstance* in, CPhysicsFixture* f, int32_t group = 1, float ox = 0, float oy = 0)
    {
        // The group is written into the definition itself, so it stays there for later bindings of
        // the same definition. The result is the new fixture's index on the body, or -1 when the
        // binding is refused.
        f->SetCollisionGroup(group);
        return world->BindFixture(f, in, ox, oy);
    }
    static CPhysicsFixture* Circle(float radius, float density)
    {
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetCircleShape(radius);
        f->SetDensity(density);
        return f;
    }
    // Takes half extents in world units. With a positive density the bound body is dynamic; with
    // density 0 it is static unless the definition was made kinematic.
    static CPhysicsFixture* Box(float hw, float hh, float density)
    {
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetBoxShape(hw, hh);
        f->SetDensity(density);
        return f;
    }

    std::unique_ptr<CPhysicsWorld> world;
    std::vector<CInstance*> instances;
};

// Runs the Python integrator and collects one height per frame. A failed pipe or a script that
// prints nothing gives an empty list, so callers must check the size before they index it.
std::vector<float> Integrator(int speed, int fps, int frames, float startY, float gravity)
{
    const std::string command = std::string("python3 ") + PHYSICS_TEST_DIR + "/falling_circle.py " +
                                std::to_string(speed) + " " + std::to_string(fps) + " " + std::to_string(frames) +
                                " " + std::to_string(startY) + " " + std::to_string(gravity);
    std::vector<float> ys;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return ys;
    double y = 0;
    // Reading stops at the end of the output or at the first text that is not a number; the values
    // already read are kept.
    while (std::fscanf(pipe, "%lf", &y) == 1)
        ys.push_back(static_cast<float>(y));
    pclose(pipe);
    return ys;
}

TEST_F(WorldTest, SubStepsFollowTheUpdateSpeed)
{
    struct Row {
        int32_t speed;
        std::vector<float> steps;
    };
    // At 60 frames per second a frame holds speed / 60 steps. Speed 150 gives 2.5: two whole steps
    // of 1/150 and one of half that length. Speed 30 gives 0.5: a single step of half of 1/30.
    const Row rows[] = {
        {60, {1.0f / 60}},
        {120, {1.0f / 120, 1.0f / 120}},
        {30, {0.5f * (1.0f / 30)}},
        {150, {1.0f / 150, 1.0f / 150, 0.5f * (1.0f / 150)}},
    };
    for (const Row& row : rows) {
        world = std::make_unique<CPhysicsWorld>(0.1f, row.speed);
        // The observer runs once per sub-step with its length, so the list records both the number
        // of steps and their sizes.
        world->stepObserver = [](const CPhysicsWorld&, float dt) { Steps().push_back(dt); };
        Steps().clear();
        world->Update(60, false);
        // Fatal on a mismatch, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(Steps().size(), row.steps.size()) << row.speed;
        for (size_t i = 0; i < row.steps.size(); ++i)
            EXPECT_NEAR(Steps()[i], row.steps[i], 1e-7) << row.speed << " step " << i;
    }
    // No frame rate: nothing at all; paused: nothing stepped.
    Steps().clear();
    // Still the last row's world, with its observer attached, so a step taken here would show up
    // in the list.
    world->Update(0, false);
    world->paused = true;
    world->Update(60, false);
    EXPECT_TRUE(Steps().empty());
}

// Update speed 0 steps nothing but still moves instances from their bodies; the
// profiler node is open around every update, even one with no frame rate.
TEST_F(WorldTest, NoUpdateSpeedStillSynchronisesInsideTheProfilerNode)
{
    // Static because the profiler hooks below capture nothing; it is emptied first since it keeps
    // its contents between runs of the test.
    static std::vector<std::string> profile;
    profile.clear();
    InstanceServices.profilerRunning = [] { return true; };
    InstanceServices.profilerBegin = [](int32_t category, int32_t id) {
        profile.push_back("begin " + std::to_string(category) + " " + std::to_string(id));
    };
    InstanceServices.profilerEnd = [] { profile.emplace_back("end"); };
    world = std::make_unique<CPhysicsWorld>(0.5f, 0);
    world->stepObserver = [](const CPhysicsWorld&, float dt) { Steps().push_back(dt); };
    CInstance* in = Instance(0.0f, 0.0f);
    Bind(in, Circle(1, 1));
    // The position is in world units. At scale 0.5 the body at (3, 4) puts the instance at 3 / 0.5
    // = 6 and 4 / 0.5 = 8 pixels, which the checks below expect.
    in->physicsObject->SetPosition(3.0f, 4.0f, "test");
    world->Update(60, false);
    world->Update(0, false);
    EXPECT_TRUE(Steps().empty());
    EXPECT_EQ(in->x, 6.0f);
    EXPECT_EQ(in->y, 8.0f);
    // Two pairs for two updates: the call with frame rate 0 opens and closes the node as well.
    EXPECT_EQ(profile, (std::vector<std::string>{"begin 6 6", "end", "begin 6 6", "end"}));
}

TEST_F(WorldTest, FallingCircleMatchesTheIntegratorFrameByFrame)
{
    // Both speeds cover the same second of falling, but 120 takes two sub-steps per frame. The
    // integrator is given the speed too, because the height reached depends on the step length.
    for (int32_t speed : {60, 120}) {
        world = std::make_unique<CPhysicsWorld>(0.1f, speed);
        world->SetGravity(0.0f, 10.0f);
        CInstance* ball = Instance(100.0f, 50.0f);
        ASSERT_EQ(Bind(ball, Circle(0.5f, 1.0f)), 0);
        // The start height is the instance's 50 pixels times the scale 0.1, hence 5.
        const std::vector<float> expected = Integrator(speed, 60, 60, 5.0f, 10.0f);
        ASSERT_EQ(expected.size(), 60u);
        for (int frame = 0; frame < 60; ++frame) {
            world->Update(60, false);
            // Read from the library's body, so the integration is checked apart from the
            // conversion back to pixels.
            const b2Vec2 p = ball->physicsObject->body->GetPosition();
            ASSERT_NEAR(p.y, expected[frame], 1e-4) << "speed " << speed << " frame " << frame;
            EXPECT_EQ(p.x, 10.0f);
            // The instance follows in pixels.
            EXPECT_NEAR(ball->y, expected[frame] / 0.1f, 1e-3);
        }
        // Deleted before the next pass replaces the world, so the body leaves a world that still
        // exists. Clearing the list keeps the destructor from deleting the ball again.
        delete ball;
        instances.clear();
    }
}

TEST_F(WorldTest, BodyPlacedFromTheRotatedOffsetAndTheInstanceBackAfterAStep)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    world->SetGravity(0.0f, 0.0f);
    CInstance* in = Instance(100.0f, 50.0f);
    // Set before the binding, because the body is placed with the angle the instance has at that
    // moment.
    in->SetImageAngle(90.0f);
    // Turned by 90 degrees, the offset of 10 pixels along x becomes 10 pixels down y. The body
    // lands at (100, 60) pixels, which is (10, 6) at scale 0.1. Its angle has the opposite sign to
    // the instance's, in radians.
    ASSERT_EQ(Bind(in, Box(1, 1, 0.5f), 1, 10.0f, 0.0f), 0);
    const b2Body* body = in->physicsObject->body;
    EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-5);
    EXPECT_NEAR(body->GetPosition().y, 6.0f, 1e-5);
    EXPECT_FLOAT_EQ(body->GetAngle(), -3.1415927f / 2);
    // With no gravity the body stays put, so the update must undo the same offset and rotation to
    // bring the instance back to (100, 50) and 90 degrees.
    world->Update(60, false);
    EXPECT_NEAR(in->x, 100.0f, 1e-4);
    EXPECT_NEAR(in->y, 50.0f, 1e-4);
    EXPECT_NEAR(in->imageAngle, 90.0f, 1e-4);
}

TEST_F(WorldTest, SecondBindingAddsToTheSameBodyAndTypesFollowTheDefinition)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CInstance* in = Instance(10.0f, 10.0f);
    CPhysicsFixture* f = Box(1, 1, 0.0f);
    f->SetKinematic();
    EXPECT_EQ(Bind(in, f, 1, 5.0f, 0.0f), 0);
    const b2Vec2 at = in->physicsObject->body->GetPosition();
    EXPECT_EQ(in->physicsObject->body->GetType(), b2_kinematicBody);
    // The same definition gives a second fixture, index 1. The offset of the first binding stays
    // in force: (50, 50) neither moves the body nor replaces the stored offset of 5.
    EXPECT_EQ(Bind(in, f, 1, 50.0f, 50.0f), 1);
    EXPECT_EQ(in->physicsObject->body->GetPosition(), at);
    EXPECT_EQ(in->physicsObject->offsetX, 5.0f);

    CInstance* dynamic = Instance(0, 0);
    // The definition was made kinematic above, yet a positive density makes the next body dynamic.
    f->SetDensity(0.5f);
    Bind(dynamic, f);
    EXPECT_EQ(dynamic->physicsObject->body->GetType(), b2_dynamicBody);

    // Removing every fixture leaves the body; the next binding sets its type again.
    CPhysicsObject* object = in->physicsObject;
    // Fixtures are removed by the index the binding returned. Removing index 1 a second time
    // reports false.
    EXPECT_TRUE(object->RemoveFixture(0));
    EXPECT_TRUE(object->RemoveFixture(1));
    EXPECT_FALSE(object->RemoveFixture(1));
    // The index is 2 although the body is empty: removed indices are not handed out again. The
    // definition now has density 0.5, so the kinematic body turns dynamic.
    EXPECT_EQ(Bind(in, f), 2);
    EXPECT_EQ(object->body->GetType(), b2_dynamicBody);
}

TEST_F(WorldTest, ShapelessAndTooSmallDefinitionsBindNothing)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CInstance* in = Instance(0, 0);
    EXPECT_EQ(Bind(in, CPhysicsFixture::Create()), -1);
    EXPECT_EQ(ReportCapture::Count("No fixture shape data present for"), 1);
    CPhysicsFixture* two = CPhysicsFixture::Create();
    // A polygon needs at least three points, so two are refused when the definition is bound, not
    // when the points are added.
    two->SetPolygonShape();
    two->AddPoint(0, 0);
    two->AddPoint(1, 0);
    EXPECT_EQ(Bind(in, two), -1);
    EXPECT_EQ(ReportCapture::Count("Too few vertices in polygon shape fixture"), 1);
    // Neither refused binding may leave an empty body on the instance.
    EXPECT_EQ(in->physicsObject, nullptr);
}

// Densities and sizes whose mass overflows a float, or whose inverse does: the
// library would abort on the body's inertia, so the binding (or the new density)
// is refused with a report, and nothing bound before is touched.
TEST_F(WorldTest, FixturesWithoutAFiniteMassAreRefused)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    const float inf = std::numeric_limits<float>::infinity();
    // Part of the report's text, matched by the counts below; rewording the report means changing
    // this too.
    const char* refused = "is refused: its density and size give no finite mass and inertia";
    struct Row {
        const char* what;
        CPhysicsFixture* fixture;
    };
    // A float ends near 3.4e38. The box has area 4, so density 3e38 gives a mass of 1.2e39, which
    // overflows. At the other end, 1e-45 gives a mass of a few 1e-45, whose inverse is infinite.
    // Radius 1e20 overflows through its square.
    const Row rows[] = {
        {"infinite density", Box(1, 1, inf)},
        {"density 3e38", Box(1, 1, 3e38f)},
        {"circle of density 3e38", Circle(1, 3e38f)},
        {"density not a number", Box(1, 1, std::nanf(""))},
        {"density so small the mass has no inverse", Box(1, 1, 1e-45f)},
        {"circle of radius 1e20", Circle(1e20f, 1)},
        {"box of half-size 1e20", Box(1e20f, 1e20f, 1)},
        {"box of infinite width", Box(inf, 1, 1)},
    };
    int reports = 0;
    for (const Row& row : rows) {
        // A new instance for each row, so the null check shows that the refused binding created no
        // body.
        CInstance* in = Instance(0, 0);
        EXPECT_EQ(Bind(in, row.fixture), -1) << row.what;
        EXPECT_EQ(in->physicsObject, nullptr) << row.what;
        // The counter rises with each row, which demands exactly one report per refusal.
        EXPECT_EQ(ReportCapture::Count(refused), ++reports) << row.what;
    }

    // Large but finite binds; a second fixture that would overflow the same body
    // is refused and the body keeps its mass.
    CInstance* in = Instance(0, 0);
    // Area 4 times 3e30 is a mass of about 1.2e31, still well within a float, and so is its
    // inverse.
    EXPECT_EQ(Bind(in, Box(1, 1, 3e30f)), 0);
    const b2Body* body = in->physicsObject->body;
    const float mass = body->GetMass();
    EXPECT_TRUE(std::isfinite(mass) && mass > 0.0f);
    EXPECT_EQ(Bind(in, Box(1, 1, inf), 1, 20, 0), -1);
    // Here the mass alone would fit, at about 4e19. The inertia grows with the square of the
    // width, 1e38 times that mass, and overflows.
    EXPECT_EQ(Bind(in, Box(1e19f, 1, 1)), -1);
    EXPECT_EQ(in->physicsObject->FixtureCount(), 1);
    EXPECT_EQ(body->GetMass(), mass);

    // A bound fixture's density: the same rule, and a negative one the library refuses.
    for (const float density : {inf, 3e38f, -1.0f, std::nanf("")}) {
        // A refused density leaves the old one in place and the mass unchanged, so a later
        // recalculation does not pick up the bad value.
        in->physicsObject->SetDensity(0, density);
        EXPECT_EQ(in->physicsObject->GetDensity(0), 3e30f) << density;
        EXPECT_EQ(body->GetMass(), mass) << density;
    }
    // One report for each of the four values; -1 is finite but gets the same message.
    EXPECT_EQ(ReportCapture::Count("physics_set_density: the density must be a finite number"), 4);
    // A valid density is still accepted after the refusals, and the step below must leave the body
    // with finite coordinates.
    in->physicsObject->SetDensity(0, 2.0f);
    EXPECT_EQ(in->physicsObject->GetDensity(0), 2.0f);
    world->Update(60, false);
    EXPECT_TRUE(body->GetPosition().IsValid());
}

// A box resting on the ground through two sub-steps: one record of two manifolds.
TEST_F(WorldTest, RestingPairCollectsOneRecordWithAManifoldPerSubStep)
{
    // Speed 120 at 60 frames per second gives two sub-steps per update. At scale 1 pixels and
    // world units are the same.
    world = std::make_unique<CPhysicsWorld>(1.0f, 120);
    world->SetGravity(0.0f, 10.0f);
    CInstance* ground = Instance(0.0f, 10.0f);
    // The ground's top is at 10 - 1 = 9 and the box's bottom at 8.99 + 0.01 = 9, so the two touch
    // from the start.
    CInstance* box = Instance(0.0f, 8.99f);
    Bind(ground, Box(10, 1, 0.0f));
    Bind(box, Box(1, 0.01f, 1.0f));
    // Settled, and well before the library's half second to sleep.
    for (int i = 0; i < 5; ++i)
        world->Update(60, false);
    static std::vector<std::pair<int32_t, int32_t>> seen; // {records, manifolds of the first}
    seen.clear();
    // Attached only after the settling updates, so the list holds the two sub-steps of the next
    // update and nothing else.
    world->stepObserver = [](const CPhysicsWorld& stepped, float) {
        const CPhysicsContactStack& stack = stepped.Contacts();
        seen.emplace_back(stack.Count(), stack.Count() ? stack.At(0).manifoldCount : 0);
    };
    world->Update(60, false);
    // The second sub-step adds its manifold to the pair's existing record instead of opening
    // another. Once the update has delivered the records, the stack is empty.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}}));
    EXPECT_EQ(world->Contacts().Count(), 0);
}

TEST_F(WorldTest, ObjectsWithoutCollisionEventsPassThroughEachOther)
{
    world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    world->SetGravity(0.0f, 10.0f);
    CInstance* ground = Instance(0.0f, 10.0f);
    CInstance* ball = Instance(0.0f, 5.0f);
    // No collision pairs: no category, bits 0 and 0.
    Bind(ground, Box(10, 1, 0.0f), 0);
    // Group 0 leaves the decision to the category bits, unlike the group of 1 that Bind uses by
    // default.
    Bind(ball, Circle(0.5f, 1.0f), 0);
    for (int i = 0; i < 120; ++i)
        world->Update(60, false);
    // Two seconds at gravity 10 cover about 20 units from y = 5, so the ball ends near 25, damping
    // aside. Landing on the ground would have held it near 8.5.
    EXPECT_GT(ball->y, 20.0f);
}

TEST_F(WorldTest, BallLandsOnEitherSideOfAChain)
{
    for (float gravity : {10.0f, -10.0f}) {
        world = std::make_unique<CPhysicsWorld>(1.0f, 60);
        world->SetGravity(0.0f, gravity);
        CInstance* ground = Instance(0.0f, 0.0f);
        CPhysicsFixture* chain = CPhysicsFixture::Create();
        chain->SetChainShape(false);
        for (float x : {-10.0f, 0.0f, 10.0f})
            chain->AddPoint(x, 10.0f);
        ASSERT_EQ(Bind(ground, chain), 0);
        // Starts 5 units from the chain on the side that gravity pulls away from: above it at 5
        // when falling down, below it at 15 when falling up.
        CInstance* ball = Instance(1.0f, gravity > 0 ? 5.0f : 15.0f);
        Bind(ball, Circle(0.5f, 1.0f));
        for (int i = 0; i < 180; ++i)
            world->Update(60, false);
        // The library keeps a thin skin of 0.01 around a chain, so the centre rests at the radius
        // 0.5 plus 0.01 from the line: 9.49 or 10.51.
        const float rest = gravity > 0 ? 10.0f - 0.51f : 10.0f + 0.51f;
        EXPECT_NEAR(ball->y, rest, 0.02f) << "gravity " << gravity;
        // The instances must go before the next pass replaces the world that holds their bodies.
        for (CInstance* in : instances)
            delete in;
        instances.clear();
    }
}

// A body destroyed between the steps and the dispatch leaves the pending record
// without its fixture; the record is dropped (ASan watches the dispatch).
TEST_F(WorldTest, DestroyedBodyLeavesThePendingRecords)
{
    world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    world->SetGravity(0.0f, 10.0f);
    CInstance* ground = Instance(0.0f, 10.0f);
    // Static so that the observer, which captures nothing, can reach it.
    static CInstance* box;
    box = Instance(0.0f, 8.99f);
    Bind(ground, Box(10, 1, 0.0f));
    Bind(box, Box(1, 0.01f, 1.0f));
    // Relies on a single sub-step, as speed 60 at 60 frames per second gives: a second call would
    // delete the box twice. The step is over when the observer runs, so the world is unlocked and
    // the body can go.
    world->stepObserver = [](const CPhysicsWorld& stepped, float) {
        ASSERT_EQ(stepped.Contacts().Count(), 1);
        delete box; // through the installed hook, as the instance's destructor does
    };
    world->Update(60, false);
    // Only the pointer's value is compared. Without this the fixture's destructor would delete the
    // box again.
    std::erase(instances, box);
    EXPECT_EQ(world->Contacts().Count(), 0);
    EXPECT_EQ(world->LibraryWorld()->GetBodyCount(), 1);
    EXPECT_EQ(world->CurrentContact(), nullptr);
}

// A marked instance loses its body before the next steps; the others record
// where their bodies were.
TEST_F(WorldTest, MarkedInstancesLoseTheirBodiesBeforeTheSteps)
{
    world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    world->SetGravity(0.0f, 10.0f);
    CInstance* kept = Instance(3.0f, 4.0f);
    CInstance* gone = Instance(0.0f, 0.0f);
    Bind(kept, Circle(1, 1));
    Bind(gone, Circle(1, 1));
    // The flag alone takes no body away; the update below does that before it steps.
    gone->SetFlag(kInstanceMarked, true);
    world->Update(60, false);
    EXPECT_EQ(gone->physicsObject, nullptr);
    EXPECT_EQ(world->LibraryWorld()->GetBodyCount(), 1);
    // The last position is the one before the step, while the instance has already moved on with
    // gravity.
    EXPECT_EQ(kept->physicsObject->lastX, 3.0f);
    EXPECT_EQ(kept->physicsObject->lastY, 4.0f);
    EXPECT_GT(kept->y, 4.0f);
}

TEST_F(WorldTest, VelocitiesForcesAndImpulsesFollowTheBodyType)
{
    world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    CInstance* still = Instance(0, 0);
    Bind(still, Box(1, 1, 0.0f));
    CPhysicsObject* s = still->physicsObject;
    // Zero velocity leaves a static body static; only a real velocity turns it kinematic.
    s->SetLinearVelocity(0.0f, 0.0f);
    EXPECT_EQ(s->body->GetType(), b2_staticBody);
    s->SetLinearVelocity(1.0f, 0.0f);
    EXPECT_EQ(s->body->GetType(), b2_kinematicBody);
    EXPECT_EQ(s->body->GetLinearVelocity(), b2Vec2(1.0f, 0.0f));

    // A kinematic body has no mass to push against, so neither the force nor the impulse changes
    // its velocity.
    s->ApplyForce(0, 0, 100, 0);
    s->ApplyImpulse(0, 0, 100, 0);
    world->Update(60, false);
    EXPECT_EQ(s->body->GetLinearVelocity(), b2Vec2(1.0f, 0.0f));

    CInstance* sleeper = Instance(10, 0);
    CPhysicsFixture* f = Box(1, 1, 1.0f);
    f->awake = false;
    Bind(sleeper, f);
    CPhysicsObject* d = sleeper->physicsObject;
    ASSERT_FALSE(d->body->IsAwake());
    // Applied at the body's centre, so it causes no spin and the velocity is simply the impulse
    // divided by the mass. It also wakes the body, which was bound asleep.
    d->ApplyImpulse(10, 0, 4, 0);
    EXPECT_TRUE(d->body->IsAwake());
    EXPECT_NEAR(d->body->GetLinearVelocity().x, 4.0f / d->body->GetMass(), 1e-5);

    // A force lasts through every sub-step of the frame, then is gone.
    world = nullptr;
    // The world went first and cleared both bodies, so these deletions find none. The list is
    // emptied because the instances are deleted by hand.
    instances.clear();
    delete still;
    delete sleeper;
    world = std::make_unique<CPhysicsWorld>(1.0f, 120);
    world->SetGravity(0, 0);
    CInstance* pushed = Instance(0, 0);
    Bind(pushed, Box(1, 1, 1.0f));
    CPhysicsObject* p = pushed->physicsObject;
    // Mass times 6 gives an acceleration of 6, so one frame of 1/60 s adds 0.1. Dropping the force
    // after the first of the two sub-steps would give 0.05; keeping it for the next frame would
    // give 0.2.
    p->ApplyForce(0, 0, p->body->GetMass() * 6.0f, 0);
    world->Update(60, false);
    EXPECT_NEAR(p->body->GetLinearVelocity().x, 6.0f / 60.0f, 1e-5);
    world->Update(60, false);
    EXPECT_NEAR(p->body->GetLinearVelocity().x, 6.0f / 60.0f, 1e-5);
}

// Freeing a world clears its instances' bodies, whichever room is current.
TEST_F(WorldTest, FreedWorldLeavesNoBodyBehind)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CInstance* in = Instance(0, 0);
    Bind(in, Circle(1, 1));
    Bind(in, Circle(2, 1));
    ASSERT_NE(in->physicsObject, nullptr);
    // The instance outlives its world here. Its pointer must be null before the fixture deletes
    // it, or that would reach into a freed body.
    world.reset();
    EXPECT_EQ(in->physicsObject, nullptr);
}

TEST_F(WorldTest, GravityWakesDynamicBodiesUnlessZero)
{
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    CInstance* in = Instance(0, 0);
    CPhysicsFixture* f = Circle(1, 1);
    f->awake = false;
    Bind(in, f);
    b2Body* body = in->physicsObject->body;
    EXPECT_FALSE(body->IsAwake());
    // Zero gravity has nothing to set in motion, so the body stays asleep; any other gravity must
    // wake it, or it would hang in place.
    world->SetGravity(0.0f, 0.0f);
    EXPECT_FALSE(body->IsAwake());
    world->SetGravity(0.0f, 1.0f);
    EXPECT_TRUE(body->IsAwake());
}

TEST_F(WorldTest, CopyTakesSettingsAndGravityButNoBodies)
{
    world = std::make_unique<CPhysicsWorld>(0.25f, 90);
    world->iterations = 4;
    world->SetGravity(1.0f, 2.0f);
    // Gives the source a body, so that the count of 0 in the copy means something.
    Bind(Instance(0, 0), Circle(1, 1));
    CPhysicsWorld copy(*world);
    EXPECT_EQ(copy.updateSpeed, 90);
    EXPECT_EQ(copy.iterations, 4);
    EXPECT_EQ(copy.scale, 0.25f);
    EXPECT_EQ(copy.Gravity(), b2Vec2(1.0f, 2.0f));
    EXPECT_EQ(copy.LibraryWorld()->GetBodyCount(), 0);
}

// Joint records leave the registry with their joint: by id, with a body, with the world.
// No game code runs inside a step (contacts are gathered there and delivered after
// it), but every change the library forbids while its world is locked is refused
// there as well: each of these, called from inside a step, would abort the process
// past its guard. Each answers that nothing was done, and nothing is.
TEST_F(WorldTest, InsideAStepEveryChangeTheLibraryForbidsIsRefused)
{
    world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    world->SetGravity(0.0f, 10.0f);
    CInstance* ground = Instance(0, 10);
    // The ball's bottom is at 8.5 and the ground's top at 9, so contact begins inside a later
    // step, after roughly 19 frames of falling.
    CInstance* ball = Instance(0, 7.5f);
    CInstance* other = Instance(20, 0);
    // Has no body, so binding a fixture to it would have to create one.
    CInstance* fresh = Instance(40, 0);
    Bind(ground, Box(5, 1, 0.0f));
    Bind(ball, Circle(1, 1.0f));
    Bind(other, Circle(1, 1.0f));
    const int32_t joint =
        world->CreateRevoluteJoint(ball->physicsObject, other->physicsObject, 10, 0, 0, 0, false, 0, 0, false, false);
    ASSERT_GT(joint, 0);
    CPhysicsFixture* spare = Circle(1, 1.0f);
    struct Row {
        const char* what;
        std::function<bool()> refused;
    };
    CPhysicsObject* body = ball->physicsObject;
    // Each entry returns true when the change was refused. Where the call returns nothing, as with
    // the body's destruction and the mass data, the entry looks at the state instead.
    const std::vector<Row> rows = {
        {"CreateBody", [&] { return world->BindFixture(spare, fresh, 0, 0) == -1 && !fresh->physicsObject; }},
        {"CreateFixture", [&] { return world->BindFixture(spare, ball, 0, 0) == -1; }},
        {"DestroyFixture", [&] { return !body->RemoveFixture(0); }},
        {"DestroyBody", [&] { world->DestroyBody(other->physicsObject); return other->physicsObject != nullptr; }},
        {"CreateJoint", [&] { return world->CreateDistanceJoint(body, other->physicsObject, 0, 0, 20, 0, false) == -1; }},
        {"DestroyJoint", [&] { return !world->DeleteJoint(joint); }},
        {"SetTransform", [&] { return !body->SetPosition(3.0f, 3.0f, "phy_position_x"); }},
        {"SetEnabled", [&] { return !body->SetEnabled(false, "phy_active"); }},
        {"SetType", [&] { return !body->SetType(b2_kinematicBody, "physics_fixture_bind"); }},
        {"SetMassData", [&] { const float mass = body->body->GetMass(); body->SetMassData(9.0f, 0, 0, 9.0f); return body->body->GetMass() == mass; }},
    };
    // Forwards to the runner's listener and, at the first contact, runs every row. The library
    // calls it in the middle of a step, when its world is locked.
    struct Probe final : b2ContactListener {
        b2ContactListener* runner;
        const std::vector<Row>* rows;
        std::vector<std::string> failed;
        bool ran = false;
        void BeginContact(b2Contact* contact) override
        {
            runner->BeginContact(contact);
            if (ran)
                return;
            // Set before the rows run, so they run once even if further contacts begin.
            ran = true;
            for (const Row& row : *rows)
                if (!row.refused())
                    failed.emplace_back(row.what);
        }
        void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override
        {
            runner->PostSolve(contact, impulse);
        }
    };
    // The runner's own listener is the world's first; the probe stands in front of it.
    b2World* library = world->LibraryWorld();
    CRunnerContactListener runner(world.get());
    Probe probe;
    probe.runner = &runner;
    probe.rows = &rows;
    library->SetContactListener(&probe);
    for (int frame = 0; frame < 120 && !probe.ran; ++frame)
        world->Update(60, false);
    library->SetContactListener(&runner);
    // Without a contact no row would have run, and the checks below would pass without testing
    // anything.
    ASSERT_TRUE(probe.ran);
    EXPECT_TRUE(probe.failed.empty()) << probe.failed.front();
    // Ground, ball and other: the instance without a body still has none, and nothing was
    // destroyed.
    EXPECT_EQ(library->GetBodyCount(), 3);
    EXPECT_EQ(library->GetJointCount(), 1);
    EXPECT_EQ(body->FixtureCount(), 1);
    EXPECT_TRUE(body->body->IsEnabled());
    EXPECT_EQ(body->body->GetType(), b2_dynamicBody);
    world->Update(60, false);
    // The listener is a local and dies with this function, while the world lives on until the
    // fixture is destroyed, so the world must let go of it.
    library->SetContactListener(nullptr);
    CPhysicsFixture::Delete(spare->Id());
}

TEST_F(WorldTest, JointRecordsGoWithTheirBodiesAndWorlds)
{
    world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    CInstance* a = Instance(0, 0);
    CInstance* b = Instance(5, 0);
    CInstance* c = Instance(10, 0);
    for (CInstance* in : {a, b, c})
        Bind(in, Box(1, 1, 1.0f));
    auto join = [this](CInstance* x, CInstance* y) {
        b2RevoluteJointDef def;
        def.Initialize(x->physicsObject->body, y->physicsObject->body, b2Vec2(2.5f, 0.0f));
        return CPhysicsJoint::Create(world.get(), def);
    };
    CPhysicsJoint* ab = join(a, b);
    ASSERT_NE(ab, nullptr);
    // Ids are compared relative to this one, since the counter need not start at 1 here.
    const int32_t first = ab->id;
    // Refused before the library sees it; reported only once the assertion
    // reports are installed.
    EXPECT_EQ(join(a, a), nullptr);
    EXPECT_EQ(ReportCapture::Count("CreateJoint: two distinct bodies of this world"), 0);
    Physics_InstallAssertHook();
    EXPECT_EQ(join(a, a), nullptr);
    EXPECT_EQ(ReportCapture::Count("CreateJoint: two distinct bodies of this world"), 1);
    Physics_RemoveAssertHook();
    CPhysicsJoint* ac = join(a, c);
    CPhysicsJoint* bc = join(b, c);
    // The two refused joints used up no id, so the numbers run on without a gap.
    EXPECT_EQ(ac->id, first + 1);
    EXPECT_EQ(bc->id, first + 2);
    EXPECT_EQ(CPhysicsJoint::Find(ac->id), ac);
    EXPECT_EQ(CPhysicsJoint::FindByLibraryJoint(bc->joint), bc);

    // Copied first, because the record is gone after the deletion. Deleting the same id again must
    // answer false.
    const int32_t bcId = bc->id;
    EXPECT_TRUE(world->DeleteJoint(bcId));
    EXPECT_FALSE(world->DeleteJoint(bcId));
    EXPECT_EQ(world->LibraryWorld()->GetJointCount(), 2);

    // The instance goes: both of its joints' ids with its body.
    std::erase(instances, a);
    delete a;
    EXPECT_EQ(CPhysicsJoint::Find(first), nullptr);
    EXPECT_EQ(CPhysicsJoint::Find(first + 1), nullptr);
    // Two joints were left, and both were attached to the deleted instance's body.
    EXPECT_EQ(world->LibraryWorld()->GetJointCount(), 0);

    CPhysicsJoint* again = join(b, c);
    ASSERT_NE(again, nullptr);
    // Ids of deleted joints are not reused: three were given out, so this is the fourth.
    EXPECT_EQ(again->id, first + 3);
    const int32_t last = again->id;
    // A body of another world is refused.
    CPhysicsWorld other(1.0f, 60);
    CInstance* stranger = Instance(0, 0);
    other.BindFixture(Box(1, 1, 1.0f), stranger, 0, 0);
    b2RevoluteJointDef across;
    across.Initialize(b->physicsObject->body, stranger->physicsObject->body, b2Vec2(0, 0));
    EXPECT_EQ(CPhysicsJoint::Create(world.get(), across), nullptr);
    // Freeing the world must also take the record of the joint that is still attached in it.
    world.reset();
    EXPECT_EQ(CPhysicsJoint::Find(last), nullptr);
}

} // namespace
