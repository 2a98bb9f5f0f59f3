/*
 * Turns script calls into calls on particle types, systems, particles, emitters and effects. A
 * wrapper reads its arguments by position and hands them on in the same order; one that has an
 * answer writes it to result, and the others leave result untouched. The table near the end pairs
 * script names with wrappers and argument counts, and Particle_RegisterBuiltins walks it to pass
 * them to Code_Function_Add. ParticleBuiltins_Install connects that function to the particle group
 * and ties the effects to the start of a new game, and ParticleBuiltins_Remove undoes both.
 */
#include "ParticleBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinGroups.h"
#include "BuiltinResults.h"
#include "CodeFunction.h"
#include "Effects.h"
#include "LayerBuiltinSupport.h"
#include "ParticleDraw.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "ParticleUpdate.h"
#include "RunnerHooks.h"
#include "WorldHooks.h"

namespace {

// Gives the wrappers the one signature that the table's function pointers need. The two instance
// parameters are unnamed because no wrapper here uses them. The macro is undefined again after the
// last wrapper.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// Reads the value as a signed 32-bit integer and keeps its bits when it becomes unsigned, so -1
// turns into 0xFFFFFFFF. The six values of the RGB and HSV calls go through it as well as whole
// colours.
uint32_t ColourArg(const ScriptValue* args, int32_t i)
{
    return static_cast<uint32_t>(ArgAsInt32(args, i));
}

// Existence tests answer with a number: 1.0 for true and 0.0 for false.
void ReturnFlag(ScriptValue* result, bool flag)
{
    ReturnReal(result, flag ? 1.0 : 0.0);
}

// Particle types.

BUILTIN(F_PartTypeCreate)
{
    (void)argc, (void)args;
    // The answer is the index that scripts then pass as argument 0 of the other part_type calls.
    ReturnReal(result, ParticleType_Create());
}

BUILTIN(F_PartTypeDestroy)
{
    (void)result, (void)argc;
    ParticleType_Destroy(ArgAsInt32(args, 0));
}

BUILTIN(F_PartTypeExists)
{
    (void)argc;
    ReturnFlag(result, ParticleType_Exists(ArgAsInt32(args, 0)));
}

BUILTIN(F_PartTypeClear)
{
    (void)result, (void)argc;
    ParticleType_Clear(ArgAsInt32(args, 0));
}

BUILTIN(F_PartTypeShape)
{
    (void)result, (void)argc;
    ParticleType_Shape(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

BUILTIN(F_PartTypeSprite)
{
    (void)result, (void)argc;
    ParticleType_Sprite(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsBool(args, 2), ArgAsBool(args, 3),
                        ArgAsBool(args, 4));
}

BUILTIN(F_PartTypeSize)
{
    (void)result, (void)argc;
    ParticleType_Size(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                      ArgAsFloat(args, 4));
}

BUILTIN(F_PartTypeScale)
{
    (void)result, (void)argc;
    // When a particle is drawn, DrawRange multiplies the type's xScale and yScale by the
    // particle's current size, so scale and size work together instead of replacing each other.
    ParticleType_Scale(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

BUILTIN(F_PartTypeLife)
{
    (void)result, (void)argc;
    ParticleType_Life(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

BUILTIN(F_PartTypeStep)
{
    (void)result, (void)argc;
    ParticleType_Step(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

BUILTIN(F_PartTypeDeath)
{
    (void)result, (void)argc;
    ParticleType_Death(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

BUILTIN(F_PartTypeSpeed)
{
    (void)result, (void)argc;
    ParticleType_Speed(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                       ArgAsFloat(args, 4));
}

BUILTIN(F_PartTypeDirection)
{
    (void)result, (void)argc;
    ParticleType_Direction(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                           ArgAsFloat(args, 4));
}

BUILTIN(F_PartTypeOrientation)
{
    (void)result, (void)argc;
    // The sixth value is a flag, where the speed and direction calls stop after four floats. That
    // is why this row in the table asks for 6 arguments and theirs for 5.
    ParticleType_Orientation(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                             ArgAsFloat(args, 4), ArgAsBool(args, 5));
}

BUILTIN(F_PartTypeGravity)
{
    (void)result, (void)argc;
    ParticleType_Gravity(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

BUILTIN(F_PartTypeColourMix)
{
    (void)result, (void)argc;
    ParticleType_ColourMix(ArgAsInt32(args, 0), ColourArg(args, 1), ColourArg(args, 2));
}

BUILTIN(F_PartTypeColourRGB)
{
    (void)result, (void)argc;
    // Six separate values follow the type, so the wrapper reads args[0] to args[6] and its rows
    // must ask for 7 arguments.
    ParticleType_ColourRGB(ArgAsInt32(args, 0), ColourArg(args, 1), ColourArg(args, 2), ColourArg(args, 3),
                           ColourArg(args, 4), ColourArg(args, 5), ColourArg(args, 6));
}

BUILTIN(F_PartTypeColourHSV)
{
    (void)result, (void)argc;
    ParticleType_ColourHSV(ArgAsInt32(args, 0), ColourArg(args, 1), ColourArg(args, 2), ColourArg(args, 3),
                           ColourArg(args, 4), ColourArg(args, 5), ColourArg(args, 6));
}

BUILTIN(F_PartTypeColour1)
{
    (void)result, (void)argc;
    ParticleType_Colour1(ArgAsInt32(args, 0), ColourArg(args, 1));
}

BUILTIN(F_PartTypeColour2)
{
    (void)result, (void)argc;
    ParticleType_Colour2(ArgAsInt32(args, 0), ColourArg(args, 1), ColourArg(args, 2));
}

BUILTIN(F_PartTypeColour3)
{
    (void)result, (void)argc;
    // Also stands behind the names without a digit, part_type_color and part_type_colour, so a
    // change here affects four script names.
    ParticleType_Colour3(ArgAsInt32(args, 0), ColourArg(args, 1), ColourArg(args, 2), ColourArg(args, 3));
}

BUILTIN(F_PartTypeAlpha1)
{
    (void)result, (void)argc;
    ParticleType_Alpha1(ArgAsInt32(args, 0), ArgAsFloat(args, 1));
}

BUILTIN(F_PartTypeAlpha2)
{
    (void)result, (void)argc;
    ParticleType_Alpha2(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

BUILTIN(F_PartTypeAlpha3)
{
    (void)result, (void)argc;
    // The plain name part_type_alpha leads here too, and so needs all three alpha values.
    ParticleType_Alpha3(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3));
}

BUILTIN(F_PartTypeBlend)
{
    (void)result, (void)argc;
    // DrawRange changes the blend mode whenever neighbouring particles differ in their type's
    // additive flag, so a system that mixes both sorts of type costs more mode changes.
    ParticleType_Blend(ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

// Particle systems.

BUILTIN(F_PartSystemCreate)
{
    (void)argc, (void)args;
    // No layer is named here: -1 is the id that ParticleLayer_PlaceNew takes as "no particular
    // layer". The second value is the persistent flag, which part_system_create_layer lets the
    // script choose.
    ReturnReal(result, ParticleSystem_Create(-1, true));
}

BUILTIN(F_PartSystemDestroy)
{
    (void)result, (void)argc;
    ParticleSystem_Destroy(ArgAsInt32(args, 0));
}

BUILTIN(F_PartSystemExists)
{
    (void)argc;
    ReturnFlag(result, ParticleSystem_Exists(ArgAsInt32(args, 0)));
}

BUILTIN(F_PartSystemClear)
{
    (void)result, (void)argc;
    ParticleSystem_Clear(ArgAsInt32(args, 0));
}

BUILTIN(F_PartSystemDrawOrder)
{
    (void)result, (void)argc;
    ParticleSystem_DrawOrder(ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

BUILTIN(F_PartSystemDepth)
{
    (void)result, (void)argc;
    // The new depth is stored at once, but the move to another layer is only queued, so
    // part_system_get_layer called straight afterwards can still name the old layer.
    ParticleSystem_Depth(ArgAsInt32(args, 0), ArgAsFloat(args, 1));
}

BUILTIN(F_PartSystemPosition)
{
    (void)result, (void)argc;
    // DrawRange adds the system's x and y to each particle's own position at draw time, so an
    // offset shifts particles that already exist along with later ones.
    ParticleSystem_Position(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

BUILTIN(F_PartSystemAutomaticUpdate)
{
    (void)result, (void)argc;
    ParticleSystem_AutomaticUpdate(ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

BUILTIN(F_PartSystemAutomaticDraw)
{
    (void)result, (void)argc;
    // With automatic drawing off, both ParticleSystem_DrawElement and ParticleSystem_DrawAtDepth
    // pass the system over, and part_system_drawit is the script's way to show it.
    ParticleSystem_AutomaticDraw(ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

BUILTIN(F_PartSystemUpdate)
{
    (void)result, (void)argc;
    ParticleSystem_Update(ArgAsInt32(args, 0));
}

BUILTIN(F_PartSystemDrawit)
{
    (void)result, (void)argc;
    const int32_t system = ArgAsInt32(args, 0);
    // This call does not look at the automatic drawing flag, so a system that also draws
    // automatically appears once more for each call made here.
    ParticleSystem_Draw(system);
}

BUILTIN(F_PartSystemCreateLayer)
{
    // The failure answer goes in first, so the early return for a layer that cannot be found still
    // leaves -1 in result.
    ReturnReal(result, -1);
    // The layer is looked up in the target room, which can differ from the current room. Without a
    // layer no system is made.
    CLayer* layer = LayerBuiltin::LayerArg(LayerBuiltin::TargetRoom(), args, 0);
    if (layer == nullptr)
        return;
    // The count is tested before args[1] is read: with a single argument the flag is false and the
    // missing value is never touched.
    const bool persistent = argc >= 2 && ArgAsBool(args, 1);
    ReturnReal(result, ParticleSystem_Create(layer->id, persistent));
}

BUILTIN(F_PartSystemGetLayer)
{
    (void)argc;
    const int32_t system = ArgAsInt32(args, 0);
    // Gives -1 both for a system that does not exist and for one that has no element on a layer at
    // the moment.
    ReturnReal(result, ParticleSystem_GetLayer(system));
}

// Answers -1 whether or not it moved the system: scripts have always seen that.
BUILTIN(F_PartSystemLayer)
{
    (void)argc;
    ReturnReal(result, -1);
    const int32_t system = ArgAsInt32(args, 0);
    // Here the layer is argument 1 and the system argument 0, while part_system_create_layer takes
    // its layer as argument 0.
    CLayer* layer = LayerBuiltin::LayerArg(LayerBuiltin::TargetRoom(), args, 1);
    // The null test has to stay ahead of the call. ParticleSystem_SetLayer takes the system off
    // its old layer before it looks for the new one, so an unknown id passed on would leave the
    // system without an element; here it stays where it was.
    if (layer != nullptr)
        ParticleSystem_SetLayer(system, layer->id);
}

// Particles.

BUILTIN(F_PartParticlesCreate)
{
    (void)result, (void)argc;
    ParticleSystem_CreateParticles(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                   ArgAsInt32(args, 3), ArgAsInt32(args, 4));
}

BUILTIN(F_PartParticlesCreateColour)
{
    (void)result, (void)argc;
    // The colour takes position 4, which moves the last integer to position 5; the first four
    // arguments match part_particles_create.
    ParticleSystem_CreateParticlesColour(ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                         ArgAsInt32(args, 3), ColourArg(args, 4), ArgAsInt32(args, 5));
}

BUILTIN(F_PartParticlesClear)
{
    (void)result, (void)argc;
    ParticleSystem_ClearParticles(ArgAsInt32(args, 0));
}

BUILTIN(F_PartParticlesCount)
{
    (void)argc;
    ReturnReal(result, ParticleSystem_ParticleCount(ArgAsInt32(args, 0)));
}

// Emitters.

BUILTIN(F_PartEmitterCreate)
{
    (void)argc;
    // Emitters are addressed through their system: argument 0 of the emitter calls is the system
    // and, except for create and destroy_all, argument 1 is the emitter.
    ReturnReal(result, ParticleEmitter_Create(ArgAsInt32(args, 0)));
}

BUILTIN(F_PartEmitterDestroy)
{
    (void)result, (void)argc;
    ParticleEmitter_Destroy(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

BUILTIN(F_PartEmitterDestroyAll)
{
    (void)result, (void)argc;
    ParticleEmitter_DestroyAll(ArgAsInt32(args, 0));
}

BUILTIN(F_PartEmitterExists)
{
    (void)argc;
    ReturnFlag(result, ParticleEmitter_Exists(ArgAsInt32(args, 0), ArgAsInt32(args, 1)));
}

BUILTIN(F_PartEmitterClear)
{
    (void)result, (void)argc;
    ParticleEmitter_Clear(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

BUILTIN(F_PartEmitterRegion)
{
    (void)result, (void)argc;
    // Four floats and then two integers follow the system and emitter, so the wrapper reads up to
    // args[7] and has the longest argument list in the table.
    ParticleEmitter_Region(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                           ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsInt32(args, 6), ArgAsInt32(args, 7));
}

BUILTIN(F_PartEmitterBurst)
{
    (void)result, (void)argc;
    ParticleEmitter_Burst(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3));
}

BUILTIN(F_PartEmitterStream)
{
    (void)result, (void)argc;
    ParticleEmitter_Stream(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3));
}

// Effects.

void CreateEffect(bool below, const ScriptValue* args)
{
    // Shared by the two create calls, which differ only in the system they pick. The colour is
    // read as a signed integer because Effect_Create takes an int32_t, unlike the type calls that
    // go through ColourArg.
    Effect_Create(below, ArgAsInt32(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsInt32(args, 3),
                  ArgAsInt32(args, 4));
}

BUILTIN(F_EffectCreateBelow)
{
    (void)result, (void)argc;
    // True selects the system drawn below everything; F_EffectCreateAbove passes false for the one
    // drawn above.
    CreateEffect(true, args);
}

BUILTIN(F_EffectCreateAbove)
{
    (void)result, (void)argc;
    CreateEffect(false, args);
}

BUILTIN(F_EffectClear)
{
    (void)result, (void)argc, (void)args;
    // The same operation runs from the new game hook set in ParticleBuiltins_Install, so a change
    // to it affects both.
    Effect_Clear();
}

#undef BUILTIN

// One script name and how to register it. Several rows may share one function, which is how the
// "color" and "colour" spellings stay identical in behaviour.
struct ParticleBuiltinRow {
    const char* name;
    // Most wrappers ignore argc and index args directly, so this must cover the highest position
    // the wrapper reads. F_PartTypeOrientation, for example, reads args[0] to args[5] and its rows
    // say 6.
    int32_t argumentCount;
    BuiltinFunction function;
    // True for the three calls that deal in layers, which have no meaning in a game without them.
    bool layerGamesOnly;
};

// In registration order: the type names with every "color" form before the "colour"
// ones, then systems, particles, emitters and effects.
constexpr ParticleBuiltinRow kParticleBuiltins[] = {
    {"part_type_create", 0, F_PartTypeCreate, false},
    {"part_type_destroy", 1, F_PartTypeDestroy, false},
    {"part_type_exists", 1, F_PartTypeExists, false},
    {"part_type_clear", 1, F_PartTypeClear, false},
    {"part_type_shape", 2, F_PartTypeShape, false},
    {"part_type_sprite", 5, F_PartTypeSprite, false},
    {"part_type_size", 5, F_PartTypeSize, false},
    {"part_type_scale", 3, F_PartTypeScale, false},
    {"part_type_life", 3, F_PartTypeLife, false},
    {"part_type_step", 3, F_PartTypeStep, false},
    {"part_type_death", 3, F_PartTypeDeath, false},
    {"part_type_speed", 5, F_PartTypeSpeed, false},
    {"part_type_direction", 5, F_PartTypeDirection, false},
    {"part_type_orientation", 6, F_PartTypeOrientation, false},
    {"part_type_gravity", 3, F_PartTypeGravity, false},
    {"part_type_color_mix", 3, F_PartTypeColourMix, false},
    {"part_type_color_rgb", 7, F_PartTypeColourRGB, false},
    {"part_type_color_hsv", 7, F_PartTypeColourHSV, false},
    {"part_type_color1", 2, F_PartTypeColour1, false},
    {"part_type_color2", 3, F_PartTypeColour2, false},
    {"part_type_color3", 4, F_PartTypeColour3, false},
    {"part_type_color", 4, F_PartTypeColour3, false},
    {"part_type_colour_mix", 3, F_PartTypeColourMix, false},
    {"part_type_colour_rgb", 7, F_PartTypeColourRGB, false},
    {"part_type_colour_hsv", 7, F_PartTypeColourHSV, false},
    {"part_type_colour1", 2, F_PartTypeColour1, false},
    {"part_type_colour2", 3, F_PartTypeColour2, false},
    {"part_type_colour3", 4, F_PartTypeColour3, false},
    {"part_type_colour", 4, F_PartTypeColour3, false},
    {"part_type_alpha1", 2, F_PartTypeAlpha1, false},
    {"part_type_alpha2", 3, F_PartTypeAlpha2, false},
    {"part_type_alpha3", 4, F_PartTypeAlpha3, false},
    {"part_type_alpha", 4, F_PartTypeAlpha3, false},
    {"part_type_blend", 2, F_PartTypeBlend, false},
    {"part_system_create", 0, F_PartSystemCreate, false},
    {"part_system_destroy", 1, F_PartSystemDestroy, false},
    {"part_system_exists", 1, F_PartSystemExists, false},
    {"part_system_clear", 1, F_PartSystemClear, false},
    {"part_system_draw_order", 2, F_PartSystemDrawOrder, false},
    {"part_system_depth", 2, F_PartSystemDepth, false},
    {"part_system_position", 3, F_PartSystemPosition, false},
    {"part_system_automatic_update", 2, F_PartSystemAutomaticUpdate, false},
    {"part_system_automatic_draw", 2, F_PartSystemAutomaticDraw, false},
    {"part_system_update", 1, F_PartSystemUpdate, false},
    {"part_system_drawit", 1, F_PartSystemDrawit, false},
    {"part_system_create_layer", 2, F_PartSystemCreateLayer, true},
    {"part_system_get_layer", 1, F_PartSystemGetLayer, true},
    {"part_system_layer", 2, F_PartSystemLayer, true},
    {"part_particles_create", 5, F_PartParticlesCreate, false},
    {"part_particles_create_color", 6, F_PartParticlesCreateColour, false},
    {"part_particles_create_colour", 6, F_PartParticlesCreateColour, false},
    {"part_particles_clear", 1, F_PartParticlesClear, false},
    {"part_particles_count", 1, F_PartParticlesCount, false},
    {"part_emitter_create", 1, F_PartEmitterCreate, false},
    {"part_emitter_destroy", 2, F_PartEmitterDestroy, false},
    {"part_emitter_destroy_all", 1, F_PartEmitterDestroyAll, false},
    {"part_emitter_exists", 2, F_PartEmitterExists, false},
    {"part_emitter_clear", 2, F_PartEmitterClear, false},
    {"part_emitter_region", 8, F_PartEmitterRegion, false},
    {"part_emitter_burst", 4, F_PartEmitterBurst, false},
    {"part_emitter_stream", 4, F_PartEmitterStream, false},
    {"effect_create_below", 5, F_EffectCreateBelow, false},
    {"effect_create_above", 5, F_EffectCreateAbove, false},
    {"effect_clear", 0, F_EffectClear, false},
};

} // namespace

// Adds the names in table order. Format2Game is read during the walk, so it must already describe
// the loaded game when this runs; setting it later does not add the layer calls.
void Particle_RegisterBuiltins()
{
    for (const ParticleBuiltinRow& row : kParticleBuiltins) {
        // Skips just this row and goes on with the rest, so the names after the layer calls are
        // still registered.
        if (row.layerGamesOnly && !Format2Game)
            continue;
        Code_Function_Add(row.name, row.function, row.argumentCount);
    }
}

void ParticleBuiltins_Install()
{
    // Hands over the address of the function; no name is added by this line itself.
    BuiltinGroup_Install(BuiltinGroup::Particle, &Particle_RegisterBuiltins);
    // The hook is a single pointer, so this assignment replaces whatever function was there
    // before.
    WorldHooks.newGameStarted = &Effect_Clear;
}

// Undoes the installation in reverse order: the hook first, then the group.
void ParticleBuiltins_Remove()
{
    // The hook is cleared without a look at its holder, so a function that someone else put there
    // after the installation goes too.
    WorldHooks.newGameStarted = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Particle, nullptr);
}
