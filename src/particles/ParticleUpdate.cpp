/*
 * Advances a particle system by one step. ParticleSystem_Update first ages the particles, spawns
 * what their types ask for on a step or a death and closes the gaps left by the dead, then moves
 * the survivors, then updates their size, colour and alpha, and last lets the emitters stream. The
 * order matters: motion and appearance read the age just raised, and what a stream adds is not
 * aged or moved until the next update. A particle whose type no longer exists still ages and dies,
 * but neither moves nor changes its look.
 */
#include "ParticleUpdate.h"

#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "Random.h"
#include "RuntimeError.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;

// Makes the particles a step or death number asks for at (x, y).
void Spawn(int32_t system, const CParticle& p, int32_t spawnType, int32_t number)
{
    int64_t count = number;
    if (number < 0) {
        // One particle with a chance of 1 in |n|.
        const double magnitude = std::fabs(static_cast<double>(number));
        // With number -4, a draw of 0.2 gives 0.8, cut to 0, and makes one particle; a draw of 0.5
        // gives 2 and makes none.
        count = static_cast<int64_t>(Random_Real(1.0) * magnitude) == 0 ? 1 : 0;
    }
    if (count <= 0)
        return;
    ParticleSystem_CreateParticles(system, p.x, p.y, spawnType, static_cast<int32_t>(count));
}

void AgeAndSpawn(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    // Particles appended while the pass runs are aged in it too; the count is read afresh.
    for (int32_t i = 0; i < ps->particleCount; ++i) {
        // Worked on as a copy, so Spawn reads a position that does not depend on the particle
        // array while that array is being added to.
        CParticle p = *ps->particles[i];
        ++p.age;
        const CParticleType* type = ParticleType_Get(p.type);
        if (p.age >= p.life) {
            p.alive = 0;
            *ps->particles[i] = p;
            if (type != nullptr && type->deathNumber != 0)
                Spawn(system, p, type->deathType, type->deathNumber);
            continue;
        }
        *ps->particles[i] = p;
        if (type == nullptr || type->stepNumber == 0)
            continue;
        if (type->stepType == p.type) {
            // A spawn of its own type would grow without end.
            if (type->stepNumber > 0 ||
                static_cast<int64_t>(Random_Real(1.0) * std::fabs(static_cast<double>(type->stepNumber))) == 0)
                ShowRuntimeError("Error: a particle cannot spawn another of the same type", false);
            continue;
        }
        Spawn(system, p, type->stepType, type->stepNumber);
    }
    int32_t live = 0;
    for (int32_t i = 0; i < ps->particleCount; ++i) {
        if (!ps->particles[i]->alive)
            continue;
        // The record's contents move, not its pointer, so each slot keeps the record it had. With
        // alive flags 1, 0, 1 the third record is copied into slot 1 and the count becomes 2.
        if (live != i)
            std::memcpy(ps->particles[live], ps->particles[i], sizeof(CParticle));
        ++live;
    }
    ps->particleCount = live;
}

// Turns a velocity with y pointing down back into speed and an anticlockwise direction in degrees.
// A motion of (1, -1) has an atan2 of -45 and gives 45; (1, 1) gives 360 - 45 = 315.
void VectorToMotion(CParticle* p, float vx, float vy)
{
    p->speed = std::sqrt(vx * vx + vy * vy);
    float direction;
    if (vx == 0.0f) {
        // Straight up or down; a motion of exactly zero keeps its direction.
        direction = vy > 0.0f ? 270.0f : vy < 0.0f ? 90.0f : p->direction;
    } else {
        const float a = std::atan2(vy, vx) / kDegToRad;
        direction = a <= 0.0f ? -a : 360.0f - a;
    }
    // Wraps into 0 to 360, which matters for a kept direction: -90 becomes 270.
    p->direction = direction - std::floor(direction / 360.0f) * 360.0f;
}

void Move(CParticle* p, const CParticleType& t)
{
    p->xPrevious = p->x;
    p->yPrevious = p->y;
    p->speed += t.speedIncrement;
    if (p->speed < 0.0f)
        p->speed = 0.0f;
    p->direction += t.directionIncrement;
    p->angle += t.orientationIncrement;
    if (t.gravityAmount != 0.0f) {
        const float d = p->direction * kDegToRad;
        const float g = t.gravityDirection * kDegToRad;
        const float vx = std::cos(d) * p->speed + std::cos(g) * t.gravityAmount;
        const float vy = -std::sin(d) * p->speed - std::sin(g) * t.gravityAmount;
        VectorToMotion(p, vx, vy);
    }
    // The wiggles repeat every 24 and 20 steps, and the seed shifts their phase so that particles
    // born together do not sway in unison. They bend this step's displacement only; the stored
    // direction and speed stay free of them.
    const auto w1 = static_cast<float>((p->age + 3 * static_cast<int64_t>(p->seed)) % 24) / 6.0f;
    const auto w2 = static_cast<float>((p->age + 4 * static_cast<int64_t>(p->seed)) % 20) / 5.0f;
    const float d = (t.directionWiggle * Particle_Triangle(w1) + p->direction) * kDegToRad;
    const float s = t.speedWiggle * Particle_Triangle(w2) + p->speed;
    p->x += std::cos(d) * s;
    p->y -= std::sin(d) * s;
}

void Appearance(CParticle* p, const CParticleType& t)
{
    p->size += t.sizeIncrement;
    if (p->size < 0.0f)
        p->size = 0.0f;
    Particle_ColourOverLife(p, t);
    Particle_AlphaOverLife(p, t);
}

} // namespace

float Particle_Triangle(float w)
{
    return (w > 2.0f ? 4.0f - w : w) - 1.0f;
}

void ParticleSystem_Update(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr)
        return;
    AgeAndSpawn(system);
    for (int32_t i = 0; i < ps->particleCount; ++i)
        if (const CParticleType* t = ParticleType_Get(ps->particles[i]->type))
            Move(ps->particles[i], *t);
    for (int32_t i = 0; i < ps->particleCount; ++i)
        if (const CParticleType* t = ParticleType_Get(ps->particles[i]->type))
            Appearance(ps->particles[i], *t);
    for (int32_t e = 0; e < ps->emitterCount; ++e) {
        const CParticleEmitter* emitter = ps->emitters[e];
        if (emitter != nullptr && emitter->inUse && emitter->streamNumber != 0)
            ParticleEmitter_Burst(system, e, emitter->streamType, emitter->streamNumber);
    }
}

void ParticleSystem_UpdateAll()
{
    for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
        const CParticleSystem* ps = ParticleSystem_Get(i);
        if (ps != nullptr && ps->automaticUpdate)
            ParticleSystem_Update(i);
    }
}
