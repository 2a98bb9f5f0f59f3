// The operations of the drawing and layer half of this folder that the effects and
// the built-ins call, declared as that half declares them (ParticleDraw.h,
// ParticleSystems.h). Where that half is not linked in, the draw and the layer
// moves are absent (null) and the depth setter below stands in.
#pragma once

#include <cstdint>

// Stores the depth and queues the system to be filed again on the layer for it.
void ParticleSystem_Depth(int32_t system, float depth);

void ParticleSystem_Draw(int32_t system) __attribute__((weak));
int32_t ParticleSystem_GetLayer(int32_t system) __attribute__((weak));
void ParticleSystem_SetLayer(int32_t system, int32_t layerId) __attribute__((weak));
