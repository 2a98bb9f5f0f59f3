// The built-in effects: the factor for fast games, the twelve builders in three
// sizes, the runner-owned systems and types, and the numbers they draw.
#include "Effects.h"
#include "ParticleTestSupport.h"

#include "CRoom.h"
#include "FrameTimer.h"
#include "Layers.h"
#include "MainLoop.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// The tests make effects through Effect_Create and then look at what it left behind: particles in
// the two runner-owned systems, the settings of the effect types, and the random generator's
// state. The fixture supplies a current room and frame rates, since these decide how speeds,
// growth and life spans are scaled. Effect_Type maps a fixed slot to the type index now in use, so
// tests name slots and not indices. The two structs here give the shape of the table rows in
// EffectVectors.inc and must precede its include. Later tests free systems and types behind the
// effects' back to check that lost ones are replaced and a game's own are left alone.
struct EffectCall {
    int32_t kind, size;
    float x, y;
    uint32_t colour;
};
// Apart from life, colour and seed, the fields hold the bit patterns of floats, so the comparison
// with the model is exact and not within a tolerance.
struct EffectParticle {
    uint32_t x, y, speed, direction, angle;
    int32_t life;
    uint32_t colour, size;
    int32_t seed;
};

#include "EffectVectors.inc"

// Starts each test from a 640 x 480 room without layers at 30 steps and 30 fps, where the scale
// factor is 1 and the builders' settings apply unscaled. Tests that need another rate change the
// room speed and the measured fps together.
class EffectsTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        m_room.speed = 30;
        m_room.width = 640;
        m_room.height = 480;
        Runner.currentRoom = &m_room;
        FrameTick.fps = 30;
        Format2Game = false;
    }
    void TearDown() override
    {
        // The live-emitter count outlives the systems: destroy them as a game would.
        for (int32_t i = 0; i < ParticleSystem_Count(); ++i)
            ParticleEmitter_DestroyAll(i);
        // Systems leave the room's layers while it is still the current room.
        ParticleTest::TearDown();
        // The room is a member of the fixture, so its layers are freed and the global pointer to
        // it is cleared before it goes away.
        LayerList_Free(&m_room);
        Runner.currentRoom = nullptr;
        FrameTick.fps = 0;
        Format2Game = false;
        FrameTimer.SetFPS(0.0);
    }

    // The generator's state after n numbers drawn from seed 0.
    static RandomState StateAfter(int32_t n)
    {
        // Reseeds the shared generator, so a test must save its own Random_State before calling
        // this, as the explosion and burst tests do with their local copy.
        Random_Seed(0);
        for (int32_t i = 0; i < n; ++i)
            Random_Next();
        return Random_State();
    }
    static bool SameState(const RandomState& a, const RandomState& b)
    {
        // The words alone are not enough: two states with equal words but different indices would
        // go on to give different numbers.
        return std::memcmp(a.words, b.words, sizeof a.words) == 0 && a.index == b.index;
    }
    static int32_t Count(int32_t system) { return ParticleSystem_ParticleCount(system); }

    CRoom m_room;
};

// The 82 numbers are 20 main particles with four draws each and a puff with two: 20 x 4 + 2.
// Comparing generator states checks this count without hooking the generator, because one draw
// more or less leaves a different state.
TEST_F(EffectsTest, SmallExplosionAddsTwentyInColourAndOneBlackAndDraws82Numbers)
{
    Random_Seed(0);
    Effect_Create(false, kEffectExplosion, 100, 50, 0, 0x3366CC);
    const RandomState after = Random_State();
    const int32_t above = Effect_AboveSystem();
    ASSERT_EQ(Count(above), 21);
    EXPECT_EQ(Count(Effect_BelowSystem()), 0);
    // The main particles come first and the puff last, at index 20. The two use different types,
    // slots 0 and 1, and only the main ones take the colour passed in.
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(ParticleAt(above, i).colour, 0x3366CCu) << i;
        EXPECT_EQ(ParticleAt(above, i).type, Effect_Type(0));
        EXPECT_EQ(ParticleAt(above, i).x, 100.0f);
    }
    EXPECT_EQ(ParticleAt(above, 20).colour, 0u);
    EXPECT_EQ(ParticleAt(above, 20).type, Effect_Type(1));
    // Direction, orientation, life and wiggle seed per main particle; orientation and
    // seed for the puff.
    EXPECT_TRUE(SameState(after, StateAfter(20 * 4 + 2)));
}

// Nine effects from one seed against an outside model of their types and births,
// at 30 steps per second (F = 1) and at 60 (F = 0.5).
TEST_F(EffectsTest, SeededEffectsMatchTheModel)
{
    // One run of the model: the step rate, the particles expected in order of birth, and the
    // generator state expected after the last effect.
    struct Rate {
        int32_t speed;
        const EffectParticle* particles;
        size_t count;
        const uint32_t* state;
        uint32_t index;
    };
    const Rate rates[] = {
        {30, kEffectParticles30, std::size(kEffectParticles30), kEffectStateAfter30, kEffectIndexAfter30},
        {60, kEffectParticles60, std::size(kEffectParticles60), kEffectStateAfter60, kEffectIndexAfter60},
    };
    for (const Rate& rate : rates) {
        Reset();
        m_room.speed = rate.speed;
        // The measured fps is set equal to the room speed, so the factor comes from the nominal
        // rate: 30 / 30 = 1, then 30 / 60 = 0.5.
        FrameTick.fps = rate.speed;
        Random_Seed(kEffectSeed);
        // All calls go to the below system without clearing in between, so the table is one
        // running list and an extra draw in one effect shifts the numbers of those after it.
        for (const EffectCall& call : kEffectCalls)
            Effect_Create(true, call.kind, call.x, call.y, call.size, static_cast<int32_t>(call.colour));
        const int32_t below = Effect_BelowSystem();
        // An assertion that stops the test, because the loop below indexes both lists up to this
        // count.
        ASSERT_EQ(static_cast<size_t>(Count(below)), rate.count) << rate.speed;
        for (size_t i = 0; i < rate.count; ++i) {
            const CParticle& p = ParticleAt(below, static_cast<int32_t>(i));
            const EffectParticle& e = rate.particles[i];
            const std::string where = std::to_string(rate.speed) + " steps, particle " + std::to_string(i);
            EXPECT_EQ(std::bit_cast<uint32_t>(p.x), e.x) << where;
            EXPECT_EQ(std::bit_cast<uint32_t>(p.y), e.y) << where;
            EXPECT_EQ(std::bit_cast<uint32_t>(p.speed), e.speed) << where;
            EXPECT_EQ(std::bit_cast<uint32_t>(p.direction), e.direction) << where;
            EXPECT_EQ(std::bit_cast<uint32_t>(p.angle), e.angle) << where;
            EXPECT_EQ(p.life, e.life) << where;
            EXPECT_EQ(p.colour, e.colour) << where;
            EXPECT_EQ(std::bit_cast<uint32_t>(p.size), e.size) << where;
            EXPECT_EQ(p.seed, e.seed) << where;
        }
        // Checked besides the particles: a number drawn after the last birth, or drawn and thrown
        // away, changes no particle but does change the state.
        EXPECT_EQ(std::memcmp(Random_State().words, rate.state, sizeof Random_State().words), 0) << rate.speed;
        EXPECT_EQ(Random_State().index, rate.index) << rate.speed;
    }
}

// Each of the five ranges set here has a different minimum and maximum, while the increments and
// wiggles are 0. With the two position numbers and the seed that makes 8 per particle, 32 for the
// burst of four.
TEST_F(EffectsTest, BurstFromALinearRectangleDrawsEightNumbersPerParticle)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t t = ParticleType_Create();
    ParticleType_Speed(t, 1, 2, 0, 0);
    ParticleType_Direction(t, 0, 90, 0, 0);
    ParticleType_Orientation(t, 0, 45, 0, 0, false);
    ParticleType_Life(t, 10, 20);
    ParticleType_Size(t, 0.5f, 1.5f, 0, 0);
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_Region(ps, e, 0, 100, 0, 50, kPsShapeRectangle, kPsDistrLinear);
    Random_Seed(0);
    ParticleEmitter_Burst(ps, e, t, 4);
    const RandomState after = Random_State();
    EXPECT_EQ(Count(ps), 4);
    // u and v, five ranged values and the wiggle seed.
    EXPECT_TRUE(SameState(after, StateAfter(4 * 8)));
}

// Inputs of the scale factor: layers goes to Format2Game, timerRate to the frame timer and fps to
// the measured rate. Room speed and timer rate differ in the layer cases, so reading the wrong one
// gives a wrong factor.
struct ScaleCase {
    const char* name;
    bool layers;
    int32_t roomSpeed;
    double timerRate;
    int32_t fps;
    double expected;
};

// The cases fix the rule: the factor is 30 divided by a rate. That rate is the nominal one while
// nominal / measured stays below 1.2, and the measured one from 1.2 on. So 60 against 59 gives 30
// / 60 = 0.5, but 60 against 40 has ratio 1.5 and gives 30 / 40 = 0.75. A measured rate of 0 gives
// 1.
TEST_F(EffectsTest, SizeScaleFollowsTheGameSpeedAndTheMeasuredRate)
{
    const ScaleCase cases[] = {
        {"30 steps per second", false, 30, 0, 30, 1.0},
        {"60 steps, fps 60", false, 60, 0, 60, 0.5},
        {"60 steps, fps 59 (ratio below 1.2)", false, 60, 0, 59, 0.5},
        {"60 steps, fps 40 (ratio 1.5)", false, 60, 0, 40, 0.75},
        {"60 steps in the first second (fps 0)", false, 60, 0, 0, 1.0},
        {"60 steps, fps 30", false, 60, 0, 30, 1.0},
        {"layer games read the frame timer, not the room", true, 30, 60, 60, 0.5},
        {"layer game at 30 on the timer", true, 60, 30, 60, 1.0},
        {"layer game, timer 120, fps 110", true, 30, 120, 110, 0.25},
        {"ratio exactly 1.2 takes the measured rate", true, 30, 120, 100, 0.3},
    };
    for (const ScaleCase& c : cases) {
        Format2Game = c.layers;
        m_room.speed = c.roomSpeed;
        FrameTimer.SetFPS(c.timerRate);
        FrameTick.fps = c.fps;
        EXPECT_DOUBLE_EQ(Effect_SizeScale(), c.expected) << c.name;
    }
}

TEST_F(EffectsTest, SmallRingAtSixtyStepsGrowsByHalfAndLivesTwiceAsLong)
{
    m_room.speed = 60;
    FrameTick.fps = 60;
    Effect_Create(true, kEffectRing, 10, 10, 0, 0xFFFFFF);
    const CParticleType* ring = ParticleType_Get(Effect_Type(6));
    ASSERT_NE(ring, nullptr);
    EXPECT_FLOAT_EQ(ring->sizeIncrement, 0.075f);
    EXPECT_EQ(ring->lifeMin, 20);
    EXPECT_EQ(ring->lifeMax, 24);
    const CParticle& p = ParticleAt(Effect_BelowSystem(), 0);
    EXPECT_GE(p.life, 20);
    EXPECT_LE(p.life, 24);

    m_room.speed = 30;
    FrameTick.fps = 30;
    Effect_Create(true, kEffectRing, 10, 10, 0, 0xFFFFFF);
    // Read through the pointer taken before the second effect: the existing type is configured
    // again for the new rate, so a change of game speed takes effect at the next effect.
    EXPECT_FLOAT_EQ(ring->sizeIncrement, 0.15f);
    EXPECT_EQ(ring->lifeMin, 10);
    EXPECT_EQ(ring->lifeMax, 12);
}

TEST_F(EffectsTest, LifeSpansAreTheNearestWholeSteps)
{
    // F = 30 / 48 = 0.625: the medium explosion's 12 and 17 steps give 19.2 and 27.2.
    m_room.speed = 48;
    FrameTick.fps = 48;
    Effect_Create(false, kEffectExplosion, 0, 0, 1, 0);
    EXPECT_EQ(ParticleType_Get(Effect_Type(2))->lifeMin, 19);
    EXPECT_EQ(ParticleType_Get(Effect_Type(2))->lifeMax, 27);
    // F = 30 / 40 = 0.75: the small star's 20 steps give 26.67, rounded up.
    m_room.speed = 60;
    // 60 / 40 is a ratio of 1.5, so the measured rate counts here; the nominal 60 would give a
    // factor of 0.5 and a life of 40.
    FrameTick.fps = 40;
    Effect_Create(false, kEffectStar, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_Get(Effect_Type(21))->lifeMin, 27);
    // Rain: 0.2 x 470 / 0.75 = 125.33.
    m_room.height = 470;
    // Rain's life depends on the room height as well as the rate; the rates set for the star above
    // still apply.
    Effect_Create(false, kEffectRain, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_Get(Effect_Type(33))->lifeMin, 125);
}

// Expected result for one kind. Either firstType is the slot of the small size, or it is -1 and
// oneType serves all three sizes; the unused one of the two is -1.
struct KindCase {
    int32_t kind;
    int32_t counts[3]; // small, medium, large
    int32_t shape;
    int32_t firstType; // -1: one type for every size
    int32_t oneType;
};

TEST_F(EffectsTest, EveryKindInEverySizeMakesItsParticlesOfItsType)
{
    const KindCase cases[] = {
        {kEffectExplosion, {21, 21, 21}, 10, 0, -1},  {kEffectRing, {1, 1, 1}, 6, 6, -1},
        {kEffectEllipse, {1, 1, 1}, 6, 9, -1},        {kEffectFirework, {75, 150, 250}, 8, -1, 13},
        {kEffectSmoke, {6, 11, 16}, 10, 15, -1},      {kEffectSmokeUp, {6, 11, 16}, 10, 18, -1},
        {kEffectStar, {1, 1, 1}, 4, 21, -1},          {kEffectSpark, {1, 1, 1}, 9, 24, -1},
        {kEffectFlare, {1, 1, 1}, 8, 27, -1},         {kEffectCloud, {1, 1, 1}, 10, 30, -1},
        {kEffectRain, {2, 5, 9}, 3, -1, 33},          {kEffectSnow, {1, 3, 7}, 13, -1, 34},
    };
    const int32_t sizes[3] = {0, 1, 2};
    for (const KindCase& c : cases) {
        for (int32_t s = 0; s < 3; ++s) {
            // Both systems outlive an effect, so without clearing the particles of the previous
            // case would be counted too.
            Effect_Clear();
            Effect_Create(true, c.kind, 200, 100, sizes[s], 0x00FF00);
            const int32_t below = Effect_BelowSystem();
            ASSERT_EQ(Count(below), c.counts[s]) << "kind " << c.kind << " size " << s;
            // The explosion takes two slots per size, main and puff, so its sizes start at 0, 2
            // and 4. The other sized kinds take consecutive slots: large rising smoke is 18 + 2 =
            // 20. Firework, rain and snow ignore the size here.
            const int32_t slot = c.firstType < 0 ? c.oneType
                                 : c.kind == kEffectExplosion ? 2 * s
                                                              : c.firstType + s;
            // The first particle is enough for the colour: in the explosion, whose puff is black,
            // the puff is the last one born.
            const CParticle& p = ParticleAt(below, 0);
            EXPECT_EQ(p.type, Effect_Type(slot)) << "kind " << c.kind << " size " << s;
            EXPECT_EQ(ParticleType_Get(p.type)->shape, c.shape) << "kind " << c.kind;
            EXPECT_EQ(ParticleType_Get(p.type)->sprite, -1);
            EXPECT_EQ(p.colour, 0x00FF00u) << "kind " << c.kind;
        }
    }
    EXPECT_EQ(Count(Effect_AboveSystem()), 0);
}

// Only 0 and 2 select small and large. Other values, negative ones included, fall to medium, which
// for the star is slot 21 + 1 = 22.
TEST_F(EffectsTest, OtherSizesAreMedium)
{
    for (int32_t size : {1, 3, -1, 1000}) {
        Effect_Clear();
        Effect_Create(false, kEffectStar, 0, 0, size, 0);
        EXPECT_EQ(ParticleAt(Effect_AboveSystem(), 0).type, Effect_Type(22)) << size;
        EXPECT_FLOAT_EQ(ParticleType_Get(Effect_Type(22))->sizeMin, 0.75f);
    }
}

// Runs at the fixture's 30 steps, so the factor is 1 and the values are the unscaled settings. The
// slot is the kind's first one plus the size: medium ellipse 9 + 1 = 10, large cloud 30 + 2 = 32.
TEST_F(EffectsTest, BuildersApplyTheirSettings)
{
    Effect_Create(false, kEffectFirework, 0, 0, 2, 0);
    const CParticleType& firework = *ParticleType_Get(Effect_Type(13));
    EXPECT_FLOAT_EQ(firework.speedMin, 0.5f);
    EXPECT_FLOAT_EQ(firework.speedMax, 8.0f);
    EXPECT_FLOAT_EQ(firework.gravityAmount, 0.17f);
    EXPECT_FLOAT_EQ(firework.gravityDirection, 270.0f);
    EXPECT_FLOAT_EQ(firework.alpha2, 0.7f);
    EXPECT_EQ(firework.lifeMin, 30);
    EXPECT_EQ(firework.lifeMax, 40);

    Effect_Create(false, kEffectEllipse, 0, 0, 1, 0);
    const CParticleType& ellipse = *ParticleType_Get(Effect_Type(10));
    EXPECT_FLOAT_EQ(ellipse.sizeIncrement, 0.35f);
    EXPECT_FLOAT_EQ(ellipse.yScale, 0.5f);

    Effect_Create(false, kEffectCloud, 0, 0, 2, 0);
    const CParticleType& cloud = *ParticleType_Get(Effect_Type(32));
    EXPECT_FLOAT_EQ(cloud.sizeMin, 8.0f);
    EXPECT_FLOAT_EQ(cloud.alpha1, 0.0f);
    EXPECT_FLOAT_EQ(cloud.alpha2, 0.3f);
    EXPECT_FLOAT_EQ(cloud.alpha3, 0.0f);
    EXPECT_EQ(cloud.lifeMin, 100);

    Effect_Create(false, kEffectSmokeUp, 0, 0, 0, 0);
    const CParticleType& up = *ParticleType_Get(Effect_Type(18));
    EXPECT_FLOAT_EQ(up.speedMin, 3.0f);
    EXPECT_FLOAT_EQ(up.speedMax, 4.0f);
    EXPECT_FLOAT_EQ(up.directionMin, 90.0f);
    EXPECT_FLOAT_EQ(up.sizeIncrement, -0.01f);

    Effect_Create(false, kEffectRain, 0, 0, 0, 0);
    const CParticleType& rain = *ParticleType_Get(Effect_Type(33));
    EXPECT_EQ(rain.orientationRelative, 1);
    EXPECT_FLOAT_EQ(rain.directionMin, 260.0f);
    EXPECT_FLOAT_EQ(rain.alpha3, 0.4f);
    EXPECT_EQ(rain.lifeMin, 96); // 480 x 0.2

    Effect_Create(false, kEffectSnow, 0, 0, 0, 0);
    const CParticleType& snow = *ParticleType_Get(Effect_Type(34));
    EXPECT_FLOAT_EQ(snow.directionWiggle, 20.0f);
    EXPECT_FLOAT_EQ(snow.speedMin, 2.5f);
    EXPECT_EQ(snow.lifeMin, 240); // 480 x 0.5
}

// Ranges are half-open, lower end included and upper end not. With h = 30 the smoke around (300,
// 200) lies in 270 to 330 by 170 to 230.
TEST_F(EffectsTest, SmokeScattersAroundThePointAndRainAndSnowAcrossTheRoom)
{
    Effect_Create(true, kEffectSmoke, 300, 200, 2, 0); // h = 30
    const int32_t below = Effect_BelowSystem();
    for (int32_t i = 0; i < Count(below); ++i) {
        const CParticle& p = ParticleAt(below, i);
        EXPECT_GE(p.x, 270.0f);
        EXPECT_LT(p.x, 330.0f);
        EXPECT_GE(p.y, 170.0f);
        EXPECT_LT(p.y, 230.0f);
        // Going through an integer and back leaves the value unchanged only if it has no fraction.
        EXPECT_EQ(p.x, static_cast<float>(static_cast<int32_t>(p.x))) << "whole offsets";
    }
    for (int32_t kind : {kEffectRain, kEffectSnow}) {
        Effect_Clear();
        // The point passed is far outside the 640 x 480 room, so particles inside the ranges below
        // show that rain and snow do not use it.
        Effect_Create(true, kind, 5000, 5000, 2, 0);
        for (int32_t i = 0; i < Count(below); ++i) {
            const CParticle& p = ParticleAt(below, i);
            EXPECT_GE(p.y, -30.0f);
            EXPECT_LT(p.y, -10.0f);
            // Both spread over 1.2 x 640 = 768 pixels and start above the top edge. Snow's range
            // is moved 60 to the left: -60 to 708, against 0 to 768 for rain.
            const float shift = kind == kEffectSnow ? 60.0f : 0.0f;
            EXPECT_GE(p.x, -shift);
            EXPECT_LT(p.x, 640.0f * 1.2f - shift);
        }
    }
}

// 12 and -1 lie just outside the valid kinds on either side. The systems and types are still made,
// since that happens regardless of the kind, and a second call does not make them twice.
TEST_F(EffectsTest, UnknownKindMakesOnlyTheSystemsAndTypes)
{
    Random_Seed(0);
    Effect_Create(true, 12, 0, 0, 0, 0);
    Effect_Create(true, -1, 0, 0, 0, 0);
    EXPECT_TRUE(SameState(Random_State(), StateAfter(0)));
    EXPECT_EQ(ParticleSystem_CountInUse(), 2);
    EXPECT_EQ(ParticleType_CountInUse(), kEffectTypeCount);
    EXPECT_TRUE(ParticleType_EffectTypesExist());
    EXPECT_EQ(Count(Effect_BelowSystem()), 0);
    EXPECT_EQ(Count(Effect_AboveSystem()), 0);
    // A larger depth is drawn earlier, so the below system gets the large positive depth and the
    // above system the negative one.
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 100000.0f);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_AboveSystem())->depth, -100000.0f);
}

// Effect_Init alone creates the systems, and it reads Format2Game when it does, so the flag has to
// be set first.
TEST_F(EffectsTest, LayerGamesPutTheSystemsAtLayerDepths)
{
    Format2Game = true;
    Effect_Init();
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 50.0f);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_AboveSystem())->depth, -15000.0f);
}

// Clearing removes particles but keeps the systems and types: the indices saved before it must
// still be the ones in use after the next effect, and the totals must not grow.
TEST_F(EffectsTest, ClearEmptiesBothAndTheNextEffectReusesThem)
{
    Effect_Create(true, kEffectFirework, 0, 0, 0, 0);
    Effect_Create(false, kEffectSmoke, 0, 0, 0, 0);
    const int32_t below = Effect_BelowSystem();
    const int32_t above = Effect_AboveSystem();
    const int32_t ring = Effect_Type(6);
    Effect_Clear();
    EXPECT_EQ(Count(below), 0);
    EXPECT_EQ(Count(above), 0);
    // Capacity 0 and not just count 0: the particle storage is given up as well, and the next
    // effect has to allocate it again.
    EXPECT_EQ(ParticleSystem_Get(below)->particleCapacity, 0);
    Effect_Create(true, kEffectRing, 0, 0, 0, 0);
    EXPECT_EQ(Effect_BelowSystem(), below);
    EXPECT_EQ(Effect_AboveSystem(), above);
    EXPECT_EQ(Effect_Type(6), ring);
    EXPECT_EQ(Count(below), 1);
    EXPECT_EQ(ParticleSystem_CountInUse(), 2);
    EXPECT_EQ(ParticleType_CountInUse(), kEffectTypeCount);
}

// A destroyed system's index is handed to the next one created, so a saved index may come to name
// a system of the game. The effects must notice that and make a new system, not draw into or clear
// the game's.
TEST_F(EffectsTest, AGameSystemOnAFreedEffectIndexKeepsItsParticles)
{
    Effect_Create(false, kEffectStar, 0, 0, 0, 0);
    const int32_t above = Effect_AboveSystem();
    ParticleSystem_Destroy(above);
    const int32_t game = ParticleSystem_Create(-1, true);
    // The test means something only if the index really was reused, so it stops here otherwise.
    ASSERT_EQ(game, above);
    const int32_t gameType = ParticleType_Create();
    ParticleSystem_CreateParticles(game, 1, 2, gameType, 3);

    Effect_Create(false, kEffectStar, 0, 0, 0, 0);
    EXPECT_NE(Effect_AboveSystem(), game);
    EXPECT_EQ(Count(Effect_AboveSystem()), 1);
    EXPECT_EQ(Count(game), 3);
    // Still the default depth, so the effects did not move the game's system to their own -100000.
    EXPECT_FLOAT_EQ(ParticleSystem_Get(game)->depth, 0.0f);
    Effect_Clear();
    EXPECT_EQ(Count(game), 3);
    EXPECT_EQ(Count(Effect_AboveSystem()), 0);
}

// The same reuse for types. Each effect sets up its type anew, so trusting a stale index would
// overwrite the shape and size of a type the game owns.
TEST_F(EffectsTest, AGameTypeOnAFreedEffectIndexIsNeverReconfigured)
{
    Effect_Create(false, kEffectStar, 0, 0, 0, 0);
    const int32_t star = Effect_Type(21);
    ParticleType_Destroy(star);
    const int32_t game = ParticleType_Create();
    ASSERT_EQ(game, star);
    ParticleType_Shape(game, 2);

    Effect_Create(false, kEffectStar, 0, 0, 0, 0);
    EXPECT_NE(Effect_Type(21), game);
    EXPECT_EQ(ParticleType_Get(game)->shape, 2);
    // The game's type still has the default size, while the replacement checked next has the
    // star's shape 4.
    EXPECT_FLOAT_EQ(ParticleType_Get(game)->sizeMin, 1.0f);
    EXPECT_EQ(ParticleType_Get(Effect_Type(21))->shape, 4);
    // Only the lost type was made again.
    EXPECT_EQ(ParticleType_CountInUse(), kEffectTypeCount + 1);
}

// With every type gone at once, the next effect has to build the full set, not only the ring it
// needs, and the total returns to exactly kEffectTypeCount.
TEST_F(EffectsTest, DestroyingAllTypesMakesTheEffectTypesAgain)
{
    Effect_Create(false, kEffectRing, 0, 0, 0, 0);
    ParticleType_DestroyAll();
    EXPECT_FALSE(ParticleType_EffectTypesExist());
    Effect_Create(false, kEffectRing, 0, 0, 0, 0);
    EXPECT_TRUE(ParticleType_EffectTypesExist());
    EXPECT_EQ(ParticleType_CountInUse(), kEffectTypeCount);
    EXPECT_EQ(ParticleType_Get(Effect_Type(6))->shape, 6);
}

} // namespace
