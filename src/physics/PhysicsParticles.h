// What a world keeps for its soft-body particles: the system, the group definition
// scripts assemble (its shape kept for later groups) and the group table whose
// slot indices are the group ids scripts hold.
#pragma once

#include "SoftParticles.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

struct PhysicsParticles {
    explicit PhysicsParticles(b2World* world);
    ~PhysicsParticles();
    PhysicsParticles(const PhysicsParticles&) = delete;
    PhysicsParticles& operator=(const PhysicsParticles&) = delete;

    // The group of a slot, or null for an id outside the table or an empty slot.
    SoftParticleGroup* Group(int32_t id) const;
    // The first empty slot, the table growing from n to (n + 1) x 3 / 2 when full.
    int32_t Store(SoftParticleGroup* group);
    // Empties a slot, which the next Store may take.
    void Free(int32_t slot);

    SoftParticleSystem system;
    SoftParticleGroupDef def;
    b2CircleShape circle;
    b2PolygonShape polygon;
    enum class Shape { None, Circle, Polygon } shape = Shape::None;
    std::vector<SoftParticleGroup*> table;
    // The empty slots, lowest first.
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> freeSlots;
};

// r in the low byte, g and b above it; alpha x 255 truncated, its low 8 bits.
ParticleColour Physics_ParticleColour(int32_t colour, double alpha);
