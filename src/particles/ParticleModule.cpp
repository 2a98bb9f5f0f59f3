/*
 * Connects the particle code to the rest of the program. Start-up and shutdown empty the type and
 * system tables, while installing fills function pointers in the game load, room draw, world, step
 * and diagnostic hook tables, and removing sets the same pointers back to null. No particle work
 * is done here; it happens in the functions whose addresses are handed over.
 */
#include "ParticleModule.h"

#include "ParticleDraw.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "ParticleUpdate.h"

#include "GameDataHooks.h"
#include "MainLoop.h"
#include "MiscHooks.h"
#include "RoomDraw.h"
#include "WorldHooks.h"

void Particle_Init()
{
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

void Particle_Shutdown()
{
    // Walks slots rather than live systems, since both calls ignore an empty slot.
    // ParticleEmitter_DestroyAll also takes the emitters off the live count.
    for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
        ParticleSystem_ClearParticles(i);
        ParticleEmitter_DestroyAll(i);
    }
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    Particle_FreeTextures();
}

void Particles_Install()
{
    GameLoadHooks.createParticleTextures = &Particle_FindShapeOverrides;
    RoomDrawHooks.particleDepthBelow = &ParticleSystem_NextDepthBelow;
    RoomDrawHooks.drawParticlesAt = &ParticleSystem_DrawAtDepth;
    RoomDrawHooks.drawParticleSystem = &ParticleSystem_DrawElement;
    WorldHooks.particleSystemRefile = &ParticleSystem_ApplyDepth;
    WorldHooks.particleRoomEnd = &ParticleSystem_RoomEnd;
    WorldHooks.particleRoomStart = &ParticleSystem_RoomStart;
    StepStages.particlesUpdate = &ParticleSystem_UpdateAll;
    MiscServices.particleSystems = &ParticleSystem_CountInUse;
    MiscServices.particleTypes = &ParticleType_CountInUse;
    MiscServices.particleEmitters = &ParticleEmitter_LiveCount;
}

void Particles_Remove()
{
    // Clears in the reverse order of Particles_Install; a hook added there needs its null here.
    MiscServices.particleEmitters = nullptr;
    MiscServices.particleTypes = nullptr;
    MiscServices.particleSystems = nullptr;
    StepStages.particlesUpdate = nullptr;
    WorldHooks.particleRoomStart = nullptr;
    WorldHooks.particleRoomEnd = nullptr;
    WorldHooks.particleSystemRefile = nullptr;
    RoomDrawHooks.drawParticleSystem = nullptr;
    RoomDrawHooks.drawParticlesAt = nullptr;
    RoomDrawHooks.particleDepthBelow = nullptr;
    GameLoadHooks.createParticleTextures = nullptr;
}
