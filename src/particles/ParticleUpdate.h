// The per-frame particle stage: ageing and spawning, motion, appearance and streams.
#pragma once

#include <cstdint>

void ParticleSystem_Update(int32_t system);
// Every existing system whose automatic update is on, in index order.
void ParticleSystem_UpdateAll();
// The triangle wave of the wiggles: -1 at 0, 1 at 2, -1 again at 4.
float Particle_Triangle(float w);
