// Collision events from the world's contacts: delivery, the contact queries inside
// them, fixtures and instances going away during them, the categories built from
// the objects' collision events, binding through a target, and the body operations
// read back through the library.
#include "CPhysicsFixture.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"

#include "Console.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RunnerState.h"
#include "world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using worldtest::EventScene;

struct Event {
    CInstance* self;
    CInstance* other;
    bool operator==(const Event&) const = default;
};

class PhysicsEventsTest : public EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        Object_Init();
        Physics_Install();
        ground = Type(0, "obj_ground");
        box = Type(1, "obj_box");
    }
    void TearDown() override
    {
        Runner.currentRoom = nullptr;
        room.physicsWorld = nullptr;
        world.reset();
        Physics_Remove();
        EventScene::TearDown();
        Object_Init();
        CollisionPairs_Build();
    }

    // A physics object type of the registry (the pair list walks its indices);
    // collision events are given with Collide.
    CObjectType* Type(int32_t index, const char* name, CObjectType* parent = nullptr)
    {
        EXPECT_EQ(Object_Add(), index);
        CObjectType* type = ObjectType_Find(index);
        type->SetName(name);
        type->parent = parent;
        type->parentIndex = parent ? parent->objectIndex : -1;
        type->physicsEnabled = true;
        return type;
    }
    // a's collision event with b logs (self, other) and runs the extra step.
    void Collide(CObjectType* a, CObjectType* b, std::function<void(CInstance*, CInstance*)> also = nullptr)
    {
        Define(a, kEventCollision, b->objectIndex, [this, also](CInstance* self, CInstance* other) {
            events.push_back({self, other});
            if (also)
                also(self, other);
        });
    }
    void MakeWorld(float scale, int32_t speed)
    {
        CollisionPairs_Build();
        world = std::make_unique<CPhysicsWorld>(scale, speed);
        world->SetGravity(0.0f, 10.0f);
        room.physicsWorld = world.get();
        Runner.currentRoom = &room;
    }
    CInstance* At(int32_t objectIndex, float x, float y)
    {
        CInstance* in = InRoom(objectIndex);
        in->x = x;
        in->y = y;
        return in;
    }
    static CPhysicsFixture* Box(float hw, float hh, float density)
    {
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetBoxShape(hw, hh);
        f->SetDensity(density);
        return f;
    }
    static CPhysicsFixture* Circle(float radius, float density)
    {
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetCircleShape(radius);
        f->SetDensity(density);
        return f;
    }
    int32_t Bind(CInstance* in, CPhysicsFixture* f) { return world->BindFixture(f, in, 0.0f, 0.0f); }

    // A ground (0) and boxes (1) resting on it at x; both have events with each other.
    std::vector<CInstance*> GroundAndBoxes(std::initializer_list<float> xs, float scale = 1.0f, int32_t speed = 60)
    {
        Collide(ground, box);
        Collide(box, ground);
        MakeWorld(scale, speed);
        std::vector<CInstance*> made{At(0, 0.0f, 10.0f / scale)};
        Bind(made[0], Box(20, 1, 0.0f));
        for (float x : xs) {
            made.push_back(At(1, x / scale, 8.99f / scale));
            Bind(made.back(), Box(1, 0.01f, 1.0f));
        }
        return made;
    }

    ReportCapture reports;
    CRoom room;
    std::unique_ptr<CPhysicsWorld> world;
    std::vector<Event> events;
    CObjectType* ground = nullptr;
    CObjectType* box = nullptr;
};

// The pairs on the stack after the steps, as (instance A, instance B).
std::vector<std::pair<CInstance*, CInstance*>>& Pending()
{
    static std::vector<std::pair<CInstance*, CInstance*>> pending;
    return pending;
}

void RecordPending(const CPhysicsWorld& stepped, float)
{
    Pending().clear();
    const CPhysicsContactStack& stack = stepped.Contacts();
    for (int32_t i = 0; i < stack.Count(); ++i) {
        const PhysicsContactRecord& r = stack.At(i);
        Pending().emplace_back(reinterpret_cast<CInstance*>(r.fixtureA->GetBody()->GetUserData().pointer),
                               reinterpret_cast<CInstance*>(r.fixtureB->GetBody()->GetUserData().pointer));
    }
}

TEST_F(PhysicsEventsTest, EachRecordRaisesOneEventOnEachInstanceLastRecordFirst)
{
    GroundAndBoxes({-5.0f, 5.0f});
    world->stepObserver = &RecordPending;
    world->Update(60, false);
    ASSERT_EQ(Pending().size(), 2u);
    std::vector<Event> expected;
    for (auto r = Pending().rbegin(); r != Pending().rend(); ++r) {
        expected.push_back({r->first, r->second});
        expected.push_back({r->second, r->first});
    }
    EXPECT_EQ(events, expected);
    EXPECT_EQ(world->Contacts().Count(), 0);
    EXPECT_EQ(world->CurrentContact(), nullptr);
}

// Ten sub-steps of one resting pair: eight manifolds, two warnings, one event each.
TEST_F(PhysicsEventsTest, ManifoldsBeyondEightAreDroppedWithAWarning)
{
    char path[] = "/tmp/physics_debug_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    Console_SetFile(1, path);
    GroundAndBoxes({0.0f}, 1.0f, 600);
    static int32_t manifolds;
    manifolds = 0;
    world->stepObserver = [](const CPhysicsWorld& stepped, float) {
        if (stepped.Contacts().Count() == 1)
            manifolds = stepped.Contacts().At(0).manifoldCount;
    };
    world->Update(60, false);
    Console_SetFile(1, "");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    EXPECT_EQ(manifolds, 8);
    EXPECT_EQ(text.str(), "WARNING: Too many manifolds in collision\nWARNING: Too many manifolds in collision\n");
    EXPECT_EQ(events.size(), 2u);
}

// A circle on the ground at speed 120: two manifolds of one point each, read in
// pixels from either instance of the pair, and nothing outside the events.
TEST_F(PhysicsEventsTest, ContactQueriesReadTheRecordBeingDelivered)
{
    struct Seen {
        int32_t count, countOfStranger;
        bool point[3];
        float x[2], y[2], nx[2], ny[2];
    };
    static std::vector<Seen> seen;
    seen.clear();
    static CPhysicsWorld* stepped;
    static CInstance* stranger;
    auto query = [](CInstance* self, CInstance*) {
        Seen s{};
        s.count = stepped->GetContactCount(self);
        s.countOfStranger = stepped->GetContactCount(stranger);
        float ignored = 0;
        for (int32_t n = 0; n < 2; ++n) {
            s.point[n] = stepped->GetContactPoint(self, n, &s.x[n], &s.y[n]);
            stepped->GetContactNormal(self, n, &s.nx[n], &s.ny[n]);
        }
        s.point[2] = stepped->GetContactPoint(self, 2, &ignored, &ignored) ||
                     stepped->GetContactPoint(self, -1, &ignored, &ignored) ||
                     stepped->GetContactNormal(self, 2, &ignored, &ignored);
        seen.push_back(s);
    };
    Collide(ground, box, query);
    Collide(box, ground, query);
    MakeWorld(0.5f, 120);
    stepped = world.get();
    CInstance* floor = At(0, 0.0f, 20.0f);
    Bind(floor, Box(20, 1, 0.0f));
    CInstance* ball = At(1, 6.0f, 17.0f);
    Bind(ball, Circle(0.5f, 1.0f));
    stranger = At(1, 100.0f, 100.0f);
    // Settled first.
    for (int i = 0; i < 3; ++i)
        world->Update(60, false);
    seen.clear();
    world->Update(60, false);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.count, 2);
        EXPECT_EQ(s.countOfStranger, 0);
        EXPECT_TRUE(s.point[0] && s.point[1]);
        EXPECT_FALSE(s.point[2]);
        for (int n = 0; n < 2; ++n) {
            // Under the ball's centre, on the ground's top (9.0 m), in pixels.
            EXPECT_NEAR(s.x[n], 6.0f, 1e-3) << n;
            EXPECT_NEAR(s.y[n], 18.0f, 0.05f) << n;
            EXPECT_NEAR(s.nx[n], 0.0f, 1e-5) << n;
            EXPECT_NEAR(std::fabs(s.ny[n]), 1.0f, 1e-5) << n;
        }
    }
    float x = 0, y = 0;
    EXPECT_EQ(world->GetContactCount(ball), 0);
    EXPECT_FALSE(world->GetContactPoint(ball, 0, &x, &y));
    EXPECT_FALSE(world->GetContactNormal(ball, 0, &x, &y));
}

// The ground's fixture goes in the first event: its other record raises nothing,
// and the record being delivered no longer names it, so the queries of the second
// event see the box's contact but never read the destroyed fixture (ASan watches).
TEST_F(PhysicsEventsTest, AFixtureRemovedDuringTheEventsRaisesNoMore)
{
    static CPhysicsWorld* stepped;
    static CInstance* floor;
    static std::vector<std::pair<int32_t, int32_t>> counts; // {self's count, the ground's}
    counts.clear();
    auto remove = [](CInstance* self, CInstance*) {
        counts.emplace_back(stepped->GetContactCount(self), stepped->GetContactCount(floor));
        floor->physicsObject->RemoveFixture(0);
    };
    Collide(ground, box, remove);
    Collide(box, ground, remove);
    MakeWorld(1.0f, 60);
    stepped = world.get();
    floor = At(0, 0.0f, 10.0f);
    Bind(floor, Box(20, 1, 0.0f));
    for (float x : {-5.0f, 5.0f})
        Bind(At(1, x, 8.99f), Box(1, 0.01f, 1.0f));
    world->Update(60, false);
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(counts.size(), 2u);
    const int32_t points = counts[0].first;
    EXPECT_GT(points, 0);
    EXPECT_EQ(counts[0], std::make_pair(points, points));
    EXPECT_EQ(counts[1], std::make_pair(points, 0));
    EXPECT_EQ(floor->physicsObject->FixtureCount(), 0);
    EXPECT_EQ(world->Contacts().Count(), 0);
}

// Marking the other instance in the first event leaves it its own event; a pair
// marked before the dispatch raises nothing.
TEST_F(PhysicsEventsTest, MarkedInstancesAndTheEventsOfTheirRecords)
{
    Collide(ground, box, [](CInstance*, CInstance* other) { other->SetFlag(kInstanceMarked, true); });
    Collide(box, ground, [](CInstance*, CInstance* other) { other->SetFlag(kInstanceMarked, true); });
    MakeWorld(1.0f, 60);
    CInstance* floor = At(0, 0.0f, 10.0f);
    Bind(floor, Box(20, 1, 0.0f));
    CInstance* block = At(1, 0.0f, 8.99f);
    Bind(block, Box(1, 0.01f, 1.0f));
    world->Update(60, false);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].self, events[0].other);

    // Both marked now: their bodies go before the steps, and nothing is raised.
    events.clear();
    world->Update(60, false);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(block->physicsObject, nullptr);
    EXPECT_EQ(floor->physicsObject, nullptr);
}

TEST_F(PhysicsEventsTest, ASensorRaisesItsEventsOnceWhenTheOverlapBegins)
{
    Collide(ground, box);
    MakeWorld(1.0f, 60);
    CInstance* sensor = At(0, 0.0f, 10.0f);
    CPhysicsFixture* f = Box(5, 5, 0.0f);
    f->SetSensor(true);
    Bind(sensor, f);
    CInstance* inside = At(1, 0.0f, 10.0f);
    Bind(inside, Circle(0.5f, 1.0f));
    world->SetGravity(0.0f, 0.0f);
    for (int i = 0; i < 10; ++i)
        world->Update(60, false);
    EXPECT_EQ(events, (std::vector<Event>{{sensor, inside}}));
}

// Categories from the pair list: partners see each other, a child with as many
// pairs as its parent shares the parent's slot, and the 33rd owner gets none.
TEST_F(PhysicsEventsTest, CategoriesFollowTheObjectsCollisionEvents)
{
    CObjectType* child = Type(2, "obj_box_child", box);
    Collide(ground, box);
    Collide(child, ground);
    CObjectType* loner = Type(3, "obj_loner");
    (void)loner;
    MakeWorld(1.0f, 60);
    const int32_t g = world->GetCollisionCategory(0);
    const int32_t b = world->GetCollisionCategory(1);
    const int32_t c = world->GetCollisionCategory(2);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, b);
    EXPECT_EQ(world->GetCollisionCategory(3), -1);
    EXPECT_EQ(world->CategorySlot(g).maskBits, 2u);
    EXPECT_EQ(world->CategorySlot(b).maskBits, 1u);
    EXPECT_EQ(Physics_FindCategoryOwner(2, 1), 1);
    EXPECT_EQ(Physics_FindCategoryOwner(2, 2), 2);
}

TEST_F(PhysicsEventsTest, TheThirtyThirdOwnerReportsAndTouchesNothing)
{
    std::vector<CObjectType*> owners;
    for (int32_t i = 2; i < 33; ++i) {
        owners.push_back(Type(i, "obj_filler"));
        Collide(owners.back(), ground);
    }
    CObjectType* late = Type(33, "obj_late");
    Collide(late, ground);
    Collide(ground, late);
    MakeWorld(1.0f, 60);
    CInstance* floor = At(0, 0.0f, 10.0f);
    Bind(floor, Box(20, 1, 0.0f));
    for (int32_t i = 2; i < 33; ++i)
        EXPECT_EQ(world->GetCollisionCategory(i), i - 1);
    EXPECT_EQ(ReportCapture::Count("Unable to assign a collision category"), 0);
    CInstance* ball = At(33, 0.0f, 5.0f);
    Bind(ball, Circle(0.5f, 1.0f));
    // The dialog text breaks the lines its own way.
    EXPECT_EQ(ReportCapture::Count("Unable to assign a collision category for object obj_late."), 1);
    EXPECT_EQ(ReportCapture::Count("Consider using parenting to reduce collision overheads where possible."), 1);
    for (int i = 0; i < 120; ++i)
        world->Update(60, false);
    EXPECT_GT(ball->y, 20.0f);
    EXPECT_TRUE(events.empty());
}

TEST_F(PhysicsEventsTest, BindingThroughATargetSelectsLiveActiveInstances)
{
    CInstance* caller = At(0, 0.0f, 0.0f);
    EXPECT_EQ(Physics_BindFixture(caller, caller, 99999, -1, 0, 0), -1);
    EXPECT_EQ(ReportCapture::Count("The physics fixture does not exist"), 1);
    CPhysicsFixture* f = Box(1, 1, 1.0f);
    EXPECT_EQ(Physics_BindFixture(caller, caller, f->Id(), -1, 0, 0), -1);
    EXPECT_EQ(ReportCapture::Count("Cannot bind a fixture if no physics world exists for the current room"), 1);

    MakeWorld(1.0f, 60);
    CInstance* first = At(1, 0.0f, 0.0f);
    CInstance* marked = At(1, 0.0f, 0.0f);
    marked->SetFlag(kInstanceMarked, true);
    CInstance* last = At(1, 0.0f, 0.0f);
    EXPECT_EQ(Physics_BindFixture(caller, caller, f->Id(), 1, 0, 0), 0);
    EXPECT_EQ(Physics_BindFixture(caller, caller, f->Id(), 1, 0, 0), 1);
    EXPECT_NE(first->physicsObject, nullptr);
    EXPECT_NE(last->physicsObject, nullptr);
    EXPECT_EQ(marked->physicsObject, nullptr);
    EXPECT_EQ(caller->physicsObject, nullptr);
    // -2 is other (the calling instance here); -3 every instance of the room.
    EXPECT_EQ(Physics_BindFixture(caller, caller, f->Id(), -2, 0, 0), 0);
    EXPECT_EQ(Physics_BindFixture(caller, caller, f->Id(), -3, 0, 0), 2);
    EXPECT_EQ(caller->physicsObject->nextFixtureId, 2);
    EXPECT_EQ(Physics_BindFixture(caller, caller, f->Id(), 4, 0, 0), -1);
}

TEST_F(PhysicsEventsTest, OverlapTestsPlaceTheFirstBodysShapes)
{
    MakeWorld(1.0f, 60);
    CInstance* bar = At(0, 0.0f, 0.0f);
    Bind(bar, Box(2.0f, 0.1f, 0.0f));
    CInstance* ball = At(1, 0.0f, 1.5f);
    Bind(ball, Circle(0.5f, 0.0f));
    CInstance* bare = At(1, 0.0f, 0.0f);
    const float quarter = 3.1415927f / 2;
    EXPECT_FALSE(world->TestOverlap(bar, ball, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(world->TestOverlap(bar, ball, 0.0f, 0.0f, quarter));
    EXPECT_TRUE(world->TestOverlap(bar, ball, 1.5f, 1.5f, 0.0f));
    EXPECT_TRUE(world->TestOverlap(ball, ball, 0.5f, 1.5f, 0.0f));
    EXPECT_FALSE(world->TestOverlap(ball, ball, 5.0f, 1.5f, 0.0f));
    EXPECT_FALSE(world->TestOverlap(bar, bare, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(world->TestOverlap(bare, bar, 0.0f, 0.0f, 0.0f));
    ball->physicsObject->RemoveFixture(0);
    EXPECT_FALSE(world->TestOverlap(ball, bar, 0.0f, 0.0f, 0.0f));
}

TEST_F(PhysicsEventsTest, MassDataDensityAndTransformsReadBackThroughTheLibrary)
{
    MakeWorld(1.0f, 60);
    world->SetGravity(0.0f, 0.0f);
    CInstance* in = At(0, 0.0f, 0.0f);
    Bind(in, Box(1, 1, 0.5f));
    CPhysicsObject* o = in->physicsObject;
    b2Body* body = o->body;
    EXPECT_FLOAT_EQ(body->GetMass(), 2.0f);
    o->SetDensity(0, 2.0f);
    EXPECT_FLOAT_EQ(o->GetDensity(0), 2.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 8.0f);
    o->SetFriction(0, 0.7f);
    o->SetRestitution(0, 0.3f);
    EXPECT_FLOAT_EQ(o->GetFriction(0), 0.7f);
    EXPECT_FLOAT_EQ(o->GetRestitution(0), 0.3f);
    EXPECT_EQ(o->GetDensity(5), 0.0f);
    o->SetDensity(5, 9.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 8.0f);

    o->SetMassData(4.0f, 0.5f, 0.0f, 3.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 4.0f);
    EXPECT_EQ(body->GetLocalCenter(), b2Vec2(0.5f, 0.0f));
    EXPECT_FLOAT_EQ(body->GetInertia(), 3.0f);
    // An impulse through the centre of mass: velocity = impulse / mass, no spin.
    o->ApplyImpulse(0.5f, 0.0f, 8.0f, 0.0f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 2.0f);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity(), 0.0f);

    // Rotations take degrees as they are (not image_angle's sign); local vectors turn with the body.
    o->SetLinearVelocity(0.0f, 0.0f);
    o->SetRotation(90.0f);
    EXPECT_FLOAT_EQ(body->GetAngle(), 3.1415927f / 2);
    o->ApplyLocalImpulse(0.5f, 0.0f, 4.0f, 0.0f);
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, 1.0f);
    o->SetAngularVelocity(180.0f);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity(), 3.1415927f);
    o->SetPosition(3.0f, 4.0f, "test");
    EXPECT_EQ(body->GetPosition(), b2Vec2(3.0f, 4.0f));
    EXPECT_FLOAT_EQ(body->GetAngle(), 3.1415927f / 2);
}

// While paused, a body on a path that is not dynamic follows its instance (the path
// advanced, its end event raised); a dynamic one stays, and nothing steps.
TEST_F(PhysicsEventsTest, PathBodiesFollowTheirInstancesEvenWhilePaused)
{
    static int32_t ends;
    ends = 0;
    Define(box, kEventOther, kOtherEndOfPath, [](CInstance*, CInstance*) { ++ends; });
    const MotionStepTable saved = MotionSteps;
    MotionSteps.followPath = [](CInstance* in) {
        in->x += 10.0f;
        return in->x >= 20.0f;
    };
    MakeWorld(0.5f, 60);
    world->paused = true;
    CInstance* rider = At(1, 0.0f, 4.0f);
    CPhysicsFixture* f = Box(1, 1, 0.0f);
    f->SetKinematic();
    Bind(rider, f);
    rider->GetOrMakePathState();
    CInstance* heavy = At(1, 0.0f, 8.0f);
    Bind(heavy, Box(1, 1, 1.0f));
    heavy->GetOrMakePathState();
    CInstance* still = At(1, 30.0f, 0.0f);
    Bind(still, Box(1, 1, 0.0f));

    world->Update(60, false);
    EXPECT_EQ(rider->x, 0.0f);
    world->Update(60, true);
    world->Update(60, true);
    MotionSteps = saved;
    EXPECT_EQ(ends, 2); // rider and heavy reached x 20 together
    EXPECT_EQ(rider->physicsObject->body->GetPosition(), b2Vec2(10.0f, 2.0f));
    EXPECT_TRUE(rider->physicsObject->body->IsAwake());
    EXPECT_EQ(heavy->physicsObject->body->GetPosition(), b2Vec2(0.0f, 4.0f));
    EXPECT_EQ(heavy->x, 20.0f); // the instance moved; its body waits for the steps
    EXPECT_EQ(still->physicsObject->body->GetPosition(), b2Vec2(15.0f, 0.0f));
}

} // namespace
