// Fixture definitions: the script-side description of one shape and its material,
// bound to instances as often as a game likes. Lengths are in metres.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CInstance;

enum class PhysicsShapeKind : uint8_t { None, Circle, Box, Edge, Polygon, Chain };

// Our own filter: the library's b2Filter has 16-bit bits, the categories need 32.
struct PhysicsFilter {
    uint32_t categoryBits = 1;
    uint32_t maskBits = 65535;
    int16_t groupIndex = 0;
};

class CPhysicsFixture {
public:
    static constexpr float kShapeRadius = 0.01f;
    static constexpr int32_t kMaxPolygonPoints = 8;

    // The next id (from 1, never reused), entered in the registry.
    static CPhysicsFixture* Create();
    static CPhysicsFixture* Find(int32_t id);
    static bool Delete(int32_t id);
    // Frees every definition; ids go on from where they were.
    static void DeleteAll();

    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    // false, reported, when the shape would have no area or length: the fixture keeps its shape.
    bool SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    bool SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    bool AddPoint(float x, float y);
    bool CheckConvex() const;
    // Builds the library polygon or chain from the points; false (reported, the
    // shape left without vertices) when the library would refuse them.
    bool FinaliseShape(const CInstance* instance);

    void SetDensity(float value) { definition.density = value; }
    // false, reported, the value kept, for a number the library cannot step with
    // (Physics_MaterialSound, Physics_DampingSound); friction below 0 is taken as 0.
    bool SetRestitution(float value);
    bool SetFriction(float value);
    bool SetLinearDamping(float value);
    bool SetAngularDamping(float value);
    void SetSensor(bool value) { definition.isSensor = value; }
    void SetCollisionGroup(int32_t group) { filter.groupIndex = static_cast<int16_t>(group & 0xFFFF); }
    void SetKinematic() { kinematic = true; }

    int32_t Id() const { return id; }
    PhysicsShapeKind ShapeKind() const { return shapeKind; }
    const b2Shape* Shape() const { return shape; }
    int32_t PointCount() const { return pointCount; }
    int32_t PointCapacity() const { return pointCapacity; }
    const b2Vec2* Points() const { return points; }

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    bool closed = false;
    // Shape and user data stay null here; binding fills them per library fixture.
    b2FixtureDef definition;
    PhysicsFilter filter;

private:
    explicit CPhysicsFixture(int32_t fixtureId);
    void ReleaseShape();
    void ReservePoints(int32_t capacity);

    int32_t pointCount = 0;
    int32_t pointCapacity = 0;
    b2Vec2* points = nullptr;
    int32_t id = 0;
    PhysicsShapeKind shapeKind = PhysicsShapeKind::None;
    b2Shape* shape = nullptr;
};

// What the library accepts without tripping its assertions. Its distance and
// time-of-impact sums take products of four lengths, which overflow for shapes
// about 1e9 m across and end in a failed assertion once anything touches them:
// every shape's points and radius, and every body's position, stay within this
// many metres (of the body, and of the world's origin), far inside that reach.
constexpr float kPhysicsMaxCoordinate = 1e6f;
// Finite and within kPhysicsMaxCoordinate.
bool Physics_Reachable(float value);
bool Physics_Reachable(const b2Vec2& point);
// Every point and the radius of the shape, whatever its kind.
bool Physics_ShapeReachable(const b2Shape& shape);
// The report for a fixture whose shape, or a body whose place, is out of reach.
void Physics_ReportShapeOutOfReach(const CInstance* instance);
void Physics_ReportPlaceOutOfReach(const char* what, const CInstance* instance);
// Speeds stay within the reach per second (m/s, and rad/s): the library moves a
// body at most 2 m a step, but its contact and joint sums take the speed as it is.
constexpr float kPhysicsMaxSpeed = kPhysicsMaxCoordinate;
// Friction and restitution: the library mixes two frictions as the root of their
// product and scales speeds by the restitution, which stay finite up to this.
constexpr float kPhysicsMaxMaterial = 1e6f;
// Finite and within ±kPhysicsMaxMaterial.
bool Physics_MaterialSound(float value);
inline constexpr char kPhysicsMaterialRule[] = "the value must be a finite number between -1e6 and 1e6";
inline constexpr char kPhysicsDampingRule[] = "the damping must be a finite number of 0 or more";
// The library's own rule for a body's damping: finite, 0 or more.
bool Physics_DampingSound(float value);
// The report of a refused number: "<what>: <rule>".
void Physics_ReportRefused(const char* what, const char* rule);
bool Physics_PolygonPointsValid(const b2Vec2* points, int32_t count);
bool Physics_ChainPointsValid(const b2Vec2* points, int32_t count, bool loop);

// The body a change will leave, as the library computes its mass from it. Every
// change that makes the library compute a body's mass again (a fixture added or
// removed, a density, the body's type, fixed rotation, mass data) is made on a
// plan first and goes ahead only when Physics_MassSound passes it.
struct PhysicsMassPlan {
    struct Part {
        const b2Fixture* fixture; // null for one still to be made
        const b2Shape* shape;
        float density;
    };
    // The body as it is now; with no body, one about to be made of freshType.
    PhysicsMassPlan(const b2Body* body, b2BodyType freshType);
    // Made first in the library's list, as it adds them.
    void Add(const b2Shape* shape, float density);
    void Remove(const b2Fixture* fixture);
    void SetDensity(const b2Fixture* fixture, float density);
    // The body's mass taken from these in place of its fixtures, until the next change.
    void SetMassData(float mass, const b2Vec2& centre, float inertia);

    b2BodyType type;
    bool fixedRotation;
    std::vector<Part> parts; // the library's order: newest first
    bool explicitData = false;
    b2MassData data{};
};
// Whether the library computes, for the plan, a finite mass with a finite inverse,
// a centre within kPhysicsMaxCoordinate and, when the body turns, an inertia about
// that centre that is positive with a finite inverse: it asserts on that inertia
// and steps with whatever else it computes. Densities must be finite, and not
// negative on a dynamic body, whose shapes' sizes must be within kPhysicsMaxCoordinate.
bool Physics_MassSound(const PhysicsMassPlan& plan);
