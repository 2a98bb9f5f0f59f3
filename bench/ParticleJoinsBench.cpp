// Soft-body particle groups made at one point and joined into the first, one by
// one, as a game's Create event might: 100 groups against 400. Prints the time of
// the joins, the heap they leave in use and a step after them, each 400-group
// figure as a ratio to the 100-group one, and fails when a ratio passes its bound:
// each particle holds a bounded number of bonds, so the heap grows no faster than
// the particles (4 x, bound 6 x) and a join's work with the particles it joins and
// moves, the joins' total with the square of the groups (16 x, bound twice that,
// 32 x; the step after them the same). Water (no bonds) at 1,000 and 3,000 groups
// the same way (9 x, bound 18 x).
#include "BenchReport.h"

#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "SoftParticles.h"

#include <malloc.h>

#include <cstdio>
#include <memory>

namespace {

constexpr float kScale = 0.05f;

struct Figures {
    double joinSeconds;
    double heapBytes;
    double stepSeconds;
    size_t bonds;
};

Figures Join(uint32_t flags, int32_t groups)
{
    const size_t before = mallinfo2().uordblks;
    auto world = std::make_unique<CPhysicsWorld>(kScale, 60);
    world->SetGravity(0.0f, 0.0f);
    auto group = [&] {
        world->BeginParticleGroup(flags, 0, 20.0f, 20.0f, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0f, 0);
        world->SetParticleGroupBox(0.2f, 0.2f);
        return world->EndParticleGroup();
    };
    const double start = Bench_Seconds();
    const int32_t first = group();
    for (int32_t i = 1; i < groups; ++i)
        world->JoinParticleGroups(first, group());
    Figures figures{};
    figures.joinSeconds = Bench_Seconds() - start;
    if (world->GetParticleGroupCount(first) != groups)
        std::fprintf(stderr, "particle_joins: %d particles joined of %d\n", world->GetParticleGroupCount(first), groups);
    figures.heapBytes = static_cast<double>(mallinfo2().uordblks - before);
    figures.bonds = world->Particles().pairs.size() + world->Particles().triads.size();
    constexpr int kSteps = 10;
    const double stepStart = Bench_Seconds();
    for (int i = 0; i < kSteps; ++i)
        world->Update(60, false);
    figures.stepSeconds = (Bench_Seconds() - stepStart) / kSteps;
    return figures;
}

// Reports the case and its baseline; false when the ratio passes the bound.
bool Compare(const char* name, double value, double baseline, const char* unit, double bound)
{
    const double ratio = value / baseline;
    Bench_Report("particle_joins", name, value, unit, ratio);
    if (ratio <= bound)
        return true;
    std::fprintf(stderr, "particle_joins %s: ratio %.3f is above its bound %.1f\n", name, ratio, bound);
    return false;
}

} // namespace

int main()
{
    Physics_Install();
    Join(kParticleElastic | kParticleSpring, 20); // warm the allocator and caches
    const Figures small = Join(kParticleElastic | kParticleSpring, 100);
    const Figures large = Join(kParticleElastic | kParticleSpring, 400);
    const Figures water = Join(kParticleWater, 1000);
    const Figures flood = Join(kParticleWater, 3000);
    std::printf("particle_joins bonds: %zu at 100 groups, %zu at 400\n", small.bonds, large.bonds);
    Bench_Report("particle_joins", "elastic_100_joins", small.joinSeconds, "s", 1.0);
    bool within = Compare("elastic_400_joins", large.joinSeconds, small.joinSeconds, "s", 32.0);
    Bench_Report("particle_joins", "elastic_100_heap", small.heapBytes / 1e6, "MB", 1.0);
    within &= Compare("elastic_400_heap", large.heapBytes / 1e6, small.heapBytes / 1e6, "MB", 6.0);
    Bench_Report("particle_joins", "elastic_100_step", small.stepSeconds * 1e3, "ms/step", 1.0);
    within &= Compare("elastic_400_step", large.stepSeconds * 1e3, small.stepSeconds * 1e3, "ms/step", 32.0);
    Bench_Report("particle_joins", "water_1000_joins", water.joinSeconds, "s", 1.0);
    within &= Compare("water_3000_joins", flood.joinSeconds, water.joinSeconds, "s", 18.0);
    Physics_Remove();
    return within ? 0 : 1;
}
