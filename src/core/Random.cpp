// WELL512 and its seeding. The state is built at compile time seeded with 0, so
// draws made before start-up are already well defined.
#include "Random.h"

#include <cstdlib>

namespace {

constexpr RandomState Seeded(uint32_t seed, uint32_t mask)
{
    RandomState s{};
    uint32_t x = seed;
    for (uint32_t& word : s.words) {
        // The C library's linear congruence, arithmetic shift and all.
        auto next = static_cast<int32_t>(x * 214013u + 2531011u);
        x = static_cast<uint32_t>(next >> 16) & 0x7FFFFFFFu;
        word = x;
    }
    s.index = 0;
    s.seed = seed;
    s.mask = mask;
    return s;
}

constinit RandomState g_state = Seeded(0, kRandomMask);

} // namespace

uint32_t Random_Seed(uint32_t seed)
{
    g_state = Seeded(seed, g_state.mask);
    return seed;
}

uint32_t Random_GetSeed()
{
    return g_state.seed;
}

uint32_t Random_Next()
{
    uint32_t* S = g_state.words;
    uint32_t i = g_state.index;
    uint32_t a = S[i];
    uint32_t c = S[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = S[(i + 9) & 15];
    c ^= c >> 11;
    a = S[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & g_state.mask);
    i = (i + 15) & 15;
    a = S[i];
    S[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_state.index = i;
    return S[i];
}

uint32_t Random_Below(int32_t n)
{
    // |INT32_MIN| does not fit an int32: take the magnitude in unsigned arithmetic.
    const uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const uint32_t value = Random_Next();
    return range == 0 ? 0 : value % range;
}

double Random_Real(double x)
{
    double r = static_cast<double>(Random_Next()) * 2.3283064365386963e-10; // 2^-32
    if (x != 1.0)
        r *= x;
    return r;
}

void Random_UseOldVersion(bool flag)
{
    g_state.mask = flag ? kRandomOldMask : kRandomMask;
}

const RandomState& Random_State()
{
    return g_state;
}
