// The particle folder as the program installs it: its built-in group, and a new
// game's start emptying the effects' systems while a game's own system keeps its
// particles; nothing is left installed after the remove.
#include "BuiltinGroups.h"
#include "Effects.h"
#include "InterfaceTestSupport.h"
#include "ParticleModule.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "RunnerModules.h"
#include "WorldHooks.h"

namespace {

TEST(ParticleWiring, ANewGameEmptiesTheEffectsAndTheGroupIsInstalled)
{
    ResetInterfaceTables();
    RunnerModules_Install();
    Particle_Init();
    EXPECT_TRUE(BuiltinGroup_IsInstalled(BuiltinGroup::Particle));
    ASSERT_NE(WorldHooks.newGameStarted, nullptr);

    Effect_Create(false, kEffectExplosion, 10, 10, 0, 0xFF);
    Effect_Create(true, kEffectStar, 10, 10, 0, 0xFF);
    const int32_t game = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(game, 0, 0, Effect_Type(0), 2);
    WorldHooks.newGameStarted();
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(game), 2);

    Particle_Shutdown();
    RunnerModules_Remove();
    EXPECT_FALSE(BuiltinGroup_IsInstalled(BuiltinGroup::Particle));
    EXPECT_EQ(WorldHooks.newGameStarted, nullptr);
    ResetInterfaceTables();
}

} // namespace
