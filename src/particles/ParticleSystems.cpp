/*
 * Keeps a global table of particle systems, in which callers name a system by its slot index and
 * an emitter by its index within the system. Calls resolve the index through ParticleSystem_Get or
 * EmitterInUse and mostly do nothing when it names no record. Creation requests, direct or from an
 * emitter burst, end in AppendParticles, which grows the system's array, allocates a record and
 * lets Particle_Birth fill it from the particle type. In games that use layers a system is also
 * tied to a layer element, placed at creation and removed when the system is cleared or destroyed.
 */
#include "ParticleSystems.h"

#include "Console.h"
#include "Layers.h"
#include "ParticleLayers.h"
#include "ParticleTypes.h"
#include "Random.h"
#include "RunnerHooks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Slots hold null once their system is destroyed and are then reused; the table itself shrinks
// only in ParticleSystem_DestroyAll.
CParticleSystem** g_systems = nullptr;
int32_t g_systemCount = 0;
// Counts emitters over all systems: raised by ParticleEmitter_Create, lowered by
// ParticleEmitter_Destroy and ParticleEmitter_DestroyAll.
int32_t g_liveEmitters = 0;
// The last serial given out. It is not reset when the table is freed, so systems made afterwards
// still get new numbers.
uint32_t g_lastSystemSerial = 0;

// Returns zero-filled memory and aborts when there is none, so callers use the result without a
// check.
template <typename T>
T* AllocCleared(size_t count = 1)
{
    auto* p = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (p == nullptr && count != 0)
        std::abort();
    return p;
}

// Resizes an array of record pointers and nulls the added slots, which the release loops and the
// free before reuse depend on. The records stay where they are, but the array may move, so the
// caller must store the returned pointer.
template <typename T>
T** GrowArray(T** array, int32_t oldCount, int32_t newCount)
{
    auto** grown = static_cast<T**>(std::realloc(array, sizeof(T*) * static_cast<size_t>(newCount)));
    if (grown == nullptr)
        std::abort();
    for (int32_t i = oldCount; i < newCount; ++i)
        grown[i] = nullptr;
    return grown;
}

void ReleaseParticles(CParticleSystem* ps)
{
    // Goes up to the capacity, not the count: slots past the live particles can still hold
    // records.
    for (int32_t i = 0; i < ps->particleCapacity; ++i)
        std::free(ps->particles[i]);
    std::free(ps->particles);
    ps->particles = nullptr;
    ps->particleCapacity = 0;
    ps->particleCount = 0;
}

void ReleaseEmitters(CParticleSystem* ps)
{
    for (int32_t i = 0; i < ps->emitterCapacity; ++i)
        std::free(ps->emitters[i]);
    std::free(ps->emitters);
    ps->emitters = nullptr;
    ps->emitterCapacity = 0;
    ps->emitterCount = 0;
}

// Frees the contents and restores the defaults, but leaves serial, elementId and destroyAtRoomEnd
// to the caller. On a newly zeroed record the two releases find nothing to free.
void ResetSystem(CParticleSystem* ps)
{
    ReleaseParticles(ps);
    ReleaseEmitters(ps);
    ps->drawOldToNew = 1;
    ps->depth = 0.0f;
    ps->x = 0.0f;
    ps->y = 0.0f;
    ps->automaticUpdate = 1;
    ps->automaticDraw = 1;
}

// Accepts a null system, so callers can pass the result of ParticleSystem_Get straight in. A
// destroyed emitter keeps its record until the slot is reused, hence the test of inUse as well as
// of the pointer.
CParticleEmitter* EmitterInUse(CParticleSystem* ps, int32_t emitter)
{
    if (ps == nullptr || emitter < 0 || emitter >= ps->emitterCount)
        return nullptr;
    CParticleEmitter* e = ps->emitters[emitter];
    return e != nullptr && e->inUse ? e : nullptr;
}

// How many of a requested number are made: at most the per-call limit.
int32_t Bounded(int64_t number)
{
    // Limits only the top: 250000 becomes 100000, while zero and negative numbers pass through for
    // the caller to handle.
    return static_cast<int32_t>(number > kMaxParticlesPerCall ? kMaxParticlesPerCall : number);
}

// Appends count particles of the type at (x, y); the system and type are valid.
void AppendParticles(CParticleSystem* ps, float x, float y, int32_t type, int32_t count, const uint32_t* colour)
{
    for (int32_t n = 0; n < count; ++n) {
        if (ps->particleCount >= ps->particleCapacity) {
            const int32_t capacity = ps->particleCapacity + kParticleGrowth;
            ps->particles = GrowArray(ps->particles, ps->particleCapacity, capacity);
            ps->particleCapacity = capacity;
        }
        const int32_t slot = ps->particleCount++;
        // The slot may hold the record of a particle that is no longer live; freeing it here keeps
        // it from leaking, and freeing null does nothing.
        std::free(ps->particles[slot]);
        ps->particles[slot] = AllocCleared<CParticle>();
        Particle_Birth(x, y, type, ps->particles[slot]);
        // Must follow the birth, which sets a colour of its own. The birth still makes its random
        // draws, so a fixed colour does not shift the random sequence.
        if (colour != nullptr)
            ps->particles[slot]->colour = *colour;
    }
}

void CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number, const uint32_t* colour)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr) {
        DebugConsole->Output("part_particles_create :: particle system does not exist!");
        return;
    }
    if (!ParticleType_Exists(type)) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    // Tested after the existence checks, so a bad system or type is reported even when no
    // particles are asked for.
    if (number < 1)
        return;
    AppendParticles(ps, x, y, type, Bounded(number), colour);
}

// One Gaussian-shaped sample in [-3, 3).
float GaussianSample()
{
    for (;;) {
        const auto x = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
        if (std::exp(static_cast<double>(x) * x * -0.5) > Random_Real(1.0))
            return x;
    }
}

} // namespace

// Null for a negative index, one past the table, or the slot of a destroyed system.
CParticleSystem* ParticleSystem_Get(int32_t system)
{
    return system >= 0 && system < g_systemCount ? g_systems[system] : nullptr;
}

// The number of slots, empty ones included, so a loop up to it must expect null from
// ParticleSystem_Get.
int32_t ParticleSystem_Count()
{
    return g_systemCount;
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    CLayerParticleSystemElement* element = nullptr;
    if (Format2Game) {
        // Placed before a slot is taken, so that a failure returns -1 with the table unchanged.
        element = ParticleLayer_PlaceNew(layerId);
        if (element == nullptr)
            return -1;
    }
    int32_t index = 0;
    // The lowest free slot is reused, so an index can later name another system; the serial tells
    // the two apart.
    while (index < g_systemCount && g_systems[index] != nullptr)
        ++index;
    if (index == g_systemCount) {
        g_systems = GrowArray(g_systems, g_systemCount, g_systemCount + 1);
        ++g_systemCount;
    }
    auto* ps = AllocCleared<CParticleSystem>();
    ps->serial = ++g_lastSystemSerial;
    ps->elementId = -1;
    ResetSystem(ps);
    g_systems[index] = ps;
    // Ties element and system to each other by index and id. With layerId -1 the depth stays at
    // the 0 set by ResetSystem; with a real layer the system takes that layer's depth.
    if (element != nullptr) {
        element->system = index;
        ps->elementId = element->id;
        ps->destroyAtRoomEnd = !persistent;
        if (layerId != -1 && element->layer != nullptr)
            ps->depth = static_cast<float>(element->layer->depth);
    }
    return index;
}

void ParticleSystem_Clear(int32_t system)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system)) {
        ResetSystem(ps);
        // Cleared, a system is on no layer until the next room start or a new layer.
        if (Format2Game)
            ParticleLayer_Remove(ps);
        ps->elementId = -1;
        ps->destroyAtRoomEnd = 0;
    }
}

void ParticleSystem_Destroy(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr)
        return;
    // Clearing frees the particles and emitters and takes the element off its layer, all of which
    // need the record, so it must precede the free.
    ParticleSystem_Clear(system);
    std::free(ps);
    g_systems[system] = nullptr;
}

void ParticleSystem_DestroyAll()
{
    for (int32_t i = 0; i < g_systemCount; ++i)
        ParticleSystem_Destroy(i);
    std::free(g_systems);
    g_systems = nullptr;
    g_systemCount = 0;
}

bool ParticleSystem_Exists(int32_t system)
{
    return ParticleSystem_Get(system) != nullptr;
}

void ParticleSystem_Position(int32_t system, float x, float y)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system)) {
        ps->x = x;
        ps->y = y;
    }
}

void ParticleSystem_DrawOrder(int32_t system, bool oldToNew)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system))
        ps->drawOldToNew = oldToNew;
}

void ParticleSystem_AutomaticUpdate(int32_t system, bool on)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system))
        ps->automaticUpdate = on;
}

void ParticleSystem_AutomaticDraw(int32_t system, bool on)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system))
        ps->automaticDraw = on;
}

int32_t ParticleSystem_CountInUse()
{
    int32_t count = 0;
    for (int32_t i = 0; i < g_systemCount; ++i)
        count += g_systems[i] != nullptr;
    return count;
}

// Starts a walk from back to front that ParticleSystem_NextDepthBelow continues. For depths 100,
// 50, 50 and -10 the walk gives 100, 50, -10 and then kNoParticleDepth; systems sharing a depth
// count as one stop.
float ParticleSystem_MaxDepth()
{
    float best = kNoParticleDepth;
    for (int32_t i = 0; i < g_systemCount; ++i)
        if (g_systems[i] != nullptr && g_systems[i]->automaticDraw && g_systems[i]->depth > best)
            best = g_systems[i]->depth;
    return best;
}

float ParticleSystem_NextDepthBelow(float depth)
{
    float best = kNoParticleDepth;
    for (int32_t i = 0; i < g_systemCount; ++i) {
        const CParticleSystem* ps = g_systems[i];
        // Both comparisons are strict, so passing back the last result always moves on, and a
        // depth at or below kNoParticleDepth is never reported.
        if (ps != nullptr && ps->automaticDraw && ps->depth < depth && ps->depth > best)
            best = ps->depth;
    }
    return best;
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number)
{
    CreateParticles(system, x, y, type, number, nullptr);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number)
{
    CreateParticles(system, x, y, type, number, &colour);
}

void ParticleSystem_ClearParticles(int32_t system)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system))
        ReleaseParticles(ps);
}

int32_t ParticleSystem_ParticleCount(int32_t system)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    return ps != nullptr ? ps->particleCount : 0;
}

// Fills a zeroed record from the type's ranges. If the type is missing the record is left
// untouched, with alive still 0. The order of the random draws decides what a seeded game
// produces, so reordering these lines changes its particles.
void Particle_Birth(float x, float y, int32_t type, CParticle* p)
{
    const CParticleType* t = ParticleType_Get(type);
    if (t == nullptr)
        return;
    p->alive = 1;
    p->type = type;
    p->x = p->xPrevious = x;
    p->y = p->yPrevious = y;
    p->speed = static_cast<float>(Particle_Ranged(t->speedMin, t->speedMax));
    p->direction = static_cast<float>(Particle_Ranged(t->directionMin, t->directionMax));
    p->angle = static_cast<float>(Particle_Ranged(t->orientationMin, t->orientationMax));
    p->age = 0;
    float life = static_cast<float>(t->lifeMin);
    // The subtraction is done in 64 bits because two int32 limits can lie further apart than int32
    // holds. With limits 20 and 30 and a draw of 0.55, life is 25.5, stored as 25.
    if (t->lifeMax - static_cast<int64_t>(t->lifeMin) > 0) {
        const float span = static_cast<float>(static_cast<int64_t>(t->lifeMax) - t->lifeMin);
        life = static_cast<float>(t->lifeMin) + static_cast<float>(Random_Real(1.0)) * span;
    }
    p->life = static_cast<int32_t>(life);
    // Reads p->type, so the type must already be set.
    Particle_BirthColour(p);
    p->alpha = t->alpha1;
    p->size = static_cast<float>(Particle_Ranged(t->sizeMin, t->sizeMax));
    p->startFrame = t->random ? static_cast<int32_t>(Random_Below(10000)) : 0;
    p->seed = static_cast<int32_t>(Random_Below(100000));
}

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr)
        return -1;
    int32_t index = 0;
    // Reuses the first slot that is empty or whose emitter was destroyed, so emitter indexes can
    // name a later emitter.
    while (index < ps->emitterCount && ps->emitters[index] != nullptr && ps->emitters[index]->inUse)
        ++index;
    if (index == ps->emitterCount) {
        ps->emitters = GrowArray(ps->emitters, ps->emitterCount, ps->emitterCount + 1);
        // Emitters grow one at a time and the count never falls on destroy, so capacity and count
        // stay equal.
        ps->emitterCapacity = ++ps->emitterCount;
    }
    // A reused slot's earlier record is released rather than lost.
    std::free(ps->emitters[index]);
    ps->emitters[index] = AllocCleared<CParticleEmitter>();
    // Set before the clear, which ignores an emitter not in use.
    ps->emitters[index]->inUse = 1;
    ParticleEmitter_Clear(system, index);
    ++g_liveEmitters;
    return index;
}

// Only marks the record as free, which keeps the other emitters' indexes valid. A second call on
// the same emitter finds it unused and leaves the live count alone.
void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = EmitterInUse(ParticleSystem_Get(system), emitter)) {
        e->inUse = 0;
        --g_liveEmitters;
    }
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr)
        return;
    // The count has to be lowered first, while the records can still be read.
    for (int32_t i = 0; i < ps->emitterCapacity; ++i)
        if (ps->emitters[i] != nullptr && ps->emitters[i]->inUse)
            --g_liveEmitters;
    ReleaseEmitters(ps);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter)
{
    return EmitterInUse(ParticleSystem_Get(system), emitter) != nullptr;
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = EmitterInUse(ParticleSystem_Get(system), emitter)) {
        // Zero means a rectangle with linear distribution, an empty region at the origin and no
        // stream; inUse is restored because the wipe clears it too.
        std::memset(e, 0, sizeof *e);
        e->inUse = 1;
    }
}

void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution)
{
    if (CParticleEmitter* e = EmitterInUse(ParticleSystem_Get(system), emitter)) {
        e->xMin = xMin;
        e->xMax = xMax;
        e->yMin = yMin;
        e->yMax = yMax;
        e->shape = shape;
        e->distribution = distribution;
    }
}

// Picks a point in the emitter's region for each particle and creates them one by one. Points are
// chosen as u and v in the unit square, tested against the shape, then scaled to the region.
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    const CParticleEmitter* e = EmitterInUse(ps, emitter);
    if (e == nullptr)
        return;
    int64_t count = number;
    // A negative number asks for a chance of a single particle: one is made when the draw gives 0,
    // none otherwise.
    if (number < 0) {
        if (Random_Below(number) != 0)
            return;
        count = 1;
    }
    count = Bounded(count);
    // Makes room for the whole burst at once instead of in steps of kParticleGrowth. With 90 live,
    // capacity 100 and 20 wanted, the capacity becomes 110.
    if (count > 0 && static_cast<int64_t>(ps->particleCapacity) <= ps->particleCount + count) {
        const auto capacity = static_cast<int32_t>(ps->particleCount + count);
        ps->particles = GrowArray(ps->particles, ps->particleCapacity, capacity);
        ps->particleCapacity = capacity;
    }
    for (int64_t n = 0; n < count; ++n) {
        double u = 0.0;
        double v = 0.0;
        for (;;) {
            u = Particle_Distribution(0.0, 1.0, e->distribution);
            v = Particle_Distribution(0.0, 1.0, e->distribution);
            // Inverse Gaussian values gather near 0 and 1, so two of them mostly land in the
            // corners, which ellipse and diamond reject. Making one of the two even spreads points
            // along the edges instead.
            if (e->distribution == kPsDistrInvGaussian && e->shape != kPsShapeLine) {
                if (Random_Real(1.0) < 0.5)
                    u = Random_Real(1.0);
                else
                    v = Random_Real(1.0);
            }
            if (e->shape == kPsShapeEllipse) {
                // Inside the circle of radius 0.5 about the centre: (0.1, 0.1) gives 0.32 and is
                // drawn again, (0.1, 0.5) gives 0.16 and is kept.
                if ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) <= 0.25)
                    break;
            } else if (e->shape == kPsShapeDiamond) {
                if (std::fabs(u - 0.5) + std::fabs(v - 0.5) <= 0.5)
                    break;
            } else {
                break;
            }
        }
        const auto x = static_cast<float>(e->xMin + (static_cast<double>(e->xMax) - e->xMin) * u);
        // A line uses u for both axes, which puts points on the diagonal from (xMin, yMin) to
        // (xMax, yMax). For x 0 to 100, y 50 to 70 and u = 0.25 the point is (25, 55).
        const double across = e->shape == kPsShapeLine ? u : v;
        const auto y = static_cast<float>(e->yMin + (static_cast<double>(e->yMax) - e->yMin) * across);
        ParticleSystem_CreateParticles(system, x, y, type, 1);
    }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr) {
        DebugConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    if (emitter < 0 || emitter >= ps->emitterCount || ps->emitters[emitter] == nullptr) {
        DebugConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    // Only records the request; no particles are made by this call.
    ps->emitters[emitter]->streamType = type;
    ps->emitters[emitter]->streamNumber = number;
}

int32_t ParticleEmitter_LiveCount()
{
    return g_liveEmitters;
}

double Particle_Distribution(double min, double max, int32_t kind)
{
    const double range = max - min;
    // Written as a negation so that a NaN range also returns min, as do empty and reversed ranges.
    // No random number is used in that case.
    if (!(range > 0.0))
        return min;
    if (kind == kPsDistrGaussian)
        return (GaussianSample() + 3.0) / 6.0 * range + min;
    if (kind == kPsDistrInvGaussian) {
        float x = GaussianSample();
        // Moves the lower half of the bell above the upper half, so the peak splits to the two
        // ends: -0.6 becomes 5.4 and gives 0.9 of the range, 0.6 gives 0.1.
        if (x < 0.0f)
            x += 6.0f;
        return x / 6.0 * range + min;
    }
    return min + Random_Real(1.0) * range;
}
