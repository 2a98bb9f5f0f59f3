// The particle actions and the ready-made effects. The actions share one private
// particle system and sixteen numbered slots each for types and emitters, made on
// first use; the game never sees their indices.
#include "ActionSupport.h"

#include "ArgGetters.h"
#include "Effects.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "RuntimeError.h"

#include <algorithm>

namespace {

// A negative value means that no system exists yet.
int32_t g_system = -1;
// Here -1 marks an empty slot, but static storage starts at 0, which would pass for a particle
// type or emitter that exists. ActionParticles_Reset must therefore run before the actions use
// these tables.
int32_t g_types[kActionParticleSlots];
int32_t g_emitters[kActionParticleSlots];

// Slot numbers come from the game; one outside the tables makes the action do
// nothing rather than read or write past them.
bool InSlots(int32_t slot)
{
    return slot >= 0 && slot < kActionParticleSlots;
}

uint32_t ColourArg(const ScriptValue* args, int32_t i)
{
    // The cast keeps the bit pattern, so a negative argument wraps: -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(ArgAsInt32(args, i));
}

void EnsureSystem()
{
    // Repeated calls are harmless to an existing system, because creation happens only while the
    // index is negative.
    if (g_system < 0)
        g_system = ParticleSystem_Create(-1, true);
}

// The type held in the slot, made first when the slot is empty.
int32_t EnsureType(int32_t slot)
{
    // The slot must already have passed InSlots, since it indexes g_types unchecked below.
    EnsureSystem();
    if (g_types[slot] < 0)
        g_types[slot] = ParticleType_Create();
    return g_types[slot];
}

// The type slot of argument 0 when it is one of the tables' slots, else -1.
int32_t TypeSlotArg(const ScriptValue* args)
{
    const int32_t slot = ArgAsInt32(args, 0);
    // Folding every bad slot into -1 lets the callers make do with one test, slot < 0, before they
    // touch the tables.
    return InSlots(slot) ? slot : -1;
}

ACTION(A_SystemCreate)
{
    EnsureSystem();
    // EnsureSystem may have returned a system already in use, so it is cleared rather than assumed
    // to be new.
    ParticleSystem_Clear(g_system);
    ParticleSystem_Depth(g_system, ArgAsFloat(args, 0));
    // The slots forget what they held; the records stay with the particle tables.
    std::fill(std::begin(g_types), std::end(g_types), -1);
    std::fill(std::begin(g_emitters), std::end(g_emitters), -1);
}

ACTION(A_SystemDestroy)
{
    if (g_system >= 0)
        ParticleSystem_Destroy(g_system);
    // Back to -1, so that the next EnsureSystem makes a new system instead of using the destroyed
    // one.
    g_system = -1;
}

ACTION(A_SystemClear)
{
    // Without a system there is nothing to clear, and none is made just for this. The type and
    // emitter slots are left as they are.
    if (g_system >= 0)
        ParticleSystem_ClearParticles(g_system);
}

ACTION(A_TypeCreate)
{
    const int32_t slot = TypeSlotArg(args);
    if (slot < 0)
        return;
    // Running the action again on the same slot changes the type already there; it does not make a
    // second one.
    const int32_t type = EnsureType(slot);
    ParticleType_Shape(type, ArgAsInt32(args, 1));
    ParticleType_Sprite(type, ArgAsInt32(args, 2), true, false, false);
    ParticleType_Size(type, ArgAsFloat(args, 3), ArgAsFloat(args, 4), ArgAsFloat(args, 5), 0.0f);
}

ACTION(A_TypeCreateOld)
{
    const int32_t slot = TypeSlotArg(args);
    if (slot < 0)
        return;
    const int32_t type = EnsureType(slot);
    ParticleType_Shape(type, ArgAsInt32(args, 1));
    // This form takes two size arguments and fixes the remaining two parameters at 0. It also sets
    // the colours itself and leaves the sprite alone.
    ParticleType_Size(type, ArgAsFloat(args, 2), ArgAsFloat(args, 3), 0.0f, 0.0f);
    ParticleType_Colour2(type, ColourArg(args, 4), ColourArg(args, 5));
}

ACTION(A_TypeColour)
{
    const int32_t slot = TypeSlotArg(args);
    if (slot < 0)
        return;
    const int32_t type = EnsureType(slot);
    // Argument 1 chooses how the two colours are used: 0 calls ColourMix, any other value calls
    // Colour2. The alpha values are set in both cases.
    if (ArgAsInt32(args, 1) == 0)
        ParticleType_ColourMix(type, ColourArg(args, 2), ColourArg(args, 3));
    else
        ParticleType_Colour2(type, ColourArg(args, 2), ColourArg(args, 3));
    ParticleType_Alpha2(type, ArgAsFloat(args, 4), ArgAsFloat(args, 5));
}

ACTION(A_TypeLife)
{
    const int32_t slot = TypeSlotArg(args);
    if (slot >= 0)
        ParticleType_Life(EnsureType(slot), ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

ACTION(A_TypeSpeed)
{
    const int32_t slot = TypeSlotArg(args);
    if (slot < 0)
        return;
    const int32_t type = EnsureType(slot);
    // Argument 5 is negated on the way: 0.5 is passed as -0.5, so a positive argument lowers the
    // speed value it feeds.
    ParticleType_Speed(type, ArgAsFloat(args, 1), ArgAsFloat(args, 2), -ArgAsFloat(args, 5), 0.0f);
    ParticleType_Direction(type, ArgAsFloat(args, 3), ArgAsFloat(args, 4), 0.0f, 0.0f);
}

ACTION(A_TypeGravity)
{
    const int32_t slot = TypeSlotArg(args);
    if (slot >= 0)
        ParticleType_Gravity(EnsureType(slot), ArgAsFloat(args, 1), ArgAsFloat(args, 2));
}

// The step and death slots are read as they stand: an empty one gives no type.
ACTION(A_TypeSecondary)
{
    const int32_t slot = TypeSlotArg(args);
    const int32_t stepSlot = ArgAsInt32(args, 1);
    const int32_t deathSlot = ArgAsInt32(args, 3);
    // All three slots are checked before EnsureType runs, so a bad step or death slot leaves the
    // main slot untouched.
    if (slot < 0 || !InSlots(stepSlot) || !InSlots(deathSlot))
        return;
    // This must come before the reads of g_types below: if the step or death slot is the same as
    // the main one, they then see the type just made and not -1.
    const int32_t type = EnsureType(slot);
    ParticleType_Step(type, ArgAsInt32(args, 2), g_types[stepSlot]);
    ParticleType_Death(type, ArgAsInt32(args, 4), g_types[deathSlot]);
}

ACTION(A_EmitterCreate)
{
    const int32_t slot = ArgAsInt32(args, 0);
    if (!InSlots(slot))
        return;
    EnsureSystem();
    // An emitter already in the slot is kept and only gets a new region. Creation needs a valid
    // g_system, hence the call above.
    if (g_emitters[slot] < 0)
        g_emitters[slot] = ParticleEmitter_Create(g_system);
    ParticleEmitter_Region(g_system, g_emitters[slot], ArgAsFloat(args, 2), ArgAsFloat(args, 3),
                           ArgAsFloat(args, 4), ArgAsFloat(args, 5), ArgAsInt32(args, 1), kPsDistrLinear);
}

ACTION(A_EmitterDestroy)
{
    const int32_t slot = ArgAsInt32(args, 0);
    if (!InSlots(slot))
        return;
    EnsureSystem();
    // An empty slot holds -1, which must not be passed on as an emitter index.
    if (g_emitters[slot] >= 0)
        ParticleEmitter_Destroy(g_system, g_emitters[slot]);
}

// Burst and stream differ only in the final call, so the function is a template argument and the
// checks are shared.
template <void (*Emit)(int32_t, int32_t, int32_t, int32_t)>
ACTION(A_EmitterEmit)
{
    const int32_t slot = ArgAsInt32(args, 0);
    const int32_t typeSlot = ArgAsInt32(args, 1);
    if (!InSlots(slot) || !InSlots(typeSlot))
        return;
    EnsureSystem();
    // Types are made on demand, emitters are not: an empty emitter slot is reported and nothing is
    // emitted.
    if (g_emitters[slot] < 0) {
        ShowRuntimeError("The particle emitter must first be created.", false);
        return;
    }
    // The type slot is read without EnsureType, so an empty one passes -1.
    Emit(g_system, g_emitters[slot], g_types[typeSlot], ArgAsInt32(args, 2));
}

ACTION(A_Effect)
{
    self = InstanceOrNull(self);
    // The position counts from self only when the relative switch is on and there is an instance.
    // With self->x at 100, an argument of 20 gives 120; without an instance it stays 20.
    Effect_Create(ArgAsBool(args, 5), ArgAsInt32(args, 0), RelX(self, ArgAsFloat(args, 1)),
                  RelY(self, ArgAsFloat(args, 2)), ArgAsInt32(args, 3), ArgAsInt32(args, 4));
}

// The colour action is listed under both spellings, and the burst and stream rows are two
// instantiations of A_EmitterEmit.
const ActionRow kRows[] = {
    {"action_partsyst_create", A_SystemCreate},
    {"action_partsyst_destroy", A_SystemDestroy},
    {"action_partsyst_clear", A_SystemClear},
    {"action_parttype_create_old", A_TypeCreateOld},
    {"action_parttype_create", A_TypeCreate},
    {"action_parttype_color", A_TypeColour},
    {"action_parttype_colour", A_TypeColour},
    {"action_parttype_life", A_TypeLife},
    {"action_parttype_speed", A_TypeSpeed},
    {"action_parttype_gravity", A_TypeGravity},
    {"action_parttype_secondary", A_TypeSecondary},
    {"action_partemit_create", A_EmitterCreate},
    {"action_partemit_destroy", A_EmitterDestroy},
    {"action_partemit_burst", A_EmitterEmit<ParticleEmitter_Burst>},
    {"action_partemit_stream", A_EmitterEmit<ParticleEmitter_Stream>},
    {"action_effect", A_Effect},
};

} // namespace

void ActionParticles_Reset()
{
    // This only forgets the indices; no particle system, type or emitter is destroyed here.
    g_system = -1;
    std::fill(std::begin(g_types), std::end(g_types), -1);
    std::fill(std::begin(g_emitters), std::end(g_emitters), -1);
}

int32_t ActionParticles_System()
{
    return g_system;
}

int32_t ActionParticles_Type(int32_t slot)
{
    // -1 stands for both an empty slot and one outside the table, so a caller cannot tell the two
    // apart.
    return InSlots(slot) ? g_types[slot] : -1;
}

int32_t ActionParticles_Emitter(int32_t slot)
{
    return InSlots(slot) ? g_emitters[slot] : -1;
}

ActionRows ActionParticles_Rows()
{
    return RowsOf(kRows);
}
