// The twelve ready-made effects: particles of two runner-owned systems (one drawn
// below everything, one above) and of 35 runner-owned types that each effect
// configures afresh before it makes its particles. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    kEffectExplosion = 0,
    kEffectRing,
    kEffectEllipse,
    kEffectFirework,
    kEffectSmoke,
    kEffectSmokeUp,
    kEffectStar,
    kEffectSpark,
    kEffectFlare,
    kEffectCloud,
    kEffectRain,
    kEffectSnow,
    kEffectKindCount
};
constexpr int32_t kEffectTypeCount = 35;

// Makes whichever of the two systems and the types are missing. A slot that now
// holds a record the effects did not make is left to its owner and a new one made.
void Effect_Init();
// Kinds outside 0..11 make nothing (the systems and types are still made).
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// Empties both systems; the systems and types stay.
void Effect_Clear();
// The factor that keeps speeds, size changes and life spans as they look at 30 steps
// per second.
double Effect_SizeScale();

// The systems' and types' indices (-1 until made), for the tests and the dump.
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
int32_t Effect_Type(int32_t slot);

void Effect_Explosion(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Ring(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Ellipse(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Firework(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Smoke(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_SmokeUp(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Star(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Spark(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Flare(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Cloud(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Rain(int32_t system, float x, float y, int32_t size, int32_t colour);
void Effect_Snow(int32_t system, float x, float y, int32_t size, int32_t colour);
