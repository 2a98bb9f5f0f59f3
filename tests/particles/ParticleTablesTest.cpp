// The type and system tables, the type setters and colour rules, emitters and the
// growth of the particle array.
#include "ParticleTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the type, system and emitter tables through their public functions and then reads the
// stored records directly, so a wrong value shows at its source. The base class empties the tables
// and reseeds the generator around a test, which is why slot numbers appear as plain constants:
// the first create returns 0. Creating particles needs an existing system and an existing type, so
// tests make those first. The colour and alpha rules over life are checked on a particle built by
// hand, without a system.
class ParticleTablesTest : public ParticleTest {};

TEST_F(ParticleTablesTest, AFreshTypeHoldsTheDefaultsAndClearKeepsOnlyTheBlendFlag)
{
    const int32_t t = ParticleType_Create();
    CParticleType fresh;
    // The copy is taken as raw bytes, padding included, because the record itself is changed below
    // and the last check compares whole records with memcmp.
    std::memcpy(&fresh, ParticleType_Get(t), sizeof fresh);
    EXPECT_EQ(fresh.sprite, -1);
    EXPECT_EQ(fresh.animate, 1);
    EXPECT_EQ(fresh.shape, 0);
    EXPECT_EQ(fresh.sizeMin, 1.0f);
    EXPECT_EQ(fresh.sizeMax, 1.0f);
    EXPECT_EQ(fresh.xScale, 1.0f);
    EXPECT_EQ(fresh.yScale, 1.0f);
    EXPECT_EQ(fresh.lifeMin, 100);
    EXPECT_EQ(fresh.lifeMax, 100);
    EXPECT_EQ(fresh.gravityDirection, 270.0f);
    EXPECT_EQ(fresh.colourMode, 0);
    EXPECT_EQ(fresh.colour[0], 0xFFFFFFu);
    EXPECT_EQ(fresh.colour[2], 0xFFFFFFu);
    EXPECT_EQ(fresh.colour[3], 0u);
    EXPECT_EQ(fresh.alpha3, 1.0f);
    EXPECT_EQ(fresh.additive, 0);

    // These calls dirty several groups of fields so that Clear has something to undo; the blend
    // flag is the one expected to survive.
    ParticleType_Sprite(t, 4, false, true, true);
    ParticleType_Speed(t, 1, 2, 3, 4);
    ParticleType_ColourHSV(t, 1, 2, 3, 4, 5, 6);
    ParticleType_Blend(t, true);
    ParticleType_Clear(t);
    CParticleType cleared;
    std::memcpy(&cleared, ParticleType_Get(t), sizeof cleared);
    EXPECT_EQ(cleared.additive, 1);
    // With the surviving flag set back by hand, the byte comparison covers the rest of the record,
    // including fields not listed above.
    cleared.additive = 0;
    EXPECT_EQ(std::memcmp(&cleared, &fresh, sizeof fresh), 0);
}

TEST_F(ParticleTablesTest, SettersStoreTheirValuesUnclamped)
{
    const int32_t t = ParticleType_Create();
    // Sprite 9 is not taken over, so the field still reads -1, whereas the odd shape 77 below is
    // stored as given.
    ParticleType_Sprite(t, 9, true, true, false);
    ParticleType_Shape(t, 77);
    // A reference into the table, so the checks below see what the latest setter wrote.
    const CParticleType& r = *ParticleType_Get(t);
    EXPECT_EQ(r.sprite, -1);
    EXPECT_EQ(r.shape, 77);
    // Two alphas fill three fields: the middle one becomes the mean, (1 + 0) / 2 = 0.5.
    ParticleType_Alpha2(t, 1, 0);
    EXPECT_EQ(r.alpha1, 1.0f);
    EXPECT_EQ(r.alpha2, 0.5f);
    EXPECT_EQ(r.alpha3, 0.0f);
    ParticleType_Alpha1(t, 3.5f);
    EXPECT_EQ(r.alpha2, 3.5f);
    // A maximum below the minimum is kept as it is; the two are not swapped.
    ParticleType_Life(t, 50, -10);
    EXPECT_EQ(r.lifeMax, -10);
    // The colour setters share one array and the mode says how to read it: component bounds in
    // mode 3, whole colours in mode 2. A bound of 600 is stored whole although a component has 8
    // bits.
    ParticleType_ColourRGB(t, 1, 2, 3, 4, 5, 600);
    EXPECT_EQ(r.colourMode, 3);
    EXPECT_EQ(r.colour[5], 600u);
    ParticleType_Colour3(t, 7, 8, 9);
    EXPECT_EQ(r.colourMode, 2);
    EXPECT_EQ(r.colour[2], 9u);
    ParticleType_Orientation(t, 1, 2, 3, 4, true);
    EXPECT_EQ(r.orientationWiggle, 4.0f);
    EXPECT_EQ(r.orientationRelative, 1);
    ParticleType_Step(t, -3, 5);
    ParticleType_Death(t, 2, 6);
    EXPECT_EQ(r.stepNumber, -3);
    EXPECT_EQ(r.stepType, 5);
    EXPECT_EQ(r.deathNumber, 2);
    EXPECT_EQ(r.deathType, 6);
}

TEST_F(ParticleTablesTest, SlotsAreReusedAndBadIndicesIgnored)
{
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 1);
    EXPECT_EQ(ParticleType_Create(), 2);
    // Destroying the middle slot leaves a hole: two types remain in use, and the next create fills
    // slot 1 instead of adding slot 3.
    ParticleType_Destroy(1);
    EXPECT_FALSE(ParticleType_Exists(1));
    EXPECT_EQ(ParticleType_CountInUse(), 2);
    EXPECT_EQ(ParticleType_Create(), 1);
    // One index below the table, one just past its three slots and one far outside.
    for (const int32_t bad : {-1, 3, 1000}) {
        ParticleType_Size(bad, 5, 5, 5, 5);
        ParticleType_Destroy(bad);
        EXPECT_FALSE(ParticleType_Exists(bad));
    }
    // Emptying the type table also drops the effect types flag, so a later check cannot take the
    // old effect types as still present.
    ParticleType_SetEffectTypesExist(true);
    ParticleType_DestroyAll();
    EXPECT_FALSE(ParticleType_EffectTypesExist());
    EXPECT_EQ(ParticleType_Count(), 0);

    EXPECT_EQ(ParticleSystem_Create(-1, true), 0);
    EXPECT_EQ(ParticleSystem_Create(-1, true), 1);
    ParticleSystem_Destroy(0);
    EXPECT_EQ(ParticleSystem_CountInUse(), 1);
    EXPECT_EQ(ParticleSystem_Create(-1, true), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(7), 0);
}

TEST_F(ParticleTablesTest, BirthColourByMode)
{
    const int32_t t = ParticleType_Create();
    const int32_t ps = ParticleSystem_Create(-1, true);
    struct Case {
        const char* name;
        void (*set)(int32_t);
        uint32_t colour;
        // How many random numbers the colour rule itself takes, and below it the bits worth
        // comparing, since a ranged component is unpredictable.
        uint32_t draws;
        uint32_t mask = 0xFFFFFF;
    };
    // Red sits in the lowest byte: components 255, 0x1FF and 16 give 0x10FFFF. In the ranged case
    // the mask 0xFFFF00 hides red and leaves green 1 and blue 2, 0x020100.
    const Case cases[] = {
        {"one colour", [](int32_t i) { ParticleType_Colour1(i, 0x123456); }, 0x123456, 0},
        {"two colours start at the first", [](int32_t i) { ParticleType_Colour2(i, 0x0000FF, 0xFF0000); }, 0xFF, 0},
        {"three colours", [](int32_t i) { ParticleType_Colour3(i, 0xABCDEF, 0, 0); }, 0xABCDEF, 0},
        // Equal bounds draw nothing; the low byte of each component is kept.
        {"rgb fixed", [](int32_t i) { ParticleType_ColourRGB(i, 255, 255, 0x1FF, 0x1FF, 16, 16); }, 0x10FFFF, 0},
        {"rgb ranged red only", [](int32_t i) { ParticleType_ColourRGB(i, 0, 255, 1, 1, 2, 2); }, 0x020100, 1, 0xFFFF00},
        // Hue 0, full saturation and value is pure red; components clamp to 255.
        {"hsv clamped", [](int32_t i) { ParticleType_ColourHSV(i, 0, 0, 900, 900, 255, 255); }, 0x0000FF, 0},
        {"mix draws once", [](int32_t i) { ParticleType_ColourMix(i, 0, 0); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(t);
        // Emptied between cases so that the new particle lands at index 0.
        ParticleSystem_ClearParticles(ps);
        Random_Seed(5);
        ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
        // Birth itself draws one number, the wiggle seed.
        const RandomState& state = Random_State();
        // Seeding puts the index at 0 and a draw steps it down modulo 16: one draw gives 15, a
        // colour draw plus the wiggle seed gives 14.
        EXPECT_EQ(state.index, (16 - (c.draws + 1)) % 16);
        EXPECT_EQ(ParticleAt(ps, 0).colour & c.mask, c.colour);
    }
}

TEST_F(ParticleTablesTest, ColourAndAlphaOverLife)
{
    const int32_t t = ParticleType_Create();
    // The rules need just the type, life and age; the type record is passed in separately.
    CParticle p{};
    p.type = t;
    p.life = 10;
    p.age = 5;
    ParticleType_Colour2(t, 0x000000, 0x0000FF);
    Particle_ColourOverLife(&p, *ParticleType_Get(t));
    EXPECT_EQ(p.colour, 0x80u); // 127.5 halves to even
    ParticleType_Colour2(t, 0x000010, 0x000030);
    Particle_ColourOverLife(&p, *ParticleType_Get(t));
    EXPECT_EQ(p.colour, 0x20u);
    // Age 15 of 10 would be a fraction of 1.5 and give 0x40 if the mix ran on.
    p.age = 15; // the mix stops at the second colour
    Particle_ColourOverLife(&p, *ParticleType_Get(t));
    EXPECT_EQ(p.colour, 0x30u);
    ParticleType_Colour3(t, 0x000000, 0x000064, 0x0000C8);
    // Three colours span two halves, so the position is 2 * 8 / 10; then 100 + 0.6 * 100 = 160,
    // which is 0xA0.
    p.age = 8; // t = 1.6: 60 % of the way from colour 2 to colour 3
    Particle_ColourOverLife(&p, *ParticleType_Get(t));
    EXPECT_EQ(p.colour, 0xA0u);

    ParticleType_Alpha2(t, 1, 0);
    const float expected[] = {1.0f, 0.5f, 0.0f};
    const int32_t ages[] = {0, 5, 10};
    for (int k = 0; k < 3; ++k) {
        p.age = ages[k];
        Particle_AlphaOverLife(&p, *ParticleType_Get(t));
        EXPECT_FLOAT_EQ(p.alpha, expected[k]) << "age " << ages[k];
    }
}

TEST_F(ParticleTablesTest, EmittersReuseSlotsAndStreamReportsBadIndices)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleEmitter_Create(99), -1);
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
    EXPECT_EQ(ParticleEmitter_Create(ps), 1);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 2);
    // Puts non-zero values in the record, so the reuse further down can show that they were
    // cleared.
    ParticleEmitter_Region(ps, 0, 1, 2, 3, 4, kPsShapeDiamond, kPsDistrGaussian);
    ParticleEmitter_Destroy(ps, 0);
    // The second destroy of the same slot must not lower the live count again.
    ParticleEmitter_Destroy(ps, 0);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 1);
    EXPECT_FALSE(ParticleEmitter_Exists(ps, 0));
    // A destroyed emitter still takes stream settings, silently.
    testing::internal::CaptureStdout();
    ParticleEmitter_Stream(ps, 0, 3, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ParticleSystem_Get(ps)->emitters[0]->streamNumber, 5);
    // Reuse gives a cleared record.
    EXPECT_EQ(ParticleEmitter_Create(ps), 0);
    const CParticleEmitter& e = *ParticleSystem_Get(ps)->emitters[0];
    EXPECT_EQ(e.inUse, 1);
    EXPECT_EQ(e.streamNumber, 0);
    EXPECT_EQ(e.xMax, 0.0f);
    EXPECT_EQ(e.shape, 0);
    // Slots are counted here, so a reused slot leaves the number at 2.
    EXPECT_EQ(ParticleSystem_Get(ps)->emitterCount, 2);

    testing::internal::CaptureStdout();
    ParticleEmitter_Stream(ps, 2, 0, 1);
    ParticleEmitter_Stream(ps, -1, 0, 1);
    ParticleEmitter_Stream(5, 0, 0, 1);
    // No type exists in this test either, yet just the system is reported: it is checked first and
    // the call stops there.
    ParticleSystem_CreateParticles(5, 0, 0, 0, 1);
    ParticleSystem_CreateParticles(ps, 0, 0, 42, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("part_emitter_stream :: specified emitter does not exist") +
                  "part_emitter_stream :: specified emitter does not exist" +
                  "part_emitter_stream :: particle system does not exist!" +
                  "part_particles_create :: particle system does not exist!" +
                  "part_particles_create :: particle type does not exist!");

    // Clearing the whole system leaves the live count alone; destroying all emitters does not.
    ParticleEmitter_DestroyAll(ps);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
    ParticleEmitter_Create(ps);
    ParticleSystem_Clear(ps);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 1);
}

TEST_F(ParticleTablesTest, ParticlesGrowByAHundredAndColourRequestsOverrideBirth)
{
    const int32_t t = ParticleType_Create();
    const int32_t ps = ParticleSystem_Create(-1, true);
    // Single creations make the array grow on the way, to 100, 200 and then 300.
    for (int k = 0; k < 250; ++k)
        ParticleSystem_CreateParticles(ps, 1, 2, t, 1);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 250);
    EXPECT_EQ(ParticleSystem_Get(ps)->particleCapacity, 300);
    ParticleSystem_CreateParticles(ps, 1, 2, t, 0);
    ParticleSystem_CreateParticles(ps, 1, 2, t, -5);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 250);
    // The two new particles take indices 250 and 251; the older one at 249 keeps its birth colour.
    ParticleSystem_CreateParticlesColour(ps, 1, 2, t, 0x00FF00, 2);
    EXPECT_EQ(ParticleAt(ps, 251).colour, 0x00FF00u);
    EXPECT_EQ(ParticleAt(ps, 249).colour, 0xFFFFFFu);
    ParticleSystem_ClearParticles(ps);
    // Clearing gives up the array itself, not just the count.
    EXPECT_EQ(ParticleSystem_Get(ps)->particleCapacity, 0);
}

TEST_F(ParticleTablesTest, DepthWalkVisitsDrawnSystemsFromTheDeepest)
{
    EXPECT_EQ(ParticleSystem_MaxDepth(), kNoParticleDepth);
    // Two systems share depth 50, and the walk must name that depth once.
    const float depths[] = {50.0f, -20.0f, 300.0f, 50.0f, 900.0f};
    for (const float depth : depths)
        ParticleSystem_Get(ParticleSystem_Create(-1, true))->depth = depth;
    // Takes out 900 by switching off drawing and 300 by destroying its system, so the walk starts
    // at 50.
    ParticleSystem_AutomaticDraw(4, false);
    ParticleSystem_Destroy(2);
    std::vector<float> walk;
    // The next depth is strictly lower than the last, which makes the loop end at the marker
    // value.
    for (float d = ParticleSystem_MaxDepth(); d != kNoParticleDepth; d = ParticleSystem_NextDepthBelow(d))
        walk.push_back(d);
    EXPECT_EQ(walk, (std::vector<float>{50.0f, -20.0f}));
}

} // namespace
