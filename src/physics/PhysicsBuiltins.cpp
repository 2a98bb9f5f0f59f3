/*
 * Implements the script functions that build and drive a room's physics world, fixtures, bodies
 * and joints, and registers them by name. A handler reads its arguments from the script value
 * array, finds its target (the current room's world, a fixture or joint by id, or the calling
 * instance's body), reports a runtime error if a required target is absent, and otherwise forwards
 * to the physics classes. Shape sizes, fixture points, force positions and mass centres are
 * multiplied by the world's scale here, so the world has to be created before those calls. Joint
 * arguments go to the world unscaled. The table near the end ties script names and argument counts
 * to handlers, and the install function hands its registration to the built-in group.
 */
#include "PhysicsBuiltins.h"

#include "CPhysicsFixture.h"
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsParticleBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinGroups.h"
#include "BuiltinResults.h"
#include "CInstance.h"
#include "CRoom.h"
#include "CodeFunction.h"
#include "FrameTimer.h"
#include "InstanceTarget.h"
#include "ObjectInstanceWalk.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "WithIterator.h"

#include <cmath>
#include <cstdio>

namespace {

// Expands to the function header alone, so a template line can stand in front of it and a body can
// follow. The parameter names matter, since INSTANCES_ONLY refers to all five of them.
#define BUILTIN(name) \
    void name(ScriptValue* result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args)
// Each body opens with it: a struct as self or other (a struct's method, a
// with-block over one) has no body, so the built-in sees no instance there.
#define INSTANCES_ONLY                                                                                          \
    (void)result, (void)argc, (void)args, self = InstanceOrNull(self), other = InstanceOrNull(other)

constexpr char kNoWorld[] = "The current room does not have a physics world representation";
constexpr char kNoBody[] = "The instance does not have an associated physics representation";
constexpr char kNoFixture[] = "The physics fixture does not exist";
constexpr char kBindNoWorld[] = "Cannot bind a fixture if no physics world exists for the current room";
constexpr char kNoRoom[] = "No room is available to create a physics world for";
constexpr char kNoJoint[] = "A joint does not exist";
// AddPoint answers only true or false, so this one text has to name every rule a refused point may
// have broken.
constexpr char kBadPoint[] =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

constexpr char kBadMassData[] = "physics_mass_properties: the mass, centre and inertia must be finite numbers";

// Kept as a float so that the arithmetic in Radians stays in single precision.
constexpr float kPi = 3.1415927f;

// Handlers do not count on this call to leave them: each one returns or skips its work after
// reporting, and a new check needs its own return as well.
void Report(const char* text)
{
    ShowRuntimeError(text, false);
}

CRoom* CurrentRoom()
{
    return Runner.currentRoom;
}

// Null stands for two cases, no current room and a room without a world. RoomWorld tells them
// apart where the message matters.
CPhysicsWorld* CurrentWorld()
{
    return Runner.currentRoom ? Runner.currentRoom->physicsWorld : nullptr;
}

// A null instance gives a null body, so a struct caller, which INSTANCES_ONLY has turned into
// null, takes the same path as an instance without physics.
CPhysicsObject* BodyOf(const CInstance* instance)
{
    return instance ? instance->physicsObject : nullptr;
}

// Converts without wrapping: 90 degrees gives about 1.5708 and 450 gives about 7.854, not the
// equivalent of 90.
float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// The world's steps per second a new world takes: the frame timer's rate in games
// that run on it, else the room speed.
int32_t RoomUpdateSpeed(const CRoom* room)
{
    // The cast drops any fraction of the timer's rate, so 59.94 would give 59 steps a second.
    return Format2Game ? static_cast<int32_t>(FrameTimer.GetFPS()) : room->speed;
}

// The room's world after the no-room and no-world checks, or null once reported.
CPhysicsWorld* RoomWorld()
{
    // The room is tested first because CurrentWorld would also return null without one, and the
    // script would then be told about a missing world instead of a missing room.
    if (!CurrentRoom()) {
        Report(kNoRoom);
        return nullptr;
    }
    CPhysicsWorld* world = CurrentWorld();
    if (!world)
        Report(kNoWorld);
    return world;
}

// The shorter check: with no current room it reports the missing world message too, unlike
// RoomWorld.
CPhysicsWorld* WorldOrReport()
{
    CPhysicsWorld* world = CurrentWorld();
    if (!world)
        Report(kNoWorld);
    return world;
}

// Takes the fixture id from argument 0, so it suits only handlers whose script function has the
// fixture as its first argument. The caller must test the result for null, as the error has
// already been shown by then.
CPhysicsFixture* FixtureOrReport(const ScriptValue* args)
{
    CPhysicsFixture* fixture = CPhysicsFixture::Find(ArgAsInt32(args, 0));
    if (!fixture)
        Report(kNoFixture);
    return fixture;
}

CPhysicsObject* SelfBodyOrReport(const CInstance* self)
{
    CPhysicsObject* body = BodyOf(self);
    if (!body)
        Report(kNoBody);
    return body;
}

// Takes the id itself rather than the argument array, and looks it up without asking for a world
// in the current room.
CPhysicsJoint* JointOrReport(int32_t id)
{
    CPhysicsJoint* joint = CPhysicsJoint::Find(id);
    if (!joint)
        Report(kNoJoint);
    return joint;
}

// World

BUILTIN(F_PhysicsWorldCreate)
{
    INSTANCES_ONLY;
    CRoom* room = CurrentRoom();
    if (!room) {
        Report(kNoRoom);
        return;
    }
    // Every pixel length is divided by the scale on its way back to a script.
    const float scale = ArgAsFloat(args, 0);
    // Tested before anything is written, so a refused scale leaves an existing world exactly as it
    // was.
    if (!Physics_ScaleSound(scale)) {
        Physics_ReportRefused("physics_world_create", kPhysicsScaleRule);
        return;
    }
    const int32_t speed = RoomUpdateSpeed(room);
    // A second call in the same room keeps the world and its contents and replaces only the scale
    // and the step rate. Gravity, the iteration count and the paused flag are not touched here.
    if (room->physicsWorld) {
        room->physicsWorld->scale = scale;
        room->physicsWorld->updateSpeed = speed;
        return;
    }
    // The room holds the only pointer stored here, and CurrentWorld finds the world through it
    // from now on.
    room->physicsWorld = new CPhysicsWorld(scale, speed);
}

// The gravity vector is passed as the script gave it, without the world's scale.
BUILTIN(F_PhysicsWorldGravity)
{
    INSTANCES_ONLY;
    if (CPhysicsWorld* world = RoomWorld())
        world->SetGravity(ArgAsFloat(args, 0), ArgAsFloat(args, 1));
}

BUILTIN(F_PhysicsWorldUpdateSpeed)
{
    INSTANCES_ONLY;
    CPhysicsWorld* world = RoomWorld();
    if (!world)
        return;
    const int32_t speed = ArgAsInt32(args, 0);
    // The limit itself is accepted, and a larger value returns before the write so the old speed
    // stays. The message spells the limit out in digits, so it has to change together with
    // kPhysicsMaxUpdateSpeed.
    if (speed > kPhysicsMaxUpdateSpeed) {
        Report("physics_world_update_speed: the update speed must be at most 10000 steps a second");
        return;
    }
    world->updateSpeed = speed;
}

BUILTIN(F_PhysicsWorldUpdateIterations)
{
    INSTANCES_ONLY;
    CPhysicsWorld* world = RoomWorld();
    if (!world)
        return;
    const int32_t iterations = ArgAsInt32(args, 0);
    // Works like the update speed check: an excessive count leaves the current one in place, and
    // the number in the text must follow kPhysicsMaxIterations.
    if (iterations > kPhysicsMaxIterations) {
        Report("physics_world_update_iterations: the iteration count must be at most 1000");
        return;
    }
    world->iterations = iterations;
}

BUILTIN(F_PhysicsWorldDrawDebug)
{
    INSTANCES_ONLY;
    // The flags are read as unsigned and then cast, so the highest bit keeps its place: 0x80000000
    // arrives as -2147483648 with the same bit pattern.
    if (CPhysicsWorld* world = WorldOrReport())
        world->DrawDebug(static_cast<int32_t>(ArgAsUInt32(args, 0)));
}

BUILTIN(F_PhysicsPauseEnable)
{
    INSTANCES_ONLY;
    // Uses CurrentWorld directly rather than WorldOrReport because its message carries the
    // function's name.
    CPhysicsWorld* world = CurrentWorld();
    if (!world) {
        Report("physics_pause_enable() The current room does not have a physics world representation");
        return;
    }
    world->paused = ArgAsBool(args, 0);
}

// Fixture definitions

BUILTIN(F_PhysicsFixtureCreate)
{
    INSTANCES_ONLY;
    // The id passes through uint32_t before it becomes a double, so a script would never see a
    // negative fixture id: -1 would come back as 4294967295.
    ReturnReal(result, static_cast<double>(static_cast<uint32_t>(CPhysicsFixture::Create()->Id())));
}

BUILTIN(F_PhysicsFixtureDelete)
{
    INSTANCES_ONLY;
    // The id goes straight to Delete without FixtureOrReport, so this handler itself raises no
    // error for an id that does not exist.
    CPhysicsFixture::Delete(ArgAsInt32(args, 0));
}

// The fixture id is the only argument, so this call can switch the setting on but has no value
// with which to switch it off.
BUILTIN(F_PhysicsFixtureSetKinematic)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetKinematic();
}

BUILTIN(F_PhysicsFixtureSetAwake)
{
    INSTANCES_ONLY;
    // Written directly to the field, whereas the other properties set by these handlers go through
    // a setter.
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->awake = ArgAsBool(args, 1);
}

BUILTIN(F_PhysicsFixtureSetDensity)
{
    INSTANCES_ONLY;
    // Density is handed over unscaled and needs no world, so it can be set before the room has
    // one.
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetDensity(ArgAsFloat(args, 1));
}

BUILTIN(F_PhysicsFixtureSetRestitution)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetRestitution(ArgAsFloat(args, 1));
}

BUILTIN(F_PhysicsFixtureSetFriction)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetFriction(ArgAsFloat(args, 1));
}

BUILTIN(F_PhysicsFixtureSetCollisionGroup)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetCollisionGroup(ArgAsInt32(args, 1));
}

BUILTIN(F_PhysicsFixtureSetSensor)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetSensor(ArgAsBool(args, 1));
}

BUILTIN(F_PhysicsFixtureSetLinearDamping)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetLinearDamping(ArgAsFloat(args, 1));
}

BUILTIN(F_PhysicsFixtureSetAngularDamping)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetAngularDamping(ArgAsFloat(args, 1));
}

BUILTIN(F_PhysicsFixtureSetCircleShape)
{
    INSTANCES_ONLY;
    CPhysicsFixture* fixture = FixtureOrReport(args);
    // The world is looked up only once the fixture is known, so a call with both missing reports
    // one error, the fixture's. A non-null world therefore also proves that the fixture is
    // non-null.
    CPhysicsWorld* world = fixture ? WorldOrReport() : nullptr;
    // The radius is converted at the moment of the call: with a scale of 0.1, 32 pixels become
    // 3.2. A later change of the world's scale does not reach the value through this handler.
    if (world)
        fixture->SetCircleShape(ArgAsFloat(args, 1) * world->scale);
}

BUILTIN(F_PhysicsFixtureSetBoxShape)
{
    INSTANCES_ONLY;
    CPhysicsFixture* fixture = FixtureOrReport(args);
    CPhysicsWorld* world = fixture ? WorldOrReport() : nullptr;
    // Both sizes are converted with the same scale: 64 by 32 pixels at 0.1 are passed on as 6.4 by
    // 3.2.
    if (world)
        fixture->SetBoxShape(ArgAsFloat(args, 1) * world->scale, ArgAsFloat(args, 2) * world->scale);
}

BUILTIN(F_PhysicsFixtureSetEdgeShape)
{
    INSTANCES_ONLY;
    CPhysicsFixture* fixture = FixtureOrReport(args);
    CPhysicsWorld* world = fixture ? WorldOrReport() : nullptr;
    if (!world)
        return;
    const float s = world->scale;
    // Arguments 1 to 4 are two x, y pairs in pixels, and all four need the scale for the edge to
    // keep its form.
    fixture->SetEdgeShape(ArgAsFloat(args, 1) * s, ArgAsFloat(args, 2) * s, ArgAsFloat(args, 3) * s,
                          ArgAsFloat(args, 4) * s);
}

// No coordinates are taken here, so no scale and no world are needed. The corners come one at a
// time through F_PhysicsFixtureAddPoint, which does need the world.
BUILTIN(F_PhysicsFixtureSetPolygonShape)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetPolygonShape();
}

BUILTIN(F_PhysicsFixtureSetChainShape)
{
    INSTANCES_ONLY;
    if (CPhysicsFixture* fixture = FixtureOrReport(args))
        fixture->SetChainShape(ArgAsBool(args, 1));
}

BUILTIN(F_PhysicsFixtureAddPoint)
{
    INSTANCES_ONLY;
    CPhysicsFixture* fixture = FixtureOrReport(args);
    CPhysicsWorld* world = fixture ? WorldOrReport() : nullptr;
    // The test of world comes first and guards the fixture pointer too, because world is looked up
    // only when the fixture was found. A false return from AddPoint is the only sign of a refused
    // point.
    if (world && !fixture->AddPoint(ArgAsFloat(args, 1) * world->scale, ArgAsFloat(args, 2) * world->scale))
        Report(kBadPoint);
}

BUILTIN(F_PhysicsFixtureBind)
{
    INSTANCES_ONLY;
    // The plain bind is the extended one with both offsets at zero. Self and other go along so
    // that the target in argument 1 can be resolved relative to the caller.
    ReturnReal(result, Physics_BindFixture(self, other, ArgAsInt32(args, 0), ArgAsInt32(args, 1), 0.0f, 0.0f));
}

BUILTIN(F_PhysicsFixtureBindExt)
{
    INSTANCES_ONLY;
    ReturnReal(result, Physics_BindFixture(self, other, ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsFloat(args, 2),
                                           ArgAsFloat(args, 3)));
}

// The calling instance's body

// Forces and impulses at a point in pixels.
template <void (CPhysicsObject::*apply)(float, float, float, float)>
BUILTIN(F_PhysicsApplyAtPoint)
{
    INSTANCES_ONLY;
    // The body is checked before the world, so an instance without physics gets the body message
    // even in a room that has no world.
    CPhysicsObject* body = SelfBodyOrReport(self);
    CPhysicsWorld* world = body ? WorldOrReport() : nullptr;
    // The member pointer is a template argument, so the force and impulse functions, world and
    // local, share this code. Only the point is scaled: at 0.1, the arguments 100, 50, 0, 20
    // become 10, 5, 0, 20.
    if (world)
        (body->*apply)(ArgAsFloat(args, 0) * world->scale, ArgAsFloat(args, 1) * world->scale, ArgAsFloat(args, 2),
                       ArgAsFloat(args, 3));
}

BUILTIN(F_PhysicsApplyAngularImpulse)
{
    INSTANCES_ONLY;
    CPhysicsObject* body = SelfBodyOrReport(self);
    // The world serves only as a condition here. An impulse about the centre has no point to
    // convert, so the scale is not used.
    if (body && WorldOrReport())
        body->ApplyAngularImpulse(ArgAsFloat(args, 0));
}

BUILTIN(F_PhysicsApplyTorque)
{
    INSTANCES_ONLY;
    if (CPhysicsObject* body = SelfBodyOrReport(self))
        body->ApplyTorque(ArgAsFloat(args, 0));
}

BUILTIN(F_PhysicsMassProperties)
{
    INSTANCES_ONLY;
    CPhysicsObject* body = SelfBodyOrReport(self);
    CPhysicsWorld* world = body ? WorldOrReport() : nullptr;
    if (!world)
        return;
    const float mass = ArgAsFloat(args, 0);
    // Scaling comes before the finite test, so a centre that overflows to infinity in the
    // multiplication is refused along with one that was infinite from the start. Mass and inertia
    // are passed on unscaled.
    const float centreX = ArgAsFloat(args, 1) * world->scale;
    const float centreY = ArgAsFloat(args, 2) * world->scale;
    const float inertia = ArgAsFloat(args, 3);
    // The library derives the inertia about the centre from these and stops on NaN.
    if (!std::isfinite(mass) || !std::isfinite(centreX) || !std::isfinite(centreY) || !std::isfinite(inertia)) {
        // Returns before SetMassData, so the body keeps its previous mass data.
        Report(kBadMassData);
        return;
    }
    body->SetMassData(mass, centreX, centreY, inertia);
}

BUILTIN(F_PhysicsDrawDebug)
{
    INSTANCES_ONLY;
    CPhysicsWorld* world = WorldOrReport();
    // A caller without a body is skipped without an error, but a missing world is reported. The
    // reciprocal turns world lengths back into pixels: a scale of 0.1 gives a factor of 10.
    if (world && BodyOf(self))
        self->physicsObject->DrawDebug(1.0f / world->scale);
}

BUILTIN(F_PhysicsTestOverlap)
{
    INSTANCES_ONLY;
    // Set first so that the early returns below, and a walk that finds no overlap, give the script
    // 0.
    ReturnReal(result, 0.0);
    CPhysicsObject* body = SelfBodyOrReport(self);
    CPhysicsWorld* world = body ? WorldOrReport() : nullptr;
    if (!world)
        return;
    const float x = ArgAsFloat(args, 0) * world->scale;
    const float y = ArgAsFloat(args, 1) * world->scale;
    const float angle = Radians(ArgAsFloat(args, 2));
    // The self target is replaced by the caller's own id before the walk. Reading self is valid
    // here because a body was found, which a null self cannot have.
    int32_t target = ArgAsInt32(args, 3);
    if (target == kTargetSelf)
        target = self->id;
    // Stops at the first overlap, so the instances after it are not tested. The position and angle
    // are those from the arguments, not the caller's current ones.
    for (WithIterator walk(target, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
        if (Target_IsLive(instance) && world->TestOverlap(self, instance, x, y, angle)) {
            ReturnReal(result, 1.0);
            return;
        }
    }
}

BUILTIN(F_PhysicsRemoveFixture)
{
    INSTANCES_ONLY;
    // Remains the result if there is no world, or if no live instance with a body matches the
    // target.
    ReturnReal(result, -1.0);
    if (!CurrentWorld()) {
        Report(kBindNoWorld);
        return;
    }
    const int32_t fixtureId = ArgAsInt32(args, 1);
    for (WithIterator walk(ArgAsInt32(args, 0), self, other, false); CInstance* instance = walk.Current();
         walk.Next()) {
        // Each matching instance is tried and overwrites the result, so the last one decides it:
        // removals that go 1, 1, 0 return 0.
        if (Target_IsLive(instance) && instance->physicsObject)
            ReturnReal(result, instance->physicsObject->RemoveFixture(fixtureId) ? 1.0 : 0.0);
    }
}

template <float (CPhysicsObject::*get)(int32_t) const>
BUILTIN(F_PhysicsGetMaterial)
{
    INSTANCES_ONLY;
    // The -1 is returned when the caller has no body. Otherwise the getter chosen in the table
    // supplies the value for the id in argument 0.
    ReturnReal(result, -1.0);
    if (CPhysicsObject* body = SelfBodyOrReport(self))
        ReturnReal(result, (body->*get)(ArgAsInt32(args, 0)));
}

template <void (CPhysicsObject::*set)(int32_t, float)>
BUILTIN(F_PhysicsSetMaterial)
{
    INSTANCES_ONLY;
    // The script gets 0 whether or not the value was set; a missing body shows only through the
    // reported error.
    ReturnReal(result, 0.0);
    if (CPhysicsObject* body = SelfBodyOrReport(self))
        (body->*set)(ArgAsInt32(args, 0), ArgAsFloat(args, 1));
}

BUILTIN(F_PhysicsSetFriction)
{
    INSTANCES_ONLY;
    ReturnReal(result, 0.0);
    CPhysicsObject* body = SelfBodyOrReport(self);
    if (!body)
        return;
    const float friction = ArgAsFloat(args, 1);
    body->SetFriction(ArgAsInt32(args, 0), friction < 0.0f ? 0.0f : friction);
}

// Joints

// -1 self, -2 other, below the first instance id an object's first live instance,
// else the live instance of that id; null once not-found is reported.
CInstance* JointInstance(int32_t target, CInstance* self, CInstance* other)
{
    CInstance* found = nullptr;
    // The order of the tests matters. The special negative targets come first, and the instance id
    // range must precede the object range, since an instance id would also satisfy the test for
    // zero or more.
    if (target == kTargetSelf) {
        found = self;
    } else if (target == kTargetOther) {
        found = other;
    } else if (target >= kFirstInstanceId) {
        found = GetInstanceById(target);
        // An instance can still be found by id when it is no longer live, and a joint must not be
        // attached to it.
        if (found && !Target_IsLive(found))
            found = nullptr;
    } else if (target >= 0) {
        for (ObjectInstanceWalk walk(target, false); CInstance* instance = walk.Current(); walk.Next()) {
            if (Target_IsLive(instance)) {
                found = instance;
                break;
            }
        }
    }
    // Also reached by other negative targets, such as -5, which match no branch, and by self or
    // other when the caller is a struct and the pointer is null.
    if (!found) {
        char text[256];
        std::snprintf(text, sizeof text, "Unable to find instance: %d", target);
        Report(text);
    }
    return found;
}

// Result of JointBodiesOf, with pointers borrowed from the room and the instances. All three are
// non-null only when that function returned true; after a failure some may be set and others not.
struct JointBodies {
    CPhysicsWorld* world = nullptr;
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
};

// The two instances of arguments 0 and 1 with their bodies in the room's world;
// false once the error is reported.
bool JointBodiesOf(CInstance* self, CInstance* other, const ScriptValue* args, const char* noBody, JointBodies* out)
{
    // The two targets are resolved one after the other, so if both are missing only the first is
    // reported.
    CInstance* first = JointInstance(ArgAsInt32(args, 0), self, other);
    if (!first)
        return false;
    CInstance* second = JointInstance(ArgAsInt32(args, 1), self, other);
    if (!second)
        return false;
    out->world = CurrentWorld();
    out->a = first->physicsObject;
    out->b = second->physicsObject;
    if (!out->a || !out->b) {
        // When the bodies and the world are both missing, the world message is chosen, because
        // without a world no instance could be expected to have a body. The caller's text is used
        // only when a world exists.
        Report(out->world ? noBody : kNoWorld);
        return false;
    }
    // Covers the remaining case, in which both instances have bodies but the current room has no
    // world to create the joint in.
    if (!out->world) {
        Report(kNoWorld);
        return false;
    }
    return true;
}

BUILTIN(F_PhysicsJointDistanceCreate)
{
    INSTANCES_ONLY;
    // Stands as the returned value whenever JointBodiesOf fails, so a script can tell that no
    // joint was made. The other joint creators begin the same way.
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_joint_distance_create: An instance does not have an associated physics representation",
                       &j))
        return;
    // Arguments 0 and 1 were used up in finding the bodies, so the joint's own settings start at
    // index 2. They are passed in pixels, as the script gave them.
    ReturnReal(result, j.world->CreateDistanceJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                                                    ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsBool(args, 6)));
}

BUILTIN(F_PhysicsJointRopeCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_rope_distance_create: An instance does not have an associated physics representation",
                       &j))
        return;
    ReturnReal(result,
               j.world->CreateRopeJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3), ArgAsFloat(args, 4),
                                        ArgAsFloat(args, 5), ArgAsFloat(args, 6), ArgAsBool(args, 7)));
}

BUILTIN(F_PhysicsJointRevoluteCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_joint_revolute_create: An instance does not have an associated physics representation",
                       &j))
        return;
    // Arguments 4 and 5 are angles in degrees and are converted here: 45 becomes about 0.7854.
    // Arguments 7 and 8 go through unchanged.
    ReturnReal(result, j.world->CreateRevoluteJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                                                    Radians(ArgAsFloat(args, 4)), Radians(ArgAsFloat(args, 5)),
                                                    ArgAsBool(args, 6), ArgAsFloat(args, 7), ArgAsFloat(args, 8),
                                                    ArgAsBool(args, 9), ArgAsBool(args, 10)));
}

BUILTIN(F_PhysicsJointPrismaticCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(
            self, other, args,
            "physics_joint_prismatic_create: An instance does not have an associated physics representation", &j))
        return;
    // Unlike the revolute joint, nothing is converted to radians. The two flags at 8 and 11 sit
    // between floats, so a shifted index would still compile and quietly change the joint.
    ReturnReal(result, j.world->CreatePrismaticJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                                                     ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsFloat(args, 6),
                                                     ArgAsFloat(args, 7), ArgAsBool(args, 8), ArgAsFloat(args, 9),
                                                     ArgAsFloat(args, 10), ArgAsBool(args, 11), ArgAsBool(args, 12)));
}

BUILTIN(F_PhysicsJointPulleyCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_joint_pulley_create: An instance does not have an associated physics representation",
                       &j))
        return;
    ReturnReal(result, j.world->CreatePulleyJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                                                  ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsFloat(args, 6),
                                                  ArgAsFloat(args, 7), ArgAsFloat(args, 8), ArgAsFloat(args, 9),
                                                  ArgAsFloat(args, 10), ArgAsBool(args, 11)));
}

BUILTIN(F_PhysicsJointWheelCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_joint_wheel_create: An instance does not have an associated physics representation",
                       &j))
        return;
    // The first flag is at index 6, with four floats between it and the last flag at 11.
    ReturnReal(result, j.world->CreateWheelJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                                                 ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsBool(args, 6),
                                                 ArgAsFloat(args, 7), ArgAsFloat(args, 8), ArgAsFloat(args, 9),
                                                 ArgAsFloat(args, 10), ArgAsBool(args, 11)));
}

BUILTIN(F_PhysicsJointWeldCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_joint_weld_create: An instance does not have an associated physics representation",
                       &j))
        return;
    ReturnReal(result,
               j.world->CreateWeldJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3), ArgAsFloat(args, 4),
                                        ArgAsFloat(args, 5), ArgAsFloat(args, 6), ArgAsBool(args, 7)));
}

BUILTIN(F_PhysicsJointFrictionCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_joint_friction_create: An instance does not have an associated physics representation",
                       &j))
        return;
    ReturnReal(result, j.world->CreateFrictionJoint(j.a, j.b, ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                                                    ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsBool(args, 6)));
}

BUILTIN(F_PhysicsJointGearCreate)
{
    INSTANCES_ONLY;
    ReturnReal(result, -1.0);
    JointBodies j;
    if (!JointBodiesOf(self, other, args,
                       "physics_joint_gear_create: An instance does not have an associated physics representation",
                       &j))
        return;
    // The joints are looked up after the bodies, so an error about an instance comes before one
    // about a joint.
    CPhysicsJoint* first = CPhysicsJoint::Find(ArgAsInt32(args, 2));
    CPhysicsJoint* second = CPhysicsJoint::Find(ArgAsInt32(args, 3));
    // Both joints must exist, and one message covers either being absent. The result is still -1
    // at this point.
    if (!first || !second) {
        Report(kNoJoint);
        return;
    }
    ReturnReal(result, j.world->CreateGearJoint(j.a, j.b, first, second, ArgAsFloat(args, 4)));
}

BUILTIN(F_PhysicsJointEnableMotor)
{
    INSTANCES_ONLY;
    if (CPhysicsJoint* joint = JointOrReport(ArgAsInt32(args, 0)))
        joint->EnableMotor(ArgAsBool(args, 1));
}

BUILTIN(F_PhysicsJointGetValue)
{
    INSTANCES_ONLY;
    // Argument 1 selects which value to read. The selector is interpreted by the joint, not
    // checked here.
    if (CPhysicsJoint* joint = JointOrReport(ArgAsInt32(args, 0)))
        ReturnReal(result, joint->GetValue(ArgAsInt32(args, 1)));
}

BUILTIN(F_PhysicsJointSetValue)
{
    INSTANCES_ONLY;
    // The value is read with ArgAsReal, where the creation handlers use ArgAsFloat for their
    // numbers.
    if (CPhysicsJoint* joint = JointOrReport(ArgAsInt32(args, 0)))
        joint->SetValue(ArgAsInt32(args, 1), ArgAsReal(args, 2));
}

BUILTIN(F_PhysicsJointDelete)
{
    INSTANCES_ONLY;
    // Deletion goes through the current room's world, which receives the bare id, so unlike the
    // other joint calls it does not use JointOrReport to report an unknown one.
    if (CPhysicsWorld* world = WorldOrReport())
        world->DeleteJoint(ArgAsInt32(args, 0));
}

// One registration entry. The name points to a string literal, which lives as long as the program.
struct PhysicsBuiltinRow {
    const char* name;
    int32_t argumentCount;
    BuiltinFunction function;
};

// Handlers index their arguments without looking at argc, so a count here must cover the highest
// index the handler reads: the prismatic joint reads up to index 12 and is listed with 13. The
// template handlers appear once for each member function they are bound to.
constexpr PhysicsBuiltinRow kPhysicsBuiltins[] = {
    {"physics_world_create", 1, F_PhysicsWorldCreate},
    {"physics_world_gravity", 2, F_PhysicsWorldGravity},
    {"physics_world_update_speed", 1, F_PhysicsWorldUpdateSpeed},
    {"physics_world_update_iterations", 1, F_PhysicsWorldUpdateIterations},
    {"physics_world_draw_debug", 1, F_PhysicsWorldDrawDebug},
    {"physics_pause_enable", 1, F_PhysicsPauseEnable},
    {"physics_fixture_create", 0, F_PhysicsFixtureCreate},
    {"physics_fixture_delete", 1, F_PhysicsFixtureDelete},
    {"physics_fixture_set_kinematic", 1, F_PhysicsFixtureSetKinematic},
    {"physics_fixture_set_awake", 2, F_PhysicsFixtureSetAwake},
    {"physics_fixture_set_density", 2, F_PhysicsFixtureSetDensity},
    {"physics_fixture_set_restitution", 2, F_PhysicsFixtureSetRestitution},
    {"physics_fixture_set_friction", 2, F_PhysicsFixtureSetFriction},
    {"physics_fixture_set_collision_group", 2, F_PhysicsFixtureSetCollisionGroup},
    {"physics_fixture_set_sensor", 2, F_PhysicsFixtureSetSensor},
    {"physics_fixture_set_linear_damping", 2, F_PhysicsFixtureSetLinearDamping},
    {"physics_fixture_set_angular_damping", 2, F_PhysicsFixtureSetAngularDamping},
    {"physics_fixture_set_circle_shape", 2, F_PhysicsFixtureSetCircleShape},
    {"physics_fixture_set_box_shape", 3, F_PhysicsFixtureSetBoxShape},
    {"physics_fixture_set_edge_shape", 5, F_PhysicsFixtureSetEdgeShape},
    {"physics_fixture_set_polygon_shape", 1, F_PhysicsFixtureSetPolygonShape},
    {"physics_fixture_set_chain_shape", 2, F_PhysicsFixtureSetChainShape},
    {"physics_fixture_add_point", 3, F_PhysicsFixtureAddPoint},
    {"physics_fixture_bind", 2, F_PhysicsFixtureBind},
    {"physics_fixture_bind_ext", 4, F_PhysicsFixtureBindExt},
    {"physics_apply_force", 4, F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyForce>},
    {"physics_apply_impulse", 4, F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyImpulse>},
    {"physics_apply_local_force", 4, F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyLocalForce>},
    {"physics_apply_local_impulse", 4, F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyLocalImpulse>},
    {"physics_apply_angular_impulse", 1, F_PhysicsApplyAngularImpulse},
    {"physics_apply_torque", 1, F_PhysicsApplyTorque},
    {"physics_mass_properties", 4, F_PhysicsMassProperties},
    {"physics_draw_debug", 0, F_PhysicsDrawDebug},
    {"physics_test_overlap", 4, F_PhysicsTestOverlap},
    {"physics_remove_fixture", 2, F_PhysicsRemoveFixture},
    {"physics_get_friction", 1, F_PhysicsGetMaterial<&CPhysicsObject::GetFriction>},
    {"physics_get_density", 1, F_PhysicsGetMaterial<&CPhysicsObject::GetDensity>},
    {"physics_get_restitution", 1, F_PhysicsGetMaterial<&CPhysicsObject::GetRestitution>},
    {"physics_set_friction", 2, F_PhysicsSetFriction},
    {"physics_set_density", 2, F_PhysicsSetMaterial<&CPhysicsObject::SetDensity>},
    {"physics_set_restitution", 2, F_PhysicsSetMaterial<&CPhysicsObject::SetRestitution>},
    {"physics_joint_distance_create", 7, F_PhysicsJointDistanceCreate},
    {"physics_joint_rope_create", 8, F_PhysicsJointRopeCreate},
    {"physics_joint_revolute_create", 11, F_PhysicsJointRevoluteCreate},
    {"physics_joint_prismatic_create", 13, F_PhysicsJointPrismaticCreate},
    {"physics_joint_pulley_create", 12, F_PhysicsJointPulleyCreate},
    {"physics_joint_wheel_create", 12, F_PhysicsJointWheelCreate},
    {"physics_joint_weld_create", 8, F_PhysicsJointWeldCreate},
    {"physics_joint_friction_create", 7, F_PhysicsJointFrictionCreate},
    {"physics_joint_gear_create", 5, F_PhysicsJointGearCreate},
    {"physics_joint_enable_motor", 2, F_PhysicsJointEnableMotor},
    {"physics_joint_get_value", 2, F_PhysicsJointGetValue},
    {"physics_joint_set_value", 3, F_PhysicsJointSetValue},
    {"physics_joint_delete", 1, F_PhysicsJointDelete},
};

} // namespace

void Physics_RegisterBuiltins()
{
    // The row keeps the count before the function, while Code_Function_Add takes it last, so the
    // fields are passed by name in a different order.
    for (const PhysicsBuiltinRow& row : kPhysicsBuiltins)
        Code_Function_Add(row.name, row.function, row.argumentCount);
    // The particle functions have a registration of their own and join the same group by being
    // added from here.
    PhysicsParticle_RegisterBuiltins();
}

// Passes the registration function as a callback and registers no names itself; that happens when
// the callback is run.
void PhysicsBuiltins_Install()
{
    BuiltinGroup_Install(BuiltinGroup::Physics, &Physics_RegisterBuiltins);
}

// Replaces the callback with null. This function does not itself withdraw names that have already
// been added.
void PhysicsBuiltins_Remove()
{
    BuiltinGroup_Install(BuiltinGroup::Physics, nullptr);
}
