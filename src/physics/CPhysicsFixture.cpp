// Fixture definitions and their process-wide registry.
#include "CPhysicsFixture.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "HashTable.h"
#include "RuntimeError.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Made on first use and freed with the last record, so nothing of it outlives the
// program's shutdown (the heap must be empty when the runner returns).
HashTable<CPhysicsFixture>* g_registry = nullptr;

// Any call makes the table if there is none, a mere lookup included, so DeleteAll has to run after
// the last use.
HashTable<CPhysicsFixture>& Registry()
{
    if (!g_registry)
        g_registry = new HashTable<CPhysicsFixture>(1024);
    return *g_registry;
}

// Raised before use, so the first id is 1. It is not reset by DeleteAll, which keeps an old id
// from naming a newer fixture.
int32_t LastFixtureId = 0;

const char* NameOf(const CInstance* instance)
{
    return instance && instance->objectType && instance->objectType->name ? instance->objectType->name
                                                                          : "<undefined>";
}

// Whether the library can compute the shape's mass data without an assertion of
// its own or a sum that overflows.
bool MassGeometrySound(const b2Shape& shape)
{
    if (!Physics_ShapeReachable(shape))
        return false;
    switch (shape.GetType()) {
    case b2Shape::e_circle:
        return shape.m_radius > 0.0f;
    case b2Shape::e_polygon:
        return static_cast<const b2PolygonShape&>(shape).m_count >= 3;
    // An edge has no area and adds no mass, whatever its density.
    case b2Shape::e_edge:
        return true;
    default:
        return false; // chains are bound as their edges
    }
}

} // namespace

// The registry holds the new record under its id; it lives until Delete or DeleteAll, and callers
// must not free it themselves.
CPhysicsFixture* CPhysicsFixture::Create()
{
    auto* fixture = new CPhysicsFixture(++LastFixtureId);
    Registry().Insert(fixture->id, fixture);
    return fixture;
}

CPhysicsFixture* CPhysicsFixture::Find(int32_t id)
{
    return Registry().Find(id);
}

bool CPhysicsFixture::Delete(int32_t id)
{
    CPhysicsFixture* fixture = Registry().Find(id);
    if (!fixture)
        return false;
    // Taken out of the table before it is freed, so a lookup cannot return a dead record.
    Registry().Delete(id);
    delete fixture;
    return true;
}

void CPhysicsFixture::DeleteAll()
{
    // Looks at the pointer itself, since Registry() would make a table only to free it. With the
    // pointer null again, a later Create starts a new table.
    if (!g_registry)
        return;
    g_registry->Clear(1);
    delete g_registry;
    g_registry = nullptr;
}

CPhysicsFixture::CPhysicsFixture(int32_t fixtureId) : id(fixtureId)
{
    definition.friction = 0.2f;
    definition.restitution = 0.0f;
    definition.density = 0.0f;
    definition.isSensor = false;
}

CPhysicsFixture::~CPhysicsFixture()
{
    ReleaseShape();
}

// Returns the fixture to the state without a shape. Each shape setter calls it before building, so
// the old shape and its points are freed exactly once. Null points also tell FinaliseShape that
// there is nothing to build.
void CPhysicsFixture::ReleaseShape()
{
    delete shape;
    shape = nullptr;
    shapeKind = PhysicsShapeKind::None;
    MEM_FREE(points);
    points = nullptr;
    pointCount = 0;
    pointCapacity = 0;
}

// The capacity is counted in points, not bytes. AddPoint relies on the points already stored
// surviving the growth.
void CPhysicsFixture::ReservePoints(int32_t capacity)
{
    points = static_cast<b2Vec2*>(MEM_REALLOC(points, sizeof(b2Vec2) * static_cast<size_t>(capacity)));
    pointCapacity = capacity;
}

// The radius is judged before the old shape is released, so a refused call leaves the fixture as
// it was. The negated comparison also catches NaN.
bool CPhysicsFixture::SetCircleShape(float radius)
{
    // A circle without a positive radius has no area: bodies fall through it.
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        ShowRuntimeError("The circle shape of a fixture must have a finite radius above 0", false);
        return false;
    }
    ReleaseShape();
    auto* circle = new b2CircleShape;
    circle->m_radius = radius;
    circle->m_p.SetZero();
    shape = circle;
    shapeKind = PhysicsShapeKind::Circle;
    return true;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    ReleaseShape();
    auto* box = new b2PolygonShape;
    // The library asserts on a box without area; keep its smallest sound size. One
    // too large is refused where it is bound.
    const float minimum = 0.5f * b2_linearSlop;
    // The sign of a half size is dropped, so -2 and 2 give the same box, and 0 becomes 0.0025 m,
    // half the library's slop of 0.005. A NaN also ends up as the minimum, because fmax returns
    // its other argument.
    box->SetAsBox(std::fmax(std::fabs(halfWidth), minimum), std::fmax(std::fabs(halfHeight), minimum));
    box->m_radius = kShapeRadius;
    shape = box;
    shapeKind = PhysicsShapeKind::Box;
}

bool CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    // The library takes the normal of a zero-length edge from 0 / 0; chains refuse
    // ends this close too.
    const b2Vec2 from(x1, y1);
    const b2Vec2 to(x2, y2);
    // The ends must lie more than 0.005 m apart. As with the circle, a refusal comes before the
    // old shape is released.
    if (!from.IsValid() || !to.IsValid() || b2DistanceSquared(from, to) <= b2_linearSlop * b2_linearSlop) {
        ShowRuntimeError("The edge shape of a fixture must have two finite ends apart from each other", false);
        return false;
    }
    ReleaseShape();
    auto* edge = new b2EdgeShape;
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    edge->m_radius = kShapeRadius;
    shape = edge;
    shapeKind = PhysicsShapeKind::Edge;
    // The edge is complete already; its ends are kept as points too, so that FinaliseShape puts
    // them through the same reach test as other points.
    ReservePoints(2);
    points[0] = b2Vec2(x1, y1);
    points[1] = b2Vec2(x2, y2);
    pointCount = 2;
    return true;
}

// The shape stays empty while AddPoint collects points; only FinaliseShape gives them to the
// library.
void CPhysicsFixture::SetPolygonShape()
{
    ReleaseShape();
    auto* polygon = new b2PolygonShape;
    polygon->m_count = 0;
    polygon->m_radius = kShapeRadius;
    shape = polygon;
    shapeKind = PhysicsShapeKind::Polygon;
    ReservePoints(kMaxPolygonPoints);
}

void CPhysicsFixture::SetChainShape(bool closedLoop)
{
    ReleaseShape();
    closed = closedLoop;
    auto* chain = new b2ChainShape;
    chain->m_radius = kShapeRadius;
    shape = chain;
    shapeKind = PhysicsShapeKind::Chain;
    ReservePoints(8);
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    switch (shapeKind) {
    case PhysicsShapeKind::None:
        RaiseRuntimeError("physics_fixture_add_point called without shape having been set");
        return false;
    case PhysicsShapeKind::Polygon:
        // A full polygon refuses the point without a message.
        if (pointCount >= kMaxPolygonPoints)
            return false;
        points[pointCount++] = b2Vec2(x, y);
        return CheckConvex();
    case PhysicsShapeKind::Chain:
        // Grows by half: 8 points become room for 12, then 18. The formula needs at least 2 points
        // to grow at all, which the first reservation of 8 ensures.
        if (pointCount >= pointCapacity)
            ReservePoints(pointCount * 3 / 2);
        points[pointCount++] = b2Vec2(x, y);
        return true;
    // Circles, boxes and edges take no points; they were completed by their setters.
    default:
        return false;
    }
}

// Every point must lie on the same side of every edge. For (0,0), (1,0), (1,1) the first edge is
// (1,0) and the third point gives 1, which passes; swapping the last two gives -1 and raises the
// error. That accepted order looks clockwise with y pointing down. The small tolerance lets points
// on a straight line through, and with fewer than 3 points there is no side to judge.
bool CPhysicsFixture::CheckConvex() const
{
    if (pointCount < 3)
        return true;
    for (int32_t i = 0; i < pointCount; ++i) {
        const int32_t m = (i + 1) % pointCount;
        const b2Vec2 e = points[m] - points[i];
        for (int32_t j = 0; j < pointCount; ++j) {
            if (j == i || j == m)
                continue;
            const float side = e.x * (points[j].y - points[i].y) - e.y * (points[j].x - points[i].x);
            if (side <= -0.00001f) {
                RaiseRuntimeError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                return false;
            }
        }
    }
    return true;
}

// Turns the collected points into the library's shape, and has to succeed before a polygon or
// chain is bound. Circles and boxes have no points and pass at once. The instance only lends its
// object's name to the messages.
bool CPhysicsFixture::FinaliseShape(const CInstance* instance)
{
    if (!points)
        return true;
    const char* objectName = NameOf(instance);
    for (int32_t i = 0; i < pointCount; ++i) {
        // Only finite points are reported as out of reach. NaN and infinity go on to the polygon
        // and chain checks, which refuse them under their own messages; an edge's ends were
        // already tested for this in SetEdgeShape.
        if (points[i].IsValid() && !Physics_Reachable(points[i])) {
            Physics_ReportShapeOutOfReach(instance);
            return false;
        }
    }
    char text[1024];
    if (shapeKind == PhysicsShapeKind::Polygon) {
        if (pointCount <= 2) {
            std::snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s", objectName);
            ShowRuntimeError(text, true);
            return false;
        }
        // Set asserts on input it cannot use, so the points are checked beforehand and a bad
        // polygon ends in an error message instead of stopping the program.
        if (!Physics_PolygonPointsValid(points, pointCount)) {
            std::snprintf(text, sizeof text, "Degenerate polygon shape fixture for %s", objectName);
            ShowRuntimeError(text, true);
            return false;
        }
        static_cast<b2PolygonShape*>(shape)->Set(points, pointCount);
        return true;
    }
    if (shapeKind == PhysicsShapeKind::Chain) {
        auto* chain = static_cast<b2ChainShape*>(shape);
        // The library asserts when a chain that already has vertices is built again, so finalising
        // a fixture twice needs this.
        chain->Clear();
        if (!Physics_ChainPointsValid(points, pointCount, closed)) {
            std::snprintf(text, sizeof text, "Too few or repeated vertices in chain shape fixture for %s", objectName);
            ShowRuntimeError(text, true);
            return false;
        }
        // A loop is closed by the library itself, without repeating the first point. An open chain
        // passes its own end points as the neighbours the library wants beyond each end.
        if (closed)
            chain->CreateLoop(points, pointCount);
        else
            chain->CreateChain(points, pointCount, points[0], points[pointCount - 1]);
        chain->m_radius = kShapeRadius;
        return true;
    }
    return true;
}

// As in the setters that follow, a refused value is reported and the earlier one stays.
bool CPhysicsFixture::SetRestitution(float value)
{
    if (!Physics_MaterialSound(value)) {
        Physics_ReportRefused("physics_fixture_set_restitution", kPhysicsMaterialRule);
        return false;
    }
    definition.restitution = value;
    return true;
}

bool CPhysicsFixture::SetFriction(float value)
{
    // A negative friction is taken as 0 instead of being refused. NaN is not below 0, so it goes
    // on to the second test and is refused there.
    if (!(value < 0.0f) && !Physics_MaterialSound(value)) {
        Physics_ReportRefused("physics_fixture_set_friction", kPhysicsMaterialRule);
        return false;
    }
    definition.friction = value < 0.0f ? 0.0f : value;
    return true;
}

bool CPhysicsFixture::SetLinearDamping(float value)
{
    if (!Physics_DampingSound(value)) {
        Physics_ReportRefused("physics_fixture_set_linear_damping", kPhysicsDampingRule);
        return false;
    }
    linearDamping = value;
    return true;
}

bool CPhysicsFixture::SetAngularDamping(float value)
{
    if (!Physics_DampingSound(value)) {
        Physics_ReportRefused("physics_fixture_set_angular_damping", kPhysicsDampingRule);
        return false;
    }
    angularDamping = value;
    return true;
}

bool Physics_MaterialSound(float value)
{
    // Only the size is limited, so a negative value passes. NaN fails every comparison and an
    // infinity exceeds the limit, so both are refused.
    return std::fabs(value) <= kPhysicsMaxMaterial;
}

bool Physics_DampingSound(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

void Physics_ReportRefused(const char* what, const char* rule)
{
    char text[1024];
    std::snprintf(text, sizeof text, "%s: %s", what, rule);
    ShowRuntimeError(text, false);
}

bool Physics_Reachable(float value)
{
    // Written as a comparison that must hold, so NaN counts as out of reach; the point and shape
    // checks rely on this to refuse non-finite input.
    return std::fabs(value) <= kPhysicsMaxCoordinate;
}

bool Physics_Reachable(const b2Vec2& point)
{
    return Physics_Reachable(point.x) && Physics_Reachable(point.y);
}

// Tests the shape's radius and its points relative to the body. A type without a case here is
// refused.
bool Physics_ShapeReachable(const b2Shape& shape)
{
    if (!Physics_Reachable(shape.m_radius))
        return false;
    switch (shape.GetType()) {
    case b2Shape::e_circle:
        return Physics_Reachable(static_cast<const b2CircleShape&>(shape).m_p);
    case b2Shape::e_polygon: {
        const auto& polygon = static_cast<const b2PolygonShape&>(shape);
        for (int32_t i = 0; i < polygon.m_count; ++i)
            if (!Physics_Reachable(polygon.m_vertices[i]))
                return false;
        return true;
    }
    case b2Shape::e_edge: {
        const auto& edge = static_cast<const b2EdgeShape&>(shape);
        return Physics_Reachable(edge.m_vertex1) && Physics_Reachable(edge.m_vertex2);
    }
    case b2Shape::e_chain: {
        const auto& chain = static_cast<const b2ChainShape&>(shape);
        for (int32_t i = 0; i < chain.m_count; ++i)
            if (!Physics_Reachable(chain.m_vertices[i]))
                return false;
        return true;
    }
    default:
        return false;
    }
}

void Physics_ReportShapeOutOfReach(const CInstance* instance)
{
    char text[1024];
    // The distance is spelled out in the text, as in the message for places, so it has to be
    // changed together with kPhysicsMaxCoordinate.
    std::snprintf(text, sizeof text, "The fixture for %s is refused: its shape reaches more than 1e6 m from the body",
                  NameOf(instance));
    ShowRuntimeError(text, false);
}

void Physics_ReportPlaceOutOfReach(const char* what, const CInstance* instance)
{
    char text[1024];
    std::snprintf(text, sizeof text, "%s: the body of %s cannot be placed more than 1e6 m from the room's origin",
                  what, NameOf(instance));
    ShowRuntimeError(text, false);
}

bool Physics_PolygonPointsValid(const b2Vec2* points, int32_t count)
{
    if (count < 3 || count > b2_maxPolygonVertices)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!Physics_Reachable(points[i]))
            return false;
    // The library's polygon set-up step by step, in its order and precision, with
    // a refusal where it would assert: points closer than half its slop are welded,
    // the hull is wrapped from the rightmost point, and the hull needs 3 to 8
    // vertices, edges with length and an area above its epsilon.
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t n = 0;
    // Squared, because it is compared with squared distances: points less than 0.0025 m apart
    // count as one. A triangle with two corners 0.002 m apart is left with 2 points and refused.
    const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        for (int32_t j = 0; j < n && unique; ++j)
            unique = !(b2DistanceSquared(points[i], ps[j]) < weld);
        if (unique)
            ps[n++] = points[i];
    }
    if (n < 3)
        return false;
    // The rightmost point, the lowest y deciding a tie, is certain to be a corner of the hull, so
    // the wrap can start and end there.
    int32_t i0 = 0;
    float x0 = ps[0].x;
    for (int32_t i = 1; i < n; ++i) {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0;
    int32_t ih = i0;
    for (;;) {
        // Ends a wrap that rounding keeps from returning to its start, before it writes past the
        // array.
        if (m >= b2_maxPolygonVertices)
            return false;
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // The candidate is the current corner itself and gives no direction, so the next point
            // replaces it.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            // A negative cross product means that point j lies further clockwise than the
            // candidate and takes its place. On the square (0,0), (1,0), (1,1), (0,1) the wrap
            // starts at index 1; index 2 gives -1 against index 0 and wins, and the hull becomes
            // 1, 2, 3, 0. On a tie the farther point wins, which drops points in the middle of an
            // edge.
            const float c = b2Cross(r, v);
            if (c < 0.0f)
                ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared())
                ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0)
            break;
    }
    // Points on one straight line wrap there and back, which leaves a hull of only 2.
    if (m < 3)
        return false;
    b2Vec2 vs[b2_maxPolygonVertices];
    for (int32_t i = 0; i < m; ++i)
        vs[i] = ps[hull[i]];
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 edge = vs[i + 1 < m ? i + 1 : 0] - vs[i];
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon))
            return false;
    }
    // The centroid's area, as the library sums it from the first vertex.
    const b2Vec2 s = vs[0];
    float area = 0.0f;
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 p1 = vs[0] - s;
        const b2Vec2 p2 = vs[i] - s;
        const b2Vec2 p3 = i + 1 < m ? vs[i + 1] - s : vs[0] - s;
        // Sums the triangles of a fan around the first vertex. For a unit square the two middle
        // terms give 0.5 each and the first and last give 0, so the area is 1.
        area += 0.5f * b2Cross(p2 - p1, p3 - p1);
    }
    return area > b2_epsilon;
}

// An open chain needs 2 points and a loop 3. Neighbours must be more than 0.005 m apart; a loop is
// also tested from its last point to its first, because the library joins those two. Points that
// are not neighbours may coincide.
bool Physics_ChainPointsValid(const b2Vec2* points, int32_t count, bool loop)
{
    if (count < (loop ? 3 : 2))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!Physics_Reachable(points[i]))
            return false;
    const float slop = b2_linearSlop * b2_linearSlop;
    for (int32_t i = 1; i < count; ++i)
        if (b2DistanceSquared(points[i - 1], points[i]) <= slop)
            return false;
    return !loop || b2DistanceSquared(points[count - 1], points[0]) > slop;
}

// Gathers what decides a body's mass, so that a change can be tried on the plan and judged by
// Physics_MassSound before the body is touched. A null body starts with no parts and with
// freshType. The shapes are only pointed to, so they must outlive the plan.
PhysicsMassPlan::PhysicsMassPlan(const b2Body* body, b2BodyType freshType)
    : type(body ? body->GetType() : freshType), fixedRotation(body && body->IsFixedRotation())
{
    for (const b2Fixture* f = body ? body->GetFixtureList() : nullptr; f; f = f->GetNext())
        parts.push_back({f, f->GetShape(), f->GetDensity()});
}

void PhysicsMassPlan::Add(const b2Shape* shape, float density)
{
    // Put in front because the library adds a new fixture at the head of the body's list; float
    // sums depend on their order, and the plan has to add up the same way.
    parts.insert(parts.begin(), Part{nullptr, shape, density});
    explicitData = false;
}

// Drops every part of that fixture. Mass data set by hand gives way to the sum over the parts
// again, as it does after Add and SetDensity.
void PhysicsMassPlan::Remove(const b2Fixture* fixture)
{
    std::erase_if(parts, [fixture](const Part& part) { return part.fixture == fixture; });
    explicitData = false;
}

void PhysicsMassPlan::SetDensity(const b2Fixture* fixture, float density)
{
    for (Part& part : parts)
        if (part.fixture == fixture)
            part.density = density;
    explicitData = false;
}

// Replaces the sum over the parts until one of the other changes is made. As in the library, the
// inertia is taken about the body's origin, not its centre of mass.
void PhysicsMassPlan::SetMassData(float mass, const b2Vec2& centre, float inertia)
{
    explicitData = true;
    data.mass = mass;
    data.center = centre;
    data.I = inertia;
}

// Goes through the mass calculation the library would do for the plan and answers false where that
// would assert or leave the range of float. Shapes and densities are judged first; then comes
// either the data set by hand or the sum over the parts.
bool Physics_MassSound(const PhysicsMassPlan& plan)
{
    const bool dynamic = plan.type == b2_dynamicBody;
    for (const PhysicsMassPlan::Part& part : plan.parts) {
        // Asked of bodies of every type; a density of at least 0 and a sound shape are asked of
        // dynamic ones only.
        if (!part.shape || !std::isfinite(part.density))
            return false;
        if (dynamic && (part.density < 0.0f || !MassGeometrySound(*part.shape)))
            return false;
    }
    if (!dynamic)
        return true; // the library gives other bodies no mass
    // The library's own sums, in its order and precision, so that what passes here
    // passes there.
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    if (plan.explicitData) {
        // b2Body::SetMassData: a mass of 0 or less is taken as 1.
        if (!std::isfinite(plan.data.mass) || !plan.data.center.IsValid() || !std::isfinite(plan.data.I))
            return false;
        mass = plan.data.mass <= 0.0f ? 1.0f : plan.data.mass;
        centre = plan.data.center;
        inertia = plan.data.I;
    } else {
        for (const PhysicsMassPlan::Part& part : plan.parts) {
            if (part.density == 0.0f)
                continue;
            b2MassData data;
            part.shape->ComputeMass(&data, part.density);
            if (!std::isfinite(data.mass) || !data.center.IsValid() || !std::isfinite(data.I))
                return false;
            mass += data.mass;
            // Weighted by mass and divided by the total further down: masses of 1 at x = 0 and 3
            // at x = 4 sum to 12, and 12 / 4 puts the centre at 3.
            centre += data.mass * data.center;
            inertia += data.I;
        }
        if (!std::isfinite(mass) || !centre.IsValid() || !std::isfinite(inertia))
            return false;
        if (mass > 0.0f)
            centre *= 1.0f / mass;
    }
    // The solver works with inverse masses. A tiny mass such as 1e-40 is finite, but its inverse
    // overflows a float.
    if (mass > 0.0f && !std::isfinite(1.0f / mass))
        return false;
    if (!centre.IsValid() || !Physics_Reachable(centre))
        return false;
    if (inertia > 0.0f && !plan.fixedRotation) {
        // Shifts the inertia from the body's origin to its centre of mass. A mass of 2 centred at
        // (3, 0) takes away 18, so an inertia of 20 leaves 2 and passes, while 18 leaves 0 and is
        // refused. Bodies with fixed rotation have no use for it and skip the test.
        inertia -= mass * b2Dot(centre, centre);
        if (!(inertia > 0.0f) || !std::isfinite(1.0f / inertia))
            return false;
    }
    return true;
}
