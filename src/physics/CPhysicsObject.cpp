// Instance bodies: fixtures by id, forces, velocities and transforms.
#include "CPhysicsObject.h"

#include "CPhysicsJoint.h"
#include "CPhysicsWorld.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Stands between callers and one library body, and drops requests that would leave it without a
// finite mass, place or speed. Mass changes are tried on a PhysicsMassPlan first, while pushes and
// velocities go through MotionAccepted, which looks one second ahead. Forces and torques are also
// summed in appliedForce and appliedTorque, because the library gathers them until a step.
// Fixtures are grouped by id, and one id can stand for several library parts. Removing fixtures,
// moving the body, switching it and changing its type are turned down while the world is locked
// inside a step.
constexpr float kPi = 3.1415927f;

// The user data holds a pointer to a heap record that RemoveFixture deletes. AddFixture writes
// through it unchecked, so a part needs its record before it is handed over.
PhysicsFixtureData* DataOf(const b2Fixture* fixture)
{
    return reinterpret_cast<PhysicsFixtureData*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer); // the 2.4 getter is not const
}

// For messages only: a body without an instance, type or name still yields printable text, as a
// null must not reach %s.
const char* NameOf(const b2Body* body)
{
    const auto* instance = reinterpret_cast<const CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
    return instance && instance->objectType && instance->objectType->name ? instance->objectType->name
                                                                          : "<undefined>";
}

} // namespace

// The refusal text is used as a printf format and must hold exactly one %s, which takes the body's
// name. Any other percent sign in it has to be doubled.
bool CPhysicsObject::MassAccepted(const PhysicsMassPlan& plan, const char* refusal) const
{
    if (Physics_MassSound(plan))
        return true;
    char text[1024];
    std::snprintf(text, sizeof text, refusal, NameOf(body));
    ShowRuntimeError(text, false);
    return false;
}

// Decides whether the body could take this velocity plus these pushes and stay within
// kPhysicsMaxSpeed on each axis and in its turning. It changes nothing on the body, but it does
// report a refusal, so callers just return.
bool CPhysicsObject::MotionAccepted(const b2Vec2& velocity, float angularVelocity, double forceX, double forceY,
                                    double torque, const char* what) const
{
    // Written as <= so that NaN, for which every comparison is false, counts as out of range.
    auto within = [](double value) { return std::fabs(value) <= kPhysicsMaxSpeed; };
    auto fits = [](double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); };
    bool sound = within(velocity.x) && within(velocity.y) && within(angularVelocity) && fits(forceX) &&
                 fits(forceY) && fits(torque);
    // Forces and impulses move dynamic bodies only; for the others the velocity and the size of
    // the numbers are enough.
    if (sound && Dynamic()) {
        const double mass = body->GetMass();
        // The library keeps the inertia about the centre; it reports it about the origin.
        const b2Vec2 centre = body->GetLocalCenter();
        // Parallel axis rule: with mass 2, a centre at (3, 0) and a reported inertia of 20, the
        // inertia about the centre is 20 - 2 * 9 = 2. Using 20 would make the body seem ten times
        // harder to turn.
        const double inertia = static_cast<double>(body->GetInertia()) - mass * b2Dot(centre, centre);
        const double inverseMass = mass > 0.0 ? 1.0 / mass : 0.0;
        // Zero means that torque cannot turn the body, so no torque is refused for its effect on
        // the spin.
        const double inverseInertia = inertia > 0.0 && !body->IsFixedRotation() ? 1.0 / inertia : 0.0;
        // Adds one second of the push: at mass 2 and speed 10, a force of 100 leads to 10 + 0.5 *
        // 100 = 60. An impulse of the same size gives that change at once, so one formula serves
        // both.
        sound = within(velocity.x + inverseMass * forceX) && within(velocity.y + inverseMass * forceY) &&
                within(angularVelocity + inverseInertia * torque);
    }
    if (!sound)
        ReportMotionRefused(what);
    return sound;
}

void CPhysicsObject::ReportMotionRefused(const char* what) const
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%s: the body of %s is left as it was: its speed would be no number, or more than 1e6 a second",
                  what, NameOf(body));
    ShowRuntimeError(text, false);
}

// The last place and angle start from the body's present transform, which gives
// RestoreIfOfNoNumber something to go back to from the beginning.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* owner, b2Body* libraryBody, int32_t categorySlot, float x, float y)
    : world(owner), body(libraryBody), offsetX(x), offsetY(y), lastX(libraryBody->GetPosition().x),
      lastY(libraryBody->GetPosition().y), lastAngle(libraryBody->GetAngle()), category(categorySlot)
{
}

// Groups the parts under a new id. The id is used up even when a part belongs to another body;
// nothing is registered then, and lookups of that id find nothing.
int32_t CPhysicsObject::AddFixture(const std::vector<b2Fixture*>& parts)
{
    const int32_t id = nextFixtureId++;
    // The whole list is checked before any part is tagged, so a foreign part leaves the others
    // untouched.
    for (b2Fixture* part : parts) {
        if (part->GetBody() != body)
            return id;
    }
    for (b2Fixture* part : parts)
        DataOf(part)->id = id;
    fixtures[id] = parts;
    return id;
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    auto found = fixtures.find(id);
    // The library does not allow fixtures to be destroyed during a step.
    if (found == fixtures.end() || world->LibraryWorld()->IsLocked())
        return false;
    // The library computes the mass of what is left as each part goes; a chain's
    // edges weigh nothing, so only the end state matters.
    PhysicsMassPlan plan(body, body->GetType());
    for (const b2Fixture* part : found->second)
        plan.Remove(part);
    if (!MassAccepted(plan, "physics_remove_fixture: without the fixture the body of %s would have no finite mass "
                            "and inertia; the fixture is kept"))
        return false;
    // The order matters. The contacts must forget the part while its pointer is still valid, and
    // the record's address must be read before the fixture is gone. The record is freed last
    // because destroying a fixture can fire the end-of-contact callback, which may still look at
    // it.
    for (b2Fixture* part : found->second) {
        world->RemoveFixtureFromContacts(part);
        PhysicsFixtureData* data = DataOf(part);
        body->DestroyFixture(part);
        delete data;
    }
    // Erased after the loop, which walks the list stored in this entry.
    fixtures.erase(found);
    return true;
}

// The first part speaks for the whole id, since the setters here write the same value to each
// part. An unknown id and an empty list both give null.
b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    auto found = fixtures.find(id);
    return found == fixtures.end() || found->second.empty() ? nullptr : found->second.front();
}

// Like the two getters below, it answers 0 for an unknown id, which a caller cannot tell from a
// real value of 0.
float CPhysicsObject::GetDensity(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFriction(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetDensity(int32_t id, float value)
{
    auto found = fixtures.find(id);
    // An unknown id is ignored without a report, even when the value is bad too.
    if (found == fixtures.end())
        return;
    constexpr char kRefused[] = "physics_set_density: the density must be a finite number of 0 or more that gives "
                                "the body a finite mass and inertia";
    // The library asserts on a density that is not a finite number of 0 or more.
    if (!std::isfinite(value) || value < 0.0f) {
        ShowRuntimeError(kRefused, false);
        return;
    }
    PhysicsMassPlan plan(body, body->GetType());
    // The new density goes into the plan for each part before the test, so the verdict is on the
    // body as it will end up.
    for (const b2Fixture* part : found->second)
        plan.SetDensity(part, value);
    if (!Physics_MassSound(plan)) {
        ShowRuntimeError(kRefused, false);
        return;
    }
    for (b2Fixture* part : found->second)
        part->SetDensity(value);
    // A new density does not alter the mass until the fixtures are summed again: a 2 by 1 box
    // going from density 1 to 3 goes from mass 2 to 6 here. The sum also replaces a mass given
    // through SetMassData. Inside a step it is skipped, and the density counts when the mass is
    // next computed.
    if (!world->LibraryWorld()->IsLocked())
        body->ResetMassData();
}

// The library mixes friction into a contact when the contact is made, so the value set on the
// fixture does not reach contacts that already exist.
void CPhysicsObject::SetFriction(int32_t id, float value)
{
    auto found = fixtures.find(id);
    if (found != fixtures.end() && !Physics_MaterialSound(value)) {
        Physics_ReportRefused("physics_set_friction", kPhysicsMaterialRule);
        return;
    }
    if (found != fixtures.end())
        for (b2Fixture* part : found->second)
            part->SetFriction(value);
}

void CPhysicsObject::SetRestitution(int32_t id, float value)
{
    auto found = fixtures.find(id);
    if (found != fixtures.end() && !Physics_MaterialSound(value)) {
        Physics_ReportRefused("physics_set_restitution", kPhysicsMaterialRule);
        return;
    }
    if (found != fixtures.end())
        for (b2Fixture* part : found->second)
            part->SetRestitution(value);
}

// The library acts on dynamic bodies only and wakes them first. A point out of
// the reach, or a push that would drive the body past kPhysicsMaxSpeed, is
// refused before it reaches the body.
void CPhysicsObject::ApplyForce(float pointX, float pointY, float forceX, float forceY)
{
    Push(b2Vec2(pointX, pointY), b2Vec2(forceX, forceY), false, "physics_apply_force");
}

// Takes effect at once, so unlike a force it is not added to the running totals.
void CPhysicsObject::ApplyImpulse(float pointX, float pointY, float impulseX, float impulseY)
{
    Push(b2Vec2(pointX, pointY), b2Vec2(impulseX, impulseY), true, "physics_apply_impulse");
}

// The point is turned and moved with the body, the force is only turned. For a body at (5, 0)
// rotated by 90 degrees, local point (1, 0) becomes (5, 1) and force (10, 0) becomes (0, 10).
void CPhysicsObject::ApplyLocalForce(float localX, float localY, float forceX, float forceY)
{
    // Tested before the conversion, and Push tests the world point again: a local point within
    // reach can still land outside it.
    if (!Physics_Reachable(b2Vec2(localX, localY))) {
        ReportMotionRefused("physics_apply_local_force");
        return;
    }
    Push(body->GetWorldPoint(b2Vec2(localX, localY)), body->GetWorldVector(b2Vec2(forceX, forceY)), false,
         "physics_apply_local_force");
}

void CPhysicsObject::ApplyLocalImpulse(float localX, float localY, float impulseX, float impulseY)
{
    if (!Physics_Reachable(b2Vec2(localX, localY))) {
        ReportMotionRefused("physics_apply_local_impulse");
        return;
    }
    Push(body->GetWorldPoint(b2Vec2(localX, localY)), body->GetWorldVector(b2Vec2(impulseX, impulseY)), true,
         "physics_apply_local_impulse");
}

void CPhysicsObject::Push(const b2Vec2& point, const b2Vec2& amount, bool impulse, const char* what)
{
    if (!Physics_Reachable(point) || !std::isfinite(amount.x) || !std::isfinite(amount.y)) {
        ReportMotionRefused(what);
        return;
    }
    // The library turns the body by the push about its centre as well.
    const b2Vec2 centre = body->GetWorldCenter();
    // Cross product of the lever arm and the push: 2 to the right of the centre, a push of (0, 5)
    // turns with 2 * 5 = 10. Through the centre it is 0. Doubles keep large coordinates from
    // overflowing.
    const double turn = (static_cast<double>(point.x) - centre.x) * amount.y -
                        (static_cast<double>(point.y) - centre.y) * amount.x;
    const b2Vec2 v = body->GetLinearVelocity();
    const float w = body->GetAngularVelocity();
    if (impulse) {
        // As much as a second of the same force, at once.
        if (MotionAccepted(v, w, amount.x, amount.y, turn, what))
            body->ApplyLinearImpulse(amount, point, true);
        return;
    }
    // Forces pile up in the library until a step, so the sum is judged and not the single call.
    // Against the limit of 1e6 named in the message, two forces of 6e5 on a mass of 1 pass one by
    // one but not together.
    const double forceX = static_cast<double>(appliedForce.x) + amount.x;
    const double forceY = static_cast<double>(appliedForce.y) + amount.y;
    const double torque = static_cast<double>(appliedTorque) + turn;
    if (!MotionAccepted(v, w, forceX, forceY, torque, what))
        return;
    body->ApplyForce(amount, point, true);
    // The library ignores forces on other body types, so counting them would make the totals claim
    // a push that never happened.
    if (Dynamic()) {
        appliedForce = b2Vec2(static_cast<float>(forceX), static_cast<float>(forceY));
        appliedTorque = static_cast<float>(torque);
    }
}

// Judged together with the forces already gathered, as in Push; the linear part goes in unchanged.
void CPhysicsObject::ApplyTorque(float torque)
{
    const double total = static_cast<double>(appliedTorque) + torque;
    if (!MotionAccepted(body->GetLinearVelocity(), body->GetAngularVelocity(), appliedForce.x, appliedForce.y, total,
                        "physics_apply_torque"))
        return;
    body->ApplyTorque(torque, true);
    if (Dynamic())
        appliedTorque = static_cast<float>(total);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (MotionAccepted(body->GetLinearVelocity(), body->GetAngularVelocity(), 0.0, 0.0, impulse,
                       "physics_apply_angular_impulse"))
        body->ApplyAngularImpulse(impulse, true);
}

bool CPhysicsObject::SetLinearVelocity(float vx, float vy, const char* what)
{
    if (!MotionAccepted(b2Vec2(vx, vy), body->GetAngularVelocity(), 0.0, 0.0, 0.0, what))
        return false;
    // The library ignores a velocity on a static body, so one that is told to move becomes
    // kinematic first. A zero velocity leaves it static, and inside a step the type cannot change.
    if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody && !world->LibraryWorld()->IsLocked()) {
        // The plan tests the mass under the new type before SetType runs, because SetType does not
        // test it.
        PhysicsMassPlan plan(body, body->GetType());
        plan.type = b2_kinematicBody;
        if (!MassAccepted(plan, "The body of %s cannot become kinematic: its fixtures give no finite mass"))
            return false;
        if (!SetType(b2_kinematicBody, what))
            return false;
    }
    body->SetLinearVelocity(b2Vec2(vx, vy));
    // The library wakes a body by itself only for a velocity other than zero; this covers zero as
    // well.
    body->SetAwake(true);
    return true;
}

bool CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    // Callers speak degrees and the library radians: 180 a second becomes about 3.14. A NaN
    // survives the conversion and is caught by the test below.
    const float radians = degreesPerSecond * kPi / 180.0f;
    if (!MotionAccepted(body->GetLinearVelocity(), radians, 0.0, 0.0, 0.0, "phy_angular_velocity"))
        return false;
    body->SetAngularVelocity(radians);
    body->SetAwake(true);
    return true;
}

bool CPhysicsObject::SetLinearDamping(float value)
{
    if (!Physics_DampingSound(value)) {
        Physics_ReportRefused("phy_linear_damping", kPhysicsDampingRule);
        return false;
    }
    body->SetLinearDamping(value);
    return true;
}

bool CPhysicsObject::SetAngularDamping(float value)
{
    if (!Physics_DampingSound(value)) {
        Physics_ReportRefused("phy_angular_damping", kPhysicsDampingRule);
        return false;
    }
    body->SetAngularDamping(value);
    return true;
}

// Repairs a body that a step has left with NaN or infinity, and returns true when it had to. It
// must run outside a step, since the library asserts when a transform or the enabled state changes
// in a locked world.
bool CPhysicsObject::RestoreIfOfNoNumber()
{
    const b2Vec2 p = body->GetPosition();
    const b2Vec2 v = body->GetLinearVelocity();
    // One test covers six numbers: a NaN or an infinity in any of them carries through the sum.
    if (std::isfinite(p.x + p.y + body->GetAngle() + v.x + v.y + body->GetAngularVelocity()))
        return false;
    body->SetTransform(b2Vec2(lastX, lastY), lastAngle);
    body->SetLinearVelocity(b2Vec2_zero);
    body->SetAngularVelocity(0.0f);
    // Its contacts carry the impulses of no number into the next step: made again,
    // the body switched back on before any step can see it off.
    body->SetEnabled(false);
    body->SetEnabled(true);
    // The body is put back each time, but the message appears once per object, so a body that
    // keeps failing does not flood the user.
    if (!noNumberReported) {
        noNumberReported = true;
        char text[1024];
        std::snprintf(text, sizeof text,
                      "The physics world moved the body of %s to no number; it is put back where it was and stopped",
                      NameOf(body));
        ShowRuntimeError(text, false);
    }
    return true;
}

// Moves the body at once and keeps its angle. A locked world gives false without a message; a
// place out of reach is reported.
bool CPhysicsObject::SetPosition(float x, float y, const char* what)
{
    if (world->LibraryWorld()->IsLocked())
        return false;
    const b2Vec2 place(x, y);
    if (!Physics_Reachable(place)) {
        Physics_ReportPlaceOutOfReach(what, reinterpret_cast<const CInstance*>(body->GetUserData().pointer));
        return false;
    }
    body->SetTransform(place, body->GetAngle());
    // The library does not wake a body on SetTransform, and a sleeping one would hang in its new
    // place without falling.
    body->SetAwake(true);
    return true;
}

void CPhysicsObject::SetRotation(float degrees)
{
    if (world->LibraryWorld()->IsLocked())
        return;
    // A body turned by no number spreads it to everything it touches.
    if (!std::isfinite(degrees)) {
        ShowRuntimeError("phy_rotation: the angle must be a finite number", false);
        return;
    }
    body->SetTransform(body->GetPosition(), degrees * kPi / 180.0f);
    body->SetAwake(true);
}

// The inertia is taken about the body's origin, and the library subtracts mass times the squared
// distance of the centre. With mass 4 and a centre at (1, 0), an inertia of 10 leaves 6, while
// anything up to 4 leaves nothing to turn.
void CPhysicsObject::SetMassData(float mass, float centreX, float centreY, float inertia)
{
    if (world->LibraryWorld()->IsLocked())
        return;
    // Reported as the library's assertion on the inertia about the centre, which
    // is what such data would fail.
    PhysicsMassPlan plan(body, body->GetType());
    plan.SetMassData(mass, b2Vec2(centreX, centreY), inertia);
    if (!Physics_MassSound(plan)) {
        Physics_AssertHandler(false, "SetMassData: m_I > 0.0f");
        return;
    }
    b2MassData data;
    data.mass = mass;
    data.center = b2Vec2(centreX, centreY);
    data.I = inertia;
    body->SetMassData(&data);
}

// While rotation is fixed the inertia plays no part, so a body can be fine fixed and unfit once
// freed; the plan tests that before the switch. The library also sets the spin to zero when the
// flag changes.
bool CPhysicsObject::SetFixedRotation(bool fixed)
{
    if (body->IsFixedRotation() == fixed)
        return true;
    PhysicsMassPlan plan(body, body->GetType());
    plan.fixedRotation = fixed;
    if (!MassAccepted(plan, "phy_fixed_rotation: turning freely, the body of %s would have no finite mass and "
                            "inertia; it stays fixed"))
        return false;
    body->SetFixedRotation(fixed);
    return true;
}

bool CPhysicsObject::SetEnabled(bool on, const char* what)
{
    // Asking for the present state succeeds even inside a step, because nothing has to change.
    if (body->IsEnabled() == on)
        return true;
    // The library asserts when a body is switched inside a step.
    if (world->LibraryWorld()->IsLocked())
        return false;
    // Only switching off is held back by a gear joint; the message names the one found, and others
    // may remain after it is deleted.
    if (!on) {
        if (const CPhysicsJoint* gear = CPhysicsJoint::GearOver(body, false)) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          "%s: the body of %s stays switched on: gear joint %d moves it; delete the gear first", what,
                          NameOf(body), gear->id);
            ShowRuntimeError(text, false);
            return false;
        }
    }
    body->SetEnabled(on);
    return true;
}

// Does not test the mass under the new type, so a caller that needs this must do it first, as
// SetLinearVelocity does.
bool CPhysicsObject::SetType(b2BodyType type, const char* what)
{
    if (body->GetType() == type)
        return true;
    if (world->LibraryWorld()->IsLocked())
        return false;
    // Becoming dynamic cannot take away the motion a gear joint relies on, so the search is made
    // just for the other types.
    if (type != b2_dynamicBody) {
        if (const CPhysicsJoint* gear = CPhysicsJoint::GearOver(body, true)) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          "%s: the body of %s stays dynamic: gear joint %d drives it; delete the gear first", what,
                          NameOf(body), gear->id);
            ShowRuntimeError(text, false);
            return false;
        }
    }
    body->SetType(type);
    return true;
}
