/*
 * Connects the phy_* script variables to Box2D bodies through a table that pairs a name with a
 * getter and, where scripts may write, a setter. Getters find the body through the instance and
 * the scale through the current room's world, then turn metres into pixels and radians into
 * degrees; when something they need is missing, the script reads undefined. Setters convert
 * lengths the other way, raise a runtime error when physics is missing, and return false so that
 * nothing is written. Most writes pass through the instance's physics object rather than straight
 * to the body.
 */
#include "PhysicsVariables.h"

#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CRoom.h"
#include "FrameTimer.h"
#include "ObjectRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "VariableConventions.h"

#include <cmath>

namespace {

// Single precision, so the degree conversions stay in float: 180 / kPi is about 57.29578, and an
// angle of 1.5707964 reads as 90.
constexpr float kPi = 3.1415927f;

// The world belongs to the current room, not to the instance. Null means no room or a room without
// physics, and callers test for it before they read the scale.
CPhysicsWorld* RoomWorld()
{
    return Runner.currentRoom ? Runner.currentRoom->physicsWorld : nullptr;
}

// A null result covers three cases: no instance, no physics object, or a physics object without a
// body. A non-null result therefore also proves that self->physicsObject can be dereferenced,
// which the setters rely on.
b2Body* BodyOf(const CInstance* self)
{
    return self && self->physicsObject ? self->physicsObject->body : nullptr;
}

// Pixels per second to pixels per step.
float StepRate()
{
    // The frame timer's rate applies under Format2Game; otherwise the room's own speed is the
    // number of steps in a second.
    if (Format2Game)
        return static_cast<float>(FrameTimer.GetFPS());
    // The 0 is not reached by the divisions in SpeedX and SpeedY: they run after GetScaled has
    // found a world, and a world implies a current room.
    return Runner.currentRoom ? static_cast<float>(Runner.currentRoom->speed) : 0.0f;
}

// Returns true because the read itself was handled: a script that asks about an instance without
// physics gets undefined, not the error a setter would raise.
bool ReturnUndefined(ScriptValue* out)
{
    ScriptValue undefined;
    SetUndefined(&undefined);
    Variable_ReturnValue(out, &undefined);
    return true;
}

bool ReturnSingle(ScriptValue* out, float number)
{
    Variable_ReturnNumber(out, static_cast<double>(number));
    return true;
}

// Reads that need only the body.
template <float (*Read)(const b2Body&)>
bool GetBody(CInstance* self, int32_t, ScriptValue* out)
{
    const b2Body* body = BodyOf(self);
    return body ? ReturnSingle(out, Read(*body)) : ReturnUndefined(out);
}

// Reads that need the body and the room's world (its scale).
template <float (*Read)(const b2Body&, float scale)>
bool GetScaled(CInstance* self, int32_t, ScriptValue* out)
{
    const b2Body* body = BodyOf(self);
    const CPhysicsWorld* world = RoomWorld();
    return body && world ? ReturnSingle(out, Read(*body, world->scale)) : ReturnUndefined(out);
}

// Box2D does not wrap its angle, so a body that has made two full positive turns from 0 reads 720,
// not 0.
float Rotation(const b2Body& b) { return b.GetAngle() * (180.0f / kPi); }
float AngularVelocity(const b2Body& b) { return b.GetAngularVelocity() * (180.0f / kPi); }
float AngularDamping(const b2Body& b) { return b.GetAngularDamping(); }
float LinearDamping(const b2Body& b) { return b.GetLinearDamping(); }
float Bullet(const b2Body& b) { return b.IsBullet() ? 1.0f : 0.0f; }
float FixedRotation(const b2Body& b) { return b.IsFixedRotation() ? 1.0f : 0.0f; }
float Active(const b2Body& b) { return b.IsEnabled() ? 1.0f : 0.0f; }
float Mass(const b2Body& b) { return b.GetMass(); }
// About the body's origin: about the centre of mass plus m |c|^2.
float Inertia(const b2Body& b) { return b.GetInertia(); }
float Dynamic(const b2Body& b) { return b.GetType() == b2_dynamicBody ? 1.0f : 0.0f; }
float Kinematic(const b2Body& b) { return b.GetType() == b2_kinematicBody ? 1.0f : 0.0f; }
float Sleeping(const b2Body& b) { return b.IsAwake() ? 0.0f : 1.0f; }

// The scale is metres per pixel, so reads divide and writes multiply: at a scale of 0.1, a body at
// 3.2 metres reads as 32 pixels.
float PositionX(const b2Body& b, float s) { return b.GetPosition().x / s; }
float PositionY(const b2Body& b, float s) { return b.GetPosition().y / s; }
float VelocityX(const b2Body& b, float s) { return b.GetLinearVelocity().x / s; }
float VelocityY(const b2Body& b, float s) { return b.GetLinearVelocity().y / s; }
// Per second becomes per step: 120 pixels per second at 60 steps a second reads as 2.
float SpeedX(const b2Body& b, float s) { return VelocityX(b, s) / StepRate(); }
float SpeedY(const b2Body& b, float s) { return VelocityY(b, s) / StepRate(); }
float CentreX(const b2Body& b, float s) { return b.GetWorldCenter().x / s; }
float CentreY(const b2Body& b, float s) { return b.GetWorldCenter().y / s; }
// The length of the per-step velocity, so components of 3 and 4 read as 5. It has no direction,
// and its table row has no setter.
float Speed(const b2Body& b, float s)
{
    const float x = SpeedX(b, s);
    const float y = SpeedY(b, s);
    return std::sqrt(x * x + y * y);
}

// The previous position lives in the physics object, not the body.
bool GV_PositionXPrevious(CInstance* self, int32_t, ScriptValue* out)
{
    // BodyOf is called here for its null checks alone; it must pass before lastX is read through
    // the physics object. The stored value is in metres, like the body's position, and is divided
    // by the same scale.
    const CPhysicsWorld* world = RoomWorld();
    if (!BodyOf(self) || !world)
        return ReturnUndefined(out);
    return ReturnSingle(out, self->physicsObject->lastX / world->scale);
}

bool GV_PositionYPrevious(CInstance* self, int32_t, ScriptValue* out)
{
    const CPhysicsWorld* world = RoomWorld();
    if (!BodyOf(self) || !world)
        return ReturnUndefined(out);
    return ReturnSingle(out, self->physicsObject->lastY / world->scale);
}

// The contact being reported.

bool GV_CollisionPoints(CInstance* self, int32_t, ScriptValue* out)
{
    // No body is needed here: the world looks the contacts up by instance.
    const CPhysicsWorld* world = RoomWorld();
    if (!world)
        return ReturnUndefined(out);
    Variable_ReturnNumber(out, world->GetContactCount(self));
    return true;
}

// Point i of the contact; without an index, the first. Anything else that is no
// point of it leaves the value as the caller prepared it.
template <bool Normal, bool Y>
bool GetContact(CInstance* self, int32_t arrayIndex, ScriptValue* out)
{
    const CPhysicsWorld* world = RoomWorld();
    if (!world)
        return ReturnUndefined(out);
    // A plain read such as phy_collision_x arrives with kNoArrayIndex and means point 0.
    const int32_t i = arrayIndex == kNoArrayIndex ? 0 : arrayIndex;
    float x = 0.0f;
    float y = 0.0f;
    const bool found = Normal ? world->GetContactNormal(self, i, &x, &y) : world->GetContactPoint(self, i, &x, &y);
    if (found)
        Variable_ReturnNumber(out, static_cast<double>(Y ? y : x));
    return true;
}

// Setters.

// The body to write, or null after the object's message.
b2Body* WritableBody(CInstance* self)
{
    // A null self is reported with object index -1, so the message can be built without an
    // instance.
    b2Body* body = BodyOf(self);
    if (!body)
        RaiseRuntimeError("Can not set the physics property for object \"%s\", as physics have not been enabled for "
                          "this object.",
                          Object_Name(self ? self->objectIndex : -1));
    return body;
}

// The room's world for the setters that convert, checked before the body.
CPhysicsWorld* WritableWorld()
{
    CPhysicsWorld* world = RoomWorld();
    if (!world)
        RaiseRuntimeError("Can not set any physics properties as physics has not been in this room.");
    return world;
}

// The number is passed on as the script gave it; no conversion happens on this side.
bool SV_Rotation(CInstance* self, int32_t, ScriptValue* value)
{
    if (!WritableBody(self))
        return false;
    self->physicsObject->SetRotation(Variable_Single(value));
    return true;
}

// Box2D sets both coordinates at once, so the axis not being written is read from the body and
// handed back unchanged. At a scale of 0.1, writing 32 to phy_position_x passes 3.2 for x and the
// current y in metres.
template <bool Y>
bool SetPositionAxis(CInstance* self, int32_t, ScriptValue* value)
{
    const CPhysicsWorld* world = WritableWorld();
    if (!world)
        return false;
    b2Body* body = WritableBody(self);
    if (!body)
        return false;
    const float v = Variable_Single(value) * world->scale;
    const b2Vec2 p = body->GetPosition();
    self->physicsObject->SetPosition(Y ? p.x : v, Y ? v : p.y, Y ? "phy_position_y" : "phy_position_x");
    return true;
}

bool SV_AngularVelocity(CInstance* self, int32_t, ScriptValue* value)
{
    if (!WritableBody(self))
        return false;
    self->physicsObject->SetAngularVelocity(Variable_Single(value));
    return true;
}

// Velocity in pixels per second (perStep false) or per step.
template <bool Y, bool PerStep>
bool SetVelocityAxis(CInstance* self, int32_t, ScriptValue* value)
{
    const CPhysicsWorld* world = WritableWorld();
    if (!world)
        return false;
    b2Body* body = WritableBody(self);
    if (!body)
        return false;
    // Pixels become metres first, then per step becomes per second: a phy_speed_x of 2 at scale
    // 0.1 and 60 steps a second gives 2 x 0.1 x 60 = 12 metres per second.
    float v = Variable_Single(value) * world->scale;
    if (PerStep)
        v *= StepRate();
    const b2Vec2 current = body->GetLinearVelocity();
    const char* name = PerStep ? (Y ? "phy_speed_y" : "phy_speed_x")
                               : (Y ? "phy_linear_velocity_y" : "phy_linear_velocity_x");
    self->physicsObject->SetLinearVelocity(Y ? current.x : v, Y ? v : current.y, name);
    return true;
}

bool SV_AngularDamping(CInstance* self, int32_t, ScriptValue* value)
{
    b2Body* body = WritableBody(self);
    if (body)
        self->physicsObject->SetAngularDamping(Variable_Single(value));
    return body != nullptr;
}

bool SV_LinearDamping(CInstance* self, int32_t, ScriptValue* value)
{
    b2Body* body = WritableBody(self);
    if (body)
        self->physicsObject->SetLinearDamping(Variable_Single(value));
    return body != nullptr;
}

// Set on the body directly, unlike the neighbouring setters, which go through the physics object.
bool SV_Bullet(CInstance* self, int32_t, ScriptValue* value)
{
    b2Body* body = WritableBody(self);
    if (body)
        body->SetBullet(Variable_TruthAboveHalf(value));
    return body != nullptr;
}

bool SV_FixedRotation(CInstance* self, int32_t, ScriptValue* value)
{
    b2Body* body = WritableBody(self);
    if (body)
        self->physicsObject->SetFixedRotation(Variable_TruthAboveHalf(value));
    return body != nullptr;
}

bool SV_Active(CInstance* self, int32_t, ScriptValue* value)
{
    b2Body* body = WritableBody(self);
    if (!body)
        return false;
    self->physicsObject->SetEnabled(Variable_TruthAboveHalf(value), "phy_active");
    return true;
}

// A null setter marks a variable with no write path. GetBody rows need just the body; GetScaled
// rows also need the room's world, so they read undefined in a room without one.
constexpr BuiltinVariableRow kPhysicsVariables[] = {
    {"phy_rotation", &GetBody<Rotation>, &SV_Rotation},
    {"phy_position_x", &GetScaled<PositionX>, &SetPositionAxis<false>},
    {"phy_position_y", &GetScaled<PositionY>, &SetPositionAxis<true>},
    {"phy_angular_velocity", &GetBody<AngularVelocity>, &SV_AngularVelocity},
    {"phy_linear_velocity_x", &GetScaled<VelocityX>, &SetVelocityAxis<false, false>},
    {"phy_linear_velocity_y", &GetScaled<VelocityY>, &SetVelocityAxis<true, false>},
    {"phy_speed_x", &GetScaled<SpeedX>, &SetVelocityAxis<false, true>},
    {"phy_speed_y", &GetScaled<SpeedY>, &SetVelocityAxis<true, true>},
    {"phy_angular_damping", &GetBody<AngularDamping>, &SV_AngularDamping},
    {"phy_linear_damping", &GetBody<LinearDamping>, &SV_LinearDamping},
    {"phy_bullet", &GetBody<Bullet>, &SV_Bullet},
    {"phy_fixed_rotation", &GetBody<FixedRotation>, &SV_FixedRotation},
    {"phy_active", &GetBody<Active>, &SV_Active},
    {"phy_mass", &GetBody<Mass>, nullptr},
    {"phy_inertia", &GetBody<Inertia>, nullptr},
    {"phy_com_x", &GetScaled<CentreX>, nullptr},
    {"phy_com_y", &GetScaled<CentreY>, nullptr},
    {"phy_speed", &GetScaled<Speed>, nullptr},
    {"phy_dynamic", &GetBody<Dynamic>, nullptr},
    {"phy_kinematic", &GetBody<Kinematic>, nullptr},
    {"phy_sleeping", &GetBody<Sleeping>, nullptr},
    {"phy_position_xprevious", &GV_PositionXPrevious, nullptr},
    {"phy_position_yprevious", &GV_PositionYPrevious, nullptr},
    {"phy_collision_points", &GV_CollisionPoints, nullptr},
    {"phy_collision_x", &GetContact<false, false>, nullptr},
    {"phy_collision_y", &GetContact<false, true>, nullptr},
    {"phy_col_normal_x", &GetContact<true, false>, nullptr},
    {"phy_col_normal_y", &GetContact<true, true>, nullptr},
};

} // namespace

void PhysicsVariables_Register()
{
    AddBuiltinVariableRows(kPhysicsVariables);
}
