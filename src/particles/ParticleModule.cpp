#include "ParticleModule.h"

#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "ParticleUpdate.h"

#include "MainLoop.h"
#include "MiscHooks.h"

void Particle_Init()
{
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

void Particle_Shutdown()
{
    for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
        ParticleSystem_ClearParticles(i);
        ParticleEmitter_DestroyAll(i);
    }
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

void Particles_Install()
{
    StepStages.particlesUpdate = &ParticleSystem_UpdateAll;
    MiscServices.particleSystems = &ParticleSystem_CountInUse;
    MiscServices.particleTypes = &ParticleType_CountInUse;
    MiscServices.particleEmitters = &ParticleEmitter_LiveCount;
}

void Particles_Remove()
{
    MiscServices.particleEmitters = nullptr;
    MiscServices.particleTypes = nullptr;
    MiscServices.particleSystems = nullptr;
    StepStages.particlesUpdate = nullptr;
}
