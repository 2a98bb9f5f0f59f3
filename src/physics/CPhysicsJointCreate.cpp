// The joint creators: library definitions from script units.
#include "CPhysicsJoint.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// Both bodies woken before the joint is made; false when either is missing.
bool Wake(CPhysicsObject* a, CPhysicsObject* b)
{
    // Both are tested before either is touched, so a missing partner leaves the other body asleep.
    if (!a || !b)
        return false;
    a->body->SetAwake(true);
    b->body->SetAwake(true);
    return true;
}

// The library asserts on some joint numbers and steps others (not numbers, out of
// reach, negative limits, springs without a finite stiffness) into bodies of no
// number, which it then asserts on when they touch: those are refused with a
// report before anything is changed.
bool Accepted(bool usable, const char* what)
{
    Physics_AssertHandler(usable, what);
    return usable;
}

// A point in pixels, within the library's reach once scaled.
bool Reachable(float x, float y, float scale)
{
    // The bound applies to metres, not pixels: at a scale of 0.1, x = 2000000 becomes 200000 m and
    // passes, while 20000000 becomes 2000000 m and is refused.
    return Physics_Reachable(b2Vec2(x * scale, y * scale));
}

bool Finite(float value)
{
    return std::isfinite(value);
}

// For motor and friction maxima: 0 passes, while a negative number, an infinity or a NaN does not.
bool Limit(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

// Ids start at 1, so -1 can't be mistaken for a joint.
int32_t IdOf(const CPhysicsJoint* record)
{
    return record ? record->id : -1;
}

// A joint made with a spring: its frequency and damping ratio set before the spring applies.
int32_t IdWithSpring(CPhysicsJoint* record, float frequency, float dampingRatio)
{
    // ApplySpring works from the record's two fields, so they must be filled first. A null record
    // falls through to -1.
    if (record) {
        record->frequency = frequency;
        record->dampingRatio = dampingRatio;
        record->ApplySpring();
    }
    return IdOf(record);
}

} // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                           float y2, bool collide)
{
    // A missing object returns -1 without a report, and only bad numbers are reported. The
    // creators below that test their objects first do the same.
    if (!a || !b ||
        !Accepted(Reachable(x1, y1, scale) && Reachable(x2, y2, scale),
                  "CreateDistanceJoint: the anchors must be finite, within 1e6 m"))
        return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    // Initialize takes world points and sets the length from the distance between them: at a scale
    // of 0.1, anchors (0, 0) and (30, 40) give 5 m.
    def.Initialize(a->body, b->body, b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale));
    def.collideConnected = collide;
    CPhysicsJoint* record = CPhysicsJoint::Create(this, def);
    // The record's frequency is still 0 here, so this makes the joint rigid at the length just
    // measured. Without it the limits would stay at the definition's defaults.
    if (record)
        record->ApplySpring();
    return IdOf(record);
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide)
{
    if (!a || !b ||
        !Accepted(Reachable(x1, y1, scale) && Reachable(x2, y2, scale) && Physics_Reachable(maxLength * scale),
                  "CreateRopeJoint: the anchors and length must be finite, within 1e6 m"))
        return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // The rope's length is given rather than measured between the anchors, so Initialize is not
    // used and the world points are turned into each body's own frame here.
    def.localAnchorA = a->body->GetLocalPoint(b2Vec2(x1 * scale, y1 * scale));
    def.localAnchorB = b->body->GetLocalPoint(b2Vec2(x2 * scale, y2 * scale));
    def.length = maxLength * scale;
    def.minLength = 0.0f;
    // With a minimum of 0 and no stiffness only this upper limit acts: 100 pixels at a scale of
    // 0.1 let the bodies move freely until the anchors are 10 m apart.
    def.maxLength = maxLength * scale;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    // ApplySpring is not called, as it would set a rigid length at frequency 0. The tag keeps this
    // record apart from a plain distance joint.
    return IdOf(CPhysicsJoint::Create(this, def, kJointRope));
}

// The angles go to the library unscaled, in radians, so the reach test serves only as a finite
// range for them. The motor's numbers must pass even when the motor is off, since the definition
// carries them either way and it can be switched on later.
int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                           float upper, bool limit, float maxMotorTorque, float motorSpeed,
                                           bool motor, bool collide)
{
    if (!a || !b ||
        !Accepted(Reachable(x, y, scale) && Physics_Reachable(lower) && Physics_Reachable(upper) &&
                      Limit(maxMotorTorque) && Finite(motorSpeed),
                  "CreateRevoluteJoint: the anchor and limits must be finite, within 1e6, the motor's torque 0 or "
                  "more and its speed finite"))
        return -1;
    Wake(a, b);
    b2RevoluteJointDef def;
    // Initialize also takes the bodies' present relative angle as the reference, so the limits
    // count from the pose at creation.
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    def.enableLimit = limit;
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableMotor = motor;
    def.motorSpeed = motorSpeed;
    def.maxMotorTorque = maxMotorTorque;
    def.collideConnected = collide;
    return IdOf(CPhysicsJoint::Create(this, def));
}

// Limits are lengths in pixels: -50 and 50 at a scale of 0.1 become -5 m and 5 m. They are
// compared after scaling, as the library sees them, and equal limits pass. The motor's force and
// speed are passed on unscaled.
int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool limit, float maxMotorForce,
                                            float motorSpeed, bool motor, bool collide)
{
    // The library asserts on a lower limit above the upper one, even when limits are off.
    if (!a || !b ||
        !Accepted(Reachable(x, y, scale) && Finite(axisX) && Finite(axisY) && Physics_Reachable(lower * scale) &&
                      Physics_Reachable(upper * scale) && lower * scale <= upper * scale && Limit(maxMotorForce) &&
                      Finite(motorSpeed),
                  "CreatePrismaticJoint: the anchor, axis and limits must be finite, within 1e6 m, lower <= upper, "
                  "the motor's force 0 or more and its speed finite"))
        return -1;
    Wake(a, b);
    b2PrismaticJointDef def;
    // The axis needs no normalising here, unlike the wheel's: the library's prismatic joint does
    // that itself.
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
    def.enableLimit = limit;
    def.lowerTranslation = lower * scale;
    def.upperTranslation = upper * scale;
    def.enableMotor = motor;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.collideConnected = collide;
    return IdOf(CPhysicsJoint::Create(this, def));
}

// The ground anchors are world points in pixels, but the local anchors are in each body's own
// frame and already in metres, so they are not scaled. The ratio's square is tested too: 1e20 is
// finite, yet its square overflows a float and is refused.
int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1,
                                         float groundX2, float groundY2, float localX1, float localY1, float localX2,
                                         float localY2, float ratio, bool collide)
{
    if (!a || !b)
        return -1;
    // The library asserts on a ratio that is not positive, and its mass sum takes
    // the ratio's square.
    if (!Accepted(std::isfinite(ratio) && ratio > b2_epsilon && std::isfinite(ratio * ratio),
                  "CreatePulleyJoint: ratio > 0"))
        return -1;
    if (!Accepted(Reachable(groundX1, groundY1, scale) && Reachable(groundX2, groundY2, scale) &&
                      Physics_Reachable(b2Vec2(localX1, localY1)) && Physics_Reachable(b2Vec2(localX2, localY2)),
                  "CreatePulleyJoint: the anchors must be finite, within 1e6 m"))
        return -1;
    Wake(a, b);
    b2PulleyJointDef def;
    // Initialize wants world points, hence GetWorldPoint. It measures both rope sides from these,
    // and the joint then holds the first length plus ratio times the second constant: sides of 3 m
    // and 4 m at ratio 2 keep a sum of 11.
    def.Initialize(a->body, b->body, b2Vec2(groundX1 * scale, groundY1 * scale),
                   b2Vec2(groundX2 * scale, groundY2 * scale), a->body->GetWorldPoint(b2Vec2(localX1, localY1)),
                   b->body->GetWorldPoint(b2Vec2(localX2, localY2)), ratio);
    // The library's pulley definition starts with this true, so a false has to be written as well.
    def.collideConnected = collide;
    return IdOf(CPhysicsJoint::Create(this, def));
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxMotorTorque, float motorSpeed,
                                        float frequency, float dampingRatio, bool collide)
{
    // The object tests must come first, because the spring test reads both bodies.
    if (!a || !b ||
        !Accepted(Reachable(x, y, scale) && Finite(axisX) && Finite(axisY) && Limit(maxMotorTorque) &&
                      Finite(motorSpeed) && Physics_SpringSound(kJointWheel, frequency, dampingRatio, a->body, b->body),
                  "CreateWheelJoint: the anchor and axis must be finite, within 1e6 m, the motor's torque 0 or more, "
                  "its speed finite and the spring's frequency and damping finite, 0 or more"))
        return -1;
    Wake(a, b);
    // The library takes the axis as it is and multiplies through by its length:
    // only its direction is meant.
    b2Vec2 axis(axisX, axisY);
    // An axis of (3, 4) becomes (0.6, 0.8).
    axis.Normalize();
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), axis);
    def.enableMotor = motor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.collideConnected = collide;
    // The definition carries no stiffness of its own. The spring is set on the finished joint, and
    // a failed creation comes back as -1.
    return IdWithSpring(CPhysicsJoint::Create(this, def), frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide)
{
    if (!a || !b ||
        !Accepted(Reachable(x, y, scale) && Physics_Reachable(referenceAngle) &&
                      Physics_SpringSound(kJointWeld, frequency, dampingRatio, a->body, b->body),
                  "CreateWeldJoint: the anchor and angle must be finite, within 1e6, and the spring's frequency and "
                  "damping finite, 0 or more"))
        return -1;
    Wake(a, b);
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // Must follow Initialize, which writes the bodies' present relative angle into this field. The
    // script's angle is in degrees with the opposite sense of turning: 90 becomes about -1.5708.
    def.referenceAngle = referenceAngle * -kPi / 180.0f;
    def.collideConnected = collide;
    return IdWithSpring(CPhysicsJoint::Create(this, def), frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide)
{
    // A maximum of 0 is accepted and leaves that part of the joint without effect.
    if (!a || !b ||
        !Accepted(Reachable(x, y, scale) && Limit(maxForce) && Limit(maxTorque),
                  "CreateFrictionJoint: the anchor must be finite, within 1e6 m, the force and torque 0 or more"))
        return -1;
    Wake(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return IdOf(CPhysicsJoint::Create(this, def));
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                       CPhysicsJoint* joint2, float ratio)
{
    // A joint of another world is turned away here, as Create compares only the worlds of the
    // bodies. Whether the joints' bodies are dynamic and switched on is left to Create, which
    // reports it.
    auto gearable = [this](const CPhysicsJoint* j) {
        return j && j->world == this && (j->kind == kJointRevolute || j->kind == kJointPrismatic);
    };
    // Wake stands last, so no body is woken for a gear already refused, and its result covers the
    // missing objects.
    if (!gearable(joint1) || !gearable(joint2) || !std::isfinite(ratio) || !Wake(a, b))
        return -1;
    b2GearJointDef def;
    // Create demands two distinct bodies of this world here, but the library's gear then takes the
    // bodies it moves from the two joints.
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.joint1 = joint1->joint;
    def.joint2 = joint2->joint;
    // Only finiteness is required, so a negative ratio is accepted: the library holds the first
    // joint's coordinate plus ratio times the second's constant, and the sign sets their relative
    // direction.
    def.ratio = ratio;
    def.collideConnected = false;
    return IdOf(CPhysicsJoint::Create(this, def));
}
