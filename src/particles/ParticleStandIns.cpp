// The depth setter until the layer half of this folder, which defines it for good,
// is linked in: its definition then takes the place of this one.
#include "ParticleStandIns.h"

#include "DeferredLists.h"
#include "ParticleSystems.h"

__attribute__((weak)) void ParticleSystem_Depth(int32_t system, float depth)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system)) {
        ps->depth = depth;
        DeferredLists_QueueParticleDepth(system);
    }
}
