// Particle types: the global table of what particles look like and how they move,
// and the rules that give a particle its colour and alpha at birth and over life.
// Main thread only.
#pragma once

#include <cstdint>

// The record holds no pointers, so copying it is all a copy needs.
struct CParticleType {
    int32_t sprite;
    uint8_t animate;
    uint8_t stretch;
    uint8_t random;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
    float xScale, yScale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncrement, speedWiggle;
    float directionMin, directionMax, directionIncrement, directionWiggle;
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
    uint8_t orientationRelative;
    int32_t colourMode;
    uint32_t colour[6];
    float alpha1, alpha2, alpha3;
    uint8_t additive;
};
static_assert(sizeof(CParticleType) == 164);

struct CParticle;

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
void ParticleType_DestroyAll();
bool ParticleType_Exists(int32_t index);
// The record of an existing type, else null.
CParticleType* ParticleType_Get(int32_t index);
void ParticleType_Clear(int32_t index);
void ParticleType_Shape(int32_t index, int32_t shape);
void ParticleType_Sprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int32_t index, float xScale, float yScale);
void ParticleType_Life(int32_t index, int32_t min, int32_t max);
void ParticleType_Step(int32_t index, int32_t number, int32_t type);
void ParticleType_Death(int32_t index, int32_t number, int32_t type);
void ParticleType_Speed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int32_t index, float amount, float direction);
void ParticleType_Colour1(int32_t index, uint32_t c1);
void ParticleType_Colour2(int32_t index, uint32_t c1, uint32_t c2);
void ParticleType_Colour3(int32_t index, uint32_t c1, uint32_t c2, uint32_t c3);
void ParticleType_ColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax, uint32_t bmin,
                            uint32_t bmax);
void ParticleType_ColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax, uint32_t vmin,
                            uint32_t vmax);
void ParticleType_ColourMix(int32_t index, uint32_t c1, uint32_t c2);
void ParticleType_Alpha1(int32_t index, float a);
void ParticleType_Alpha2(int32_t index, float a1, float a2);
void ParticleType_Alpha3(int32_t index, float a1, float a2, float a3);
void ParticleType_Blend(int32_t index, bool additive);
int32_t ParticleType_CountInUse();
// The table's slot count (free slots included).
int32_t ParticleType_Count();
// A number given to each record made and never given again (0 for a free slot): it
// tells the record in a slot now from one that stood there before.
uint32_t ParticleType_Serial(int32_t index);

// Whether the built-in effects' types exist; DestroyAll clears it.
bool ParticleType_EffectTypesExist();
void ParticleType_SetEffectTypesExist(bool exist);

// min + Random_Real(1) x (max - min), drawing only when max > min.
double Particle_Ranged(double min, double max);
void Particle_BirthColour(CParticle* particle);
// Colour and alpha for the particle's current age (age and life span above 0).
void Particle_ColourOverLife(CParticle* particle, const CParticleType& type);
void Particle_AlphaOverLife(CParticle* particle, const CParticleType& type);
