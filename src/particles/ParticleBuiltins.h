// The script interface to particle types, systems, particles, emitters and the
// built-in effects: thin wrappers that read their arguments and call one operation.
#pragma once

// The particle group: 64 names in layer games, 61 in the others.
void Particle_RegisterBuiltins();

// The group and the effects' share of a new game, installed in the program.
void ParticleBuiltins_Install();
void ParticleBuiltins_Remove();
