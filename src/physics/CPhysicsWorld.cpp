// The room's physics world: creation, the per-frame update and instance sync.
#include "CPhysicsWorld.h"

#include "CPhysicsDebugRender.h"
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "PhysicsParticles.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "WithIterator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The records of the joints on a body. A joint's gears go with it, perhaps the next
// edge too, so the list is read again from its head after each.
void DestroyJointRecords(b2Body* body)
{
    // Destroy's result drives the loop: after a record goes, the walk restarts from the list's
    // head, and a Destroy that returns false ends it instead of finding the same edge for ever.
    // Joints without a record are stepped over and left to the library.
    for (bool again = true; again;) {
        again = false;
        for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next) {
            if (CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(edge->joint)) {
                again = CPhysicsJoint::Destroy(record->id);
                break;
            }
        }
    }
}

constexpr float kPi = 3.1415927f;
constexpr int32_t kProfilerPhysicsCategory = 6;
constexpr int32_t kProfilerPhysicsNode = 6;

bool AssertReports = false;

PhysicsFixtureData* DataOf(const b2Fixture* fixture)
{
    return reinterpret_cast<PhysicsFixtureData*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer); // the 2.4 getter is not const
}

// BindFixture stores the instance in the body's user data. It can be null, so callers test it
// before they reach for the physics object.
CInstance* InstanceOf(const b2Body* body)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

// The library's own rule, on our 32-bit bits.
class CategoryFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override
    {
        const PhysicsFixtureData* da = DataOf(a);
        const PhysicsFixtureData* db = DataOf(b);
        // A fixture without our data collides with nothing, since there is no filter to judge it
        // by.
        if (!da || !db)
            return false;
        const PhysicsFilter& fa = da->filter;
        const PhysicsFilter& fb = db->filter;
        // A shared group other than 0 overrides the masks: two fixtures in group 3 collide, two in
        // group -3 do not. Groups 0 and 0, or 2 and 3, fall through to the masks.
        if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0)
            return fa.groupIndex > 0;
        // Both sides must agree. With category 1 and mask 2 against category 2 and mask 0, the
        // first test gives 2 & 2, which passes, but the second gives 1 & 0, so the pair does not
        // collide.
        return (fa.maskBits & fb.categoryBits) != 0 && (fa.categoryBits & fb.maskBits) != 0;
    }
};

// Fixtures the library destroys with their body take their data with them.
class FixtureDataRelease final : public b2DestructionListener {
public:
    // Nothing to do for joints: DestroyBody and the world's destructor remove the joint records
    // themselves before the library frees the joints.
    void SayGoodbye(b2Joint*) override {}
    void SayGoodbye(b2Fixture* fixture) override
    {
        delete DataOf(fixture);
        // Cleared so that a later DataOf on this fixture gives null and not freed memory.
        fixture->GetUserData().pointer = 0;
    }
};

// A scope guard, so the profiler node is closed on each of Update's early returns too.
struct ProfilerNode {
    ProfilerNode()
    {
        open = InstanceServices.profilerRunning && InstanceServices.profilerRunning() && InstanceServices.profilerBegin;
        if (open)
            InstanceServices.profilerBegin(kProfilerPhysicsCategory, kProfilerPhysicsNode);
    }
    ~ProfilerNode()
    {
        if (open && InstanceServices.profilerEnd)
            InstanceServices.profilerEnd();
    }
    // Remembers whether this guard opened a node. The end is then matched to a begin even when the
    // profiler starts or stops while the guard lives.
    bool open;
};

// The shapes of a definition's library fixtures: its own, or a chain's edges, each
// two-sided.
std::vector<const b2Shape*> FixtureShapes(const CPhysicsFixture& definition, std::vector<b2EdgeShape>* edges)
{
    if (definition.ShapeKind() != PhysicsShapeKind::Chain)
        return {definition.Shape()};
    const auto* chain = static_cast<const b2ChainShape*>(definition.Shape());
    // Sized once before the loop because shapes keeps pointers into this vector; growing it edge
    // by edge could move the elements and leave those pointers dangling. A chain of 4 vertices has
    // 3 children, so 3 edges.
    edges->resize(static_cast<size_t>(chain->GetChildCount()));
    std::vector<const b2Shape*> shapes;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        b2EdgeShape child;
        chain->GetChildEdge(&child, i);
        b2EdgeShape& edge = (*edges)[static_cast<size_t>(i)];
        // GetChildEdge yields a one-sided edge with its neighbours' vertices. Only the two end
        // points are taken over, which makes the edge collide from either side.
        edge.SetTwoSided(child.m_vertex1, child.m_vertex2);
        edge.m_radius = CPhysicsFixture::kShapeRadius;
        shapes.push_back(&edge);
    }
    return shapes;
}

// Makes one library fixture per shape on the object's body. The library clones the shape, so the
// caller's shapes need only last through this call. Each fixture gets its own PhysicsFixtureData,
// freed by FixtureDataRelease when the body is destroyed or by the world's destructor.
std::vector<b2Fixture*> CreateFixtures(const CPhysicsFixture& definition, const std::vector<const b2Shape*>& shapes,
                                       CPhysicsObject* object)
{
    std::vector<b2Fixture*> made;
    b2FixtureDef fixtureDef = definition.definition;
    for (const b2Shape* shape : shapes) {
        fixtureDef.shape = shape;
        // The filter is copied, so a later bind that rewrites the definition's filter leaves this
        // fixture's bits alone. The id is still -1 at this point.
        fixtureDef.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsFixtureData{definition.filter, object});
        made.push_back(object->body->CreateFixture(&fixtureDef));
    }
    return made;
}

// The library asserts on these and cannot go on past its assertion: the failed
// condition, as the library words it, or null.
const char* RefusedBodyDef(const b2BodyDef& def)
{
    // The first condition that fails is the one returned, so a definition with several bad values
    // names just one.
    if (!def.position.IsValid())
        return "CreateBody: bd->position.IsValid()";
    if (!b2IsValid(def.angle))
        return "CreateBody: b2IsValid(bd->angle)";
    // The validity test is needed beside the sign test: a NaN compares false with 0 and would pass
    // as not negative.
    if (!b2IsValid(def.angularDamping) || def.angularDamping < 0.0f)
        return "CreateBody: b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f";
    if (!b2IsValid(def.linearDamping) || def.linearDamping < 0.0f)
        return "CreateBody: b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f";
    return nullptr;
}

// The library computes a dynamic body's mass again as each fixture of positive
// density is added, and aborts when the inertia it gets is not positive: an
// infinite or huge density, or a shape too large, is refused here with a report.
bool MassAccepted(const CPhysicsFixture& definition, const std::vector<const b2Shape*>& shapes, const b2Body* body,
                  b2BodyType freshType, const CInstance* instance)
{
    // The plan adds up what the body would weigh with all the new shapes on it, before a single
    // fixture is created, so a refusal leaves the body as it was. The body is null when
    // BindFixture has still to make one.
    PhysicsMassPlan plan(body, freshType);
    if (!body || !body->GetFixtureList())
        plan.type = freshType; // a body without fixtures takes the definition's type
    for (const b2Shape* shape : shapes)
        plan.Add(shape, definition.definition.density);
    if (Physics_MassSound(plan))
        return true;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "The fixture for %s is refused: its density and size give no finite mass and inertia",
                  instance->objectType && instance->objectType->name ? instance->objectType->name : "<undefined>");
    ShowRuntimeError(text, false);
    return false;
}

} // namespace

bool Physics_ScaleSound(float scale)
{
    // isfinite turns away NaN and infinity; the minimum also turns away zero and negative scales,
    // by which UpdateInstances could not divide.
    return std::isfinite(scale) && scale >= kPhysicsMinScale;
}

float Physics_AngleToLibrary(float imageAngle)
{
    // Degrees become radians with the sign turned: an image angle of 90 gives about -1.5708, and
    // Physics_AngleFromLibrary turns that back into 90.
    return imageAngle * (-kPi / 180.0f);
}

float Physics_AngleFromLibrary(float radians)
{
    return radians * (-180.0f / kPi);
}

void Physics_InstallAssertHook()
{
    // One switch for the whole program, not for each world. It affects only the reporting: callers
    // refuse the bad input whether it is on or off.
    AssertReports = true;
}

void Physics_RemoveAssertHook()
{
    AssertReports = false;
}

void Physics_AssertHandler(bool condition, const char* expression)
{
    if (condition || !AssertReports)
        return;
    // The second field is a context text nothing sets.
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s", expression ? expression : "", "");
    ShowRuntimeError(text, false);
}

CPhysicsWorld::CPhysicsWorld(float worldScale, int32_t speed)
    : updateSpeed(speed), scale(worldScale), world(new b2World(b2Vec2(0.0f, 10.0f)))
{
    Init();
}

// Takes over the settings and gravity only. Bodies, joints, contacts and collision categories are
// not copied, and Init leaves the new world unpaused.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
    : updateSpeed(source.updateSpeed), iterations(source.iterations), scale(source.scale),
      world(new b2World(source.world->GetGravity()))
{
    Init();
}

// Shared by both constructors, and needs the library world to exist already. The library does not
// own the listener, filter and destruction listener it is given, so the destructor deletes them.
void CPhysicsWorld::Init()
{
    paused = false;
    currentContact = nullptr;
    listener = new CRunnerContactListener(this);
    world->SetContactListener(listener);
    filter = new CategoryFilter;
    world->SetContactFilter(filter);
    destruction = new FixtureDataRelease;
    world->SetDestructionListener(destruction);
    // Forces last through every sub-step; Update clears them once.
    world->SetAutoClearForces(false);
    for (PhysicsCategorySlot& slot : categories)
        slot = PhysicsCategorySlot{};
    particles = new PhysicsParticles(world);
}

// Every body of this world leaves its instance, whichever room is current, so no
// instance keeps a body that a later room would free through the wrong world.
CPhysicsWorld::~CPhysicsWorld()
{
    // The particles were built on the library world, so they go while it still exists.
    delete particles;
    world->SetContactListener(nullptr);
    delete listener;
    // The library does not call the destruction listener for fixtures when a whole world is
    // deleted, so their data is freed by hand here.
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            delete DataOf(f);
            f->GetUserData().pointer = 0;
        }
        CInstance* instance = InstanceOf(body);
        // The record is deleted only if it still belongs to this very body; the instance may
        // meanwhile hold a body of another world.
        if (instance && instance->physicsObject && instance->physicsObject->body == body) {
            delete instance->physicsObject;
            instance->physicsObject = nullptr;
        }
    }
    // Joint records are found through the library's joints, so they must go before the world is
    // deleted. The list is read afresh after each removal because a joint can take its gears with
    // it.
    for (bool again = true; again;) {
        again = false;
        for (b2Joint* joint = world->GetJointList(); joint; joint = joint->GetNext()) {
            if (CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(joint)) {
                again = CPhysicsJoint::Destroy(record->id);
                break;
            }
        }
    }
    world->SetDestructionListener(nullptr);
    delete world;
    delete filter;
    delete destruction;
    delete debugRender;
}

// True means the caller must give up: the library forbids creating or destroying things while it
// is inside a step. The text is reported only if the assertion reports are on.
bool CPhysicsWorld::Locked(const char* what) const
{
    const bool locked = world->IsLocked();
    Physics_AssertHandler(!locked, what);
    return locked;
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    // Gravity of no number, or beyond the reach, gives every dynamic body none.
    if (!Physics_Reachable(b2Vec2(x, y))) {
        ShowRuntimeError("physics_world_gravity: the gravity must be finite numbers, of at most 1e6", false);
        return;
    }
    world->SetGravity(b2Vec2(x, y));
    // The library skips sleeping bodies and does not wake them when gravity changes, so without
    // the loop below a resting body would ignore the new pull. With no gravity there is nothing to
    // wake them for.
    if (x == 0.0f && y == 0.0f)
        return;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody)
            body->SetAwake(true);
}

void CPhysicsWorld::Update(int32_t framesPerSecond, bool anyInstanceOnPath)
{
    const ProfilerNode node;
    if (framesPerSecond <= 0)
        return;
    // Comes before the pause test, so instances keep following their paths while the physics is
    // paused.
    if (anyInstanceOnPath)
        MovePathBodies();
    if (paused)
        return;
    // Must precede the steps: it takes out the bodies of destroyed instances, and it notes the
    // places that RestoreBodiesOfNoNumber goes back to.
    RemoveDestroyedBodies();
    // Above these a frame's sub-steps would take unbounded time (past 2^24 steps a
    // frame the count below never ends); the time stepped each frame is the same.
    const float u = static_cast<float>(std::min(updateSpeed, kPhysicsMaxUpdateSpeed));
    const int32_t solverIterations = std::min(iterations, kPhysicsMaxIterations);
    const float dt = 1.0f / u;
    // The frame's time counted in library steps; the last step takes whatever fraction remains. At
    // 90 updates and 60 frames a second r is 1.5: one step of 1/90 s, then one of 0.5/90 s,
    // together 1/60 s.
    float r = u / static_cast<float>(framesPerSecond);
    while (r > 0.0f) {
        const float step = r > 1.0f ? dt : r * dt;
        world->Step(step, solverIterations, solverIterations);
        particles->system.Step(step);
        // Runs after each sub-step and not once a frame, so that a bad body is put right before
        // the next step and before the observer looks.
        RestoreBodiesOfNoNumber();
        if (stepObserver)
            stepObserver(*this, step);
        r -= 1.0f;
    }
    world->ClearForces();
    // Instances are moved before the collision events are dispatched, so the events find them at
    // their places after the steps.
    UpdateInstances();
    DispatchCollisionEvents();
}

// A body of no number would take its contacts, joints and the library's time of
// impact with it into the next step; it is put back as it was before the frame.
void CPhysicsWorld::RestoreBodiesOfNoNumber()
{
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = InstanceOf(body);
        if (instance && instance->physicsObject && instance->physicsObject->body == body)
            instance->physicsObject->RestoreIfOfNoNumber();
    }
}

void CPhysicsWorld::MovePathBodies()
{
    if (!CurrentRoomInstances)
        return;
    CInstance* next = nullptr;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
        // Read before the path step and its event, so the walk does not rely on this instance's
        // link afterwards.
        next = instance->next;
        if (!instance->pathState)
            continue;
        if (MotionSteps.followPath && MotionSteps.followPath(instance))
            PerformInstanceEvent(instance, instance, kEventOther, kOtherEndOfPath);
        // Fetched after the event, so a body made or removed by it is seen as it now is. Dynamic
        // bodies are not moved here; the simulation places them.
        CPhysicsObject* object = instance->physicsObject;
        if (object && object->world == this && object->body->GetType() != b2_dynamicBody)
            object->SetPosition(instance->x * scale, instance->y * scale, "path");
    }
}

void CPhysicsWorld::RemoveDestroyedBodies()
{
    b2Body* next = nullptr;
    for (b2Body* body = world->GetBodyList(); body; body = next) {
        // DestroyBody frees this body, so its successor is taken first.
        next = body->GetNext();
        CInstance* instance = InstanceOf(body);
        if (!instance || !instance->physicsObject)
            continue;
        if (instance->IsMarked()) {
            DestroyBody(instance->physicsObject);
            continue;
        }
        instance->physicsObject->lastX = body->GetPosition().x;
        instance->physicsObject->lastY = body->GetPosition().y;
        instance->physicsObject->lastAngle = body->GetAngle();
    }
}

void CPhysicsWorld::UpdateInstances()
{
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = InstanceOf(body);
        if (!instance || !instance->physicsObject)
            continue;
        // The world has cleared the forces.
        instance->physicsObject->appliedForce.SetZero();
        instance->physicsObject->appliedTorque = 0.0f;
        // Reverses the placement in BindFixture: the offset is turned by the body's angle and
        // added to its position in pixels. An offset of (10, 0) at a quarter turn (a = pi/2)
        // becomes about (0, 10).
        const float a = body->GetAngle();
        float ox = instance->physicsObject->offsetX;
        float oy = instance->physicsObject->offsetY;
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a);
            const float s = std::sin(a);
            const float rx = ox * c - oy * s;
            oy = ox * s + oy * c;
            ox = rx;
        }
        instance->x = body->GetPosition().x / scale + ox;
        instance->y = body->GetPosition().y / scale + oy;
        instance->SetImageAngle(Physics_AngleFromLibrary(a));
        instance->MarkBoundingBoxDirty();
    }
}

// Fixtures leave the pending contact records before the body goes, so that no
// record still to be delivered points at them.
void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (!object)
        return;
    if (Locked("DestroyBody: the world is stepping"))
        return;
    b2Body* body = object->body;
    // The library frees a body's joints along with the body, so their records must go first, while
    // the joints can still be looked up.
    DestroyJointRecords(body);
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        RemoveFixtureFromContacts(f);
    CInstance* instance = InstanceOf(body);
    if (instance && instance->physicsObject == object)
        instance->physicsObject = nullptr;
    // Each fixture's data is released by the destruction listener during this call. The object
    // goes last, as that data names it as owner.
    world->DestroyBody(body);
    delete object;
}

bool CPhysicsWorld::DeleteJoint(int32_t id)
{
    return CPhysicsJoint::Destroy(id);
}

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY)
{
    if (!definition || !instance || Locked("BindFixture: the world is stepping"))
        return -1;
    if (!definition->FinaliseShape(instance))
        return -1;
    if (!definition->Shape()) {
        char text[1024];
        std::snprintf(text, sizeof text, "No fixture shape data present for %s\n",
                      instance->objectType && instance->objectType->name ? instance->objectType->name
                                                                         : "<undefined>");
        ShowErrorMessage(text, true);
        return -1;
    }
    // The category's bits are written into the shared definition at each bind, then copied into
    // the new fixtures. Without a category both are 0, and only a shared positive group can make
    // the fixture collide.
    const int32_t category = GetCollisionCategory(instance->objectIndex);
    definition->filter.categoryBits = category >= 0 ? categories[category].categoryBit : 0;
    definition->filter.maskBits = category >= 0 ? categories[category].maskBits : 0;
    // Density decides first: a definition of positive density makes a dynamic body even if it is
    // marked kinematic.
    const b2BodyType type = definition->definition.density > 0.0f ? b2_dynamicBody
                            : definition->kinematic             ? b2_kinematicBody
                                                                : b2_staticBody;
    CPhysicsObject* object = instance->physicsObject;
    const bool fresh = !object || object->world != this;
    if (fresh && object)
        return -1; // a body of another world: rebuilt when its room is entered
    // Must outlive shapes, which for a chain points into it.
    std::vector<b2EdgeShape> edges;
    const std::vector<const b2Shape*> shapes = FixtureShapes(*definition, &edges);
    // Mass and reach are checked for all the shapes before anything is created, so a refusal
    // cannot leave a chain half bound.
    if (!MassAccepted(*definition, shapes, fresh ? nullptr : object->body, type, instance))
        return -1;
    for (const b2Shape* shape : shapes) {
        if (!Physics_ShapeReachable(*shape)) {
            Physics_ReportShapeOutOfReach(instance);
            return -1;
        }
    }
    if (fresh) {
        b2BodyDef bodyDef;
        bodyDef.type = type;
        bodyDef.linearDamping = definition->linearDamping;
        bodyDef.angularDamping = definition->angularDamping;
        bodyDef.awake = definition->awake;
        bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
        // Finds the body's place from the instance's origin by taking away the turned offset. With
        // x 100, offset 10, angle 0 and scale 0.1 the body stands at 9 m, and UpdateInstances gets
        // 9 / 0.1 + 10 = 100 back.
        const float theta = Physics_AngleToLibrary(instance->imageAngle);
        float ox = offsetX;
        float oy = offsetY;
        if (ox != 0.0f || oy != 0.0f) {
            const float rx = ox * std::cos(theta) - oy * std::sin(theta);
            oy = ox * std::sin(theta) + oy * std::cos(theta);
            ox = rx;
        }
        bodyDef.angle = theta;
        bodyDef.position = b2Vec2((instance->x - ox) * scale, (instance->y - oy) * scale);
        if (const char* failed = RefusedBodyDef(bodyDef)) {
            Physics_AssertHandler(false, failed);
            return -1;
        }
        if (!Physics_Reachable(bodyDef.position)) {
            Physics_ReportPlaceOutOfReach("physics_fixture_bind", instance);
            return -1;
        }
        b2Body* body = world->CreateBody(&bodyDef);
        object = new CPhysicsObject(this, body, category, offsetX, offsetY);
        instance->physicsObject = object;
    } else if (!object->body->GetFixtureList() && !object->SetType(type, "physics_fixture_bind")) {
        // A body that has lost all its fixtures takes this definition's type, and the bind fails
        // if SetType refuses. A body that still has fixtures keeps its type whatever the
        // definition says.
        return -1;
    }
    const int32_t id = object->AddFixture(CreateFixtures(*definition, shapes, object));
    if (fresh)
        RefreshCollisionFilters();
    return id;
}

int32_t Physics_BindFixture(CInstance* self, CInstance* other, int32_t definitionId, int32_t target, float offsetX,
                            float offsetY)
{
    CPhysicsFixture* definition = CPhysicsFixture::Find(definitionId);
    if (!definition) {
        ShowRuntimeError("The physics fixture does not exist", false);
        return -1;
    }
    // The world is the current room's, whichever instances the target selects; BindFixture refuses
    // an instance whose body belongs to another world.
    CPhysicsWorld* world = Runner.currentRoom ? Runner.currentRoom->physicsWorld : nullptr;
    if (!world) {
        ShowRuntimeError("Cannot bind a fixture if no physics world exists for the current room", false);
        return -1;
    }
    int32_t id = -1;
    for (WithIterator walk(target, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
        // Each bind overwrites the last result. Ids count per body, so when several instances are
        // bound the returned id belongs to the last one visited.
        if (!instance->IsMarked() && !instance->IsDeactivated())
            id = world->BindFixture(definition, instance, offsetX, offsetY);
    }
    return id;
}
