// One update of a system: ageing, death and step spawning, motion, appearance and
// streams, as a table of small scenes.
#include "ParticleTestSupport.h"
#include "ParticleUpdate.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// Runs small scenes through whole updates and compares the particles left behind and the text
// printed. A scene fills a fresh system and returns a number of updates; the shared loop runs them
// with output captured and hands the text to the scene's check. Together the scenes pin down the
// order inside an update: ageing and deaths come before motion and appearance, and streams come
// last. Automatic updating and the wiggle wave have tests of their own, outside the table.
class ParticleUpdateTest : public ParticleTest {
protected:
    static size_t Occurrences(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        // The search goes on one character after the last match, so find returns npos at the end
        // and the loop stops.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
};

// A scene and its check share no variables. The check relies on the order of creation instead, for
// example that the second type made has index 1.
struct UpdateCase {
    const char* name;
    // Sets up types and particles in system 0 and returns how many updates to run.
    std::function<int(int32_t ps)> scene;
    std::function<void(int32_t ps, const std::string& output)> check;
};

TEST_F(ParticleUpdateTest, UpdateRules)
{
    const UpdateCase cases[] = {
        {"life 1 dies in the next update without moving",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             ParticleType_Life(t, 1, 1);
             // With a speed of 5 a move would show as x = 15.
             ParticleType_Speed(t, 5, 5, 0, 0);
             ParticleSystem_CreateParticles(ps, 10, 20, t, 1);
             return 1;
         },
         [](int32_t ps, const std::string&) {
             EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
             // The count is 0, but the dead particle's record can still be read through the array.
             const CParticle& p = *ParticleSystem_Get(ps)->particles[0];
             EXPECT_EQ(p.alive, 0);
             EXPECT_EQ(p.age, 1);
             EXPECT_EQ(p.x, 10.0f);
         }},
        {"particles spawned at death are aged, moved and coloured in the same update",
         [](int32_t ps) {
             const int32_t dying = ParticleType_Create();
             // Created second, so it gets index 1, which the check compares against.
             const int32_t born = ParticleType_Create();
             ParticleType_Life(dying, 1, 1);
             ParticleType_Death(dying, 2, born);
             ParticleType_Life(born, 10, 10);
             ParticleType_Speed(born, 3, 3, 0, 0);
             ParticleType_Colour2(born, 0x000000, 0x0000FF);
             ParticleType_Alpha2(born, 1, 0);
             ParticleSystem_CreateParticles(ps, 10, 20, dying, 1);
             return 1;
         },
         [](int32_t ps, const std::string&) {
             ASSERT_EQ(ParticleSystem_ParticleCount(ps), 2);
             // Both remaining particles have the new type, at indices 0 and 1: the dead one was
             // removed and the list closed up behind it.
             for (int i = 0; i < 2; ++i) {
                 const CParticle& p = *ParticleSystem_Get(ps)->particles[i];
                 EXPECT_EQ(p.type, 1);
                 EXPECT_EQ(p.age, 1);
                 // One step of 3 from x = 10, where the dying particle was. Age 1 of 10 then gives
                 // colour 0.1 * 255 and alpha 1 - 0.1.
                 EXPECT_FLOAT_EQ(p.x, 13.0f);
                 EXPECT_EQ(p.xPrevious, 10.0f);
                 EXPECT_EQ(p.colour, 0x1Au); // 25.5 rounds to even
                 EXPECT_FLOAT_EQ(p.alpha, 0.9f);
             }
         }},
        {"a same-type step number writes its error every update and creates nothing",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             ParticleType_Step(t, 3, t);
             ParticleSystem_CreateParticles(ps, 0, 0, t, 2);
             return 3;
         },
         [](int32_t ps, const std::string& output) {
             EXPECT_EQ(ParticleSystem_ParticleCount(ps), 2);
             // Two particles over three updates make six messages.
             EXPECT_EQ(Occurrences(output, "Error: a particle cannot spawn another of the same type"), 6u);
         }},
        {"step numbers spawn at the particle every update",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             const int32_t trail = ParticleType_Create();
             ParticleType_Step(t, 2, trail);
             // A life of 50 outlasts the three updates, so no trail particle is missing from the
             // count.
             ParticleType_Life(trail, 50, 50);
             ParticleSystem_CreateParticles(ps, 7, 8, t, 1);
             return 3;
         },
         [](int32_t ps, const std::string& output) {
             // The first particle plus 2 new ones in 3 updates: 1 + 2 * 3 = 7. The trail type has
             // no step number of its own and adds none.
             EXPECT_EQ(ParticleSystem_ParticleCount(ps), 7);
             EXPECT_EQ(output, "");
             // The newest trail particles were made this update and aged in it.
             EXPECT_EQ(ParticleSystem_Get(ps)->particles[6]->age, 1);
             EXPECT_EQ(ParticleSystem_Get(ps)->particles[6]->x, 7.0f);
         }},
        {"a death number of -1 always spawns exactly one",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             const int32_t spark = ParticleType_Create();
             ParticleType_Life(t, 1, 1);
             // A negative number is a chance of one in its size; one in 1 is certain, so 40 deaths
             // leave 40 sparks.
             ParticleType_Death(t, -1, spark);
             ParticleSystem_CreateParticles(ps, 0, 0, t, 40);
             return 1;
         },
         [](int32_t ps, const std::string&) { EXPECT_EQ(ParticleSystem_ParticleCount(ps), 40); }},
        {"a death number of -4 spawns about one in four",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             const int32_t spark = ParticleType_Create();
             ParticleType_Life(t, 1, 1);
             ParticleType_Death(t, -4, spark);
             ParticleSystem_CreateParticles(ps, 0, 0, t, 4000);
             return 1;
         },
         [](int32_t ps, const std::string&) {
             // About 1000 of 4000 are expected. The spread is sqrt(4000 * 0.25 * 0.75), about 27,
             // so a margin of 150 is wide, and the fixed seed makes the result repeat.
             EXPECT_GT(ParticleSystem_ParticleCount(ps), 850);
             EXPECT_LT(ParticleSystem_ParticleCount(ps), 1150);
         }},
        {"speed 2, direction 0 and gravity 1 towards 270",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             ParticleType_Speed(t, 2, 2, 0, 0);
             ParticleType_Gravity(t, 1, 270);
             ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
             return 1;
         },
         [](int32_t ps, const std::string&) {
             const CParticle& p = *ParticleSystem_Get(ps)->particles[0];
             // Direction 270 points to larger y, so the motion (2, 0) becomes (2, 1): its length
             // is the root of 5 and its angle 360 - 26.57. The position shows that gravity acts
             // before the move.
             EXPECT_NEAR(p.direction, 333.43, 0.01);
             EXPECT_NEAR(p.speed, std::sqrt(5.0), 1e-5);
             EXPECT_NEAR(p.x, 2.0, 1e-5);
             EXPECT_NEAR(p.y, 1.0, 1e-5);
         }},
        {"increments, the speed floor and a free type slot",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             const int32_t gone = ParticleType_Create();
             // The speed would be 1 - 3 = -2 after the first update. It is held at 0 before the
             // move, so the particle stays at x = 0.
             ParticleType_Speed(t, 1, 1, -3, 0);
             ParticleType_Direction(t, 10, 10, 5, 0);
             ParticleType_Orientation(t, 0, 0, 7, 0, false);
             // Size goes from 1 to 0.25 and would then be -0.5; it stops at 0.
             ParticleType_Size(t, 1, 1, -0.75f, 0);
             ParticleType_Speed(gone, 4, 4, 0, 0);
             ParticleType_Life(gone, 3, 3);
             ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
             ParticleSystem_CreateParticles(ps, 0, 0, gone, 1);
             // Destroyed after its particle was made, and the particle stays in the system with an
             // index to a free slot.
             ParticleType_Destroy(gone);
             return 2;
         },
         [](int32_t ps, const std::string&) {
             ASSERT_EQ(ParticleSystem_ParticleCount(ps), 2);
             const CParticle& p = *ParticleSystem_Get(ps)->particles[0];
             EXPECT_EQ(p.speed, 0.0f);
             EXPECT_EQ(p.direction, 20.0f);
             EXPECT_EQ(p.angle, 14.0f);
             EXPECT_EQ(p.size, 0.0f);
             EXPECT_EQ(p.x, 0.0f);
             // Without its type a particle ages but does not move.
             const CParticle& orphan = *ParticleSystem_Get(ps)->particles[1];
             EXPECT_EQ(orphan.age, 2);
             // With its type the particle would have gone 4 a step, to x = 8.
             EXPECT_EQ(orphan.x, 0.0f);
         }},
        {"colour mode 1 at age 5 of 10 is the even mix; alphas 1 and 0 give 0.5",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             ParticleType_Life(t, 10, 10);
             ParticleType_Colour2(t, 0x204060, 0x406080);
             ParticleType_Alpha2(t, 1, 0);
             ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
             return 5;
         },
         [](int32_t ps, const std::string&) {
             const CParticle& p = *ParticleSystem_Get(ps)->particles[0];
             // Halfway in each component: 0x20 and 0x40 give 0x30, 0x40 and 0x60 give 0x50, 0x60
             // and 0x80 give 0x70.
             EXPECT_EQ(p.colour, 0x305070u);
             EXPECT_FLOAT_EQ(p.alpha, 0.5f);
         }},
        {"streams burst every update while their emitter is in use",
         [](int32_t ps) {
             const int32_t t = ParticleType_Create();
             const int32_t a = ParticleEmitter_Create(ps);
             const int32_t b = ParticleEmitter_Create(ps);
             ParticleEmitter_Region(ps, a, 0, 10, 0, 10, kPsShapeRectangle, kPsDistrLinear);
             ParticleEmitter_Stream(ps, a, t, 3);
             ParticleEmitter_Stream(ps, b, t, 5);
             // Destroyed with its stream still set. Had it gone on, two updates would leave 16
             // particles instead of 6.
             ParticleEmitter_Destroy(ps, b);
             return 2;
         },
         [](int32_t ps, const std::string&) {
             EXPECT_EQ(ParticleSystem_ParticleCount(ps), 6);
             // The first stream's particles were aged by the second update, the last ones not yet.
             EXPECT_EQ(ParticleSystem_Get(ps)->particles[0]->age, 1);
             EXPECT_EQ(ParticleSystem_Get(ps)->particles[5]->age, 0);
         }},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the loop empties the tables itself; otherwise
        // slots would carry over from one case to the next.
        Reset();
        Random_Seed(31);
        const int32_t ps = ParticleSystem_Create(-1, true);
        const int updates = c.scene(ps);
        // Capture starts after the scene, so messages from setting it up do not reach the check.
        testing::internal::CaptureStdout();
        for (int k = 0; k < updates; ++k)
            ParticleSystem_Update(ps);
        const std::string output = testing::internal::GetCapturedStdout();
        c.check(ps, output);
    }
}

TEST_F(ParticleUpdateTest, UpdateAllSkipsSystemsWithoutAutomaticUpdate)
{
    const int32_t t = ParticleType_Create();
    ParticleType_Life(t, 5, 5);
    const int32_t on = ParticleSystem_Create(-1, true);
    const int32_t off = ParticleSystem_Create(-1, true);
    // The two systems differ in nothing but this switch, so the ages below depend on it alone.
    ParticleSystem_AutomaticUpdate(off, false);
    ParticleSystem_CreateParticles(on, 0, 0, t, 1);
    ParticleSystem_CreateParticles(off, 0, 0, t, 1);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleAt(on, 0).age, 1);
    EXPECT_EQ(ParticleAt(off, 0).age, 0);
}

TEST_F(ParticleUpdateTest, TheWiggleWaveRunsFromMinusOneToOneAndBack)
{
    const float w[] = {0.0f, 1.0f, 2.0f, 3.0f, 3.5f};
    // The wave rises as w - 1 up to its peak at 2 and then falls as 3 - w: 3.5 gives -0.5. These
    // values are exact in binary, which allows an exact comparison.
    const float expected[] = {-1.0f, 0.0f, 1.0f, 0.0f, -0.5f};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Particle_Triangle(w[k]), expected[k]) << w[k];
}

} // namespace
