// Seeded bursts against an independent model of the generator and the birth rules
// (birth_oracle.py), and the geometry of the region shapes.
#include "ParticleTestSupport.h"

#include <bit>
#include <cmath>

namespace {

// Floating-point fields are kept as raw 32-bit patterns, so the comparison with the model is exact
// to the last bit; life, colour, frame and seed are plain integers.
struct ExpectedParticle {
    uint32_t x, y, speed, direction, angle;
    int32_t life;
    uint32_t colour;
    uint32_t alpha, size;
    int32_t frame, seed;
};

#include "BirthVectors.inc"

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here, though ==
// calls them equal.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

class ParticleBirthTest : public ParticleTest {};

TEST_F(ParticleBirthTest, SeededBurstsMatchTheModelFieldByFieldAndLeaveTheSameGeneratorState)
{
    // Type a has real ranges for speed, direction, orientation, life and size, while b pins speed,
    // direction and life to a single value (2..2, 45..45, 30..30), so both kinds of range go
    // through the model.
    const int32_t a = ParticleType_Create();
    ParticleType_Speed(a, 1, 3, 0, 0);
    ParticleType_Direction(a, 0, 360, 0, 0);
    ParticleType_Orientation(a, 10, 20, 0, 0, false);
    ParticleType_Life(a, 20, 60);
    ParticleType_ColourRGB(a, 10, 200, 7, 7, 50, 60);
    ParticleType_Alpha1(a, 0.7f);
    ParticleType_Size(a, 0.5f, 2.0f, 0, 0);
    ParticleType_Sprite(a, 3, true, false, true);
    const int32_t b = ParticleType_Create();
    ParticleType_Speed(b, 2, 2, 0, 0);
    ParticleType_Direction(b, 45, 45, 0, 0);
    ParticleType_Life(b, 30, 30);
    ParticleType_ColourMix(b, 0x0000FF, 0xFF8000);
    ParticleType_Size(b, 1.0f, 1.5f, 0, 0);

    const int32_t ps = ParticleSystem_Create(-1, true);
    struct Burst {
        float xMin, xMax, yMin, yMax;
        int32_t shape, distribution, type, number;
    };
    // The order of the rows is part of the expected data, because all bursts draw from one
    // generator stream. The numbers add up to 14 particles: 0-3 come from the first row, 4-6 from
    // the second, 7-9 from the third, 10-11 from the fourth and 12-13 from the fifth.
    const Burst bursts[] = {
        {10, 110, 20, 70, kPsShapeRectangle, kPsDistrLinear, a, 4},
        {0, 64, 0, 32, kPsShapeRectangle, kPsDistrGaussian, b, 3},
        {-50, 50, 100, 300, kPsShapeDiamond, kPsDistrInvGaussian, b, 3},
        {5, 45, 5, 25, kPsShapeEllipse, kPsDistrLinear, a, 2},
        {0, 100, 0, 50, kPsShapeLine, kPsDistrInvGaussian, a, 2},
    };
    // Seeding comes right before the bursts, so nothing done while setting up the types or the
    // system can shift the stream.
    Random_Seed(kBirthSeed);
    for (const Burst& burst : bursts) {
        const int32_t em = ParticleEmitter_Create(ps);
        ParticleEmitter_Region(ps, em, burst.xMin, burst.xMax, burst.yMin, burst.yMax, burst.shape,
                               burst.distribution);
        ParticleEmitter_Burst(ps, em, burst.type, burst.number);
    }

    // A wrong count has to stop the test here, since the loop below indexes kBirths by particle
    // number.
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), static_cast<int32_t>(std::size(kBirths)));
    for (int32_t i = 0; i < ParticleSystem_ParticleCount(ps); ++i) {
        SCOPED_TRACE(i);
        const CParticle& p = ParticleAt(ps, i);
        const ExpectedParticle& e = kBirths[i];
        EXPECT_EQ(p.alive, 1);
        EXPECT_EQ(p.age, 0);
        EXPECT_EQ(Bits(p.x), e.x);
        EXPECT_EQ(Bits(p.y), e.y);
        // A newborn particle has not moved, so its previous position must equal its position.
        EXPECT_EQ(Bits(p.xPrevious), e.x);
        EXPECT_EQ(Bits(p.yPrevious), e.y);
        EXPECT_EQ(Bits(p.speed), e.speed);
        EXPECT_EQ(Bits(p.direction), e.direction);
        EXPECT_EQ(Bits(p.angle), e.angle);
        EXPECT_EQ(p.life, e.life);
        EXPECT_EQ(p.colour, e.colour);
        EXPECT_EQ(Bits(p.alpha), e.alpha);
        EXPECT_EQ(Bits(p.size), e.size);
        EXPECT_EQ(p.startFrame, e.frame);
        EXPECT_EQ(p.seed, e.seed);
    }
    // The particles alone cannot show a surplus draw made after the last field was set; the
    // generator's index and its 16 words can.
    const RandomState& state = Random_State();
    EXPECT_EQ(state.index, kIndexAfter);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(state.words[k], kStateAfter[k]) << "word " << k;
}

TEST_F(ParticleBirthTest, GaussianAndInverseGaussianSamplesMatchTheModel)
{
    // Samples 0-5 are Gaussian and 6-11 inverse Gaussian, all taken from one stream, so a wrong
    // number of draws in one sample also spoils those after it.
    Random_Seed(99);
    for (int k = 0; k < 12; ++k)
        EXPECT_DOUBLE_EQ(Particle_Distribution(2.0, 10.0, k < 6 ? kPsDistrGaussian : kPsDistrInvGaussian),
                         kDistributionSamples[k])
            << "sample " << k;
    // An empty range draws nothing.
    const RandomState before = Random_State();
    EXPECT_EQ(Particle_Distribution(4.0, 4.0, kPsDistrGaussian), 4.0);
    EXPECT_EQ(Random_State().index, before.index);
}

TEST_F(ParticleBirthTest, EllipsesStayInsideAndLinesOnTheirDiagonal)
{
    const int32_t t = ParticleType_Create();
    const int32_t ps = ParticleSystem_Create(-1, true);
    for (const int32_t distribution : {kPsDistrLinear, kPsDistrGaussian, kPsDistrInvGaussian}) {
        SCOPED_TRACE(distribution);
        // Emptying the system on each pass keeps the index ranges below valid: 0-1999 from the
        // ellipse, 2000-2499 from the line.
        ParticleSystem_ClearParticles(ps);
        ParticleEmitter_DestroyAll(ps);
        const int32_t ellipse = ParticleEmitter_Create(ps);
        ParticleEmitter_Region(ps, ellipse, 100, 300, 50, 150, kPsShapeEllipse, distribution);
        ParticleEmitter_Burst(ps, ellipse, t, 2000);
        const int32_t line = ParticleEmitter_Create(ps);
        // yMin is larger than yMax on purpose: the line then falls from (10, 100) to (30, 0), five
        // units down for each unit across, so x = 20 must give y = 50.
        ParticleEmitter_Region(ps, line, 10, 30, 100, 0, kPsShapeLine, distribution);
        ParticleEmitter_Burst(ps, line, t, 500);
        ASSERT_EQ(ParticleSystem_ParticleCount(ps), 2500);
        for (int32_t i = 0; i < 2000; ++i) {
            const CParticle& p = ParticleAt(ps, i);
            // Offsets from the centre (200, 100) are divided by the half axes 100 and 50, which
            // turns the ellipse into a unit circle. The point (300, 100) gives dx = 1 and dy = 0,
            // exactly on the edge; the small tolerance covers float rounding.
            const double dx = (p.x - 200.0) / 100.0;
            const double dy = (p.y - 100.0) / 50.0;
            ASSERT_LE(dx * dx + dy * dy, 1.0 + 1e-5) << p.x << "," << p.y;
        }
        for (int32_t i = 2000; i < 2500; ++i) {
            const CParticle& p = ParticleAt(ps, i);
            ASSERT_GE(p.x, 10.0f);
            ASSERT_LE(p.x, 30.0f);
            ASSERT_NEAR(p.y, 100.0 - (p.x - 10.0) * 5.0, 1e-3);
        }
    }
}

TEST_F(ParticleBirthTest, NegativeBurstsMakeAtMostOneParticleAboutOneTimeInN)
{
    const int32_t t = ParticleType_Create();
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t em = ParticleEmitter_Create(ps);
    // A fixed seed makes the number of hits the same on each run. A chance of 1 in 4 over 4000
    // bursts expects 1000 hits with a standard deviation of about 27, so the bounds 850 and 1150
    // are more than five deviations away.
    Random_Seed(7);
    int32_t hits = 0;
    for (int k = 0; k < 4000; ++k) {
        const int32_t before = ParticleSystem_ParticleCount(ps);
        ParticleEmitter_Burst(ps, em, t, -4);
        const int32_t made = ParticleSystem_ParticleCount(ps) - before;
        ASSERT_LE(made, 1);
        hits += made;
    }
    EXPECT_GT(hits, 850);
    EXPECT_LT(hits, 1150);
    // The most negative number is a valid 1-in-2^31 chance, not an overflow.
    ParticleEmitter_Burst(ps, em, t, INT32_MIN);
    EXPECT_LE(ParticleSystem_ParticleCount(ps), hits + 1);
}

TEST_F(ParticleBirthTest, OneRequestMakesAtMostTheLimit)
{
    const int32_t t = ParticleType_Create();
    const int32_t ps = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(ps, 0, 0, t, INT32_MAX);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), kMaxParticlesPerCall);
    const int32_t em = ParticleEmitter_Create(ps);
    // Without this the second count would include the particles of the first request.
    ParticleSystem_ClearParticles(ps);
    ParticleEmitter_Burst(ps, em, t, INT32_MAX);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), kMaxParticlesPerCall);
    // The storage, too, ends at exactly the limit after two full requests, so it was not sized
    // from INT32_MAX.
    EXPECT_EQ(ParticleSystem_Get(ps)->particleCapacity, kMaxParticlesPerCall);
}

} // namespace
