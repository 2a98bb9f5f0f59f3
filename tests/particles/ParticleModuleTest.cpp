// What the folder fills in the running program: the per-frame stage and the counts
// of the diagnostic dump, and start-up and shutdown of the tables.
#include "ParticleModule.h"
#include "ParticleTestSupport.h"

#include "MainLoop.h"
#include "MiscHooks.h"

namespace {

class ParticleModuleTest : public ParticleTest {};

TEST_F(ParticleModuleTest, InstalledHooksDriveTheTablesAndShutdownEmptiesThem)
{
    Particles_Install();
    const int32_t t = ParticleType_Create();
    ParticleType_Create();
    ParticleType_Life(t, 2, 2);
    const int32_t ps = ParticleSystem_Create(-1, true);
    ParticleSystem_Create(-1, false);
    ParticleEmitter_Create(ps);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 3);
    ASSERT_NE(StepStages.particlesUpdate, nullptr);
    StepStages.particlesUpdate();
    EXPECT_EQ(ParticleAt(ps, 0).age, 1);
    StepStages.particlesUpdate();
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
    EXPECT_EQ(MiscServices.particleSystems(), 2);
    EXPECT_EQ(MiscServices.particleTypes(), 2);
    EXPECT_EQ(MiscServices.particleEmitters(), 1);

    Particle_Shutdown();
    EXPECT_EQ(MiscServices.particleSystems(), 0);
    EXPECT_EQ(MiscServices.particleTypes(), 0);
    EXPECT_EQ(ParticleSystem_Count(), 0);
    EXPECT_EQ(ParticleType_Count(), 0);
    // A fresh start after shutdown begins from slot 0 again.
    Particle_Init();
    EXPECT_EQ(ParticleType_Create(), 0);
    Particles_Remove();
    EXPECT_EQ(StepStages.particlesUpdate, nullptr);
    EXPECT_EQ(MiscServices.particleTypes, nullptr);
}

} // namespace
