// What one particle step or group change costs as the particles and groups it
// touches double: each case at n, 2n and 4n, its time and the peak memory it adds,
// each figure as a ratio to the case at n. Twice the work should cost about twice.
//
// - solid_pile: n one-particle solid groups joined at one point; the first step
//   after the joins (the depth pass works the group's depths out again).
// - solid_radius: one solid box of about n particles whose radius is then set ten
//   times larger; its first step.
// - elastic_join: 1,000 one-particle elastic groups joined at one point into a group
//   of n already there; beside it the same with spring and elastic particles, whose
//   figure it should be near (ratio elastic / both).
// - elastic_joins, spring_joins, both_joins: n one-particle groups made at one
//   point, then joined one by one into the first; the joins.
// - join_a_frame_vs_at_once: a box of about 22,500 spring and elastic particles
//   joined by one-particle groups at its side, one a frame, against the same joins
//   in one frame; the joins only. A join after a step should cost about what one
//   in a run of joins does, not a filing of the whole box.
// - region_delete: n one-particle groups, all removed by one region delete; the
//   step that frees them.
//
// Each case runs in its own child process, three times, the least time and peak
// kept; its peak is the child's peak resident
// size less an idle child's. Fails when a time ratio passes 3 (2n) or 6 (4n), or a
// peak ratio passes 3 or 6, with a floor of 8 MB under which a peak is noise.
#include "BenchReport.h"

#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "SoftParticles.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kScale = 0.05f;

struct Figures {
    double seconds = 0.0;
    double peakMB = 0.0;
};

// A one-particle group at (x, y) pixels.
int32_t Dot(CPhysicsWorld& world, uint32_t flags, uint32_t groupFlags, float x, float y)
{
    world.BeginParticleGroup(flags, groupFlags, x, y, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0f, 0);
    world.SetParticleGroupBox(0.2f, 0.2f);
    return world.EndParticleGroup();
}

std::unique_ptr<CPhysicsWorld> Empty()
{
    auto world = std::make_unique<CPhysicsWorld>(kScale, 60);
    world->SetGravity(0.0f, 0.0f);
    return world;
}

// Sets the world up (untimed), then times what follows.
using Case = std::function<double()>;

double SolidPile(int32_t n)
{
    auto world = Empty();
    const int32_t first = Dot(*world, kParticleWater, kParticleGroupSolid, 20, 20);
    for (int32_t i = 1; i < n; ++i)
        world->JoinParticleGroups(first, Dot(*world, kParticleWater, kParticleGroupSolid, 20, 20));
    const double start = Bench_Seconds();
    world->Update(60, false);
    return Bench_Seconds() - start;
}

double SolidRadius(int32_t n)
{
    auto world = Empty();
    world->SetParticleRadius(4.0f);
    // A square grid of stride 6 px: side 6 x sqrt(n).
    const float half = 3.0f * std::sqrt(static_cast<float>(n));
    world->BeginParticleGroup(kParticleWater, kParticleGroupSolid, 400, 400, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0f, 0);
    world->SetParticleGroupBox(half, half);
    world->EndParticleGroup();
    world->SetParticleRadius(40.0f);
    const double start = Bench_Seconds();
    world->Update(60, false);
    return Bench_Seconds() - start;
}

double Joins(uint32_t flags, int32_t n)
{
    auto world = Empty();
    const int32_t first = Dot(*world, flags, 0, 20, 20);
    for (int32_t i = 1; i < n; ++i)
        world->JoinParticleGroups(first, Dot(*world, flags, 0, 20, 20));
    constexpr int32_t kJoins = 1000;
    int32_t made[kJoins];
    for (int32_t& id : made)
        id = Dot(*world, flags, 0, 20, 20);
    const double start = Bench_Seconds();
    for (int32_t id : made)
        world->JoinParticleGroups(first, id);
    return Bench_Seconds() - start;
}

double JoinAll(uint32_t flags, int32_t n)
{
    auto world = Empty();
    std::vector<int32_t> made(static_cast<size_t>(n));
    for (int32_t& id : made)
        id = Dot(*world, flags, 0, 20, 20);
    const double start = Bench_Seconds();
    for (size_t k = 1; k < made.size(); ++k)
        world->JoinParticleGroups(made[0], made[k]);
    return Bench_Seconds() - start;
}

double JoinsBesideABox(bool stepBetween)
{
    auto world = Empty();
    world->SetParticleRadius(4.0f);
    const float half = 3.0f * std::sqrt(22500.0f);
    const uint32_t flags = kParticleElastic | kParticleSpring;
    world->BeginParticleGroup(flags, 0, 400, 400, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0f, 0);
    world->SetParticleGroupBox(half, half);
    const int32_t box = world->EndParticleGroup();
    world->Update(60, false);
    double joins = 0.0;
    for (int32_t k = 0; k < 60; ++k) {
        const int32_t dot = Dot(*world, flags, 0, 400 + half + 3, 400 - half + static_cast<float>(10 * k));
        const double start = Bench_Seconds();
        world->JoinParticleGroups(box, dot);
        joins += Bench_Seconds() - start;
        if (stepBetween)
            world->Update(60, false);
    }
    return joins;
}

double RegionDelete(int32_t n)
{
    auto world = Empty();
    for (int32_t i = 0; i < n; ++i)
        Dot(*world, kParticleWater, 0, static_cast<float>(i % 200) * 30.0f, static_cast<float>(i / 200) * 30.0f);
    world->DeleteParticlesInBox(3000.0f, 3000.0f, 4000.0f, 4000.0f);
    const double start = Bench_Seconds();
    world->Update(60, false);
    return Bench_Seconds() - start;
}

// Runs the case in a child: its time through a pipe, its peak from wait4.
Figures InChild(const Case& run)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double seconds = run();
        const ssize_t written = write(fds[1], &seconds, sizeof seconds);
        _exit(written == sizeof seconds ? 0 : 1);
    }
    close(fds[1]);
    Figures figures;
    if (read(fds[0], &figures.seconds, sizeof figures.seconds) != sizeof figures.seconds)
        figures.seconds = -1.0;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    figures.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return figures;
}

// The least of three runs: a shared machine only ever adds.
Figures Best(const Case& run)
{
    Figures best = InChild(run);
    for (int i = 0; i < 2; ++i) {
        const Figures again = InChild(run);
        best.seconds = std::min(best.seconds, again.seconds);
        best.peakMB = std::min(best.peakMB, again.peakMB);
    }
    return best;
}

bool within = true;

void Check(const char* name, double value, double baseline, const char* unit, double bound, double floor)
{
    const double ratio = value / baseline;
    Bench_Report("particle_steps", name, value, unit, ratio);
    if (ratio > bound && value > floor) {
        std::fprintf(stderr, "particle_steps %s: ratio %.3f is above its bound %.1f\n", name, ratio, bound);
        within = false;
    }
}

// The case at n, 2n and 4n.
void Scale(const char* name, const std::function<double(int32_t)>& run, int32_t n, double idleMB)
{
    Figures at[3];
    for (int k = 0; k < 3; ++k) {
        at[k] = Best([&] { return run(n << k); });
        at[k].peakMB = std::max(at[k].peakMB - idleMB, 0.5);
    }
    char label[96];
    for (int k = 0; k < 3; ++k) {
        std::snprintf(label, sizeof label, "%s_%d_s", name, n << k);
        Check(label, at[k].seconds, at[0].seconds, "s", k == 0 ? 1.0 : 3.0 * k, 0.0);
        std::snprintf(label, sizeof label, "%s_%d_peak", name, n << k);
        Check(label, at[k].peakMB, at[0].peakMB, "MB", k == 0 ? 1.0 : 3.0 * k, 8.0);
    }
}

} // namespace

int main()
{
    Physics_Install();
    const double idleMB = InChild([] { return Empty() ? 0.0 : 1.0; }).peakMB;
    Scale("solid_pile", SolidPile, 2000, idleMB);
    Scale("solid_radius", SolidRadius, 2862, idleMB);
    Scale("elastic_join", [](int32_t n) { return Joins(kParticleElastic, n); }, 1000, idleMB);
    Scale("spring_join", [](int32_t n) { return Joins(kParticleSpring, n); }, 1000, idleMB);
    const Figures both = Best([] { return Joins(kParticleElastic | kParticleSpring, 4000); });
    const Figures elastic = Best([] { return Joins(kParticleElastic, 4000); });
    Bench_Report("particle_steps", "both_join_4000_s", both.seconds, "s", 1.0);
    Check("elastic_join_4000_vs_both", elastic.seconds, both.seconds, "s", 3.0, 0.0);
    Scale("elastic_joins", [](int32_t n) { return JoinAll(kParticleElastic, n); }, 2000, idleMB);
    Scale("spring_joins", [](int32_t n) { return JoinAll(kParticleSpring, n); }, 2000, idleMB);
    Scale("both_joins", [](int32_t n) { return JoinAll(kParticleElastic | kParticleSpring, n); }, 2000, idleMB);
    const Figures atOnce = Best([] { return JoinsBesideABox(false); });
    const Figures aFrame = Best([] { return JoinsBesideABox(true); });
    Bench_Report("particle_steps", "join_at_once_s", atOnce.seconds, "s", 1.0);
    Check("join_a_frame_vs_at_once", aFrame.seconds, atOnce.seconds, "s", 10.0, 0.0);
    Scale("region_delete", RegionDelete, 10000, idleMB);
    Physics_Remove();
    return within ? 0 : 1;
}
