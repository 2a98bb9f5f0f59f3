// Soft-body particles: our own particle system on top of Box2D 2.4, which has none.
// Everything here is in metres, seconds and radians; the world converts.
//
// The contract:
// - One system per world, owned by it, stepped right after every library sub-step
//   with the same dt. Main thread only; never while the library world is locked.
// - Storage is a set of arrays indexed alike: flags, position, velocity, colour,
//   category (an int32 scripts choose, never a pointer), group, and the solver's
//   scratch. A particle's index is its place in the arrays.
// - Deleting marks a particle dead (kParticleZombie); the arrays are compacted,
//   order kept, at the end of the next sub-step. Until then indices and counts
//   include the dead, and the dead take no part in the step. Nothing is called back
//   when particles go.
// - A group owns one contiguous index range. Its particles are laid on a grid of
//   stride 0.75 x diameter, each grid point kept when the shape's TestPoint holds,
//   then moved by the group's transform. Joining moves the second group's range
//   next to the first. A group's mass is count x density x stride^2. A group left
//   without particles is destroyed at compaction and the listener told.
// - Each sub-step, in this order: gravity x gravity scale; neighbours on a grid of
//   cell = diameter with weight 1 - d / diameter, and the fixtures near each
//   particle (b2World::QueryAABB; every fixture but sensors, whatever its collision
//   category: particles carry none of their own); pressure, damping, viscous,
//   powder, tensile, elastic (triads, the group's deforming motion damped) and
//   spring (pairs) forces, pairs and triads being made when a group is created or
//   joined (no more than kSoftParticleMaxPairs and kSoftParticleMaxTriads a
//   particle; a join bonds the second group with the first's particles near it); solid ejection between groups, by each particle's depth inside its
//   solid group; colour mixing; the speed limit of one diameter per step; moves
//   ray-cast against the fixtures, the opposite impulse going to the body; rigid
//   groups moved as rigid bodies; wall particles held still; integration;
//   compaction.
// - Settings start as in kSoftParticleDefaults. A maximum count of 0 means no
//   limit of the game's own; no world holds more than kSoftParticleLimit, whose
//   step would otherwise take as long as a game cares to fill it. A create beyond
//   either answers kInvalidParticle.
// - Callers check indices and ranges and give finite numbers, a positive radius
//   and density, and shapes of a sensible number of grid points; the system itself
//   ignores indices out of range.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Particle flags, the values scripts pass.
constexpr uint32_t kParticleWater = 0;
constexpr uint32_t kParticleZombie = 1u << 1;
constexpr uint32_t kParticleWall = 1u << 2;
constexpr uint32_t kParticleSpring = 1u << 3;
constexpr uint32_t kParticleElastic = 1u << 4;
constexpr uint32_t kParticleViscous = 1u << 5;
constexpr uint32_t kParticlePowder = 1u << 6;
constexpr uint32_t kParticleTensile = 1u << 7;
constexpr uint32_t kParticleColourMixing = 1u << 8;

// Group flags.
constexpr uint32_t kParticleGroupSolid = 1u << 0;
constexpr uint32_t kParticleGroupRigid = 1u << 1;
constexpr uint32_t kParticleGroupCanBeEmpty = 1u << 2;

constexpr int32_t kInvalidParticle = -1;
constexpr int32_t kSoftParticleLimit = 1 << 16;
// The most others one particle is tested against for contact in a step.
constexpr int32_t kSoftParticleContactTests = 64;
// The most bonds one particle holds: spring pairs and elastic triads. Inside a
// group's grid a particle holds 4 and 12; a bond that would pass either bound is not
// made, so that joining groups laid on one another costs at most this per particle.
constexpr int32_t kSoftParticleMaxPairs = 8;
constexpr int32_t kSoftParticleMaxTriads = 24;

struct SoftParticleSettings {
    float radius;
    float density;
    float damping;
    float gravityScale;
    int32_t maxCount;
};
constexpr SoftParticleSettings kSoftParticleDefaults = {1.0f, 1.0f, 1.0f, 1.0f, 0};

struct ParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct SoftParticleDef {
    uint32_t flags = 0;
    b2Vec2 position = b2Vec2(0.0f, 0.0f);
    b2Vec2 velocity = b2Vec2(0.0f, 0.0f);
    ParticleColour colour;
    int32_t category = 0;
};

struct SoftParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position = b2Vec2(0.0f, 0.0f);
    float angle = 0.0f;
    b2Vec2 linearVelocity = b2Vec2(0.0f, 0.0f);
    float angularVelocity = 0.0f;
    ParticleColour colour;
    float strength = 1.0f;
    const b2Shape* shape = nullptr; // circle or polygon; not owned
    bool destroyAutomatically = true;
    int32_t category = 0;
};

struct SoftParticleGroup {
    int32_t first = 0;
    int32_t last = 0; // one past the end
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    bool destroyAutomatically = true;
    b2Transform transform;
    int32_t category = 0;
    bool depthStale = true; // a solid group's depths are worked out again before use
    int32_t slot = -1;      // the owner's handle for it, kept here so it is found at once
    // Its particles a join may still bond, by cell of bond reach and by what they can
    // take (a pair with anything: spring ones; a pair with a spring particle only; a
    // triad), so that a join looks only near the joining group. Good while openLayout
    // and openCell are the system's layout and bond reach.
    struct OpenCell {
        std::vector<int32_t> springs, plain, triads;
    };
    std::unordered_map<uint64_t, OpenCell> open;
    uint64_t openLayout = UINT64_MAX;
    uint64_t walkedLayout = UINT64_MAX; // the layout its last walk was made in
    int32_t listed = -1; // its place in the system's list
    float openCell = 0.0f;

    int32_t Count() const { return last - first; }
};

struct SoftParticleGroupStats {
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre = b2Vec2(0.0f, 0.0f);
    b2Vec2 linearVelocity = b2Vec2(0.0f, 0.0f);
    float angularVelocity = 0.0f;
};

class SoftParticleSystem {
public:
    explicit SoftParticleSystem(b2World* world);
    ~SoftParticleSystem();
    SoftParticleSystem(const SoftParticleSystem&) = delete;
    SoftParticleSystem& operator=(const SoftParticleSystem&) = delete;

    int32_t CreateParticle(const SoftParticleDef& def);
    void DestroyParticle(int32_t index);
    // Marks every live particle inside the placed shape; the number marked.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
    SoftParticleGroup* CreateGroup(const SoftParticleGroupDef& def);
    void DestroyGroupParticles(SoftParticleGroup* group);
    // b's particles join a; b is destroyed (the listener told).
    void JoinGroups(SoftParticleGroup* a, SoftParticleGroup* b);
    void SetGroupFlags(SoftParticleGroup* group, uint32_t flags)
    {
        group->groupFlags = flags;
        group->depthStale = true;
    }
    // Flags through here, so that what a join may bond is known again.
    void SetFlags(int32_t index, uint32_t value)
    {
        flags[static_cast<size_t>(index)] = value;
        ++layout;
    }
    SoftParticleGroupStats GroupStats(const SoftParticleGroup* group) const;
    bool HasGroup(const SoftParticleGroup* group) const;

    void Step(float dt);

    int32_t Count() const { return static_cast<int32_t>(flags.size()); }
    float ParticleMass() const;
    float Stride() const { return 0.75f * Diameter(); }
    // The particle pairs in contact at the last step.
    size_t ContactCount() const { return contacts.size(); }
    float Diameter() const { return 2.0f * settings.radius; }

    // Told before a group is freed.
    void (*groupDestroyed)(void* context, SoftParticleGroup* group) = nullptr;
    void* listenerContext = nullptr;

    SoftParticleSettings settings = kSoftParticleDefaults;
    std::vector<uint32_t> flags;
    std::vector<b2Vec2> position;
    std::vector<b2Vec2> velocity;
    std::vector<ParticleColour> colour;
    std::vector<int32_t> category;
    std::vector<SoftParticleGroup*> group;

    struct Pair {
        int32_t a, b;
        uint32_t flags;
        float strength, distance;
    };
    struct Triad {
        int32_t a, b, c;
        uint32_t flags;
        float strength;
        b2Vec2 pa, pb, pc;
    };
    std::vector<Pair> pairs;
    std::vector<Triad> triads;

private:
    struct Contact {
        int32_t a, b;
        float weight;
        b2Vec2 normal;
        uint32_t flags;
    };
    struct BodyContact {
        int32_t index;
        b2Body* body;
        float weight;
        b2Vec2 normal;
        float mass;
    };
    struct Proxy {
        uint64_t key;
        int32_t index;
        b2Vec2 position;
        bool operator<(const Proxy& o) const { return key < o.key; }
    };

    void FindContacts();
    void FindBodyContacts();
    template <class Visit>
    void ForEachNear(const b2AABB& box, Visit visit) const;
    void SolvePressure(float dt);
    void SolveDamping(float dt);
    void SolveViscous();
    void SolvePowder(float dt);
    void SolveTensile(float dt);
    void SolveElastic(float dt);
    void SolveSpring(float dt);
    void SolveSolid(float dt);
    // Each particle's distance inside its group, through the group's own particles
    // it touches this step, from those at its surface: every stale solid group at once.
    void UpdateDepths();
    void SolveColourMixing();
    void LimitVelocity(float dt);
    void SolveCollision(float dt);
    void SolveRigid(float dt);
    void Compact();
    // Orders the arrays as order lists the old indices; particles not listed go.
    void Reorder(const std::vector<int32_t>& order);
    // Swaps [low, middle) and [middle, high) in every array, bonds and group ranges
    // following.
    void Rotate(int32_t low, int32_t middle, int32_t high);
    // Pairs and triads among [first, last); with split, only those reaching across it.
    void MakeBonds(int32_t first, int32_t last, int32_t split);
    void DestroyGroup(SoftParticleGroup* g);
    // Frees a group already out of the list, the listener told.
    void Forget(SoftParticleGroup* g);
    b2AABB Bounds(float grow) const;
    // The first part's particles that may bond with a second part in the box.
    std::vector<int32_t> JoinCandidates(SoftParticleGroup* g, int32_t split, const b2AABB& box, float cell,
                                        uint32_t secondFlags);
    void AddOpen(SoftParticleGroup* g, int32_t first, int32_t last);

    b2World* world;
    // In making order; a destroyed group leaves a hole until the next step.
    std::vector<SoftParticleGroup*> groups;
    std::unordered_set<const SoftParticleGroup*> live;
    bool groupHoles = false;
    // Bumped whenever positions, indices or flags change.
    uint64_t layout = 0;
    bool anyDead = false;
    float depthDiameter = 0.0f; // the diameter the depths were worked out with

    std::vector<Contact> contacts;
    std::vector<BodyContact> bodyContacts;
    std::vector<Proxy> proxies;
    std::vector<float> weight;
    std::vector<float> depth;
    // The pairs and triads each particle is in, kept with the bonds.
    std::vector<uint8_t> pairsHeld;
    std::vector<uint8_t> triadsHeld;
    std::vector<float> accumulation;
    std::vector<b2Vec2> accumulation2;
};
