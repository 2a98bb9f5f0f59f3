// An instance's body: the library body whose user data is the instance, the offset
// of the instance's origin, and its fixtures by their per-body ids.
#pragma once

#include "CPhysicsFixture.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <vector>

class CPhysicsWorld;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category, float offsetX, float offsetY);
    // Use CPhysicsWorld::DestroyBody; the destructor only frees the record.
    ~CPhysicsObject() = default;
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // The next id; a chain's edges share one.
    int32_t AddFixture(const std::vector<b2Fixture*>& fixtures);
    bool RemoveFixture(int32_t id);
    // The first library fixture of the id, or null.
    b2Fixture* FindFixture(int32_t id) const;
    int32_t FixtureCount() const { return static_cast<int32_t>(fixtures.size()); }

    float GetDensity(int32_t id) const;
    float GetFriction(int32_t id) const;
    float GetRestitution(int32_t id) const;
    void SetDensity(int32_t id, float value);
    void SetFriction(int32_t id, float value);
    void SetRestitution(int32_t id, float value);

    void ApplyForce(float pointX, float pointY, float forceX, float forceY);
    void ApplyImpulse(float pointX, float pointY, float impulseX, float impulseY);
    void ApplyLocalForce(float localX, float localY, float forceX, float forceY);
    void ApplyLocalImpulse(float localX, float localY, float impulseX, float impulseY);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    // false, reported as what set it, when the place is out of the library's reach.
    bool SetPosition(float x, float y, const char* what);
    void SetRotation(float degrees);
    void SetMassData(float mass, float centreX, float centreY, float inertia);
    // false, reported, when the library could not compute the body's mass so.
    bool SetFixedRotation(bool fixed);

    // Shapes, then joints, in the current draw colour, points x inverseScale;
    // edges and chains draw nothing.
    void DrawDebug(float inverseScale);
    void DrawDebugShapes(float inverseScale);
    void DrawDebugJoints(float inverseScale);

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX;
    float offsetY;
    float lastX;
    float lastY;
    int32_t category;
    int32_t nextFixtureId = 0;

private:
    friend class CPhysicsWorld;
    bool Dynamic() const { return body->GetType() == b2_dynamicBody; }
    // The check every change of the body's mass passes first; refusal is a format
    // for the object's name, reported.
    bool MassAccepted(const PhysicsMassPlan& plan, const char* refusal) const;

    std::map<int32_t, std::vector<b2Fixture*>> fixtures;
};
