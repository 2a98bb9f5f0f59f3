// The particle and effect built-ins as scripts call them: through the built-in
// table, with script values for arguments.
#include "Effects.h"
#include "ParticleBuiltins.h"
#include "ParticleTestSupport.h"
#include "ParticleUpdate.h"

#include "CRoom.h"
#include "CodeFunction.h"
#include "Layers.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// An argument: a number, or a text when text is set.
struct Arg {
    // The constructors are implicit so that a braced list can mix numbers and texts. The int
    // overload matters for a literal 0, which would otherwise convert equally well to double and
    // to a null const char*, and not compile.
    Arg(double v) : number(v) {}
    Arg(int v) : number(v) {}
    Arg(const char* t) : text(t) {}
    double number = 0;
    const char* text = nullptr;
};

class ParticleBuiltinsTest : public ParticleTest {
protected:
    // The table is filled while Format2Game is true, which adds the layer names, and the flag is
    // then dropped. A test that needs layer behaviour sets the flag again itself; the names stay
    // registered either way.
    void SetUp() override
    {
        ParticleTest::SetUp();
        // Every name registered; the calls then run as in a game without layers.
        Format2Game = true;
        Code_Function_Free();
        Particle_RegisterBuiltins();
        Format2Game = false;
    }
    void TearDown() override
    {
        Code_Function_Free();
        Format2Game = false;
        // Tests point this at a CRoom on their own stack. When an ASSERT leaves a test early its
        // own reset is skipped, so the pointer must be dropped here before the systems are
        // touched.
        Runner.currentRoom = nullptr;
        // The live-emitter count outlives the systems: destroy them as a game would.
        for (int32_t i = 0; i < ParticleSystem_Count(); ++i)
            ParticleEmitter_DestroyAll(i);
        ParticleTest::TearDown();
    }

    // Calls the built-in by name; the result is a number, or -999 when undefined.
    static double Call(const char* name, std::initializer_list<Arg> args)
    {
        int32_t id = -1;
        // EXPECT and not ASSERT, because ASSERT macros return without a value and this function
        // returns a double.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* registered = nullptr;
        BuiltinFunction function = nullptr;
        int32_t count = -1;
        Code_Function_GetInfo(id, &registered, &function, &count);
        // The list must match the registered count exactly, so each call in this file also checks
        // the number of arguments its built-in was registered with.
        EXPECT_EQ(count, static_cast<int32_t>(args.size())) << name;
        std::vector<ScriptValue> values(args.size());
        size_t i = 0;
        for (const Arg& a : args) {
            if (a.text != nullptr) {
                // The value gets a defined kind before the text is assigned to it.
                SetUndefined(&values[i]);
                AssignCString(&values[i], a.text);
            } else {
                SetReal(&values[i], a.number);
            }
            ++i;
        }
        ScriptValue result;
        // A built-in that returns nothing leaves this untouched, which is how the undefined
        // result, reported as -999, is recognised.
        SetUndefined(&result);
        function(&result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        // Text arguments own a payload that has to be released once the call is over; the result's
        // own payload is released only after its number has been read.
        for (ScriptValue& v : values)
            FreeValuePayload(&v);
        const double answer = ValueKindOf(&result) == VALUE_UNDEFINED ? -999 : result.real;
        FreeValuePayload(&result);
        return answer;
    }
};

// SetUp registered with Format2Game true, which gives 64 names. The table is then emptied and
// filled again with the flag false, so the 61 counts the second registration alone.
TEST_F(ParticleBuiltinsTest, RegistersSixtyFourNamesInLayerGamesAndSixtyOneOtherwise)
{
    EXPECT_EQ(Code_Function_Count(), 64);
    Code_Function_Free();
    Particle_RegisterBuiltins();
    EXPECT_EQ(Code_Function_Count(), 61);
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("part_system_create_layer", &id));
    EXPECT_TRUE(Code_Function_Find("effect_clear", &id));
}

TEST_F(ParticleBuiltinsTest, ColourTwinsShareOneImplementation)
{
    // Each row lists names that must lead to one function. Besides the two spellings of colour,
    // the forms without a digit are aliases of the three-value forms: part_type_color of
    // part_type_color3, part_type_alpha of part_type_alpha3.
    const std::vector<std::vector<const char*>> twins = {
        {"part_type_color_mix", "part_type_colour_mix"}, {"part_type_color_rgb", "part_type_colour_rgb"},
        {"part_type_color_hsv", "part_type_colour_hsv"}, {"part_type_color1", "part_type_colour1"},
        {"part_type_color2", "part_type_colour2"},
        {"part_type_color3", "part_type_color", "part_type_colour3", "part_type_colour"},
        {"part_type_alpha3", "part_type_alpha"},
        {"part_particles_create_color", "part_particles_create_colour"}};
    for (const auto& names : twins) {
        BuiltinFunction first = nullptr;
        for (const char* name : names) {
            int32_t id = -1;
            ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
            const char* registered = nullptr;
            BuiltinFunction function = nullptr;
            int32_t count = 0;
            Code_Function_GetInfo(id, &registered, &function, &count);
            if (first == nullptr)
                first = function;
            // The first name of a row sets the reference, and the others are compared with it by
            // function pointer.
            EXPECT_EQ(function, first) << name;
        }
    }
}

TEST_F(ParticleBuiltinsTest, TypeBuiltinsSetTheirType)
{
    const double a = Call("part_type_create", {});
    const double b = Call("part_type_create", {});
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // Setters return nothing, hence -999.
    EXPECT_EQ(Call("part_type_colour", {a, 0x0000FF, 0x00FF00, 0xFF0000}), -999);
    Call("part_type_color3", {b, 0x0000FF, 0x00FF00, 0xFF0000});
    // These references are read until the end of the test, which creates no further types after
    // this point.
    const CParticleType& ta = *ParticleType_Get(0);
    const CParticleType& tb = *ParticleType_Get(1);
    EXPECT_EQ(ta.colourMode, 2);
    // Comparing the whole records shows a difference in any field, not just in the colours: both
    // spellings must leave identical types.
    EXPECT_EQ(std::memcmp(&ta, &tb, sizeof ta), 0);

    Call("part_type_sprite", {a, 3, 0, 1, 1});
    EXPECT_EQ(ta.sprite, 3);
    EXPECT_EQ(ta.animate, 0);
    EXPECT_EQ(ta.stretch, 1);
    // Choosing a shape takes the sprite off again: the 3 set above becomes -1.
    Call("part_type_shape", {a, 4});
    EXPECT_EQ(ta.sprite, -1);
    Call("part_type_orientation", {a, 1, 2, 3, 4, 1});
    EXPECT_FLOAT_EQ(ta.orientationWiggle, 4.0f);
    EXPECT_EQ(ta.orientationRelative, 1);
    // Fractions are cut off, not rounded: 7.9 gives 7.
    Call("part_type_life", {a, 7.9, 9});
    EXPECT_EQ(ta.lifeMin, 7);
    // Numeric strings are read as numbers; a boolean is true above 0.5.
    Call("part_type_life", {"0", "12", "30.7"});
    EXPECT_EQ(ta.lifeMin, 12);
    EXPECT_EQ(ta.lifeMax, 30);
    Call("part_type_gravity", {a, "0.25", "90"});
    EXPECT_FLOAT_EQ(ta.gravityAmount, 0.25f);
    Call("part_type_blend", {a, 0.4});
    EXPECT_EQ(ta.additive, 0);
    Call("part_type_blend", {a, 0.6});
    EXPECT_EQ(ta.additive, 1);
    Call("part_type_alpha", {a, 0.1, 0.2, 0.3});
    EXPECT_FLOAT_EQ(ta.alpha3, 0.3f);
    Call("part_type_colour_rgb", {a, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ta.colourMode, 3);
    EXPECT_EQ(ta.colour[5], 6u);
    // Clearing resets the colour mode from 3 to 0 but keeps additive blending. Blending is
    // switched on just before, so that the surviving 1 is clearly the value that was set.
    Call("part_type_blend", {a, 1});
    Call("part_type_clear", {a});
    EXPECT_EQ(ta.additive, 1);
    EXPECT_EQ(ta.colourMode, 0);

    EXPECT_EQ(Call("part_type_exists", {a}), 1);
    Call("part_type_destroy", {a});
    EXPECT_EQ(Call("part_type_exists", {a}), 0);
    // Existence checks accept any index and answer 0 below and beyond the range of types.
    EXPECT_EQ(Call("part_type_exists", {-1}), 0);
    EXPECT_EQ(Call("part_type_exists", {99}), 0);
    // Bad indices change nothing and report nothing.
    testing::internal::CaptureStdout();
    Call("part_type_size", {99, 1, 2, 3, 4});
    Call("part_type_speed", {-5, 1, 2, 3, 4});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ParticleBuiltinsTest, SystemsParticlesAndEmitters)
{
    const double ps = Call("part_system_create", {});
    const double t = Call("part_type_create", {});
    EXPECT_EQ(Call("part_system_exists", {ps}), 1);
    Call("part_system_depth", {ps, -20.5});
    Call("part_system_position", {ps, 3, 4});
    Call("part_system_draw_order", {ps, 0});
    // With automatic updating off, the explicit part_system_update below is what ages the
    // particles, from 0 to 1.
    Call("part_system_automatic_update", {ps, 0});
    Call("part_system_automatic_draw", {ps, 0});
    const CParticleSystem& s = *ParticleSystem_Get(0);
    EXPECT_FLOAT_EQ(s.depth, -20.5f);
    EXPECT_FLOAT_EQ(s.y, 4.0f);
    EXPECT_EQ(s.drawOldToNew, 0);
    EXPECT_EQ(s.automaticUpdate, 0);
    EXPECT_EQ(s.automaticDraw, 0);

    EXPECT_EQ(Call("part_particles_create", {ps, 10, 20, t, 3}), -999);
    EXPECT_EQ(Call("part_particles_count", {ps}), 3);
    Call("part_system_update", {ps});
    EXPECT_EQ(ParticleAt(0, 0).age, 1);
    Call("part_particles_clear", {ps});
    EXPECT_EQ(Call("part_particles_count", {ps}), 0);

    const double e = Call("part_emitter_create", {ps});
    EXPECT_EQ(e, 0);
    // Creating an emitter in a system that does not exist answers -1 instead of an index.
    EXPECT_EQ(Call("part_emitter_create", {99}), -1);
    Call("part_emitter_region", {ps, e, 0, 10, 0, 10, 1, 0});
    EXPECT_EQ(s.emitters[0]->shape, 1);
    Call("part_emitter_burst", {ps, e, t, 5});
    EXPECT_EQ(Call("part_particles_count", {ps}), 5);
    // Streaming only records the number on the emitter here; clearing the emitter sets it back to
    // 0 while the emitter goes on existing.
    Call("part_emitter_stream", {ps, e, t, 2});
    EXPECT_EQ(s.emitters[0]->streamNumber, 2);
    Call("part_emitter_clear", {ps, e});
    EXPECT_EQ(s.emitters[0]->streamNumber, 0);
    EXPECT_EQ(Call("part_emitter_exists", {ps, e}), 1);
    Call("part_emitter_destroy", {ps, e});
    EXPECT_EQ(Call("part_emitter_exists", {ps, e}), 0);
    Call("part_emitter_create", {ps});
    Call("part_emitter_destroy_all", {ps});
    EXPECT_EQ(s.emitterCount, 0);

    // Clearing a system restores its defaults: automatic drawing, switched off above, is on again.
    Call("part_system_clear", {ps});
    EXPECT_EQ(s.automaticDraw, 1);
    Call("part_system_destroy", {ps});
    EXPECT_EQ(Call("part_system_exists", {ps}), 0);
}

TEST_F(ParticleBuiltinsTest, MessagesOfBadSystemsTypesAndEmitters)
{
    const double ps = Call("part_system_create", {});
    const double t = Call("part_type_create", {});
    // One emitter makes 0 the sole valid emitter index, so the 1 and -1 in the table miss it on
    // either side.
    Call("part_emitter_create", {ps});
    // An empty message means that the call must stay silent. Streaming and creating particles
    // report bad indices, while bursting, updating and destroying ignore them. The coloured
    // variant reports under the plain name part_particles_create.
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    } cases[] = {
        {"part_emitter_stream", {ps, 1, t, 1}, "part_emitter_stream :: specified emitter does not exist"},
        {"part_emitter_stream", {ps, -1, t, 1}, "part_emitter_stream :: specified emitter does not exist"},
        {"part_emitter_stream", {7, 0, t, 1}, "part_emitter_stream :: particle system does not exist!"},
        {"part_particles_create", {7, 0, 0, t, 1}, "part_particles_create :: particle system does not exist!"},
        {"part_particles_create", {ps, 0, 0, 9, 1}, "part_particles_create :: particle type does not exist!"},
        {"part_particles_create_colour", {ps, 0, 0, 9, 0, 1}, "part_particles_create :: particle type does not exist!"},
        {"part_emitter_burst", {ps, 5, t, 1}, ""},
        {"part_system_update", {-3}, ""},
        {"part_emitter_destroy", {ps, 40}, ""},
    };
    for (const auto& c : cases) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        const char* name = nullptr;
        BuiltinFunction function = nullptr;
        int32_t count = 0;
        Code_Function_GetInfo(id, &name, &function, &count);
        std::vector<ScriptValue> values(c.args.size());
        // All arguments in the table are numbers, so the text member is not looked at.
        for (size_t i = 0; i < values.size(); ++i)
            SetReal(&values[i], c.args[i].number);
        ScriptValue result;
        SetUndefined(&result);
        testing::internal::CaptureStdout();
        function(&result, nullptr, nullptr, count, values.data());
        // The whole captured output is compared, so a trailing newline or a second message would
        // fail as well.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
    }
    // None of the rejected calls may have left a particle behind.
    EXPECT_EQ(ParticleSystem_ParticleCount(0), 0);
}

TEST_F(ParticleBuiltinsTest, ColouredParticlesKeepTheirColourUnlessTheTypeBlendsOverLife)
{
    const double ps = Call("part_system_create", {});
    // The loop number is the type's colour mode: 0 to 2 for one to three colours, 3 for RGB
    // ranges, 4 for HSV ranges and 5 for a mix.
    for (int32_t mode = 0; mode <= 5; ++mode) {
        Call("part_particles_clear", {ps});
        const double t = Call("part_type_create", {});
        Call("part_type_life", {t, 10, 10});
        switch (mode) {
        case 0: Call("part_type_colour1", {t, 0x111111}); break;
        case 1: Call("part_type_colour2", {t, 0x000000, 0xFFFFFF}); break;
        case 2: Call("part_type_colour3", {t, 0x000000, 0x0000FF, 0xFFFFFF}); break;
        case 3: Call("part_type_colour_rgb", {t, 0, 255, 0, 255, 0, 255}); break;
        case 4: Call("part_type_colour_hsv", {t, 0, 255, 0, 255, 0, 255}); break;
        default: Call("part_type_colour_mix", {t, 0x0000FF, 0x00FF00}); break;
        }
        // Two particles are made and the second is inspected, which shows that the given colour
        // reaches more than the first one.
        EXPECT_EQ(Call("part_particles_create_colour", {ps, 5, 5, t, 0xABCDEF, 2}), -999);
        EXPECT_EQ(ParticleAt(0, 1).colour, 0xABCDEFu) << "mode " << mode;
        ParticleSystem_Update(0);
        // Modes 1 and 2 compute the colour from the age at each step, so the given colour is
        // overwritten by the first update. The other modes pick a colour at birth only, so the
        // given one stays.
        if (mode == 1 || mode == 2)
            EXPECT_NE(ParticleAt(0, 1).colour, 0xABCDEFu) << "mode " << mode;
        else
            EXPECT_EQ(ParticleAt(0, 1).colour, 0xABCDEFu) << "mode " << mode;
    }
}

TEST_F(ParticleBuiltinsTest, LayerBuiltinsFindTheLayerByNameOrId)
{
    // SetUp has turned this off again, although the layer names are registered.
    Format2Game = true;
    CRoom room;
    Runner.currentRoom = &room;
    CLayer* walls = CLayerManager::AddLayer(&room, 300, "walls");
    ASSERT_NE(walls, nullptr);
    // An unknown name and an unknown id both answer -1, and the count below shows that no system
    // was made on the way.
    EXPECT_EQ(Call("part_system_create_layer", {"floor", 1}), -1);
    EXPECT_EQ(Call("part_system_create_layer", {walls->id + 100, 1}), -1);
    EXPECT_EQ(ParticleSystem_CountInUse(), 0);
    // Layer names match in any letter case. The first system gets index 0, so the failed calls
    // used up no index.
    EXPECT_EQ(Call("part_system_create_layer", {"WALLS", 0}), 0);
    EXPECT_EQ(Call("part_system_create_layer", {static_cast<double>(walls->id), 1}), 1);
    EXPECT_EQ(ParticleSystem_CountInUse(), 2);
    // Scripts always see -1 from part_system_layer.
    EXPECT_EQ(Call("part_system_layer", {0, "walls"}), -1);
    EXPECT_EQ(Call("part_system_layer", {0, "nowhere"}), -1);
    // With no current room there is nowhere to look for a layer, so even a name that was found
    // before answers -1.
    Runner.currentRoom = nullptr;
    EXPECT_EQ(Call("part_system_create_layer", {"walls", 1}), -1);
    EXPECT_EQ(Call("part_system_get_layer", {55}), -1);
    // The room is made current again and the systems are destroyed while their layers still exist;
    // only then is the layer list freed.
    Runner.currentRoom = &room;
    ParticleSystem_DestroyAll();
    LayerList_Free(&room);
}

TEST_F(ParticleBuiltinsTest, EffectBuiltins)
{
    CRoom room;
    Runner.currentRoom = &room;
    // Effect 0 at size 0 consists of 21 particles in the system above, and effect 6 of a single
    // one in the system below. The counts also prove that the two calls fill separate systems.
    EXPECT_EQ(Call("effect_create_above", {0, 10, 10, 0, 0x0000FF}), -999);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 21);
    Call("effect_create_below", {6, 10, 10, 2, 0x0000FF});
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 1);
    // One clear empties both effect systems.
    EXPECT_EQ(Call("effect_clear", {}), -999);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
    Runner.currentRoom = nullptr;
}

} // namespace
