// The particle folder in the running program: start-up and shutdown of its tables,
// and the hooks it fills.
#pragma once

// Frees every type and system left from an earlier run.
void Particle_Init();
// Frees every system with its particles and emitters, every type and the shape
// textures.
void Particle_Shutdown();

// The per-frame particle stage and the diagnostic counts.
void Particles_Install();
void Particles_Remove();
