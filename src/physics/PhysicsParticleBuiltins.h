// The script interface to the soft-body particles of the current room's world:
// single particles, the system's settings, data copied into buffers, drawing and
// particle groups.
#pragma once

// The physics_particle_* rows of the physics group, in their order.
void PhysicsParticle_RegisterBuiltins();
