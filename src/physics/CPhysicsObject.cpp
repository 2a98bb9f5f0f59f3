// Instance bodies: fixtures by id, forces, velocities and transforms.
#include "CPhysicsObject.h"

#include "CPhysicsWorld.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;

PhysicsFixtureData* DataOf(const b2Fixture* fixture)
{
    return reinterpret_cast<PhysicsFixtureData*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer); // the 2.4 getter is not const
}

} // namespace

bool CPhysicsObject::MassAccepted(const PhysicsMassPlan& plan, const char* refusal) const
{
    if (Physics_MassSound(plan))
        return true;
    const auto* instance = reinterpret_cast<const CInstance*>(body->GetUserData().pointer);
    const char* name = instance && instance->objectType && instance->objectType->name ? instance->objectType->name
                                                                                       : "<undefined>";
    char text[1024];
    std::snprintf(text, sizeof text, refusal, name);
    ShowRuntimeError(text, false);
    return false;
}

CPhysicsObject::CPhysicsObject(CPhysicsWorld* owner, b2Body* libraryBody, int32_t categorySlot, float x, float y)
    : world(owner), body(libraryBody), offsetX(x), offsetY(y), lastX(libraryBody->GetPosition().x),
      lastY(libraryBody->GetPosition().y), category(categorySlot)
{
}

int32_t CPhysicsObject::AddFixture(const std::vector<b2Fixture*>& parts)
{
    const int32_t id = nextFixtureId++;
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
    for (b2Fixture* part : found->second) {
        world->RemoveFixtureFromContacts(part);
        PhysicsFixtureData* data = DataOf(part);
        body->DestroyFixture(part);
        delete data;
    }
    fixtures.erase(found);
    return true;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    auto found = fixtures.find(id);
    return found == fixtures.end() || found->second.empty() ? nullptr : found->second.front();
}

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
    for (const b2Fixture* part : found->second)
        plan.SetDensity(part, value);
    if (!Physics_MassSound(plan)) {
        ShowRuntimeError(kRefused, false);
        return;
    }
    for (b2Fixture* part : found->second)
        part->SetDensity(value);
    if (!world->LibraryWorld()->IsLocked())
        body->ResetMassData();
}

void CPhysicsObject::SetFriction(int32_t id, float value)
{
    auto found = fixtures.find(id);
    if (found != fixtures.end())
        for (b2Fixture* part : found->second)
            part->SetFriction(value);
}

void CPhysicsObject::SetRestitution(int32_t id, float value)
{
    auto found = fixtures.find(id);
    if (found != fixtures.end())
        for (b2Fixture* part : found->second)
            part->SetRestitution(value);
}

// The library acts on dynamic bodies only and wakes them first.
void CPhysicsObject::ApplyForce(float pointX, float pointY, float forceX, float forceY)
{
    body->ApplyForce(b2Vec2(forceX, forceY), b2Vec2(pointX, pointY), true);
}

void CPhysicsObject::ApplyImpulse(float pointX, float pointY, float impulseX, float impulseY)
{
    body->ApplyLinearImpulse(b2Vec2(impulseX, impulseY), b2Vec2(pointX, pointY), true);
}

void CPhysicsObject::ApplyLocalForce(float localX, float localY, float forceX, float forceY)
{
    body->ApplyForce(body->GetWorldVector(b2Vec2(forceX, forceY)), body->GetWorldPoint(b2Vec2(localX, localY)),
                     true);
}

void CPhysicsObject::ApplyLocalImpulse(float localX, float localY, float impulseX, float impulseY)
{
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(impulseX, impulseY)),
                             body->GetWorldPoint(b2Vec2(localX, localY)), true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody && !world->LibraryWorld()->IsLocked()) {
        PhysicsMassPlan plan(body, body->GetType());
        plan.type = b2_kinematicBody;
        if (!MassAccepted(plan, "The body of %s cannot become kinematic: its fixtures give no finite mass"))
            return;
        body->SetType(b2_kinematicBody);
    }
    body->SetLinearVelocity(b2Vec2(vx, vy));
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    body->SetAngularVelocity(degreesPerSecond * kPi / 180.0f);
    body->SetAwake(true);
}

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
