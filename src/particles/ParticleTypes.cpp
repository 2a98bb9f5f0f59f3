/*
 * Holds the table of particle types, the templates from which particles are born, and computes a
 * particle's colour and alpha from them. The setters look a type up by index, store their values
 * unchecked and do nothing if it is missing. The colour setters also store a mode, which tells
 * Particle_BirthColour and Particle_ColourOverLife how to read the colour array. Particles refer
 * to types by index, and a serial per slot tells a type from a later one in the same place.
 */
#include "ParticleTypes.h"

#include "ColourHelpers.h"
#include "ParticleSystems.h"
#include "Random.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Null marks a destroyed type. g_typeSerials runs parallel to this table and must grow with it.
CParticleType** g_types = nullptr;
int32_t g_typeCount = 0;
uint32_t* g_typeSerials = nullptr;
// Survives ParticleType_DestroyAll, so a type made after it does not repeat an earlier serial.
uint32_t g_lastTypeSerial = 0;
// Set from outside through ParticleType_SetEffectTypesExist, and dropped in
// ParticleType_DestroyAll because the types it speaks of are then gone.
bool g_effectTypes = false;

void SetDefaults(CParticleType* t)
{
    // Blending is carried over the wipe, so ParticleType_Clear leaves an additive type additive.
    // For a new type the zeroed memory makes it false.
    const uint8_t additive = t->additive;
    std::memset(t, 0, sizeof *t);
    t->additive = additive;
    t->sprite = -1;
    t->animate = 1;
    t->sizeMin = t->sizeMax = 1.0f;
    t->xScale = t->yScale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->gravityDirection = 270.0f;
    t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
}

int32_t ToByte(double value)
{
    // Drops the fraction and keeps the low eight bits, so values wrap instead of being limited:
    // 300.7 becomes 300 and then 44.
    return static_cast<int32_t>(value) & 0xFF;
}

} // namespace

CParticleType* ParticleType_Get(int32_t index)
{
    return index >= 0 && index < g_typeCount ? g_types[index] : nullptr;
}

int32_t ParticleType_Create()
{
    int32_t index = 0;
    // The lowest free slot is reused before the table grows.
    while (index < g_typeCount && g_types[index] != nullptr)
        ++index;
    if (index == g_typeCount) {
        auto** grown = static_cast<CParticleType**>(std::realloc(g_types, sizeof(CParticleType*) * (g_typeCount + 1)));
        if (grown == nullptr)
            std::abort();
        g_types = grown;
        auto* serials = static_cast<uint32_t*>(std::realloc(g_typeSerials, sizeof(uint32_t) * (g_typeCount + 1)));
        if (serials == nullptr)
            std::abort();
        g_typeSerials = serials;
        // The count rises only once both arrays have room for the new slot.
        g_types[g_typeCount++] = nullptr;
    }
    auto* type = static_cast<CParticleType*>(std::calloc(1, sizeof(CParticleType)));
    if (type == nullptr)
        std::abort();
    SetDefaults(type);
    g_types[index] = type;
    // A reused slot gets a new serial too, so a remembered pair of index and serial no longer
    // matches after the type is replaced.
    g_typeSerials[index] = ++g_lastTypeSerial;
    return index;
}

// Leaves the slot's serial in place, since ParticleType_Serial gives 0 for a missing type.
// Particles already born keep the index.
void ParticleType_Destroy(int32_t index)
{
    CParticleType* type = ParticleType_Get(index);
    if (type == nullptr)
        return;
    std::free(type);
    g_types[index] = nullptr;
}

void ParticleType_DestroyAll()
{
    for (int32_t i = 0; i < g_typeCount; ++i)
        std::free(g_types[i]);
    std::free(g_types);
    g_types = nullptr;
    std::free(g_typeSerials);
    g_typeSerials = nullptr;
    g_typeCount = 0;
    g_effectTypes = false;
}

bool ParticleType_Exists(int32_t index)
{
    return ParticleType_Get(index) != nullptr;
}

int32_t ParticleType_Count()
{
    return g_typeCount;
}

uint32_t ParticleType_Serial(int32_t index)
{
    // 0 stands for no such type, as serials start at 1.
    return ParticleType_Exists(index) ? g_typeSerials[index] : 0;
}

int32_t ParticleType_CountInUse()
{
    return static_cast<int32_t>(std::count_if(g_types, g_types + g_typeCount, [](auto* t) { return t != nullptr; }));
}

bool ParticleType_EffectTypesExist()
{
    return g_effectTypes;
}

void ParticleType_SetEffectTypesExist(bool exist)
{
    g_effectTypes = exist;
}

void ParticleType_Clear(int32_t index)
{
    if (CParticleType* t = ParticleType_Get(index))
        SetDefaults(t);
}

void ParticleType_Shape(int32_t index, int32_t shape)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->shape = shape;
        // Returns the sprite to its default of none, so a shape chosen after a sprite replaces it.
        // ParticleType_Sprite leaves the stored shape alone.
        t->sprite = -1;
    }
}

void ParticleType_Sprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->sprite = sprite;
        t->animate = animate;
        t->stretch = stretch;
        t->random = random;
    }
}

void ParticleType_Size(int32_t index, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->sizeMin = min;
        t->sizeMax = max;
        t->sizeIncrement = increment;
        t->sizeWiggle = wiggle;
    }
}

void ParticleType_Scale(int32_t index, float xScale, float yScale)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->xScale = xScale;
        t->yScale = yScale;
    }
}

void ParticleType_Life(int32_t index, int32_t min, int32_t max)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->lifeMin = min;
        t->lifeMax = max;
    }
}

void ParticleType_Step(int32_t index, int32_t number, int32_t type)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->stepNumber = number;
        t->stepType = type;
    }
}

void ParticleType_Death(int32_t index, int32_t number, int32_t type)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->deathNumber = number;
        t->deathType = type;
    }
}

void ParticleType_Speed(int32_t index, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->speedMin = min;
        t->speedMax = max;
        t->speedIncrement = increment;
        t->speedWiggle = wiggle;
    }
}

void ParticleType_Direction(int32_t index, float min, float max, float increment, float wiggle)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->directionMin = min;
        t->directionMax = max;
        t->directionIncrement = increment;
        t->directionWiggle = wiggle;
    }
}

void ParticleType_Orientation(int32_t index, float min, float max, float increment, float wiggle, bool relative)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->orientationMin = min;
        t->orientationMax = max;
        t->orientationIncrement = increment;
        t->orientationWiggle = wiggle;
        t->orientationRelative = relative;
    }
}

void ParticleType_Gravity(int32_t index, float amount, float direction)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->gravityAmount = amount;
        t->gravityDirection = direction;
    }
}

void ParticleType_Colour1(int32_t index, uint32_t c1)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        // Mode 0: the particle is born with this colour and Particle_ColourOverLife does not alter
        // it.
        t->colourMode = 0;
        t->colour[0] = c1;
    }
}

void ParticleType_Colour2(int32_t index, uint32_t c1, uint32_t c2)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        // Mode 1: blended from the first colour to the second over the particle's life.
        t->colourMode = 1;
        t->colour[0] = c1;
        t->colour[1] = c2;
    }
}

void ParticleType_Colour3(int32_t index, uint32_t c1, uint32_t c2, uint32_t c3)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        // Mode 2: reaches the second colour at half the life and the third at its end.
        t->colourMode = 2;
        t->colour[0] = c1;
        t->colour[1] = c2;
        t->colour[2] = c3;
    }
}

// Stores three pairs of minimum and maximum, one pair per colour component. Taking the array by
// reference to exactly six values makes sizeof cover all of them, not just a pointer.
static void SetSix(int32_t index, int32_t mode, const uint32_t (&values)[6])
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->colourMode = mode;
        std::memcpy(t->colour, values, sizeof values);
    }
}

void ParticleType_ColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax, uint32_t bmin,
                            uint32_t bmax)
{
    SetSix(index, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_ColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax, uint32_t vmin,
                            uint32_t vmax)
{
    SetSix(index, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

void ParticleType_ColourMix(int32_t index, uint32_t c1, uint32_t c2)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        // Mode 5: a random blend of the two, chosen once at birth and kept.
        t->colourMode = 5;
        t->colour[0] = c1;
        t->colour[1] = c2;
    }
}

void ParticleType_Alpha1(int32_t index, float a)
{
    ParticleType_Alpha3(index, a, a, a);
}

void ParticleType_Alpha2(int32_t index, float a1, float a2)
{
    // The middle value is the average, which turns the two halves of Particle_AlphaOverLife into
    // one straight fade. From 1 to 0 the middle is 0.5, and a quarter of the way through life
    // alpha is 0.75.
    ParticleType_Alpha3(index, a1, (a1 + a2) / 2.0f, a2);
}

void ParticleType_Alpha3(int32_t index, float a1, float a2, float a3)
{
    if (CParticleType* t = ParticleType_Get(index)) {
        t->alpha1 = a1;
        t->alpha2 = a2;
        t->alpha3 = a3;
    }
}

void ParticleType_Blend(int32_t index, bool additive)
{
    if (CParticleType* t = ParticleType_Get(index))
        t->additive = additive;
}

// Even choice between the limits: 2 and 6 with a draw of 0.25 give 3. Reversed limits count as
// empty and give min.
double Particle_Ranged(double min, double max)
{
    // Skipping the draw for an empty range keeps a seeded game's sequence.
    if (max - min > 0.0)
        return min + Random_Real(1.0) * (max - min);
    return min;
}

void Particle_BirthColour(CParticle* particle)
{
    const CParticleType* t = ParticleType_Get(particle->type);
    if (t == nullptr)
        return;
    const uint32_t* c = t->colour;
    switch (t->colourMode) {
    // The modes that change over life all start from the first colour, as does the fixed one.
    case 0:
    case 1:
    case 2:
        particle->colour = c[0];
        break;
    case 3: {
        // The channels are drawn in separate statements, which fixes the order of the random
        // draws.
        const int32_t red = ToByte(Particle_Ranged(c[0], c[1]));
        const int32_t green = ToByte(Particle_Ranged(c[2], c[3]));
        const int32_t blue = ToByte(Particle_Ranged(c[4], c[5]));
        // Red sits in the low byte: red 255, green 128 and blue 0 make 0x0080FF.
        particle->colour = static_cast<uint32_t>(red | green << 8 | blue << 16);
        break;
    }
    case 4: {
        // Unlike the RGB case, components are limited and do not wrap: 280.9 is cut to 280 and
        // then held at 255.
        auto component = [](uint32_t min, uint32_t max) {
            const double value = Particle_Ranged(min, max);
            // Truncated, then clamped: a value far out of range must not overflow the conversion.
            const double clamped = std::clamp(static_cast<double>(static_cast<int64_t>(std::clamp(value, -1e18, 1e18))),
                                              0.0, 255.0);
            return static_cast<float>(clamped);
        };
        const float h = component(c[0], c[1]);
        const float s = component(c[2], c[3]);
        const float v = component(c[4], c[5]);
        particle->colour = MakeColourHSV(HSVColour{h, s, v});
        break;
    }
    case 5:
        particle->colour = MergeColour(c[0], c[1], static_cast<float>(Random_Real(1.0)));
        break;
    // An unknown mode leaves the colour the record already had.
    default:
        break;
    }
}

// Recomputes the colour from age alone, so nothing builds up between calls. Modes other than 1 and
// 2 keep the colour given at birth.
void Particle_ColourOverLife(CParticle* particle, const CParticleType& type)
{
    const float age = static_cast<float>(particle->age);
    const float life = static_cast<float>(particle->life);
    if (type.colourMode == 1) {
        // Held at 1 so that a particle older than its life stays on the second colour.
        const float t = std::min(age / life, 1.0f);
        particle->colour = MergeColour(type.colour[0], type.colour[1], t);
    } else if (type.colourMode == 2) {
        // Runs from 0 to 2, one unit per pair of colours. At age 75 of 100 it is 1.5, halfway from
        // the second colour to the third.
        const float t = std::min(2.0f * age / life, 2.0f);
        particle->colour = t < 1.0f ? MergeColour(type.colour[0], type.colour[1], t)
                                    : MergeColour(type.colour[1], type.colour[2], t - 1.0f);
    }
}

// Blends alpha1 to alpha2 over the first half of life and alpha2 to alpha3 over the second. At age
// 75 of 100, t is 1.5 and alpha is half of alpha2 plus half of alpha3; at full age it is alpha3.
void Particle_AlphaOverLife(CParticle* particle, const CParticleType& type)
{
    const float t = 2.0f * static_cast<float>(particle->age) / static_cast<float>(particle->life);
    particle->alpha = t < 1.0f ? (1.0f - t) * type.alpha1 + t * type.alpha2
                               : (2.0f - t) * type.alpha2 + (t - 1.0f) * type.alpha3;
}
