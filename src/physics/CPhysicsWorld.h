// A room's physics world on Box2D 2.4: pixels to metres, the per-frame update in
// place of ordinary motion, instances synchronised with their bodies, contacts
// gathered during the steps and delivered as collision events, the 32 collision
// categories, pause and gravity.
//
// Where Box2D 2.4 differs from the library this design was made for:
// - 32-bit categories: b2Filter has 16 bits, so each library fixture keeps our own
//   {category, mask, group} in its user data, and a b2ContactFilter applies the
//   usual rule to them. Every filter change calls b2Fixture::Refilter().
// - Box2D's assertions abort and a packaged library takes no hook: every input is
//   validated before it reaches the library (polygons of 3 to 8 points with area,
//   chains of 2 or more points without near-duplicates, no create or destroy while
//   the world is locked). Our refusals are reported as "%s %s" once the assertion
//   reports are installed, silent before.
// - Forces act across all sub-steps: auto-clearing is off and the forces are
//   cleared once after the sub-steps.
// - Chains collide on both sides: a chain is bound as two-sided edges, all under
//   one fixture id.
#pragma once

#include "CPhysicsFixture.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class Buffer_Standard;
class CInstance;
class CPhysicsDebugRender;
class CPhysicsJoint;
class CPhysicsObject;
class CPhysicsWorld;
class CSprite;
class SoftParticleSystem;
struct PhysicsParticles;

constexpr int32_t kPhysicsCategoryCount = 32;
// Library steps a second, and solver iterations a step, a world takes at most.
constexpr int32_t kPhysicsMaxUpdateSpeed = 10000;
constexpr int32_t kPhysicsMaxIterations = 1000;
constexpr int32_t kPhysicsMaxManifolds = 8;
// The least metres a pixel: below it a place within the library's reach
// (kPhysicsMaxCoordinate) would be more than 1e36 pixels out, and at 1e-40 a pixel
// position of every body is infinite.
constexpr float kPhysicsMinScale = 1e-30f;
// Finite and at least kPhysicsMinScale.
bool Physics_ScaleSound(float scale);
inline constexpr char kPhysicsScaleRule[] = "the pixel to metre scale must be a finite number of at least 1e-30";

// What each library fixture carries: our filter, its owner and its id there.
struct PhysicsFixtureData {
    PhysicsFilter filter;
    CPhysicsObject* owner = nullptr;
    int32_t id = -1;
};

struct PhysicsWorldManifold {
    float normalX, normalY;
    float point1X, point1Y;
    float point2X, point2Y;
};

struct PhysicsContactRecord {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kPhysicsMaxManifolds];
    PhysicsWorldManifold worldManifolds[kPhysicsMaxManifolds];

    void AddManifold(const b2Manifold& manifold, const PhysicsWorldManifold& world);
};

class CPhysicsContactStack {
public:
    CPhysicsContactStack();
    ~CPhysicsContactStack();
    CPhysicsContactStack(const CPhysicsContactStack&) = delete;
    CPhysicsContactStack& operator=(const CPhysicsContactStack&) = delete;

    void Push(b2Contact* contact);
    // The last record, or null when empty; the record stays valid until the next push.
    PhysicsContactRecord* Pop();
    void RemoveFixture(const b2Fixture* fixture);
    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }
    const PhysicsContactRecord& At(int32_t i) const { return records[i]; }

private:
    PhysicsContactRecord* records;
    int32_t count = 0;
    int32_t capacity = 10;
};

struct PhysicsCategorySlot {
    int32_t owner = -1;
    uint32_t categoryBit = 0;
    uint32_t maskBits = 0;
};

class CRunnerContactListener final : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* owner) : world(owner) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* world;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    explicit CPhysicsWorld(const CPhysicsWorld& source);
    ~CPhysicsWorld();
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    void SetGravity(float x, float y);
    b2Vec2 Gravity() const { return world->GetGravity(); }
    void Update(int32_t framesPerSecond, bool anyInstanceOnPath);
    void MovePathBodies();
    void RemoveDestroyedBodies();
    void UpdateInstances();
    void RestoreBodiesOfNoNumber();
    void DispatchCollisionEvents();
    void RemoveFixtureFromContacts(const b2Fixture* fixture);

    // Fixture id on the instance's body, or -1 (the definition unusable, the world
    // locked in a step).
    int32_t BindFixture(CPhysicsFixture* definition, CInstance* instance, float offsetX, float offsetY);
    // The body, its joints (records first) and fixtures gone; the object freed.
    void DestroyBody(CPhysicsObject* object);
    // The joint of that id and its record; false when the id is not registered.
    bool DeleteJoint(int32_t id);
    bool TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const;

    // Joint creators over two bodies of this world: the joint id, or -1 with nothing
    // made. Points in pixels unless said otherwise; angles in radians.
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                bool limit, float maxMotorTorque, float motorSpeed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool limit, float maxMotorForce, float motorSpeed,
                                 bool motor, bool collide);
    // The body anchors are in metres in their own body's coordinates.
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1, float groundX2,
                              float groundY2, float localX1, float localY1, float localX2, float localY2, float ratio,
                              bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxMotorTorque, float motorSpeed, float frequency, float dampingRatio,
                             bool collide);
    // The reference angle in degrees, turned to the library's sense.
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2,
                            float ratio);

    // The library's debug walk with the script flags mapped, its flags 0 again after.
    void DrawDebug(int32_t scriptFlags);
    const CPhysicsDebugRender* DebugRender() const { return debugRender; }

    int32_t GetContactCount(const CInstance* instance) const;
    bool GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const;
    bool GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const;

    int32_t GetCollisionCategory(int32_t objectIndex);
    int32_t AssignCollisionCategory(int32_t owner);
    void RefreshCollisionFilters();
    const PhysicsCategorySlot& CategorySlot(int32_t i) const { return categories[i]; }

    b2World* LibraryWorld() { return world; }
    CPhysicsContactStack& Contacts() { return contacts; }
    const CPhysicsContactStack& Contacts() const { return contacts; }
    const PhysicsContactRecord* CurrentContact() const { return currentContact; }

    // Soft-body particles (PhysicsParticles.cpp): pixels, degrees and script colours.
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, double alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInPolygon(const float* points, int32_t count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleFlagsByCategory(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, int32_t colour, double alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    int32_t EndParticleGroup();
    void DeleteParticleGroup(int32_t id);
    void JoinParticleGroups(int32_t id, int32_t otherId);
    void SetParticleGroupFlags(int32_t id, uint32_t flags);
    int32_t GetParticleGroupCount(int32_t id) const;
    uint32_t GetParticleGroupFlags(int32_t id) const;
    float GetParticleGroupMass(int32_t id) const;
    float GetParticleGroupInertia(int32_t id) const;
    float GetParticleGroupCentreX(int32_t id) const;
    float GetParticleGroupCentreY(int32_t id) const;
    float GetParticleGroupVelocityX(int32_t id) const;
    float GetParticleGroupVelocityY(int32_t id) const;
    float GetParticleGroupAngularVelocity(int32_t id) const;
    float GetParticleGroupX(int32_t id) const;
    float GetParticleGroupY(int32_t id) const;
    float GetParticleGroupAngle(int32_t id) const;
    int32_t GetParticleCount() const;
    int32_t GetParticleMaxCount() const;
    void SetParticleMaxCount(int32_t count);
    float GetParticleRadius() const;
    void SetParticleRadius(float radius);
    float GetParticleDensity() const;
    void SetParticleDensity(float density);
    float GetParticleDamping() const;
    void SetParticleDamping(float damping);
    float GetParticleGravityScale() const;
    void SetParticleGravityScale(float scale);
    // False, the buffer untouched, for a range outside the particles or a buffer
    // that cannot take the data.
    bool GetParticleData(Buffer_Standard* buffer, uint32_t fields);
    bool GetParticleGroupData(int32_t id, Buffer_Standard* buffer, uint32_t fields);
    bool GetParticleDataParticle(int32_t index, Buffer_Standard* buffer, uint32_t fields);
    bool WriteParticleData(Buffer_Standard* buffer, uint32_t fields, int32_t first, int32_t end);
    void DrawParticles(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t subimage);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t subimage, float xscale,
                          float yscale, float angle, int32_t colour, double alpha);
    SoftParticleSystem& Particles();

    int32_t updateSpeed;
    int32_t iterations = 10;
    float scale;
    bool paused = false;
    // Sees the world after each library step (tests count and time the steps).
    void (*stepObserver)(const CPhysicsWorld& world, float dt) = nullptr;

private:
    friend class CRunnerContactListener;
    void Init();
    bool Locked(const char* what) const;
    const PhysicsWorldManifold* ManifoldForPoint(const CInstance* instance, int32_t n, int32_t* point) const;

    CPhysicsContactStack contacts;
    PhysicsContactRecord* currentContact = nullptr;
    b2World* world;
    CRunnerContactListener* listener = nullptr;
    b2ContactFilter* filter = nullptr;
    b2DestructionListener* destruction = nullptr;
    CPhysicsDebugRender* debugRender = nullptr;
    PhysicsCategorySlot categories[kPhysicsCategoryCount];
    PhysicsParticles* particles = nullptr;
};

// The instance at (x, y) pixels and image_angle degrees for a body.
float Physics_AngleToLibrary(float imageAngle);
float Physics_AngleFromLibrary(float radians);
int32_t Physics_FindCategoryOwner(int32_t objectIndex, int32_t pairCount);
// Binds the definition to every live, active instance the target selects (as from
// the caller's self and other) in the current room's world: the last fixture id,
// or -1 (reported when the definition or the world is missing).
int32_t Physics_BindFixture(CInstance* self, CInstance* other, int32_t definitionId, int32_t target, float offsetX,
                            float offsetY);

// Our own refusals of what the library would assert on are reported once this is
// installed (the debug switch or "Debug" in options.ini).
void Physics_InstallAssertHook();
void Physics_RemoveAssertHook();
void Physics_AssertHandler(bool condition, const char* expression);
