// The random-number built-ins: every draw comes from the engine's one WELL512
// generator, so a seeded game repeats its sequence.
#include "LibBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "MathRoutines.h"
#include "Random.h"

#include <ctime>

namespace {

#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

BUILTIN(F_Random)
{
    (void)argc;
    ReturnReal(result, Random_Real(ArgAsReal(args, 0)));
}

BUILTIN(F_RandomRange)
{
    (void)argc;
    const double a = ArgAsReal(args, 0);
    const double b = ArgAsReal(args, 1);
    const double lo = b <= a ? b : a;
    const double span = (b <= a ? a : b) - lo;
    ReturnReal(result, Random_Real(1.0) * span + lo);
}

BUILTIN(F_IRandom)
{
    (void)argc;
    const int64_t n = ArgAsInt64(args, 0);
    // n + 1 (n - 1 below zero), wrapping rather than overflowing at the ends.
    const auto bound = static_cast<int64_t>(static_cast<uint64_t>(n) + (n < 0 ? ~0ull : 1ull));
    ReturnReal(result, static_cast<double>(Random_Int64Below(bound)));
}

BUILTIN(F_IRandomRange)
{
    (void)argc;
    const int64_t a = ArgAsInt64(args, 0);
    const int64_t b = ArgAsInt64(args, 1);
    ReturnReal(result, static_cast<double>(Random_Int64Range(a, b)));
}

BUILTIN(F_RandomSetSeed)
{
    (void)argc;
    Random_Seed(ArgAsUInt32(args, 0));
    ReturnReal(result, 0.0);
}

BUILTIN(F_RandomGetSeed)
{
    (void)argc;
    (void)args;
    ReturnReal(result, Random_GetSeed());
}

// The microsecond clock plus the timer's starting value: the monotonic clock in
// microseconds.
int64_t ClockMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

BUILTIN(F_Randomize)
{
    (void)argc;
    (void)args;
    const auto t = static_cast<uint64_t>(ClockMicroseconds());
    const auto v = static_cast<uint32_t>(t);
    const uint32_t seed = (v + static_cast<uint32_t>(t >> 32)) ^ (v >> 16) ^ (v << 16);
    Random_Seed(seed);
    ReturnReal(result, seed);
}

BUILTIN(F_RandomUseOldVersion)
{
    (void)argc;
    Random_UseOldVersion(ArgAsInt32(args, 0) >= 1);
    ReturnReal(result, 0.0);
}

#undef BUILTIN

const BuiltinTableRow kRandomBuiltins[] = {
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"randomise", F_Randomize, 0},
    {"random_use_old_version", F_RandomUseOldVersion, 1},
};

// A 63-bit draw: the first word low, the second without its top bit high.
uint64_t Draw63()
{
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next() & 0x7FFFFFFFu;
    return high << 32 | low;
}

} // namespace

int64_t Random_Int64Below(int64_t n)
{
    const uint64_t v = Draw63();
    const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    if (m == 0)
        return 0;
    const uint64_t r = v % m;
    return n < 0 ? static_cast<int64_t>(0 - r) : static_cast<int64_t>(r);
}

int64_t Random_Int64Range(int64_t a, int64_t b)
{
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // The span in unsigned arithmetic: the widest ranges do not overflow.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    const uint64_t v = Draw63();
    const uint64_t offset = span == 0 ? v : v % span;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}

void RegisterRandomBuiltins()
{
    RegisterBuiltinTable(kRandomBuiltins);
}
