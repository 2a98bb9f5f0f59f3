// Each test starts from empty particle tables and a known generator state.
#pragma once

#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "Random.h"

#include <gtest/gtest.h>

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        // Emitters first, as shutdown does, so the live count starts at 0 whatever ran before.
        for (int32_t i = 0; i < ParticleSystem_Count(); ++i)
            ParticleEmitter_DestroyAll(i);
        ParticleSystem_DestroyAll();
        ParticleType_DestroyAll();
        Random_Seed(0);
    }

    static const CParticle& ParticleAt(int32_t system, int32_t index)
    {
        return *ParticleSystem_Get(system)->particles[index];
    }
};
