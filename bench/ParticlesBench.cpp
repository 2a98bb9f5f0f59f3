// Soft-body particles: a tank of 10,000 water particles with a few dozen boxes
// floating in it, stepped at 60 steps a second. Prints the time of one world step
// as a ratio to stepping the same world's bodies with no particles.
#include "BenchReport.h"

#include "CInstance.h"
#include "CPhysicsFixture.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "SoftParticles.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr float kScale = 0.05f;
constexpr int kSteps = 300;

struct Tank {
    std::unique_ptr<CPhysicsWorld> world = std::make_unique<CPhysicsWorld>(kScale, 60);
    std::vector<std::unique_ptr<CInstance>> instances;

    void Box(float x, float y, float hw, float hh, float density)
    {
        instances.push_back(std::make_unique<CInstance>(x / kScale, y / kScale,
                                                        static_cast<int32_t>(instances.size()) + 1, 0, false));
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetBoxShape(hw, hh);
        f->SetDensity(density);
        f->SetCollisionGroup(1);
        world->BindFixture(f, instances.back().get(), 0, 0);
        CPhysicsFixture::Delete(f->Id());
    }
    ~Tank()
    {
        world.reset();
    }
};

// Seconds per step over kSteps after a settling second.
double TimeSteps(CPhysicsWorld& world)
{
    for (int i = 0; i < 60; ++i)
        world.Update(60, false);
    const double start = Bench_Seconds();
    for (int i = 0; i < kSteps; ++i)
        world.Update(60, false);
    return (Bench_Seconds() - start) / kSteps;
}

} // namespace

int main()
{
    Physics_Install();
    Tank tank;
    // A tank 10 m wide and 3 m deep, with 40 boxes dropped over it.
    tank.Box(0.0f, 10.1f, 5.2f, 0.1f, 0.0f);
    tank.Box(-5.1f, 8.0f, 0.1f, 2.0f, 0.0f);
    tank.Box(5.1f, 8.0f, 0.1f, 2.0f, 0.0f);
    for (int i = 0; i < 40; ++i)
        tank.Box(-4.5f + 0.22f * static_cast<float>(i), 4.0f - 0.3f * static_cast<float>(i % 4), 0.1f, 0.1f, 0.5f);
    const double bodies = TimeSteps(*tank.world);

    // About 10,000 particles of radius 0.025 m: a block 5 m x 2.82 m on a grid of 0.0375 m.
    CPhysicsWorld& world = *tank.world;
    world.SetParticleRadius(0.025f / kScale);
    world.BeginParticleGroup(kParticleWater, 0, 0.0f, 8.5f / kScale, 0, 0, 0, 0, 0x0000FF, 1.0, 1.0f, 0);
    world.SetParticleGroupBox(2.5f / kScale, 1.41f / kScale);
    world.EndParticleGroup();
    const int32_t count = world.GetParticleCount();
    const double particles = TimeSteps(world);

    char name[64];
    std::snprintf(name, sizeof name, "water_%d", count);
    Bench_Report("particles", name, particles * 1.0e3, "ms/step", particles / bodies);
    Bench_Report("particles", "bodies_alone", bodies * 1.0e3, "ms/step", 1.0);
    Physics_Remove();
    return 0;
}
