// The engine's one pseudo-random generator: WELL512 with a switchable tempering
// mask. Main thread only; no lock.
#pragma once

#include <cstdint>

constexpr uint32_t kRandomMask = 0xDA442D24u;
constexpr uint32_t kRandomOldMask = 0xDA442D20u;

// Refills the state from the seed; the index returns to 0. Returns the seed.
uint32_t Random_Seed(uint32_t seed);
// The seed last given to Random_Seed.
uint32_t Random_GetSeed();
uint32_t Random_Next();
// Random_Next modulo |n|; 0 for n = 0.
uint32_t Random_Below(int32_t n);
// A real in [0, x).
double Random_Real(double x);
// true selects the older tempering mask.
void Random_UseOldVersion(bool flag);

// The generator's state as it stands (read by the tests).
struct RandomState {
    uint32_t words[16];
    uint32_t index;
    uint32_t seed;
    uint32_t mask;
};
const RandomState& Random_State();
