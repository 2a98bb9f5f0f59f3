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
    // false, reported, the body unchanged, when the speed or the damping would be
    // no number or out of kPhysicsMaxSpeed (MotionAccepted).
    bool SetLinearVelocity(float vx, float vy, const char* what = "phy_linear_velocity_x");
    bool SetAngularVelocity(float degreesPerSecond);
    bool SetLinearDamping(float value);
    bool SetAngularDamping(float value);
    // A body the library stepped into no number goes back to where it was before
    // the frame's steps, at rest: true when it had to (reported once per body).
    bool RestoreIfOfNoNumber();
    // false, reported as what set it, when the place is out of the library's reach.
    bool SetPosition(float x, float y, const char* what);
    void SetRotation(float degrees);
    void SetMassData(float mass, float centreX, float centreY, float inertia);
    // false, reported, when the library could not compute the body's mass so.
    bool SetFixedRotation(bool fixed);
    // Every switch and type change of the body passes here. false, reported as
    // what asked, the body as it was: inside a step, off under a gear (any body of
    // its joints), or a gear's driven body (the second of a joint) made other
    // than dynamic.
    bool SetEnabled(bool on, const char* what);
    bool SetType(b2BodyType type, const char* what);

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
    float lastAngle;
    // What the game applied since the world last cleared the forces.
    b2Vec2 appliedForce{0.0f, 0.0f};
    float appliedTorque = 0.0f;
    int32_t category;
    int32_t nextFixtureId = 0;

private:
    friend class CPhysicsWorld;
    bool Dynamic() const { return body->GetType() == b2_dynamicBody; }
    // The check every change of the body's mass passes first; refusal is a format
    // for the object's name, reported.
    bool MassAccepted(const PhysicsMassPlan& plan, const char* refusal) const;
    // The check every change of the body's speed or of what pushes it passes
    // first: the velocities, and those a second of the force and torque would add
    // (no frame is longer), finite and within kPhysicsMaxSpeed. Refused with a
    // report as what made it.
    bool MotionAccepted(const b2Vec2& velocity, float angularVelocity, double forceX, double forceY, double torque,
                        const char* what) const;
    void ReportMotionRefused(const char* what) const;

    void Push(const b2Vec2& point, const b2Vec2& amount, bool impulse, const char* what);

    bool noNumberReported = false;

    std::map<int32_t, std::vector<b2Fixture*>> fixtures;
};
