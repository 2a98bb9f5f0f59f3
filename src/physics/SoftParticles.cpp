// The soft-body particle system: storage, groups, bonds and the per-step solver.
#include "SoftParticles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <queue>
#include <unordered_set>

namespace {

// Strengths of the solver, as fractions of what one step could undo.
constexpr float kPressureStrength = 0.05f;
// Caps a particle's pressure at a quarter of the critical pressure, so a dense pile is pushed
// apart over several steps instead of bursting.
constexpr float kMaxPressure = 0.25f;
// Contact weight a particle may carry before it builds pressure; at or below 1 its pressure is 0.
constexpr float kMinWeight = 1.0f;
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
constexpr float kTensilePressure = 0.2f;
constexpr float kTensileNormal = 0.2f;
constexpr float kMaxForce = 0.5f;
constexpr float kElasticStrength = 0.25f;
constexpr float kElasticDamping = 0.03f;
constexpr float kSpringStrength = 0.25f;
constexpr float kEjectionStrength = 0.5f;
constexpr float kColourMixing = 0.5f;
// Two particles 0.75 of a diameter apart have a contact weight of 0.25, and SolvePowder uses that
// weight as its threshold for pushing.
constexpr float kStrideRatio = 0.75f;
// Triads join particles no further apart than this many strides: a grid square's
// sides and diagonals.
constexpr float kTriadReach = 1.5f;
// Bond neighbours: the most others one particle is looked at against, and the most
// it keeps, so that particles lying on one another cost no more than a grid's.
constexpr int32_t kBondLookups = 64;
// Reached before kBondLookups when the particles looked at are mostly within reach; whichever
// limit comes first ends the search.
constexpr int32_t kBondNeighbours = 16;

// Floor rather than truncation, so -0.5 falls in cell -1 and not in cell 0 with 0.5. NaN goes to
// cell 0, and the clamp keeps both the cast and the later cx + 1 and cy + 1 inside int32_t.
int32_t CellOf(float v, float invCell)
{
    const float c = std::floor(v * invCell);
    if (std::isnan(c))
        return 0;
    return static_cast<int32_t>(std::clamp(c, -1.0e9f, 1.0e9f));
}

// Row in the high half, column in the low half, with the sign bits flipped so that unsigned order
// matches signed order: column -1 becomes 0x7FFFFFFF, just below column 0 at 0x80000000.
// Neighbouring cells of a row therefore form one unbroken run in a sorted list, which the range
// searches depend on.
uint64_t CellKey(int32_t x, int32_t y)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(y) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(x) ^ 0x80000000u);
}

// Distance from the shape's surface to p (negative inside) and the outward normal.
bool ShapeDistance(const b2Shape* shape, const b2Transform& xf, int32_t child, const b2Vec2& p, float* distance,
                   b2Vec2* normal)
{
    // Projects p onto the segment and measures to the foot, or to an end when the foot lies beyond
    // it. For (0,0) to (4,0) and p = (1,2), ds is 4 and s2 is 16, so the foot is (1,0) and the
    // distance 2. A segment of no length gives ds = 0 and skips the division. A line has no
    // inside, so the distance is not negative here.
    auto segment = [&](const b2Vec2& a, const b2Vec2& b) {
        const b2Vec2 v1 = b2Mul(xf, a);
        const b2Vec2 v2 = b2Mul(xf, b);
        b2Vec2 d = p - v1;
        const b2Vec2 s = v2 - v1;
        const float ds = b2Dot(d, s);
        if (ds > 0.0f) {
            const float s2 = b2Dot(s, s);
            d = ds > s2 ? p - v2 : d - (ds / s2) * s;
        }
        *distance = d.Length();
        *normal = *distance > 0.0f ? (1.0f / *distance) * d : b2Vec2(0.0f, -1.0f);
        return true;
    };
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 d = p - b2Mul(xf, circle->m_p);
        // At the exact centre no direction can be derived, so a fixed unit normal is used in place
        // of a division by zero.
        const float length = d.Length();
        *distance = length - circle->m_radius;
        *normal = length > 0.0f ? (1.0f / length) * d : b2Vec2(0.0f, -1.0f);
        return true;
    }
    case b2Shape::e_polygon: {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        // Working in the polygon's own coordinates means one inverse transform of p instead of one
        // transform for each vertex.
        const b2Vec2 local = b2MulT(xf, p);
        float maxDistance = -FLT_MAX;
        b2Vec2 best = local;
        // Keeps the face with the greatest signed distance. Inside, all of these are negative, so
        // the greatest is the nearest face: 0.1 and 0.6 deep gives -0.1 and that face's normal.
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            const float dot = b2Dot(polygon->m_normals[i], local - polygon->m_vertices[i]);
            if (dot > maxDistance) {
                maxDistance = dot;
                best = polygon->m_normals[i];
            }
        }
        // With no faces the loop leaves -FLT_MAX behind, which would otherwise pass for an
        // enormous depth.
        if (polygon->m_count == 0)
            return false;
        if (maxDistance > 0.0f) {
            b2Vec2 nearest = best;
            float nearest2 = maxDistance * maxDistance;
            for (int32_t i = 0; i < polygon->m_count; ++i) {
                const b2Vec2 d = local - polygon->m_vertices[i];
                if (d.LengthSquared() < nearest2) {
                    nearest = d;
                    nearest2 = d.LengthSquared();
                }
            }
            *distance = std::sqrt(nearest2);
            *normal = b2Mul(xf.q, nearest);
            normal->Normalize();
        } else {
            *distance = maxDistance;
            *normal = b2Mul(xf.q, best);
        }
        return true;
    }
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        return segment(edge->m_vertex1, edge->m_vertex2);
    }
    case b2Shape::e_chain: {
        b2EdgeShape edge;
        // The child index matters for chains alone: it picks one link, which is copied into a
        // temporary edge.
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        return segment(edge.m_vertex1, edge.m_vertex2);
    }
    default:
        return false;
    }
}

// The fixtures whose proxies overlap the box, each once, in the order reported.
std::vector<b2Fixture*> FixturesIn(b2World* world, const b2AABB& box)
{
    // A fixture has one proxy for each child, so a long chain would be reported many times over.
    // The set drops repeats while the vector keeps the order, since a hash set of pointers would
    // iterate in an order that varies from run to run. Sensors are left out, so particles pass
    // through them.
    struct Query final : b2QueryCallback {
        std::vector<b2Fixture*> found;
        std::unordered_set<b2Fixture*> seen;
        bool ReportFixture(b2Fixture* fixture) override
        {
            if (!fixture->IsSensor() && seen.insert(fixture).second)
                found.push_back(fixture);
            // Returning true tells Box2D to go on with the query; false would end it at the first
            // fixture.
            return true;
        }
    } query;
    world->QueryAABB(&query, box);
    // The vector is a member of a local and so is not moved implicitly; without std::move it would
    // be copied.
    return std::move(query.found);
}

// The box is taken by value, so the caller's own box stays as it was.
b2AABB Grown(b2AABB box, float by)
{
    box.lowerBound -= b2Vec2(by, by);
    box.upperBound += b2Vec2(by, by);
    return box;
}

} // namespace

// The world is borrowed: the destructor frees the groups but leaves the world to its owner.
SoftParticleSystem::SoftParticleSystem(b2World* libraryWorld) : world(libraryWorld) {}

SoftParticleSystem::~SoftParticleSystem()
{
    for (SoftParticleGroup* g : groups)
        delete g; // holes are null
}

// One mass for every particle, that of a stride by stride square: density 2 and stride 0.5 give
// 0.5. The solver relies on equal masses when it exchanges plain velocities between two particles.
float SoftParticleSystem::ParticleMass() const
{
    const float stride = Stride();
    return settings.density * stride * stride;
}

// Appends one entry to each per-particle array, so that one index names the same particle in all
// of them. A new array has to be added here, in Rotate and in Reorder, or its entries drift away
// from their particles.
int32_t SoftParticleSystem::CreateParticle(const SoftParticleDef& def)
{
    // A maxCount of 0 or less means no limit of its own, and one above kSoftParticleLimit is
    // lowered to it.
    const int32_t most = settings.maxCount > 0 ? std::min(settings.maxCount, kSoftParticleLimit) : kSoftParticleLimit;
    if (Count() >= most)
        return kInvalidParticle;
    // The dead mark is stripped because it must go together with anyDead; a particle born with it
    // alone would stay in the arrays until something else died.
    flags.push_back(def.flags & ~kParticleZombie);
    position.push_back(def.position);
    velocity.push_back(def.velocity);
    colour.push_back(def.colour);
    category.push_back(def.category);
    group.push_back(nullptr);
    depth.push_back(0.0f);
    pairsHeld.push_back(0);
    triadsHeld.push_back(0);
    return Count() - 1;
}

// Marks without removing, so indices held by callers, bonds and groups stay valid until Compact
// runs at the end of a step. Marking twice changes nothing more.
void SoftParticleSystem::DestroyParticle(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    flags[static_cast<size_t>(index)] |= kParticleZombie;
    anyDead = true;
}

// Counts just the particles newly marked, so overlapping calls before the next step do not count
// one twice. Box2D's edges and chains contain no point, so with them the result is 0.
int32_t SoftParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf)
{
    int32_t marked = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        const size_t k = static_cast<size_t>(i);
        if (!(flags[k] & kParticleZombie) && shape.TestPoint(xf, position[k])) {
            DestroyParticle(i);
            ++marked;
        }
    }
    return marked;
}

// The group's particles are appended at the end of the arrays, so they form one unbroken range
// [first, last). The system owns the returned group and deletes it in Forget or in the destructor.
SoftParticleGroup* SoftParticleSystem::CreateGroup(const SoftParticleGroupDef& def)
{
    auto* g = new SoftParticleGroup;
    g->groupFlags = def.groupFlags;
    g->strength = def.strength;
    g->destroyAutomatically = def.destroyAutomatically;
    g->transform.Set(def.position, def.angle);
    g->category = def.category;
    // An empty range at the end, which is what a group without a shape keeps.
    g->first = g->last = Count();
    // The group's place in the list, so that DestroyGroup can reach it without a search.
    g->listed = static_cast<int32_t>(groups.size());
    groups.push_back(g);
    live.insert(g);
    if (!def.shape)
        return g;
    const float stride = Stride();
    b2Transform identity;
    identity.SetIdentity();
    for (int32_t child = 0; child < def.shape->GetChildCount(); ++child) {
        b2AABB box;
        def.shape->ComputeAABB(&box, identity, child);
        // Counted rather than summed, so that a stride small beside the shape's
        // coordinates still moves on.
        const double s = stride;
        // The grid is anchored at the shape's own origin, in whole multiples of the stride, not at
        // the box's corner. With stride 0.5 and a lower bound of -1.2, x0 is floor(-2.4) = -3 and
        // the first column lies at -1.5, where TestPoint sorts out what is outside.
        const double x0 = std::floor(box.lowerBound.x / s);
        const double y0 = std::floor(box.lowerBound.y / s);
        for (double row = y0; row * s < box.upperBound.y; row += 1.0) {
            for (double column = x0; column * s < box.upperBound.x; column += 1.0) {
                const b2Vec2 local(static_cast<float>(column * s), static_cast<float>(row * s));
                if (!def.shape->TestPoint(identity, local))
                    continue;
                SoftParticleDef p;
                p.flags = def.flags;
                p.position = b2Mul(g->transform, local);
                // The spin is about def.position, so a particle further from it starts faster.
                p.velocity = def.linearVelocity + b2Cross(def.angularVelocity, p.position - def.position);
                p.colour = def.colour;
                p.category = def.category;
                const int32_t index = CreateParticle(p);
                // The break ends one row. Later rows fail at their first inside point as well, so
                // a full system yields a partly filled group rather than none.
                if (index == kInvalidParticle)
                    break;
                group[static_cast<size_t>(index)] = g;
            }
        }
    }
    g->last = Count();
    // With split equal to first this is not a join, and the whole range is bonded within itself.
    MakeBonds(g->first, g->last, g->first);
    return g;
}

// Schedules the group to go as well: once its particles are dead, Compact finds it empty, with
// automatic destruction on and the permission to be empty withdrawn. Until then the pointer
// remains valid.
void SoftParticleSystem::DestroyGroupParticles(SoftParticleGroup* g)
{
    for (int32_t i = g->first; i < g->last; ++i)
        DestroyParticle(i);
    g->destroyAutomatically = true;
    g->groupFlags &= ~kParticleGroupCanBeEmpty;
}

// Looks up the pointer's value without reading through it, so a group already deleted can still be
// asked about.
bool SoftParticleSystem::HasGroup(const SoftParticleGroup* g) const
{
    return g && live.contains(g);
}

// Moves b's particles into a and destroys b, so b's pointer is dead afterwards while a's stays
// good. Joining a group to itself, or naming one that is no longer live, does nothing.
void SoftParticleSystem::JoinGroups(SoftParticleGroup* a, SoftParticleGroup* b)
{
    if (a == b || !HasGroup(a) || !HasGroup(b))
        return;
    // Both counts are taken first, because the ranges change below.
    const int32_t aCount = a->Count();
    const int32_t bCount = b->Count();
    // Relabelled before the arrays are rotated, while b's range still says where its particles
    // are.
    for (int32_t i = b->first; i < b->last; ++i)
        group[static_cast<size_t>(i)] = a;
    if (aCount == 0) {
        // Into an empty group the particles stay where they are.
        a->first = b->first;
        a->last = b->last;
        // The layout number has not changed on this path, so a's filed cells would still look
        // current; this value forces them to be made again.
        a->openLayout = UINT64_MAX;
    } else if (bCount > 0) {
        // b's particles go right after a's; only those between the two move.
        if (b->first >= a->last)
            Rotate(a->last, b->first, b->last);
        else
            Rotate(b->first, b->last, a->last);
        // Rotate has already shifted a->first if b lay before a. With b = [0,2) and a = [4,7),
        // rotating (0, 2, 7) moves a down to [2,5) and b's two particles to 5 and 6, so last
        // becomes 2 + 3 + 2 = 7.
        a->last = a->first + aCount + bCount;
    }
    // Leaves b without a range, so Forget finds no particles to detach when b is destroyed.
    b->first = b->last = 0;
    // Only bonds reaching across: each side keeps its own.
    if (aCount > 0 && bCount > 0)
        MakeBonds(a->first, a->last, a->first + aCount);
    // Particles that were on the surface of either group may now be inside, so the depths have to
    // be measured again.
    a->depthStale = true;
    DestroyGroup(b);
}

// Swaps the neighbouring blocks [low, middle) and [middle, high), keeping the order within each.
// Bonds, group ranges and particle arrays are updated together, so that an index still names the
// same particle everywhere.
void SoftParticleSystem::Rotate(int32_t low, int32_t middle, int32_t high)
{
    // When b already follows a directly there is nothing to swap, and the layout number stays put.
    // A run of such joins can therefore go on using the cells filed for a.
    if (low >= middle || middle >= high)
        return;
    // Cells filed for joins hold particle indices, which are about to change.
    ++layout;
    auto turn = [&](auto& array) {
        std::rotate(array.begin() + low, array.begin() + middle, array.begin() + high);
    };
    turn(flags);
    turn(position);
    turn(velocity);
    turn(colour);
    turn(category);
    turn(group);
    turn(depth);
    turn(pairsHeld);
    turn(triadsHeld);
    // The lower block climbs by the length of the upper one and the upper drops by the length of
    // the lower. For (3, 5, 9), indices 3 and 4 go up by 4 to 7 and 8, while 5 to 8 go down by 2
    // to 3 to 6.
    const int32_t up = high - middle;
    const int32_t down = middle - low;
    auto remap = [&](int32_t& i) {
        if (i >= low && i < middle)
            i += up;
        else if (i >= middle && i < high)
            i -= down;
    };
    // Particles keep their bonds through the move, so the ends are renamed and the held counts
    // travel with the arrays without a recount.
    for (Pair& p : pairs) {
        remap(p.a);
        remap(p.b);
    }
    for (Triad& t : triads) {
        remap(t.a);
        remap(t.b);
        remap(t.c);
    }
    for (SoftParticleGroup* g : groups) {
        // Holes left by DestroyGroup can still be in the list between steps.
        if (!g || g->Count() == 0)
            continue;
        // JoinGroups cuts at group boundaries, so a group lies wholly in one block or outside
        // both; its range shifts as a unit.
        if (g->first >= low && g->last <= middle) {
            g->first += up;
            g->last += up;
        } else if (g->first >= middle && g->last <= high) {
            g->first -= down;
            g->last -= down;
        }
    }
}

// Needs two passes: spin and inertia are measured about the centre and the mean velocity, which
// are known only after the first pass.
SoftParticleGroupStats SoftParticleSystem::GroupStats(const SoftParticleGroup* g) const
{
    SoftParticleGroupStats s;
    const float m = ParticleMass();
    s.mass = m * static_cast<float>(g->Count());
    // An empty group has no mass, and the divisions below would be by zero.
    if (g->Count() == 0)
        return s;
    for (int32_t i = g->first; i < g->last; ++i) {
        s.centre += m * position[static_cast<size_t>(i)];
        s.linearVelocity += m * velocity[static_cast<size_t>(i)];
    }
    s.centre *= 1.0f / s.mass;
    s.linearVelocity *= 1.0f / s.mass;
    // Angular momentum divided by inertia gives the spin. Two particles of mass 1 at (-1,0) and
    // (1,0), moving at (0,-1) and (0,1), add up to momentum 2 and inertia 2, a spin of 1.
    for (int32_t i = g->first; i < g->last; ++i) {
        const b2Vec2 p = position[static_cast<size_t>(i)] - s.centre;
        const b2Vec2 v = velocity[static_cast<size_t>(i)] - s.linearVelocity;
        s.inertia += m * b2Dot(p, p);
        s.angularVelocity += m * b2Cross(p, v);
    }
    // A lone particle, or several on one spot, has no inertia and keeps a spin of 0.
    if (s.inertia > 0.0f)
        s.angularVelocity *= 1.0f / s.inertia;
    return s;
}

// Frees the group at once but leaves its particles alive without one. Erasing from live first
// makes a second call with the same pointer a no-op.
void SoftParticleSystem::DestroyGroup(SoftParticleGroup* g)
{
    if (!live.erase(g))
        return;
    // A hole until the next step, so that the others keep their order and places.
    groups[static_cast<size_t>(g->listed)] = nullptr;
    groupHoles = true;
    Forget(g);
}

// Only its own range can name it: a group's particles are the range.
void SoftParticleSystem::Forget(SoftParticleGroup* g)
{
    // The check matters because an index in the range may already name another group, or none.
    for (int32_t i = g->first; i < g->last; ++i)
        if (group[static_cast<size_t>(i)] == g)
            group[static_cast<size_t>(i)] = nullptr;
    // The listener is called while g is still whole and can be read; the pointer is dead once
    // Forget returns.
    if (groupDestroyed)
        groupDestroyed(listenerContext, g);
    delete g;
}

// Creates springs between pairs and elastic triangles between threes in [first, last). When split
// lies strictly inside the range it separates two groups being joined, and just the bonds that
// reach across are made. Rest lengths and shapes are taken from the positions at this moment.
void SoftParticleSystem::MakeBonds(int32_t first, int32_t last, int32_t split)
{
    const float diameter = Diameter();
    const float reach = kTriadReach * Stride();
    // Cells as wide as the reach guarantee that whatever is within reach lies in the particle's
    // own cell or one of the eight around it.
    const float invCell = 1.0f / reach;
    const bool across = split > first && split < last;
    auto at = [](int32_t i) { return static_cast<size_t>(i); };
    std::vector<uint8_t>& pairCount = pairsHeld;
    std::vector<uint8_t>& triadCount = triadsHeld;
    // The second part's flags: a pair with it needs a spring on either side, a triad
    // an elastic particle on it and on this one.
    uint32_t secondFlags = 0;
    for (int32_t i = split; across && i < last; ++i)
        secondFlags |= flags[at(i)];
    // The particles that may bond: for a join, the second part's and those of the
    // first within reach of it that can still take a bond, found by the first group's
    // cells rather than a walk over it.
    std::vector<int32_t> members;
    // JoinGroups has already relabelled both parts, so the first particle's group is the joined
    // one.
    SoftParticleGroup* const joined = across ? group[at(first)] : nullptr;
    if (across) {
        // Starts from a real particle rather than from zero, so the box does not stretch to the
        // origin.
        b2AABB box{position[at(split)], position[at(split)]};
        for (int32_t i = split; i < last; ++i) {
            box.lowerBound = b2Min(box.lowerBound, position[at(i)]);
            box.upperBound = b2Max(box.upperBound, position[at(i)]);
        }
        // The candidates come back in ascending order and all lie below split; appending the
        // second part afterwards keeps the list ascending, which slotOf's binary search requires.
        members = JoinCandidates(joined, split, Grown(box, reach), reach, secondFlags);
        for (int32_t i = split; i < last; ++i)
            members.push_back(i);
    } else {
        for (int32_t i = first; i < last; ++i)
            members.push_back(i);
    }
    const bool bonding = std::any_of(members.begin(), members.end(), [&](int32_t i) {
        return (flags[at(i)] & (kParticleSpring | kParticleElastic)) != 0;
    });
    // Even when no bond is possible, the second part is filed, so that a later join of springs or
    // elastic particles can find it.
    if (!bonding) {
        if (across)
            AddOpen(joined, split, last);
        return;
    }
    // Sorted by cell, then by index.
    std::vector<Proxy> local;
    local.reserve(members.size());
    for (int32_t i : members) {
        const b2Vec2& p = position[at(i)];
        local.push_back({CellKey(CellOf(p.x, invCell), CellOf(p.y, invCell)), i, p});
    }
    // The index as second key lets the search below start a cell directly after particle i.
    std::sort(local.begin(), local.end(),
              [](const Proxy& a, const Proxy& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    auto crosses = [&](int32_t i, int32_t j) { return !across || ((i < split) != (j < split)); };
    // A particle without a group bonds at full strength, 1.
    auto strengthOf = [&](int32_t i) {
        const SoftParticleGroup* g = group[at(i)];
        return g ? g->strength : 1.0f;
    };
    // Each member's later neighbours within reach: at most kBondLookups looked at,
    // kBondNeighbours kept, however many lie on one another.
    // Members ascend: a member's place is found by search.
    auto slotOf = [&](int32_t j) {
        return static_cast<size_t>(std::lower_bound(members.begin(), members.end(), j) - members.begin());
    };
    std::vector<std::vector<int32_t>> near(members.size());
    for (size_t m = 0; m < members.size(); ++m) {
        const int32_t i = members[m];
        const b2Vec2& p = position[at(i)];
        const int32_t cx = CellOf(p.x, invCell);
        const int32_t cy = CellOf(p.y, invCell);
        std::vector<int32_t>& ni = near[m];
        int32_t lookups = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const uint64_t key = CellKey(cx + dx, cy + dy);
                // Entries of the cell with an index up to i count as smaller, so the search lands
                // on the first later particle. A neighbouring pair is thus found once, from its
                // lower index.
                auto it = std::lower_bound(local.begin(), local.end(), key, [&](const Proxy& a, uint64_t k) {
                    return a.key != k ? a.key < k : a.index <= i;
                });
                // The lookup budget spans all nine cells, not each one, and ends the search
                // however crowded the cells are.
                for (; it != local.end() && it->key == key && lookups < kBondLookups &&
                       static_cast<int32_t>(ni.size()) < kBondNeighbours;
                     ++it, ++lookups)
                    if (b2DistanceSquared(p, it->position) <= reach * reach)
                        ni.push_back(it->index);
            }
        }
        // The triangle search below looks k up in this list by binary search.
        std::sort(ni.begin(), ni.end());
    }
    auto room = [&](std::vector<uint8_t>& count, int32_t i, int32_t most) { return count[at(i)] < most; };
    for (size_t m = 0; m < members.size(); ++m) {
        const int32_t i = members[m];
        const auto& ni = near[m];
        const uint32_t fi = flags[at(i)];
        for (int32_t j : ni) {
            const uint32_t fj = flags[at(j)];
            const float d = b2Distance(position[at(i)], position[at(j)]);
            // One spring particle of the two is enough for a pair, while a triangle needs all
            // three to be elastic. Pairs also have to be closer than a diameter, a different limit
            // from the reach used to find neighbours.
            if (((fi | fj) & kParticleSpring) && d < diameter && crosses(i, j) &&
                room(pairCount, i, kSoftParticleMaxPairs) && room(pairCount, j, kSoftParticleMaxPairs)) {
                // The weaker group decides the strength, and the present distance becomes the rest
                // length.
                pairs.push_back({i, j, fi | fj, std::min(strengthOf(i), strengthOf(j)), d});
                ++pairCount[at(i)];
                ++pairCount[at(j)];
            }
            if (!(fi & fj & kParticleElastic))
                continue;
            const auto& nj = near[slotOf(j)];
            // Requires i < j < k with k a neighbour of both, so a triangle is found once, from its
            // lowest index.
            for (int32_t k : ni) {
                if (k <= j || !(flags[at(k)] & kParticleElastic) || !std::binary_search(nj.begin(), nj.end(), k))
                    continue;
                // All three on the same side is a triangle that side has already been considered
                // for.
                if (across && (i < split) == (j < split) && (j < split) == (k < split))
                    continue;
                if (!room(triadCount, i, kSoftParticleMaxTriads) || !room(triadCount, j, kSoftParticleMaxTriads) ||
                    !room(triadCount, k, kSoftParticleMaxTriads))
                    continue;
                Triad t{i, j, k, fi | fj | flags[at(k)], std::min({strengthOf(i), strengthOf(j), strengthOf(k)}), {},
                        {}, {}};
                // Corners are stored relative to their centre, so SolveElastic can compare shapes
                // wherever the triangle has moved. Corners (0,0), (3,0) and (0,3) have their
                // centre at (1,1) and are kept as (-1,-1), (2,-1) and (-1,2).
                const b2Vec2 pa = position[at(i)];
                const b2Vec2 pb = position[at(j)];
                const b2Vec2 pc = position[at(k)];
                const b2Vec2 mid = (1.0f / 3.0f) * (pa + pb + pc);
                t.pa = pa - mid;
                t.pb = pb - mid;
                t.pc = pc - mid;
                triads.push_back(t);
                ++triadCount[at(i)];
                ++triadCount[at(j)];
                ++triadCount[at(k)];
            }
        }
    }
    // Filed after bonding, so that the counts of bonds held already include the new ones.
    if (across)
        AddOpen(joined, split, last);
}

// Files particles that can still take a bond under their cell, so later joins need not walk the
// group. A pair is possible for a plain particle too, provided its partner has a spring.
void SoftParticleSystem::AddOpen(SoftParticleGroup* g, int32_t first, int32_t last)
{
    if (g->openLayout != layout)
        return; // made again in full when next asked for
    const float invCell = 1.0f / g->openCell;
    for (int32_t i = first; i < last; ++i) {
        const size_t k = static_cast<size_t>(i);
        const bool pair = pairsHeld[k] < kSoftParticleMaxPairs;
        const bool triad = (flags[k] & kParticleElastic) && triadsHeld[k] < kSoftParticleMaxTriads;
        // Tested before the map is touched, since the lookup would create an empty cell.
        if (!pair && !triad)
            continue;
        SoftParticleGroup::OpenCell& cell =
            g->open[CellKey(CellOf(position[k].x, invCell), CellOf(position[k].y, invCell))];
        // Plain particles have a list of their own because they are of use only when the other
        // side brings springs.
        if (pair)
            (flags[k] & kParticleSpring ? cell.springs : cell.plain).push_back(i);
        if (triad)
            cell.triads.push_back(i);
    }
}

// Returns, in ascending order and without repeats, the particles of the first part inside the box
// that could still bond with the second. They come from a direct walk or from the filed cells, and
// the caller gets the same kind of list either way.
std::vector<int32_t> SoftParticleSystem::JoinCandidates(SoftParticleGroup* g, int32_t split, const b2AABB& box,
                                                        float cell, uint32_t secondFlags)
{
    std::vector<int32_t> found;
    // Filed cells are good for one layout and one cell size; a change of either means starting
    // again.
    if (g->openLayout != layout || g->openCell != cell) {
        if (g->walkedLayout != layout) {
            // The first join since a change walks the group: filing it costs many
            // times a walk, and a game joining once a frame would pay that each frame.
            g->walkedLayout = layout;
            for (int32_t i = g->first; i < split; ++i) {
                const size_t k = static_cast<size_t>(i);
                const bool pair = ((flags[k] | secondFlags) & kParticleSpring) && pairsHeld[k] < kSoftParticleMaxPairs;
                const bool triad =
                    (flags[k] & secondFlags & kParticleElastic) && triadsHeld[k] < kSoftParticleMaxTriads;
                const b2Vec2& p = position[k];
                if ((pair || triad) && p.x >= box.lowerBound.x && p.x <= box.upperBound.x &&
                    p.y >= box.lowerBound.y && p.y <= box.upperBound.y)
                    found.push_back(i);
            }
            // The walk visits indices in order and once each, so no sorting is needed on this
            // path.
            return found;
        }
        g->open.clear();
        // Set before AddOpen, which ignores a group whose layout is not current.
        g->openLayout = layout;
        g->openCell = cell;
        AddOpen(g, g->first, split);
    }
    // Those full of a kind leave its list as they are met, so each is passed over
    // once; the lists a join cannot bond from are not looked at.
    auto look = [&](std::vector<int32_t>& list, const std::vector<uint8_t>& held, int32_t most) {
        // A full particle is overwritten by the last entry, and k stays put so that the entry
        // moved in is examined too.
        for (size_t k = 0; k < list.size();) {
            const size_t i = static_cast<size_t>(list[k]);
            if (held[i] >= most) {
                list[k] = list.back();
                list.pop_back();
                continue;
            }
            const b2Vec2& p = position[i];
            if (p.x >= box.lowerBound.x && p.x <= box.upperBound.x && p.y >= box.lowerBound.y &&
                p.y <= box.upperBound.y)
                found.push_back(list[k]);
            ++k;
        }
    };
    // A spring particle can pair with anything, so its list is searched regardless; the other two
    // depend on what the second part contains.
    auto lookCell = [&](SoftParticleGroup::OpenCell& c) {
        look(c.springs, pairsHeld, kSoftParticleMaxPairs);
        if (secondFlags & kParticleSpring)
            look(c.plain, pairsHeld, kSoftParticleMaxPairs);
        if (secondFlags & kParticleElastic)
            look(c.triads, triadsHeld, kSoftParticleMaxTriads);
    };
    const float invCell = 1.0f / cell;
    const int32_t x0 = CellOf(box.lowerBound.x, invCell);
    const int32_t x1 = CellOf(box.upperBound.x, invCell);
    const int32_t y0 = CellOf(box.lowerBound.y, invCell);
    const int32_t y1 = CellOf(box.upperBound.y, invCell);
    // Computed in double because each side can span about two thousand million cells, and the
    // product would overflow an integer.
    const double cells = (static_cast<double>(x1) - x0 + 1) * (static_cast<double>(y1) - y0 + 1);
    // When the box covers more cells than are filled, visiting the filled ones is cheaper; the
    // position test in look still rejects those outside the box.
    if (cells > static_cast<double>(g->open.size())) {
        for (auto& entry : g->open)
            lookCell(entry.second);
    } else {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                if (auto it = g->open.find(CellKey(x, y)); it != g->open.end())
                    lookCell(it->second);
    }
    // An elastic particle with room for both kinds sits in two lists and can be found twice;
    // MakeBonds also needs the result ascending.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Rebuilds the arrays in the order given, dropping the particles it leaves out, then brings bonds,
// counts and group ranges into line. The list of groups must hold no nulls here; Step removes the
// holes before it calls Compact.
void SoftParticleSystem::Reorder(const std::vector<int32_t>& order)
{
    ++layout;
    // Maps old index to new, with -1 for dropped: keeping 0, 2 and 3 of four particles gives 0,
    // -1, 1, 2.
    std::vector<int32_t> newIndex(static_cast<size_t>(Count()), -1);
    for (size_t k = 0; k < order.size(); ++k)
        newIndex[static_cast<size_t>(order[k])] = static_cast<int32_t>(k);
    auto permute = [&](auto& array) {
        std::remove_reference_t<decltype(array)> next;
        next.reserve(order.size());
        for (int32_t i : order)
            next.push_back(array[static_cast<size_t>(i)]);
        array.swap(next);
    };
    permute(flags);
    permute(position);
    permute(velocity);
    permute(colour);
    permute(category);
    permute(group);
    permute(depth);
    // Renames an end in place and tells whether its particle survived; a bond that has lost an end
    // is erased.
    auto remap = [&](int32_t& i) { return (i = newIndex[static_cast<size_t>(i)]) >= 0; };
    std::erase_if(pairs, [&](Pair& p) { return !(remap(p.a) & remap(p.b)); });
    std::erase_if(triads, [&](Triad& t) { return !(remap(t.a) & remap(t.b) & remap(t.c)); });
    // Counted afresh, since the bonds just erased give their surviving ends room for new ones.
    pairsHeld.assign(order.size(), 0);
    triadsHeld.assign(order.size(), 0);
    for (const Pair& p : pairs)
        for (int32_t i : {p.a, p.b})
            ++pairsHeld[static_cast<size_t>(i)];
    for (const Triad& t : triads)
        for (int32_t i : {t.a, t.b, t.c})
            ++triadsHeld[static_cast<size_t>(i)];
    // Sentinels that any real index replaces, so the pass below can find the lowest and highest
    // member.
    for (SoftParticleGroup* g : groups) {
        g->first = INT_MAX;
        g->last = INT_MIN;
    }
    // One pass rebuilds the ranges. They stay unbroken because Compact passes the survivors in
    // their old order.
    for (int32_t i = 0; i < Count(); ++i) {
        if (SoftParticleGroup* g = group[static_cast<size_t>(i)]) {
            g->first = std::min(g->first, i);
            g->last = std::max(g->last, i + 1);
        }
    }
    // Groups without survivors become the empty range [0, 0) instead of keeping the sentinels.
    for (SoftParticleGroup* g : groups)
        if (g->first == INT_MAX)
            g->first = g->last = 0;
}

// Removes what was marked dead, then frees the groups that this or an earlier change left empty.
// After it, indices from before the call may name other particles.
void SoftParticleSystem::Compact()
{
    if (anyDead) {
        std::vector<int32_t> order;
        order.reserve(flags.size());
        for (int32_t i = 0; i < Count(); ++i)
            if (!(flags[static_cast<size_t>(i)] & kParticleZombie))
                order.push_back(i);
        Reorder(order);
        anyDead = false;
        // Losing particles can expose the inside of a group, so its depths no longer hold.
        for (SoftParticleGroup* g : groups)
            g->depthStale = true;
    }
    // However many were emptied, one pass over the groups.
    auto gone = [](const SoftParticleGroup* g) {
        // An empty group stays if it was not set to go automatically or is allowed to be empty.
        return g->Count() == 0 && g->destroyAutomatically && !(g->groupFlags & kParticleGroupCanBeEmpty);
    };
    if (std::none_of(groups.begin(), groups.end(), gone))
        return;
    // A partition rather than a removal, since the tail must still hold the emptied groups for the
    // loop below; stable, so that those kept stay in order.
    auto keep = std::stable_partition(groups.begin(), groups.end(), [&](const SoftParticleGroup* g) { return !gone(g); });
    std::vector<SoftParticleGroup*> empty(keep, groups.end());
    groups.erase(keep, groups.end());
    for (size_t k = 0; k < groups.size(); ++k)
        groups[k]->listed = static_cast<int32_t>(k);
    // Forget calls the listener, so the list and the places in it are put right before the first
    // call.
    for (SoftParticleGroup* g : empty) {
        live.erase(g);
        Forget(g);
    }
}

// With no living particle the box comes out inverted, lower bound above upper; FindBodyContacts
// returns before using it in that case.
b2AABB SoftParticleSystem::Bounds(float grow) const
{
    b2AABB box;
    box.lowerBound = b2Vec2(FLT_MAX, FLT_MAX);
    box.upperBound = b2Vec2(-FLT_MAX, -FLT_MAX);
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] & kParticleZombie)
            continue;
        box.lowerBound = b2Min(box.lowerBound, position[i]);
        box.upperBound = b2Max(box.upperBound, position[i]);
    }
    return Grown(box, grow);
}

// Visits living particles whose positions lie in the box. It reads the proxies FindContacts
// sorted, so that must have run in the same step, with the same diameter and before the particles
// move.
template <class Visit>
void SoftParticleSystem::ForEachNear(const b2AABB& box, Visit visit) const
{
    const float invCell = 1.0f / Diameter();
    const int32_t x0 = CellOf(box.lowerBound.x, invCell);
    const int32_t x1 = CellOf(box.upperBound.x, invCell);
    const int32_t y0 = CellOf(box.lowerBound.y, invCell);
    const int32_t y1 = CellOf(box.upperBound.y, invCell);
    const double cells = (static_cast<double>(x1) - x0 + 1) * (static_cast<double>(y1) - y0 + 1);
    auto inside = [&](const b2Vec2& p) {
        return p.x >= box.lowerBound.x && p.x <= box.upperBound.x && p.y >= box.lowerBound.y &&
               p.y <= box.upperBound.y;
    };
    // A box with more cells than there are particles is cheaper to answer by testing every
    // particle.
    if (cells > static_cast<double>(proxies.size())) {
        for (const Proxy& proxy : proxies)
            if (inside(position[static_cast<size_t>(proxy.index)]))
                visit(proxy.index);
        return;
    }
    // The cells x0 to x1 of one row are consecutive keys, so one binary search and a forward walk
    // cover the row.
    for (int32_t y = y0; y <= y1; ++y) {
        auto from = std::lower_bound(proxies.begin(), proxies.end(), Proxy{CellKey(x0, y), 0, {}});
        const uint64_t end = CellKey(x1, y);
        for (auto it = from; it != proxies.end() && it->key <= end; ++it)
            if (inside(position[static_cast<size_t>(it->index)]))
                visit(it->index);
    }
}

// Cell by cell: each cell's own pairs, then its pairs with the cell to the right
// and the three cells of the next row, read from the sorted proxies, which carry
// their positions so the tests stay in one block of memory.
void SoftParticleSystem::FindContacts()
{
    const float diameter = Diameter();
    const float invDiameter = 1.0f / diameter;
    proxies.clear();
    for (int32_t i = 0; i < Count(); ++i) {
        const size_t k = static_cast<size_t>(i);
        if (!(flags[k] & kParticleZombie))
            proxies.push_back(
                {CellKey(CellOf(position[k].x, invDiameter), CellOf(position[k].y, invDiameter)), i, position[k]});
    }
    std::sort(proxies.begin(), proxies.end(), [](const Proxy& a, const Proxy& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    });
    contacts.clear();
    // Starts the weights at zero for the step; FindBodyContacts adds to them afterwards.
    weight.assign(flags.size(), 0.0f);
    // The weight falls from 1 for two particles on one spot to 0 at a diameter: 0.75 of a diameter
    // apart gives 0.25. The normal points from a to b, and the solvers take their signs from that.
    auto test = [&](const Proxy& pa, const Proxy& pb) {
        const b2Vec2 d = pb.position - pa.position;
        const float d2 = b2Dot(d, d);
        if (d2 >= diameter * diameter)
            return;
        const float distance = std::sqrt(d2);
        const float w = 1.0f - distance * invDiameter;
        // Coincident particles get an arbitrary fixed direction, without which they could not be
        // pushed apart.
        const b2Vec2 n = distance > 0.0f ? (1.0f / distance) * d : b2Vec2(0.0f, 1.0f);
        const size_t a = static_cast<size_t>(pa.index);
        const size_t b = static_cast<size_t>(pb.index);
        // The flags of both are merged, so most solvers act on a contact when either particle has
        // the property.
        contacts.push_back({pa.index, pb.index, w, n, flags[a] | flags[b]});
        weight[a] += w;
        weight[b] += w;
    };
    // Each particle tests at most kSoftParticleContactTests others a step, so particles
    // piled on one spot cost a bounded step rather than one growing with the pile's
    // square; loose or packed particles never come near it. The pile's pressure
    // still spreads it out over the next steps.
    const size_t n = proxies.size();
    std::vector<size_t> open;
    std::vector<int32_t> tests;
    // Takes one run of equal keys, that is one cell, at a time. Only the cell to the right and the
    // row above in number are searched; the opposite neighbours dealt with their pairs when their
    // own turn came.
    for (size_t s = 0; s < n;) {
        const uint64_t key = proxies[s].key;
        size_t e = s + 1;
        while (e < n && proxies[e].key == key)
            ++e;
        // Tests are charged to the particle of this cell, first against its own cell and then
        // against the neighbours.
        tests.assign(e - s, 0);
        for (size_t i = s; i < e; ++i)
            for (size_t j = i + 1; j < e && tests[i - s] < kSoftParticleContactTests; ++j, ++tests[i - s])
                test(proxies[i], proxies[j]);
        open.clear();
        for (size_t i = s; i < e; ++i)
            if (tests[i - s] < kSoftParticleContactTests)
                open.push_back(i);
        auto against = [&](const Proxy& other) {
            for (size_t i : open) {
                test(proxies[i], other);
                ++tests[i - s];
            }
            // Particles that have used up their tests drop out, and the searches below stop once
            // none is left.
            std::erase_if(open, [&](size_t i) { return tests[i - s] >= kSoftParticleContactTests; });
        };
        // Undoes CellKey: flipping the same sign bits again gives back the column and row.
        const int32_t cx = static_cast<int32_t>(static_cast<uint32_t>(key) ^ 0x80000000u);
        const int32_t cy = static_cast<int32_t>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u);
        // The right-hand cell has the next higher key, so if it has particles they start exactly
        // at e.
        for (size_t j = e; j < n && !open.empty() && proxies[j].key == CellKey(cx + 1, cy); ++j)
            against(proxies[j]);
        // The three cells of the next row have consecutive keys, so one range covers them.
        const uint64_t last = CellKey(cx + 1, cy + 1);
        auto from = std::lower_bound(proxies.begin() + static_cast<std::ptrdiff_t>(e), proxies.end(),
                                     Proxy{CellKey(cx - 1, cy + 1), 0, {}});
        for (auto it = from; it != proxies.end() && !open.empty() && it->key <= last; ++it)
            against(*it);
        s = e;
    }
}

// Records particles within a diameter of a solid fixture and adds to the weights from
// FindContacts, so that a wall counts towards pressure as a neighbour would. One body can appear
// several times for a particle, once for each shape child it is near.
void SoftParticleSystem::FindBodyContacts()
{
    bodyContacts.clear();
    if (proxies.empty())
        return;
    const float diameter = Diameter();
    const float invDiameter = 1.0f / diameter;
    const float invMass = 1.0f / ParticleMass();
    for (b2Fixture* fixture : FixturesIn(world, Bounds(diameter))) {
        b2Body* body = fixture->GetBody();
        const b2Shape* shape = fixture->GetShape();
        const b2Transform& xf = body->GetTransform();
        const float bm = body->GetMass();
        // Box2D gives the inertia about the body's origin, while the impulses act about its centre
        // of mass. With mass 2, a centre 1 from the origin and an inertia of 5, the part about the
        // centre is 5 - 2 = 3.
        const float bI = body->GetInertia() - bm * body->GetLocalCenter().LengthSquared();
        // Box2D gives static and kinematic bodies no mass; an inverse of 0 makes them immovable.
        const float invBm = bm > 0.0f ? 1.0f / bm : 0.0f;
        const float invBI = bI > 0.0f ? 1.0f / bI : 0.0f;
        for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
            ForEachNear(Grown(fixture->GetAABB(child), diameter), [&](int32_t a) {
                const b2Vec2 p = position[static_cast<size_t>(a)];
                float d = 0.0f;
                b2Vec2 n;
                if (!ShapeDistance(shape, xf, child, p, &d, &n) || d >= diameter)
                    return;
                // Wall particles count as infinitely heavy.
                const float invAm = (flags[static_cast<size_t>(a)] & kParticleWall) ? 0.0f : invMass;
                const float rpn = b2Cross(p - body->GetWorldCenter(), -n);
                // The combined inverse mass seen at the contact point, including how easily the
                // body turns when pushed off-centre.
                const float invM = invAm + invBm + invBI * rpn * rpn;
                // Inside the shape d is negative, so the weight exceeds 1 and the push grows with
                // depth: half a diameter in gives 1.5.
                const float w = 1.0f - d * invDiameter;
                // The normal is turned round to point from the particle into the body, as contact
                // normals point from a to b. When neither side can move the mass is 0, and so are
                // the impulses made from it.
                bodyContacts.push_back({a, body, w, -n, invM > 0.0f ? 1.0f / invM : 0.0f});
                weight[static_cast<size_t>(a)] += w;
            });
        }
    }
}

// Pushes crowded particles apart, in proportion to the weight above kMinWeight. The scale is the
// pressure that belongs to a speed of one diameter a step, so behaviour follows the step length.
void SoftParticleSystem::SolvePressure(float dt)
{
    const float criticalVelocity = Diameter() / dt;
    const float criticalPressure = settings.density * criticalVelocity * criticalVelocity;
    const float perWeight = kPressureStrength * criticalPressure;
    const float maxPressure = kMaxPressure * criticalPressure;
    accumulation.assign(flags.size(), 0.0f);
    // A weight of 3 gives 0.05 x 2 = 0.1 of the critical pressure, and the cap of 0.25 is met at
    // weight 6. Powder gets none and is kept apart by SolvePowder instead.
    for (size_t i = 0; i < flags.size(); ++i)
        if (!(flags[i] & (kParticlePowder | kParticleZombie)))
            accumulation[i] = std::min(perWeight * std::max(0.0f, weight[i] - kMinWeight), maxPressure);
    const float velocityPerPressure = dt / (settings.density * Diameter());
    const float invMass = 1.0f / ParticleMass();
    for (const BodyContact& c : bodyContacts) {
        const size_t a = static_cast<size_t>(c.index);
        // The contact's own weight is added, so even a lone particle with no pressure is pushed
        // off a body.
        const float h = accumulation[a] + perWeight * c.weight;
        const b2Vec2 f = (velocityPerPressure * c.weight * c.mass * h) * c.normal;
        velocity[a] -= invMass * f;
        c.body->ApplyLinearImpulse(f, position[a], true);
    }
    // Equal masses let f be a plain change of velocity; applied with opposite signs, it keeps the
    // total momentum.
    for (const Contact& c : contacts) {
        const size_t a = static_cast<size_t>(c.a);
        const size_t b = static_cast<size_t>(c.b);
        const b2Vec2 f = (velocityPerPressure * c.weight * (accumulation[a] + accumulation[b])) * c.normal;
        velocity[a] -= f;
        velocity[b] += f;
    }
}

// Takes speed out of particles and bodies that are closing on one another; those already parting
// are left alone.
void SoftParticleSystem::SolveDamping(float dt)
{
    const float linear = settings.damping;
    const float quadratic = dt / Diameter();
    const float invMass = 1.0f / ParticleMass();
    for (const BodyContact& c : bodyContacts) {
        const size_t a = static_cast<size_t>(c.index);
        const b2Vec2 p = position[a];
        // The body's speed relative to the particle along the normal, which points into the body:
        // negative means closing.
        const float vn = b2Dot(c.body->GetLinearVelocityFromWorldPoint(p) - velocity[a], c.normal);
        if (vn >= 0.0f)
            continue;
        const float damping = std::max(linear * c.weight, std::min(-quadratic * vn, 0.5f));
        const b2Vec2 f = (damping * c.mass * vn) * c.normal;
        velocity[a] += invMass * f;
        c.body->ApplyLinearImpulse(-f, p, true);
    }
    for (const Contact& c : contacts) {
        const size_t a = static_cast<size_t>(c.a);
        const size_t b = static_cast<size_t>(c.b);
        const float vn = b2Dot(velocity[b] - velocity[a], c.normal);
        if (vn >= 0.0f)
            continue;
        // The second term is the part of a diameter closed in one step: 0.2 gives 0.2, while 0.9
        // is held to 0.5. Both sides receive f, so a factor of 0.5 removes the whole closing speed
        // without reversing it.
        const float damping = std::max(linear * c.weight, std::min(-quadratic * vn, 0.5f));
        const b2Vec2 f = (damping * vn) * c.normal;
        velocity[a] += f;
        velocity[b] -= f;
    }
}

// Draws velocities together in every direction, sliding included, where SolveDamping acts along
// the normal alone.
void SoftParticleSystem::SolveViscous()
{
    const float invMass = 1.0f / ParticleMass();
    for (const BodyContact& c : bodyContacts) {
        const size_t a = static_cast<size_t>(c.index);
        if (!(flags[a] & kParticleViscous))
            continue;
        const b2Vec2 p = position[a];
        const b2Vec2 f = (kViscousStrength * c.mass * c.weight) * (c.body->GetLinearVelocityFromWorldPoint(p) - velocity[a]);
        velocity[a] += invMass * f;
        c.body->ApplyLinearImpulse(-f, p, true);
    }
    for (const Contact& c : contacts) {
        if (!(c.flags & kParticleViscous))
            continue;
        const size_t a = static_cast<size_t>(c.a);
        const size_t b = static_cast<size_t>(c.b);
        // At weight 1 each side takes a quarter of the difference, which halves it in one step.
        const b2Vec2 f = (kViscousStrength * c.weight) * (velocity[b] - velocity[a]);
        velocity[a] += f;
        velocity[b] -= f;
    }
}

// Keeps powder grains apart without pressure: contacts closer than 0.75 of a diameter, weight
// above 0.25, are pushed and looser ones ignored, so powder does not swell.
void SoftParticleSystem::SolvePowder(float dt)
{
    const float strength = kPowderStrength * Diameter() / dt;
    const float minWeight = 1.0f - kStrideRatio;
    const float invMass = 1.0f / ParticleMass();
    for (const BodyContact& c : bodyContacts) {
        const size_t a = static_cast<size_t>(c.index);
        if (!(flags[a] & kParticlePowder) || c.weight <= minWeight)
            continue;
        const b2Vec2 f = (strength * c.mass * (c.weight - minWeight)) * c.normal;
        velocity[a] -= invMass * f;
        c.body->ApplyLinearImpulse(f, position[a], true);
    }
    for (const Contact& c : contacts) {
        if (!(c.flags & kParticlePowder) || c.weight <= minWeight)
            continue;
        const b2Vec2 f = (strength * (c.weight - minWeight)) * c.normal;
        velocity[static_cast<size_t>(c.a)] -= f;
        velocity[static_cast<size_t>(c.b)] += f;
    }
}

// Works in two passes because the force on a contact needs the finished sums of both particles.
void SoftParticleSystem::SolveTensile(float dt)
{
    accumulation2.assign(flags.size(), b2Vec2(0.0f, 0.0f));
    for (const Contact& c : contacts) {
        if (!(c.flags & kParticleTensile))
            continue;
        // The sum points away from a particle's neighbours: it nearly cancels inside the fluid and
        // is large at the surface, which makes it a measure of where the surface lies.
        accumulation2[static_cast<size_t>(c.a)] -= c.weight * c.normal;
        accumulation2[static_cast<size_t>(c.b)] += c.weight * c.normal;
    }
    const float criticalVelocity = Diameter() / dt;
    const float pressure = kTensilePressure * criticalVelocity;
    const float normal = kTensileNormal * criticalVelocity;
    const float maxVariation = kMaxForce * criticalVelocity;
    for (const Contact& c : contacts) {
        if (!(c.flags & kParticleTensile))
            continue;
        const size_t a = static_cast<size_t>(c.a);
        const size_t b = static_cast<size_t>(c.b);
        const float h = weight[a] + weight[b];
        const b2Vec2 s = accumulation2[b] - accumulation2[a];
        // The first term turns negative when the two weights add up to less than 2, and a negative
        // force draws the particles together; the second works against differing surface
        // directions. Multiplying by the contact weight fades the force out at a diameter.
        const float fn = std::min(pressure * (h - 2.0f) + normal * b2Dot(s, c.normal), maxVariation) * c.weight;
        velocity[a] -= fn * c.normal;
        velocity[b] += fn * c.normal;
    }
}

// Pulls each triangle towards its rest shape, turned to match its present attitude, so bodies may
// rotate and travel freely but resist being deformed. It then damps the motion within each group.
void SoftParticleSystem::SolveElastic(float dt)
{
    const float strength = kElasticStrength / dt;
    for (const Triad& t : triads) {
        if (!(t.flags & kParticleElastic))
            continue;
        const size_t a = static_cast<size_t>(t.a), b = static_cast<size_t>(t.b), c = static_cast<size_t>(t.c);
        // Uses the positions the step would lead to, so that the correction answers this step's
        // motion too.
        b2Vec2 pa = position[a] + dt * velocity[a];
        b2Vec2 pb = position[b] + dt * velocity[b];
        b2Vec2 pc = position[c] + dt * velocity[c];
        const b2Vec2 mid = (1.0f / 3.0f) * (pa + pb + pc);
        pa -= mid;
        pb -= mid;
        pc -= mid;
        b2Rot r;
        // Sums of cross and dot products between rest and present corners give the sine and cosine
        // of the best-fitting turn, up to a common factor. After an exact quarter turn the dots
        // add up to 0 and the crosses to a positive number, so r becomes s = 1, c = 0.
        r.s = b2Cross(t.pa, pa) + b2Cross(t.pb, pb) + b2Cross(t.pc, pc);
        r.c = b2Dot(t.pa, pa) + b2Dot(t.pb, pb) + b2Dot(t.pc, pc);
        const float r2 = r.s * r.s + r.c * r.c;
        // Corners fallen onto one point define no turn, and the division below would be by zero.
        if (r2 <= 0.0f)
            continue;
        const float invR = 1.0f / std::sqrt(r2);
        r.s *= invR;
        r.c *= invR;
        const float k = strength * t.strength;
        // At strength 1 a corner moves a quarter of the way to its target in one step. Both sets
        // of corners are centred, so the three changes add up to nothing and the triangle gains no
        // momentum.
        velocity[a] += k * (b2Mul(r, t.pa) - pa);
        velocity[b] += k * (b2Mul(r, t.pb) - pb);
        velocity[c] += k * (b2Mul(r, t.pc) - pc);
    }
    // Triads only keep small triangles in shape, which damps nothing of a body's
    // slow bending: each group's particles lose part of their motion away from the
    // group's own moving and turning, so a deformed body settles back instead of
    // ringing for ever.
    for (const SoftParticleGroup* g : groups) {
        if (g->Count() == 0)
            continue;
        // Measured once before the loop, so particles changed early do not shift the reference for
        // the later ones.
        const SoftParticleGroupStats s = GroupStats(g);
        for (int32_t i = g->first; i < g->last; ++i) {
            const size_t k = static_cast<size_t>(i);
            if (!(flags[k] & kParticleElastic))
                continue;
            const b2Vec2 rigid = s.linearVelocity + b2Cross(s.angularVelocity, position[k] - s.centre);
            velocity[k] += kElasticDamping * g->strength * (rigid - velocity[k]);
        }
    }
}

// Moves both ends of a spring towards its rest length, judged by where the step would take them.
void SoftParticleSystem::SolveSpring(float dt)
{
    const float strength = kSpringStrength / dt;
    for (const Pair& p : pairs) {
        if (!(p.flags & kParticleSpring))
            continue;
        const size_t a = static_cast<size_t>(p.a), b = static_cast<size_t>(p.b);
        const b2Vec2 d = (position[b] + dt * velocity[b]) - (position[a] + dt * velocity[a]);
        const float r1 = d.Length();
        // Without a length there is no direction to push along, and the division would be by zero.
        if (r1 <= 0.0f)
            continue;
        // With a rest length of 1 and a predicted length of 1.2, each end is moved 0.25 x 0.2 =
        // 0.05 inwards, so half of the stretch goes in one step at strength 1.
        const b2Vec2 f = (strength * p.strength * (p.distance - r1) / r1) * d;
        velocity[a] -= f;
        velocity[b] += f;
    }
}

// The edges are the step's own contacts, which test each particle against at most
// kSoftParticleContactTests others: particles piled on one another cost what the
// contact search costs, not the square of the pile. Loose or packed groups see the
// same neighbours as a full search would.
void SoftParticleSystem::UpdateDepths()
{
    // Measures how far particles of solid groups lie below the surface, as the shortest path
    // through contacts to a surface particle. Only groups marked stale are measured again; the
    // rest keep their depths.
    const size_t n = flags.size();
    std::vector<uint8_t> stale(n, 0);
    bool any = false;
    for (SoftParticleGroup* g : groups) {
        if (!(g->groupFlags & kParticleGroupSolid) || !g->depthStale)
            continue;
        g->depthStale = false;
        for (int32_t i = g->first; i < g->last; ++i)
            stale[static_cast<size_t>(i)] = 1;
        any = true;
    }
    if (!any)
        return;
    // Testing one end for staleness is enough, since both ends are in the same group.
    auto inside = [&](const Contact& c) {
        const size_t a = static_cast<size_t>(c.a);
        return stale[a] && group[a] == group[static_cast<size_t>(c.b)];
    };
    struct Edge {
        int32_t to;
        float length;
    };
    // Each particle's edges in one block, as offsets into it.
    std::vector<int32_t> start(n + 1, 0);
    // Counts go one place further on, so that the running sum turns them into offsets: with 2, 1
    // and 1 edges, start becomes 0, 2, 3, 4.
    for (const Contact& c : contacts) {
        if (inside(c)) {
            ++start[static_cast<size_t>(c.a) + 1];
            ++start[static_cast<size_t>(c.b) + 1];
        }
    }
    for (size_t i = 0; i < n; ++i)
        start[i + 1] += start[i];
    std::vector<Edge> edges(static_cast<size_t>(start[n]));
    // Write positions that advance as edges are placed, while start keeps the block boundaries.
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    std::vector<float> sum(n, 0.0f);
    for (const Contact& c : contacts) {
        if (!inside(c))
            continue;
        const size_t a = static_cast<size_t>(c.a);
        const size_t b = static_cast<size_t>(c.b);
        const float length = b2Distance(position[a], position[b]);
        edges[static_cast<size_t>(fill[a]++)] = {c.b, length};
        edges[static_cast<size_t>(fill[b]++)] = {c.a, length};
        sum[a] += c.weight;
        sum[b] += c.weight;
    }
    // Particles with fewer neighbours than the inside's four are the surface.
    std::vector<float> d(n, FLT_MAX);
    using Item = std::pair<float, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    for (size_t i = 0; i < n; ++i) {
        // Neighbours 0.75 of a diameter away weigh 0.25: three give 0.75 and fall below 0.8, four
        // give 1 and do not.
        if (stale[i] && sum[i] < 0.8f) {
            d[i] = 0.0f;
            open.push({0.0f, static_cast<int32_t>(i)});
        }
    }
    // Dijkstra's search from all surface particles at once: the nearest open one is settled first,
    // so its distance is final.
    while (!open.empty()) {
        const auto [at, i] = open.top();
        open.pop();
        // A particle is queued again when a shorter path turns up; the older, longer entry is
        // skipped here.
        if (at > d[static_cast<size_t>(i)])
            continue;
        for (int32_t e = start[static_cast<size_t>(i)]; e < start[static_cast<size_t>(i) + 1]; ++e) {
            const Edge& edge = edges[static_cast<size_t>(e)];
            if (at + edge.length < d[static_cast<size_t>(edge.to)]) {
                d[static_cast<size_t>(edge.to)] = at + edge.length;
                open.push({at + edge.length, edge.to});
            }
        }
    }
    // Particles with no path to the surface get 0, since FLT_MAX as a depth would throw their
    // neighbours away.
    for (size_t i = 0; i < n; ++i)
        if (stale[i])
            depth[i] = d[i] < FLT_MAX ? d[i] : 0.0f;
}

// Particles of a solid group push out those of other groups that reach into them,
// the harder the deeper they are, so what got inside is driven to the surface.
void SoftParticleSystem::SolveSolid(float dt)
{
    // Depths are lengths: a new radius makes them again.
    if (depthDiameter != Diameter()) {
        depthDiameter = Diameter();
        for (SoftParticleGroup* g : groups)
            g->depthStale = true;
    }
    UpdateDepths();
    const float strength = kEjectionStrength / dt;
    // Depths left over in particles whose group is not solid, or who have none, must not count.
    auto depthOf = [&](size_t i) {
        const SoftParticleGroup* g = group[i];
        return g && (g->groupFlags & kParticleGroupSolid) ? depth[i] : 0.0f;
    };
    for (const Contact& c : contacts) {
        const size_t a = static_cast<size_t>(c.a);
        const size_t b = static_cast<size_t>(c.b);
        // Covers two particles without a group as well, since both are null.
        if (group[a] == group[b])
            continue;
        const float h = depthOf(a) + depthOf(b);
        if (h <= 0.0f)
            continue;
        // Depth is a length, so a depth of 0.4 at weight 0.5 moves each side 0.5 x 0.4 x 0.5 = 0.1
        // in one step.
        const b2Vec2 f = (strength * h * c.weight) * c.normal;
        velocity[a] -= f;
        velocity[b] += f;
    }
}

// Blends the colours of touching particles channel by channel, what one gains the other losing.
void SoftParticleSystem::SolveColourMixing()
{
    const int32_t mix = static_cast<int32_t>(128.0f * kColourMixing);
    auto blend = [mix](uint8_t& x, uint8_t& y) {
        // mix is 64, so a quarter of the difference moves: 0 and 200 give 12800 >> 8 = 50, leaving
        // 50 and 150. The signed arithmetic keeps a falling channel from wrapping.
        const int32_t d = (mix * (static_cast<int32_t>(y) - static_cast<int32_t>(x))) >> 8;
        x = static_cast<uint8_t>(x + d);
        y = static_cast<uint8_t>(y - d);
    };
    for (const Contact& c : contacts) {
        const size_t a = static_cast<size_t>(c.a);
        const size_t b = static_cast<size_t>(c.b);
        // Both particles must mix, so the merged flags in the contact, which tell of either,
        // cannot be used.
        if (!(flags[a] & flags[b] & kParticleColourMixing))
            continue;
        blend(colour[a].r, colour[b].r);
        blend(colour[a].g, colour[b].g);
        blend(colour[a].b, colour[b].b);
        blend(colour[a].a, colour[b].a);
    }
}

// No particle moves more than a diameter a step, so neighbours and ray casts
// never miss it.
void SoftParticleSystem::LimitVelocity(float dt)
{
    const float critical = Diameter() / dt;
    const float critical2 = critical * critical;
    for (b2Vec2& v : velocity) {
        const float v2 = b2Dot(v, v);
        if (v2 > critical2)
            v *= std::sqrt(critical2 / v2);
    }
}

// Stops particles at the surface of a fixture they would cross in this step, by casting a ray
// along their path. It has to follow LimitVelocity: a path of at most a diameter means that
// particles further than that from a fixture's box can be skipped.
void SoftParticleSystem::SolveCollision(float dt)
{
    if (proxies.empty())
        return;
    b2AABB box;
    box.lowerBound = b2Vec2(FLT_MAX, FLT_MAX);
    box.upperBound = b2Vec2(-FLT_MAX, -FLT_MAX);
    // The box takes in both ends of each path, so fixtures that are reached only at the end of the
    // step are found too.
    for (const Proxy& proxy : proxies) {
        const size_t i = static_cast<size_t>(proxy.index);
        const b2Vec2 end = position[i] + dt * velocity[i];
        box.lowerBound = b2Min(box.lowerBound, b2Min(position[i], end));
        box.upperBound = b2Max(box.upperBound, b2Max(position[i], end));
    }
    const float mass = ParticleMass();
    const float diameter = Diameter();
    for (b2Fixture* fixture : FixturesIn(world, box)) {
        b2Body* body = fixture->GetBody();
        for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
            ForEachNear(Grown(fixture->GetAABB(child), diameter), [&](int32_t a) {
                const size_t i = static_cast<size_t>(a);
                b2RayCastInput input;
                input.p1 = position[i];
                input.p2 = position[i] + dt * velocity[i];
                input.maxFraction = 1.0f;
                b2RayCastOutput output;
                // A particle at rest has no path to cast. Box2D also reports no hit for a ray
                // starting inside a circle or polygon, so those are left to the contact forces.
                if (input.p1 == input.p2 || !fixture->RayCast(&output, input, child))
                    return;
                // The target is the hit point moved out along the surface normal by Box2D's slop,
                // so the particle does not come to rest on the surface itself.
                const b2Vec2 p = (1.0f - output.fraction) * input.p1 + output.fraction * input.p2 +
                                 b2_linearSlop * output.normal;
                const b2Vec2 v = (1.0f / dt) * (p - input.p1);
                // The body receives the momentum the particle loses, so the impulse has to be
                // worked out before velocity[i] is replaced.
                body->ApplyLinearImpulse(mass * (velocity[i] - v), p, true);
                // A later fixture casts along this shortened path, so the nearer of two obstacles
                // holds whichever comes first.
                velocity[i] = v;
            });
        }
    }
}

// Replaces the velocities in a rigid group with those of one common motion, taken from its total
// momentum and spin. It runs after the collision step, so what single particles lost there slows
// or turns the whole group.
void SoftParticleSystem::SolveRigid(float dt)
{
    for (SoftParticleGroup* g : groups) {
        if (!(g->groupFlags & kParticleGroupRigid) || g->Count() == 0)
            continue;
        const SoftParticleGroupStats s = GroupStats(g);
        const b2Rot rotation(dt * s.angularVelocity);
        // A turn about the group's centre followed by its travel, written as one transform: the
        // subtracted term makes the centre itself land at s.centre + dt x s.linearVelocity.
        const b2Transform move(s.centre + dt * s.linearVelocity - b2Mul(rotation, s.centre), rotation);
        g->transform = b2Mul(move, g->transform);
        // Not a true rotation but the move less the identity, over dt, so it maps a position to
        // the velocity that leads to its target. For a quarter turn about the origin, (2,0) gets
        // (-2,2) / dt and the step ends at (0,2).
        b2Transform perSecond;
        perSecond.p = (1.0f / dt) * move.p;
        perSecond.q.s = move.q.s / dt;
        perSecond.q.c = (move.q.c - 1.0f) / dt;
        for (int32_t i = g->first; i < g->last; ++i)
            velocity[static_cast<size_t>(i)] = b2Mul(perSecond, position[static_cast<size_t>(i)]);
    }
}

// Advances the particles by dt: gravity, contacts, forces, limits, then movement and clearing up.
// The forces change velocities alone and positions move once near the end, so contacts found at
// the start stay valid throughout.
void SoftParticleSystem::Step(float dt)
{
    // Positions and flags may change from here on, so cells filed for joins are out of date even
    // if no index changes.
    ++layout;
    // The loops of the step read through the groups without a null check, so the holes have to go
    // first.
    if (groupHoles) {
        std::erase(groups, nullptr);
        for (size_t k = 0; k < groups.size(); ++k)
            groups[k]->listed = static_cast<int32_t>(k);
        groupHoles = false;
    }
    // Written this way round, the test also catches a NaN. Compact still runs, so destroyed
    // particles and emptied groups go even while time stands still.
    if (!(dt > 0.0f) || flags.empty()) {
        Compact();
        return;
    }
    // The union of what living particles need, so that passes no particle asks for are skipped
    // altogether.
    uint32_t all = 0;
    for (uint32_t f : flags)
        all |= (f & kParticleZombie) ? 0u : f;
    uint32_t allGroups = 0;
    for (const SoftParticleGroup* g : groups)
        allGroups |= g->groupFlags;

    // Added before the forces, so that pressure and damping can answer it within the same step.
    const b2Vec2 gravity = (dt * settings.gravityScale) * world->GetGravity();
    for (size_t i = 0; i < flags.size(); ++i)
        if (!(flags[i] & (kParticleZombie | kParticleWall)))
            velocity[i] += gravity;

    // Has to come before FindBodyContacts, which uses its sorted proxies and adds to its weights.
    FindContacts();
    FindBodyContacts();
    SolvePressure(dt);
    SolveDamping(dt);
    if (all & kParticleViscous)
        SolveViscous();
    if (all & kParticlePowder)
        SolvePowder(dt);
    if (all & kParticleTensile)
        SolveTensile(dt);
    if (all & kParticleElastic)
        SolveElastic(dt);
    if (all & kParticleSpring)
        SolveSpring(dt);
    if (allGroups & kParticleGroupSolid)
        SolveSolid(dt);
    if (all & kParticleColourMixing)
        SolveColourMixing();
    LimitVelocity(dt);
    SolveCollision(dt);
    if (allGroups & kParticleGroupRigid)
        SolveRigid(dt);
    // Zeroed after the last change to velocities, because the solvers push wall particles like
    // others.
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] & kParticleWall)
            velocity[i] = b2Vec2(0.0f, 0.0f);
    for (size_t i = 0; i < flags.size(); ++i)
        if (!(flags[i] & kParticleZombie))
            position[i] += dt * velocity[i];
    // Left to the end because contacts and proxies refer to particles by index, and removal
    // renumbers them.
    Compact();
}
