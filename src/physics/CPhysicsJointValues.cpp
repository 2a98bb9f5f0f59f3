// A joint's values by id, its motor and its spring.
#include "CPhysicsJoint.h"

#include "CPhysicsWorld.h"

#include "CRoom.h"
#include "RunnerState.h"

#include <cmath>

namespace {

// Reads and writes a library joint's settings through numeric ids, so one getter and one setter
// serve several kinds of joint. The kind field picks the concrete class to cast to; an id without
// meaning for a kind reads 0 and is ignored when written. Lengths are multiplied by the world's
// scale on the way in and divided by it on the way out. The setter tests speeds, lengths, angles
// and limits before the library sees them, and a refused value changes nothing. Spring frequency
// and damping ratio live in the joint's own fields, and ApplySpring turns them into the library's
// stiffness and damping.
constexpr double kPiD = 3.14159265358979323846;

// Readings in the current room's world units; the joint's own when there is none.
const CPhysicsWorld* ReadingWorld(const CPhysicsWorld* own)
{
    // Falls back to the joint's own world both when there is no current room and when that room
    // has no physics world. GetValue and SetValue dereference the result at once, so own must not
    // be null in those cases.
    const CPhysicsWorld* room = Runner.currentRoom ? Runner.currentRoom->physicsWorld : nullptr;
    return room ? room : own;
}

// A world updated 0 times a second takes no step: forces read as 0, not infinite.
float InverseStep(const CPhysicsWorld* world)
{
    return world->updateSpeed > 0 ? 1.0f / static_cast<float>(world->updateSpeed) : 0.0f;
}

void Wake(b2Joint* joint)
{
    // The library does not solve sleeping bodies, so a motor change would have no visible effect
    // while both ends sleep.
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
}

// The library asserts on negative or non-finite friction limits.
bool UsableLimit(double value, const char* what)
{
    // Zero passes. The finite test is needed for infinity, which would satisfy value >= 0.
    const bool usable = std::isfinite(value) && value >= 0.0;
    // The handler gets the condition on both outcomes, in the manner of an assert, and does not
    // stop the caller: whoever calls this must test the returned bool before going on.
    Physics_AssertHandler(usable, what);
    return usable;
}

// Speeds, lengths and angles the library steps into bodies of no number.
bool Usable(bool usable, const char* what)
{
    Physics_AssertHandler(usable, what);
    return usable;
}

} // namespace

// Runs the same conversion as ApplySpring without touching a joint, so a pair accepted here gives
// finite constants there for the same bodies. Checking the inputs alone is not enough: with a mass
// of 1, a frequency of 1e20 is finite, but its square overflows a float and the stiffness becomes
// infinite.
bool Physics_SpringSound(int32_t kind, float frequency, float dampingRatio, const b2Body* a, const b2Body* b)
{
    // NaN compares false with everything, so the sign tests would let it through without the
    // isfinite tests.
    if (!std::isfinite(frequency) || !std::isfinite(dampingRatio) || frequency < 0.0f || dampingRatio < 0.0f)
        return false;
    float stiffness = 0.0f;
    float damping = 0.0f;
    // A weld's spring resists turning and is built from the bodies' rotational inertia; the others
    // resist stretching and use the masses.
    if (kind == kJointWeld)
        b2AngularStiffness(stiffness, damping, frequency, dampingRatio, a, b);
    else
        b2LinearStiffness(stiffness, damping, frequency, dampingRatio, a, b);
    return std::isfinite(stiffness) && std::isfinite(damping);
}

// The bodies are woken inside each case, so a kind without a motor is left asleep and the call
// does nothing to it.
void CPhysicsJoint::EnableMotor(bool flag)
{
    switch (kind) {
    case kJointRevolute:
        Wake(joint);
        static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag);
        break;
    case kJointPrismatic:
        Wake(joint);
        static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag);
        break;
    case kJointWheel:
        Wake(joint);
        static_cast<b2WheelJoint*>(joint)->EnableMotor(flag);
        break;
    default:
        break;
    }
}

// Recomputes the library's constants from frequency, dampingRatio and the masses at the time of
// the call. With two bodies of mass 2 the effective mass is 1, so frequency 1 and ratio 0.5 give
// an angular rate of 6.28, a stiffness of about 39.5 and a damping of about 6.28. The fields must
// already have passed Physics_SpringSound, as nothing is tested here.
void CPhysicsJoint::ApplySpring()
{
    float stiffness = 0.0f;
    float damping = 0.0f;
    b2Body* a = joint->GetBodyA();
    b2Body* b = joint->GetBodyB();
    switch (kind) {
    case kJointDistance: {
        auto* d = static_cast<b2DistanceJoint*>(joint);
        b2LinearStiffness(stiffness, damping, frequency, dampingRatio, a, b);
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        // A spring must be free to stretch and shrink about its rest length, so the hard limits
        // are opened as wide as they go. Tight limits would hold the bodies and the spring would
        // never show.
        if (frequency > 0.0f) {
            d->SetMinLength(0.0f);
            d->SetMaxLength(b2_maxFloat);
        } else {
            d->SetMinLength(d->GetLength());
            d->SetMaxLength(d->GetLength());
        }
        break;
    }
    case kJointWheel:
        b2LinearStiffness(stiffness, damping, frequency, dampingRatio, a, b);
        static_cast<b2WheelJoint*>(joint)->SetStiffness(stiffness);
        static_cast<b2WheelJoint*>(joint)->SetDamping(damping);
        break;
    case kJointWeld:
        b2AngularStiffness(stiffness, damping, frequency, dampingRatio, a, b);
        static_cast<b2WeldJoint*>(joint)->SetStiffness(stiffness);
        static_cast<b2WeldJoint*>(joint)->SetDamping(damping);
        break;
    default:
        break;
    }
}

// The casts are unchecked static_casts, so kind has to match the class the library joint was
// really made as. Each case tests kind before casting and answers 0 for the rest.
double CPhysicsJoint::GetValue(int32_t valueId) const
{
    const CPhysicsWorld* room = ReadingWorld(world);
    // The library works in metres and scale is metres per room unit: at a scale of 0.1, an anchor
    // at 3.2 m reads as 32.
    const double s = room->scale;
    switch (valueId) {
    case 0:
        return joint->GetAnchorA().x / s;
    case 1:
        return joint->GetAnchorA().y / s;
    case 2:
        return joint->GetAnchorB().x / s;
    case 3:
        return joint->GetAnchorB().y / s;
    case 4:
        return joint->GetReactionForce(InverseStep(room)).x;
    case 5:
        return joint->GetReactionForce(InverseStep(room)).y;
    case 6:
        return joint->GetReactionTorque(InverseStep(room));
    // Motor speed passes through unscaled here and in SetValue, so what was written reads back the
    // same.
    case 7:
        if (kind == kJointRevolute)
            return static_cast<b2RevoluteJoint*>(joint)->GetMotorSpeed();
        if (kind == kJointPrismatic)
            return static_cast<b2PrismaticJoint*>(joint)->GetMotorSpeed();
        if (kind == kJointWheel)
            return static_cast<b2WheelJoint*>(joint)->GetMotorSpeed();
        return 0;
    // This angle stays in the library's radians, while the limits under 19 and 20 are converted to
    // degrees.
    case 8:
        if (kind == kJointRevolute)
            return static_cast<b2RevoluteJoint*>(joint)->GetJointAngle();
        if (kind == kJointWeld)
            return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
        return 0;
    // Motor readings 9 and 13 use the update rate of the joint's own world; the reactions under 4
    // to 6 use that of the world ReadingWorld picked.
    case 9:
        if (kind == kJointRevolute)
            return static_cast<b2RevoluteJoint*>(joint)->GetMotorTorque(InverseStep(world));
        if (kind == kJointWheel)
            return static_cast<b2WheelJoint*>(joint)->GetMotorTorque(InverseStep(world));
        return 0;
    case 10:
        if (kind == kJointRevolute)
            return static_cast<b2RevoluteJoint*>(joint)->GetMaxMotorTorque();
        if (kind == kJointWheel)
            return static_cast<b2WheelJoint*>(joint)->GetMaxMotorTorque();
        return 0;
    case 11:
        if (kind == kJointPrismatic)
            return static_cast<b2PrismaticJoint*>(joint)->GetJointTranslation() / s;
        if (kind == kJointWheel)
            return static_cast<b2WheelJoint*>(joint)->GetJointTranslation() / s;
        return 0;
    case 12:
        if (kind == kJointPrismatic)
            return static_cast<b2PrismaticJoint*>(joint)->GetJointSpeed();
        if (kind == kJointWheel)
            return static_cast<b2WheelJoint*>(joint)->GetJointLinearSpeed();
        return 0;
    case 13:
        return kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint)->GetMotorForce(InverseStep(world)) : 0;
    case 14:
        return kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint)->GetMaxMotorForce() : 0;
    case 15:
        if (kind == kJointDistance)
            return static_cast<b2DistanceJoint*>(joint)->GetLength() / s;
        if (kind == kJointPulley)
            return static_cast<b2PulleyJoint*>(joint)->GetCurrentLengthA() / s;
        return 0;
    case 16:
        return kind == kJointPulley ? static_cast<b2PulleyJoint*>(joint)->GetCurrentLengthB() / s : 0;
    // Answered from the fields because the library joint stores just the derived stiffness and
    // damping, not the pair they came from.
    case 17:
    case 18:
        if (kind == kJointDistance || kind == kJointWheel || kind == kJointWeld)
            return valueId == 17 ? dampingRatio : frequency;
        return 0;
    case 19:
        return kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint)->GetLowerLimit() * 180.0 / kPiD : 0;
    case 20:
        return kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint)->GetUpperLimit() * 180.0 / kPiD : 0;
    case 21:
        return kind == kJointRevolute && static_cast<b2RevoluteJoint*>(joint)->IsLimitEnabled() ? 1 : 0;
    // A rope is a b2DistanceJoint too, told apart by kind alone; its limit is the maximum length,
    // not the rest length that id 15 reads.
    case 22:
        return kind == kJointRope ? static_cast<b2DistanceJoint*>(joint)->GetMaxLength() / s : 0;
    case 23:
        return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0;
    case 24:
        return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0;
    default:
        return 0;
    }
}

void CPhysicsJoint::SetValue(int32_t valueId, double value)
{
    // The finite tests below look at the narrowed float, since that is what the library receives.
    const float v = static_cast<float>(value);
    const float s = ReadingWorld(world)->scale;
    switch (valueId) {
    case 7:
        // Kinds without a motor leave before the test, so a bad speed raises no report on a joint
        // that would ignore it anyway.
        if (kind != kJointRevolute && kind != kJointPrismatic && kind != kJointWheel)
            return;
        if (!Usable(std::isfinite(v), "SetMotorSpeed: speed is finite"))
            return;
        Wake(joint);
        if (kind == kJointRevolute)
            static_cast<b2RevoluteJoint*>(joint)->SetMotorSpeed(v);
        else if (kind == kJointPrismatic)
            static_cast<b2PrismaticJoint*>(joint)->SetMotorSpeed(v);
        else
            static_cast<b2WheelJoint*>(joint)->SetMotorSpeed(v);
        return;
    case 10:
        if ((kind == kJointRevolute || kind == kJointWheel) && !UsableLimit(v, "SetMaxMotorTorque: torque >= 0"))
            return;
        if (kind == kJointRevolute)
            static_cast<b2RevoluteJoint*>(joint)->SetMaxMotorTorque(v);
        else if (kind == kJointWheel)
            static_cast<b2WheelJoint*>(joint)->SetMaxMotorTorque(v);
        return;
    case 14:
        if (kind == kJointPrismatic && UsableLimit(v, "SetMaxMotorForce: force >= 0"))
            static_cast<b2PrismaticJoint*>(joint)->SetMaxMotorForce(v);
        return;
    case 15:
        if (kind != kJointDistance || !Usable(Physics_Reachable(v * s), "SetLength: length is finite, within 1e6 m"))
            return;
        static_cast<b2DistanceJoint*>(joint)->SetLength(v * s);
        // Has to follow SetLength: without a frequency, ApplySpring takes the limits from the
        // length the joint now holds.
        ApplySpring();
        return;
    case 17:
    case 18:
        if (kind != kJointDistance && kind != kJointWheel && kind != kJointWeld)
            return;
        // The new value is tried together with the stored partner before either field changes:
        // writing 4 to id 18 with a stored ratio of 0.5 tests the pair (4, 0.5). A refusal keeps
        // the old spring whole.
        if (!Usable(Physics_SpringSound(kind, valueId == 18 ? v : frequency, valueId == 17 ? v : dampingRatio,
                                        joint->GetBodyA(), joint->GetBodyB()),
                    "SetSpring: frequency and damping ratio are finite, 0 or more"))
            return;
        (valueId == 17 ? dampingRatio : frequency) = v;
        ApplySpring();
        return;
    case 19:
    case 20: {
        if (kind != kJointRevolute)
            return;
        const float angle = static_cast<float>(value * kPiD / 180.0);
        if (!Usable(Physics_Reachable(angle), "SetLimits: the angle is finite, within 1e6"))
            return;
        // One limit changes and the other is read back, so the order of two calls matters. Going
        // from 0..45 to 90..120 degrees, the upper limit must be set first: a lower limit of 90
        // against the old 45 is out of order and refused.
        const float lower = valueId == 19 ? angle : static_cast<b2RevoluteJoint*>(joint)->GetLowerLimit();
        const float upper = valueId == 20 ? angle : static_cast<b2RevoluteJoint*>(joint)->GetUpperLimit();
        const bool ordered = lower <= upper;
        Physics_AssertHandler(ordered, "SetLimits: lower <= upper");
        if (ordered)
            static_cast<b2RevoluteJoint*>(joint)->SetLimits(lower, upper);
        return;
    }
    case 21:
        if (kind == kJointRevolute)
            static_cast<b2RevoluteJoint*>(joint)->EnableLimit(value > 0.5);
        return;
    case 22:
        if (kind != kJointRope || !Usable(Physics_Reachable(v * s), "SetMaxLength: length is finite, within 1e6 m"))
            return;
        static_cast<b2DistanceJoint*>(joint)->SetLength(v * s);
        static_cast<b2DistanceJoint*>(joint)->SetMaxLength(v * s);
        return;
    case 23:
        if (kind == kJointFriction && UsableLimit(v, "SetMaxTorque: torque >= 0"))
            static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(v);
        return;
    case 24:
        if (kind == kJointFriction && UsableLimit(v, "SetMaxForce: force >= 0"))
            static_cast<b2FrictionJoint*>(joint)->SetMaxForce(v);
        return;
    default:
        return;
    }
}
