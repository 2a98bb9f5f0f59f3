/*
 * Checks the random generator against precomputed vectors: the state after seeding, the raw draws
 * under both masks, and the bounded and real draws derived from them. The generator is global, so
 * each sequence starts with a seed call, and the mask is chosen before seeding because seeding and
 * drawing follow it. The fixture puts mask and seed back after each test.
 */
#include "Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

#include "core/RandomVectors.inc"

class RandomTest : public testing::Test {
protected:
    void TearDown() override
    {
        Random_UseOldVersion(false);
        Random_Seed(0);
    }
};

TEST_F(RandomTest, SeedZeroFillsTheStateLikeTheLibraryCongruence)
{
    EXPECT_EQ(Random_Seed(0), 0u);
    const RandomState& state = Random_State();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(state.words[i], kSeed0FirstWords[i]) << i;
    EXPECT_EQ(state.index, 0u);
    EXPECT_EQ(Random_GetSeed(), 0u);
}

// Vectors computed by gen_random_vectors.py from the algorithm's description.
TEST_F(RandomTest, FirstDrawsMatchTheIndependentVectors)
{
    Random_Seed(0);
    for (uint32_t expected : kSeed0Draws)
        ASSERT_EQ(Random_Next(), expected);

    Random_UseOldVersion(true);
    Random_Seed(0);
    for (uint32_t expected : kSeed0OldMaskDraws)
        ASSERT_EQ(Random_Next(), expected);

    Random_UseOldVersion(false);
    EXPECT_EQ(Random_Seed(12345), 12345u);
    for (uint32_t expected : kSeed12345Draws)
        ASSERT_EQ(Random_Next(), expected);
}

TEST_F(RandomTest, SwitchingTheMaskLeavesTheState)
{
    Random_Seed(0);
    Random_Next();
    // Taken as a copy, so that it keeps the words from before the switch for the comparison.
    const RandomState before = Random_State();
    Random_UseOldVersion(true);
    const RandomState& after = Random_State();
    EXPECT_EQ(std::memcmp(before.words, after.words, sizeof before.words), 0);
    EXPECT_EQ(before.index, after.index);
    EXPECT_EQ(after.mask, kRandomOldMask);
}

TEST_F(RandomTest, BelowAndReal)
{
    Random_Seed(0);
    for (int i = 0; i < 4; ++i) {
        // Each turn uses two draws, so turn i compares with vector entries 2i and 2i + 1. A
        // negative bound gives the same result as its magnitude.
        EXPECT_EQ(Random_Below(6), kSeed0Draws[2 * i] % 6);
        EXPECT_EQ(Random_Below(-6), kSeed0Draws[2 * i + 1] % 6);
    }
    EXPECT_EQ(Random_Below(0), 0u);
    Random_Seed(0);
    // The magnitude of INT32_MIN is 2147483648, which does not fit in int32_t, so the expected
    // remainder uses the unsigned constant.
    for (uint32_t draw : kSeed0Draws)
        EXPECT_EQ(Random_Below(INT32_MIN), draw % 0x80000000u);

    Random_Seed(0);
    const double unit = Random_Real(1.0);
    Random_Seed(0);
    const double scaled = Random_Real(360.0);
    // A real draw is one 32-bit draw times 2 to the power of -32, which keeps it below the range:
    // the largest draw gives 4294967295 / 4294967296.
    EXPECT_EQ(unit, kSeed0Draws[0] * std::ldexp(1.0, -32));
    EXPECT_EQ(scaled / 360.0, unit);
    for (int i = 0; i < 1000; ++i) {
        const double r = Random_Real(10.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 10.0);
    }
}

} // namespace
