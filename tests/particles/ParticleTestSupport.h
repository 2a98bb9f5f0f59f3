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
        ParticleSystem_DestroyAll();
        ParticleType_DestroyAll();
        Random_Seed(0);
    }

    static const CParticle& ParticleAt(int32_t system, int32_t index)
    {
        return *ParticleSystem_Get(system)->particles[index];
    }
};
