// The world's soft-body particles in script units: single particles, the group
// definition and table, the settings, and particle data copied into buffers.
#include "PhysicsParticles.h"

#include "CPhysicsFixture.h"
#include "CPhysicsWorld.h"

#include "Buffer.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.1415927f;
// The skin, in metres, put on the polygons built here in place of Box2D's default radius.
constexpr float kPolygonRadius = 0.01f;

// These bits are combined in the script's field argument: 11 asks for flags, position and colour.
// The values are written in the order of the bits, from the lowest up.
constexpr uint32_t kFieldFlags = 1;
constexpr uint32_t kFieldPosition = 2;
constexpr uint32_t kFieldVelocity = 4;
constexpr uint32_t kFieldColour = 8;
constexpr uint32_t kFieldCategory = 16;

bool Finite(float v)
{
    return std::isfinite(v);
}

// Called by the particle system when it destroys a group, so that the group's id stops leading to
// it. The context must be the PhysicsParticles set in the constructor, since the cast is not
// checked.
void ForgetSlot(void* context, SoftParticleGroup* group)
{
    static_cast<PhysicsParticles*>(context)->Free(group->slot);
}

// Passes the refusal to the physics assert handler as a failed condition, where Refused below
// shows a script error naming the built-in and its rule.
void Refuse(const char* what)
{
    Physics_AssertHandler(false, what);
}

// The particle solver divides by the diameter and by the particle's mass (density
// x stride^2), and scales speeds by the damping and gravity scale: within these
// every one of its sums stays a finite number.
constexpr float kMinParticleRadius = 1e-3f;
constexpr float kMinParticleDensity = 1e-6f;

// Both ends are included. A NaN fails both comparisons and so counts as outside, which is why the
// callers need no separate test for it.
bool Within(float value, float low, float high)
{
    return value >= low && value <= high;
}

// Each component is judged by itself, so the speed along a diagonal may reach about 1.41 times the
// limit.
bool SpeedSound(const b2Vec2& v)
{
    return Within(v.x, -kPhysicsMaxSpeed, kPhysicsMaxSpeed) && Within(v.y, -kPhysicsMaxSpeed, kPhysicsMaxSpeed);
}

// Reported, as the built-in that was refused.
void Refused(const char* what, const char* rule)
{
    char text[1024];
    // Text that does not fit is cut at 1023 characters and still ends in a null.
    std::snprintf(text, sizeof text, "%s: %s", what, rule);
    ShowRuntimeError(text, false);
}

} // namespace

PhysicsParticles::PhysicsParticles(b2World* world) : system(world)
{
    // The hook and its context belong together: ForgetSlot casts the context without looking at
    // it.
    system.groupDestroyed = &ForgetSlot;
    system.listenerContext = this;
    polygon.m_radius = kPolygonRadius;
}

PhysicsParticles::~PhysicsParticles()
{
    // The members are destroyed after this body has run. With the hook cleared, groups that go
    // down with the system cannot call back into a table that is being torn down.
    system.groupDestroyed = nullptr;
}

// Gives null for a negative id, an id past the table and a slot that is free, so callers can pass
// on a script's number unchecked.
SoftParticleGroup* PhysicsParticles::Group(int32_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= table.size())
        return nullptr;
    return table[static_cast<size_t>(id)];
}

int32_t PhysicsParticles::Store(SoftParticleGroup* group)
{
    if (freeSlots.empty()) {
        const size_t n = table.size();
        // Grows by about half, and the added 1 gets it going from empty: the sizes run 0, 1, 3, 6,
        // 10. All the new slots go to the free list.
        table.resize((n + 1) * 3 / 2, nullptr);
        for (size_t i = n; i < table.size(); ++i)
            freeSlots.push(static_cast<int32_t>(i));
    }
    const int32_t slot = freeSlots.top();
    freeSlots.pop();
    table[static_cast<size_t>(slot)] = group;
    // The group remembers its slot, which is how ForgetSlot finds the entry to clear when only the
    // group is known.
    group->slot = slot;
    return slot;
}

// Freeing a slot twice does nothing the second time, because the entry is already null. Otherwise
// the slot would be listed free twice and two groups could share one id.
void PhysicsParticles::Free(int32_t slot)
{
    if (slot < 0 || static_cast<size_t>(slot) >= table.size() || !table[static_cast<size_t>(slot)])
        return;
    // Reset before the entry is cleared, while the group can still be reached. A later ForgetSlot
    // for this group then passes -1, which is turned away above.
    table[static_cast<size_t>(slot)]->slot = -1;
    table[static_cast<size_t>(slot)] = nullptr;
    freeSlots.push(slot);
}

ParticleColour Physics_ParticleColour(int32_t colour, double alpha)
{
    ParticleColour c;
    // Red is the low byte, so 0x0080FF gives r 255, g 128 and b 0. Bits above the third byte are
    // ignored.
    c.r = static_cast<uint8_t>(colour & 0xFF);
    c.g = static_cast<uint8_t>((colour >> 8) & 0xFF);
    c.b = static_cast<uint8_t>((colour >> 16) & 0xFF);
    // Truncated as an integer would be; out-of-range products keep their low byte
    // without the undefined conversion.
    const double a = alpha * 255.0;
    // An alpha of 0.5 gives 127.5 and is stored as 127; 1.01 gives 257.55, cut to 257, and keeps
    // the low byte 1. An infinite or NaN alpha is stored as 0.
    const double t = std::isfinite(a) ? std::trunc(a) : 0.0;
    c.a = static_cast<uint8_t>(static_cast<int64_t>(std::fmod(t, 256.0)) & 0xFF);
    return c;
}

SoftParticleSystem& CPhysicsWorld::Particles()
{
    return particles->system;
}

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                      double alpha, int32_t category)
{
    SoftParticleDef def;
    def.flags = flags;
    def.position = b2Vec2(x * scale, y * scale);
    def.velocity = b2Vec2(vx * scale, vy * scale);
    // Judged after the scaling, so the limits hold in metres and not in script units. Nothing has
    // been added to the system when this refuses.
    if (!Physics_Reachable(def.position) || !SpeedSound(def.velocity)) {
        Refused("physics_particle_create", "the place must be within 1e6 m and the speed within 1e6 m a second");
        return kInvalidParticle;
    }
    // This ceiling is fixed for the world and is separate from the maximum count that a script can
    // set.
    if (particles->system.Count() >= kSoftParticleLimit) {
        char rule[128];
        std::snprintf(rule, sizeof rule, "the world holds at most %d particles", kSoftParticleLimit);
        Refused("physics_particle_create", rule);
        return kInvalidParticle;
    }
    def.colour = Physics_ParticleColour(colour, alpha);
    def.category = category;
    return particles->system.CreateParticle(def);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    particles->system.DestroyParticle(index);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    // A negative half size works like a positive one: -20 at a scale of 0.1 gives 2 m. A zero or
    // non-finite size ends the call before Box2D sees the shape.
    const float hw = std::fabs(halfWidth * scale);
    const float hh = std::fabs(halfHeight * scale);
    if (!Finite(hw) || !Finite(hh) || hw <= 0.0f || hh <= 0.0f)
        return;
    b2PolygonShape box;
    box.SetAsBox(hw, hh);
    box.m_radius = kPolygonRadius;
    // The box is built around its own origin, and the transform carries it to its place without
    // turning it.
    particles->system.DestroyParticlesInShape(box, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0.0f)));
}

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    b2CircleShape circle;
    // Only the radius is set, because a new Box2D circle has its centre at zero; the transform
    // supplies the place.
    circle.m_radius = radius * scale;
    particles->system.DestroyParticlesInShape(circle, b2Transform(b2Vec2(x * scale, y * scale), b2Rot(0.0f)));
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t count)
{
    if (!points || count <= 0)
        return;
    // Eight is the size of the array below, so further points are left out.
    const int32_t n = count < 8 ? count : 8;
    b2Vec2 vertices[8];
    for (int32_t i = 0; i < n; ++i)
        vertices[i] = b2Vec2(points[2 * i] * scale, points[2 * i + 1] * scale);
    // Tested before Set, because Box2D asserts on points that do not form a polygon.
    if (!Physics_PolygonPointsValid(vertices, n)) {
        Refuse("DeleteParticlesInPolygon: the points make no polygon");
        return;
    }
    b2PolygonShape polygon;
    polygon.Set(vertices, n);
    polygon.m_radius = kPolygonRadius;
    // The vertices already hold world positions, so the shape must not be moved again.
    b2Transform origin;
    origin.SetIdentity();
    particles->system.DestroyParticlesInShape(polygon, origin);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    SoftParticleSystem& system = particles->system;
    if (index < 0 || index >= system.Count())
        return;
    // A dead particle stays dead until it is gone.
    const uint32_t dead = system.flags[static_cast<size_t>(index)] & kParticleZombie;
    // The caller's own dead bit is dropped, so a particle cannot be killed through its flags. The
    // remaining bits replace the old ones.
    system.SetFlags(index, (flags & ~kParticleZombie) | dead);
}

void CPhysicsWorld::SetParticleFlagsByCategory(int32_t category, uint32_t flags)
{
    SoftParticleSystem& system = particles->system;
    // Category 0 stands for all. Going through SetParticleFlags keeps its rule about dead
    // particles in force here too.
    for (int32_t i = 0; i < system.Count(); ++i)
        if (category == 0 || system.category[static_cast<size_t>(i)] == category)
            SetParticleFlags(i, flags);
}

// Only records the definition, without judging it; EndParticleGroup does the checks. The shape is
// not touched, so the one set last stays in place until another shape call.
void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, double alpha, float strength,
                                       int32_t category)
{
    SoftParticleGroupDef& def = particles->def;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position = b2Vec2(x * scale, y * scale);
    // Degrees become radians with the sign turned, since a script angle grows counter-clockwise
    // while y points down: 90 becomes about -1.5708.
    def.angle = angle * (-kPi / 180.0f);
    def.linearVelocity = b2Vec2(vx * scale, vy * scale);
    def.angularVelocity = angularVelocity * (kPi / 180.0f);
    def.colour = Physics_ParticleColour(colour, alpha);
    def.strength = strength;
    def.destroyAutomatically = true;
    def.category = category;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    // A refused radius leaves the shape that was there before, here and in the box call.
    if (!Physics_Reachable(radius * scale)) {
        Refused("physics_particle_group_circle", "the radius must be a finite number within 1e6 m");
        return;
    }
    // A fresh circle also puts the centre back to zero; the group's place comes from the
    // definition.
    particles->circle = b2CircleShape();
    particles->circle.m_radius = std::fabs(radius * scale);
    particles->shape = PhysicsParticles::Shape::Circle;
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    // Zero is replaced by one script unit before the scaling, so at a scale of 0.1 it becomes a
    // half size of 0.1 m.
    const float hw = (halfWidth == 0.0f ? 1.0f : halfWidth) * scale;
    const float hh = (halfHeight == 0.0f ? 1.0f : halfHeight) * scale;
    if (!Physics_Reachable(b2Vec2(hw, hh))) {
        Refused("physics_particle_group_box", "the half sizes must be finite numbers within 1e6 m");
        return;
    }
    b2PolygonShape& box = particles->polygon;
    box.m_count = 0;
    if (Finite(hw) && Finite(hh))
        box.SetAsBox(std::fabs(hw), std::fabs(hh));
    box.m_radius = kPolygonRadius;
    particles->shape = PhysicsParticles::Shape::Polygon;
}

void CPhysicsWorld::SetParticleGroupPolygon()
{
    particles->polygon.m_radius = kPolygonRadius;
    // Dropping the count is enough to discard the old points, because the vertices are read only
    // up to it.
    particles->polygon.m_count = 0;
    particles->polygon.m_centroid.SetZero();
    particles->shape = PhysicsParticles::Shape::Polygon;
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    b2PolygonShape& polygon = particles->polygon;
    // Eight is all that m_vertices holds. Points beyond that, or given while the shape is a
    // circle, are ignored without a message.
    if (particles->shape != PhysicsParticles::Shape::Polygon || polygon.m_count >= 8)
        return;
    // Stored raw: Box2D's normals and centroid are not worked out here, so the polygon is not fit
    // for use until EndParticleGroup calls Set.
    polygon.m_vertices[polygon.m_count++] = b2Vec2(x * scale, y * scale);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    PhysicsParticles& p = *particles;
    // Works on a copy, so the pointer to the shape is never kept in the stored definition, which
    // is left as Begin filled it.
    SoftParticleGroupDef def = p.def;
    // With no shape chosen this stays null, and the size check further down is passed over.
    def.shape = nullptr;
    if (p.shape == PhysicsParticles::Shape::Polygon) {
        // Set again from its own points, as a shape that took points one by one.
        b2Vec2 points[b2_maxPolygonVertices];
        // Copied out first because Set rewrites m_vertices. A box comes through here as well, with
        // the four corners that SetAsBox gave it.
        const int32_t n = p.polygon.m_count;
        for (int32_t i = 0; i < n; ++i)
            points[i] = p.polygon.m_vertices[i];
        if (!Physics_PolygonPointsValid(points, n)) {
            Refuse("EndParticleGroup: the group's points make no polygon");
            return -1;
        }
        p.polygon.Set(points, n);
        p.polygon.m_radius = kPolygonRadius;
        def.shape = &p.polygon;
    } else if (p.shape == PhysicsParticles::Shape::Circle) {
        def.shape = &p.circle;
    }
    // The values from BeginParticleGroup are judged only now, so a bad position or speed is
    // reported by the end call and not by begin.
    if (!Physics_Reachable(def.position) || !Finite(def.angle) || !SpeedSound(def.linearVelocity) ||
        !Within(def.angularVelocity, -kPhysicsMaxSpeed, kPhysicsMaxSpeed) || !Physics_MaterialSound(def.strength)) {
        Refused("physics_particle_group_end", "the group must be placed within 1e6 m, its speeds within 1e6 a "
                                              "second and its strength within 1e6");
        return -1;
    }
    if (def.shape) {
        b2AABB box;
        b2Transform identity;
        identity.SetIdentity();
        // Measured at the origin and unturned, because only the size of the shape matters for the
        // estimate.
        def.shape->ComputeAABB(&box, identity, 0);
        const double stride = p.system.Stride();
        // The estimate is the bounding box's area in grid cells: with a stride of 0.1 m, bounds of
        // 2 m by 1 m give 20 x 10 = 200 points. It is worked out in double so that a huge shape is
        // compared before anything becomes an integer.
        const double points = (static_cast<double>(box.upperBound.x) - box.lowerBound.x) / stride *
                              ((static_cast<double>(box.upperBound.y) - box.lowerBound.y) / stride);
        // Judged by its grid before it is filled: a group that would pass the
        // world's limit is refused whole rather than cut short.
        if (!std::isfinite(points) || points > kSoftParticleLimit - p.system.Count()) {
            Refuse("EndParticleGroup: the group's shape holds more particles than the world has room for");
            return -1;
        }
    }
    return p.Store(p.system.CreateGroup(def));
}

void CPhysicsWorld::DeleteParticleGroup(int32_t id)
{
    SoftParticleGroup* group = particles->Group(id);
    if (!group)
        return;
    // The slot is freed by hand right after, so the id is dead at once, whenever the system gets
    // round to destroying the group. Whichever of Free and ForgetSlot comes second finds nothing
    // to do.
    particles->system.DestroyGroupParticles(group);
    particles->Free(id);
}

void CPhysicsWorld::JoinParticleGroups(int32_t id, int32_t otherId)
{
    SoftParticleGroup* a = particles->Group(id);
    SoftParticleGroup* b = particles->Group(otherId);
    // Joining a group to itself is turned away here, along with ids that name no group.
    if (!a || !b || a == b)
        return;
    particles->system.JoinGroups(a, b);
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t id, uint32_t flags)
{
    if (SoftParticleGroup* group = particles->Group(id))
        particles->system.SetGroupFlags(group, flags);
}

int32_t CPhysicsWorld::GetParticleGroupCount(int32_t id) const
{
    // An unknown id gives 0, as for an empty group; the readings below do the same.
    const SoftParticleGroup* group = particles->Group(id);
    return group ? group->Count() : 0;
}

uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    return group ? group->groupFlags : 0;
}

float CPhysicsWorld::GetParticleGroupMass(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    // Left in the system's own units, as is the inertia below; only lengths and speeds are divided
    // by the scale.
    return group ? particles->system.GroupStats(group).mass : 0.0f;
}

float CPhysicsWorld::GetParticleGroupInertia(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    return group ? particles->system.GroupStats(group).inertia : 0.0f;
}

float CPhysicsWorld::GetParticleGroupCentreX(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    // Metres become script units: a centre at 2 m with a scale of 0.1 reads as 20.
    return group ? particles->system.GroupStats(group).centre.x / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupCentreY(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    return group ? particles->system.GroupStats(group).centre.y / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupVelocityX(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    return group ? particles->system.GroupStats(group).linearVelocity.x / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupVelocityY(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    return group ? particles->system.GroupStats(group).linearVelocity.y / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupAngularVelocity(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    // Radians a second become degrees a second, with no use of the world's scale.
    return group ? particles->system.GroupStats(group).angularVelocity * (180.0f / kPi) : 0.0f;
}

float CPhysicsWorld::GetParticleGroupX(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    // Taken from the group's transform and not from its statistics, so it can differ from the
    // centre of mass that GetParticleGroupCentreX gives.
    return group ? group->transform.p.x / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupY(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    return group ? group->transform.p.y / scale : 0.0f;
}

float CPhysicsWorld::GetParticleGroupAngle(int32_t id) const
{
    const SoftParticleGroup* group = particles->Group(id);
    return group ? group->transform.q.GetAngle() * (180.0f / kPi) : 0.0f;
}

int32_t CPhysicsWorld::GetParticleCount() const
{
    // Dead particles that the system has not yet dropped are counted too.
    return particles->system.Count();
}

int32_t CPhysicsWorld::GetParticleMaxCount() const
{
    return particles->system.settings.maxCount;
}

void CPhysicsWorld::SetParticleMaxCount(int32_t count)
{
    // Only the setting changes here; no particle is removed when the new maximum lies below the
    // present count.
    if (count >= 0)
        particles->system.settings.maxCount = count;
}

float CPhysicsWorld::GetParticleRadius() const
{
    return particles->system.settings.radius / scale;
}

void CPhysicsWorld::SetParticleRadius(float radius)
{
    const float r = radius * scale;
    // The limits hold in metres: a radius of 0.005 at a scale of 0.1 is 0.0005 m and is refused. A
    // refused value leaves the old setting.
    if (Within(r, kMinParticleRadius, kPhysicsMaxCoordinate))
        particles->system.settings.radius = r;
    else
        Refused("physics_particle_set_radius", "the radius must be between 1e-3 m and 1e6 m");
}

float CPhysicsWorld::GetParticleDensity() const
{
    return particles->system.settings.density;
}

void CPhysicsWorld::SetParticleDensity(float density)
{
    // Zero is refused along with negative values, because the density goes into the mass that the
    // solver divides by.
    if (Within(density, kMinParticleDensity, kPhysicsMaxMaterial))
        particles->system.settings.density = density;
    else
        Refused("physics_particle_set_density", "the density must be between 1e-6 and 1e6");
}

float CPhysicsWorld::GetParticleDamping() const
{
    return particles->system.settings.damping;
}

void CPhysicsWorld::SetParticleDamping(float damping)
{
    // Zero is allowed here, as the damping is a factor and not a divisor.
    if (Within(damping, 0.0f, kPhysicsMaxMaterial))
        particles->system.settings.damping = damping;
    else
        Refused("physics_particle_set_damping", "the damping must be between 0 and 1e6");
}

float CPhysicsWorld::GetParticleGravityScale() const
{
    return particles->system.settings.gravityScale;
}

void CPhysicsWorld::SetParticleGravityScale(float gravityScale)
{
    // Negative values are accepted, so the particles can be pulled against the world's gravity.
    if (Physics_MaterialSound(gravityScale))
        particles->system.settings.gravityScale = gravityScale;
    else
        Refused("physics_particle_set_gravity_scale", "the gravity scale must be between -1e6 and 1e6");
}

bool CPhysicsWorld::GetParticleData(Buffer_Standard* buffer, uint32_t fields)
{
    // The range ends one past the last particle. In a world without particles the start is already
    // out of range, so the result is false.
    return WriteParticleData(buffer, fields, 0, particles->system.Count());
}

bool CPhysicsWorld::GetParticleGroupData(int32_t id, Buffer_Standard* buffer, uint32_t fields)
{
    const SoftParticleGroup* group = particles->Group(id);
    // A group's particles lie side by side in the system's arrays, from first up to but not
    // including last.
    return group && WriteParticleData(buffer, fields, group->first, group->last);
}

bool CPhysicsWorld::GetParticleDataParticle(int32_t index, Buffer_Standard* buffer, uint32_t fields)
{
    // INT32_MAX is turned away before the addition, since index + 1 would overflow.
    return index >= 0 && index < INT32_MAX && WriteParticleData(buffer, fields, index, index + 1);
}

namespace {

// Whether typed writes of these sizes fit from the buffer's position, each item
// aligned as the buffer aligns it; a grow buffer takes anything it can grow to.
bool BufferTakes(const Buffer_Standard& buffer, const int32_t* sizes, int32_t kinds, int64_t repeat)
{
    if (buffer.type == buffer_fast)
        return false;
    int64_t perItem = 0;
    // The worst case for padding: with an alignment of 4, two items of 4 bytes count as 7 each, 14
    // for one particle.
    for (int32_t k = 0; k < kinds; ++k)
        perItem += sizes[k] + (buffer.alignment > 1 ? buffer.alignment - 1 : 0);
    const int64_t bound = perItem * repeat;
    // The upper bound is enough for a grow buffer, as its size does not limit it. It must stay
    // below INT32_MAX because positions are 32-bit.
    if (buffer.type == buffer_grow)
        return static_cast<int64_t>(buffer.position) + bound < INT32_MAX;
    int64_t at = buffer.position;
    const int64_t align = buffer.alignment > 1 ? buffer.alignment : 1;
    int64_t written = 0;
    for (int64_t r = 0; r < repeat; ++r) {
        for (int32_t k = 0; k < kinds; ++k) {
            // Rounds the position up so that, with the phase added, it is a multiple of the
            // alignment. For alignment 4 and phase 2, position 3 moves to 6, as 6 + 2 = 8.
            const int64_t aligned = ((at + buffer.phase + align - 1) / align) * align - buffer.phase;
            // The padding counts as written space, which the wrap test below relies on.
            written += aligned - at + sizes[k];
            at = aligned + sizes[k];
            if (buffer.type != buffer_wrap && at > buffer.size)
                return false;
        }
        // A wrap buffer may run past its end, but not by more than its whole size in total, or the
        // later items would overwrite the first.
        if (buffer.type == buffer_wrap && written > buffer.size)
            return false;
    }
    return true;
}

void WriteItem(Buffer_Standard* buffer, int32_t type, double value)
{
    ScriptValue v;
    // A double holds every 32-bit integer exactly, so flags and colours survive the trip through a
    // script value.
    SetReal(&v, value);
    buffer->Write(type, &v);
}

} // namespace

bool CPhysicsWorld::WriteParticleData(Buffer_Standard* buffer, uint32_t fields, int32_t first, int32_t end)
{
    const SoftParticleSystem& system = particles->system;
    // The range is half open. An empty range inside the system is accepted and writes nothing,
    // while a start at or past the count is refused.
    if (!buffer || first < 0 || first >= system.Count() || end < first || end > system.Count())
        return false;
    // Seven is the most one particle can need: flags 1, position 2, velocity 2, colour 1 and
    // category 1. The sizes must follow the order and number of the writes below, or the fit test
    // would measure another layout.
    int32_t sizes[7];
    int32_t kinds = 0;
    if (fields & kFieldFlags)
        sizes[kinds++] = 4;
    if (fields & kFieldPosition) {
        sizes[kinds++] = 4;
        sizes[kinds++] = 4;
    }
    if (fields & kFieldVelocity) {
        sizes[kinds++] = 4;
        sizes[kinds++] = 4;
    }
    if (fields & kFieldColour)
        sizes[kinds++] = 4;
    if (fields & kFieldCategory)
        sizes[kinds++] = 4;
    // Tested for the whole range before the first write, so a refusal leaves the buffer and its
    // position untouched.
    if (!BufferTakes(*buffer, sizes, kinds, end - first))
        return false;
    const int32_t start = buffer->position;
    for (int32_t i = first; i < end; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (fields & kFieldFlags)
            WriteItem(buffer, buffer_u32, system.flags[k]);
        if (fields & kFieldPosition) {
            WriteItem(buffer, buffer_f32, system.position[k].x / scale);
            WriteItem(buffer, buffer_f32, system.position[k].y / scale);
        }
        if (fields & kFieldVelocity) {
            WriteItem(buffer, buffer_f32, system.velocity[k].x / scale);
            WriteItem(buffer, buffer_f32, system.velocity[k].y / scale);
        }
        if (fields & kFieldColour) {
            // Packed with alpha highest and blue lowest: a 255, r 255, g 128 and b 0 give
            // 0xFFFF8000. The colour argument of CreateParticle has red in the low byte instead.
            const ParticleColour& c = system.colour[k];
            WriteItem(buffer, buffer_u32,
                      static_cast<double>((static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.r) << 16) |
                                          (static_cast<uint32_t>(c.g) << 8) | c.b));
        }
        if (fields & kFieldCategory)
            WriteItem(buffer, buffer_s32, system.category[k]);
    }
    // Puts the position back where it was, so that a script can read the data from its start
    // without seeking.
    buffer->Seek(buffer_seek_start, start);
    return true;
}
