// Particles drawn with a sprite frame into a recording batch: the split into
// reservations, the corners and texture coordinates, the filters, and the sprite's
// own entry left as it was.
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"
#include "SoftParticles.h"

#include "draw/RecordingBatch.h"
#include "draw/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float kScale = 0.1f;

struct ParticleDrawTest : SpriteHooksTest {
    ReportCapture reports;

    void SetUp() override
    {
        SpriteHooksTest::SetUp();
        Physics_Install();
        RecordingBatch_Install();
        world = std::make_unique<CPhysicsWorld>(kScale, 60);
        world->SetGravity(0.0f, 0.0f);
        // One frame on page 3 (of 256 x 256): source (16, 32) 8 x 4, offset (2, 1),
        // its crop width 0 as some data files hold it.
        sprite = MakeSprite({{"########", "########", "########", "########"}}, 3, 5);
        SpriteFrames_CreateTexturePageEntries(sprite.get());
        TPageEntry& e = SpriteFrames_Of(sprite.get())->ownedEntries[0];
        e = TPageEntry{16, 32, 8, 4, 2, 1, 0, 4, 8, 4, 3};
    }
    void TearDown() override
    {
        world.reset();
        sprite.reset();
        RecordingBatch_Remove();
        Physics_Remove();
        SpriteHooksTest::TearDown();
    }
    const TPageEntry& Entry() { return SpriteFrames_Of(sprite.get())->ownedEntries[0]; }

    std::unique_ptr<CPhysicsWorld> world;
    std::unique_ptr<CSprite> sprite;
};

TEST_F(ParticleDrawTest, ThreeThousandParticlesAreThreeThousandQuadsInTwoReservations)
{
    for (int32_t i = 0; i < 3000; ++i)
        world->CreateParticle(0, static_cast<float>(i % 100), static_cast<float>(i / 100), 0, 0, 0x0000FF, 0.5, 0);
    const TPageEntry before = Entry();
    world->DrawParticles(0, 0, sprite.get(), 0);
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].Count(), 2730 * 6);
    EXPECT_EQ(g_draws[1].Count(), 270 * 6);
    for (const RecordedDraw& d : g_draws) {
        EXPECT_EQ(d.kind, kPrimitiveTriangleList);
        EXPECT_EQ(d.page, 3);
    }
    // The entry the sprite keeps is untouched by the crop fix.
    EXPECT_EQ(std::memcmp(&before, &Entry(), sizeof before), 0);
    EXPECT_EQ(Entry().targetWidth, 0);

    // Particle 101 at (1, 1): left = 1 + 2 - 3, top = 1 + 1 - 5, crop 1 x 4.
    const RecordedDraw& d = g_draws[0];
    const int32_t v = 101 * 6;
    const float xs[6] = {0, 1, 1, 1, 0, 0};
    const float ys[6] = {-3, -3, 1, 1, 1, -3};
    const float us[6] = {16, 24, 24, 24, 16, 16};
    const float vs[6] = {32, 32, 36, 36, 36, 32};
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_NEAR(d.X(v + k), xs[k], 1e-4) << k;
        EXPECT_NEAR(d.Y(v + k), ys[k], 1e-4) << k;
        EXPECT_FLOAT_EQ(d.U(v + k), us[k] / 256.0f) << k;
        EXPECT_FLOAT_EQ(d.V(v + k), vs[k] / 256.0f) << k;
        EXPECT_EQ(d.Colour(v + k), 0x7F0000FFu) << k;
    }
}

TEST_F(ParticleDrawTest, TypeMaskAndCategoryChooseTheParticles)
{
    world->CreateParticle(0, 0, 0, 0, 0, 0, 1.0, 1);                  // flags 0: always
    world->CreateParticle(kParticleViscous, 10, 0, 0, 0, 0, 1.0, 2);  // only with viscous
    world->CreateParticle(kParticlePowder, 20, 0, 0, 0, 0, 1.0, 1);
    world->CreateParticle(0, 30, 0, 0, 0, 0, 1.0, 2);
    world->DeleteParticle(3);                                          // dead until the step
    struct Row {
        uint32_t mask;
        int32_t category;
        std::vector<float> lefts;
    };
    const Row rows[] = {
        {0, 0, {-1}},
        {kParticleViscous, 0, {-1, 9}},
        {kParticleViscous | kParticlePowder, 0, {-1, 9, 19}},
        {kParticleViscous | kParticlePowder, 1, {-1, 19}},
        {0xFFFFFFFFu, 2, {9}},
    };
    for (const Row& row : rows) {
        g_draws.clear();
        world->DrawParticles(row.mask, row.category, sprite.get(), 0);
        std::vector<float> lefts;
        for (const RecordedDraw& d : g_draws)
            for (int32_t v = 0; v < d.Count(); v += 6)
                lefts.push_back(d.X(v));
        EXPECT_EQ(lefts, row.lefts) << row.mask << " " << row.category;
    }
}

TEST_F(ParticleDrawTest, ExtScalesTurnsAndColoursEveryParticleInOneReservation)
{
    world->CreateParticle(0, 100, 50, 0, 0, 0x00FF00, 1.0, 0);
    world->CreateParticle(0, 0, 0, 0, 0, 0x00FF00, 1.0, 0);
    world->DrawParticlesExt(0, 0, sprite.get(), -1, 2, 0.5f, 0.0005f, 0x123456, 0.25);
    ASSERT_EQ(g_draws.size(), 1u);
    ASSERT_EQ(g_draws[0].Count(), 12);
    // x0 = (2 - 3) x 2, y0 = (1 - 5) x 0.5, x1 = x0 + 1 x 2, y1 = y0 + 4 x 0.5; under
    // 0.001 radians no turn at all.
    const RecordedDraw& d = g_draws[0];
    EXPECT_FLOAT_EQ(d.X(0), 98);
    EXPECT_FLOAT_EQ(d.Y(0), 48);
    EXPECT_FLOAT_EQ(d.X(2), 100);
    EXPECT_FLOAT_EQ(d.Y(2), 50);
    EXPECT_EQ(d.Colour(0), 0x3F123456u);
    // A quarter turn: (dx, dy) goes to (dy, -dx).
    g_draws.clear();
    world->DrawParticlesExt(0, 0, sprite.get(), 0, 2, 0.5f, 3.1415927f / 2, 0xFFFFFF, 1.0);
    EXPECT_NEAR(g_draws[0].X(0), 100 - 2, 1e-4);
    EXPECT_NEAR(g_draws[0].Y(0), 50 + 2, 1e-4);
}

TEST_F(ParticleDrawTest, NothingIsDrawnWithoutAPageOrFrames)
{
    world->CreateParticle(0, 0, 0, 0, 0, 0, 1.0, 0);
    SpriteFrames_Of(sprite.get())->ownedEntries[0].page = 5; // not a page
    world->DrawParticles(0, 0, sprite.get(), 0);
    world->DrawParticlesExt(0, 0, sprite.get(), 0, 1, 1, 0, 0, 1.0);
    SpriteFrames_Of(sprite.get())->ownedEntries[0].page = 3;
    sprite->frameCount = 0;
    world->DrawParticles(0, 0, sprite.get(), 0);
    world->DrawParticles(0, 0, nullptr, 0);
    EXPECT_TRUE(g_draws.empty());
}

} // namespace
