/*
 * Makes the built-in particle effects out of two particle systems, one for below and one for
 * above, and a shared table of 35 particle types. Effect_Create makes sure these exist, picks a
 * builder by kind and hands it the chosen system. The builder then rewrites its type's settings
 * for the size asked for, scales them with Effect_SizeScale and emits the particles. Types keep
 * their settings between calls, so effects that need different properties use different slots. A
 * builder called directly needs Effect_Init to have run first, as it takes its type indices from
 * the table unchecked.
 */
#include "Effects.h"

#include "CRoom.h"
#include "DoubleToInteger.h"
#include "FrameTimer.h"
#include "MainLoop.h"
#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "Random.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <cmath>

namespace {

// A runner-owned record: its slot and the serial it had when the effects made it,
// so that a slot the game has since taken over is never touched.
struct OwnedRecord {
    // Index -1 with serial 0 is a record that has not been made yet.
    int32_t index = -1;
    uint32_t serial = 0;
};

OwnedRecord g_below;
OwnedRecord g_above;
OwnedRecord g_types[kEffectTypeCount];

// The first of each kind's types in the table of 35, in the order they are made.
enum : int32_t {
    // Explosions take two slots per size, so large ones use 4 and 5. The nine kinds from ring to
    // cloud take three each, in the order small, medium, large: 6 + 9 * 3 = 33, where rain and
    // then snow follow with one each. Moving a start means moving all that come after it.
    kExplosionTypes = 0, // small main, small puff, medium main, medium puff, large ...
    kRingTypes = 6,
    kEllipseTypes = 9,
    kFireworkTypes = 12,
    kSmokeTypes = 15,
    kSmokeUpTypes = 18,
    kStarTypes = 21,
    kSparkTypes = 24,
    kFlareTypes = 27,
    kCloudTypes = 30,
    kRainType = 33,
    kSnowType = 34,
};

// The pt_shape_* numbers the effects draw with.
enum : int32_t {
    kShapeLine = 3,
    kShapeStar = 4,
    kShapeRing = 6,
    kShapeFlare = 8,
    kShapeSpark = 9,
    kShapeExplosion = 10,
    kShapeSnow = 13,
};

// A system that is gone gives null, and one that replaced ours in the slot has another serial;
// both count as not ours.
bool SystemIsOurs(const OwnedRecord& owned)
{
    const CParticleSystem* ps = ParticleSystem_Get(owned.index);
    return ps != nullptr && ps->serial == owned.serial;
}

// The depth is set only on creation, so a system that is still ours keeps a depth the game has
// given it since.
void MakeSystemIfMissing(OwnedRecord* owned, float depth)
{
    if (SystemIsOurs(*owned))
        return;
    owned->index = ParticleSystem_Create(-1, true);
    const CParticleSystem* ps = ParticleSystem_Get(owned->index);
    owned->serial = ps != nullptr ? ps->serial : 0;
    ParticleSystem_Depth(owned->index, depth);
}

bool TypeIsOurs(const OwnedRecord& owned)
{
    // Serial 0 never matches, so a record that was never filled in fails even if the lookup also
    // gives 0.
    return owned.index >= 0 && ParticleType_Serial(owned.index) == owned.serial && owned.serial != 0;
}

// 0 small, 2 large, anything else medium.
int32_t SizeClass(int32_t size)
{
    // Keeps the result within 0 to 2, the range of the three-entry tables it indexes: a size of 7
    // or -1 becomes medium, not an overrun.
    return size == 0 ? 0 : size == 2 ? 2 : 1;
}

// The integer nearest to steps / F, halves to even.
int32_t Steps(double steps, double f)
{
    // Durations are divided by the factor: a life of 25 steps with a factor of 0.5 becomes 50.
    // Rounding comes first, so the truncation only converts the type.
    return DoubleToInt32Trunc(std::nearbyint(steps / f));
}

// Amounts per step are multiplied by the factor, the opposite of Steps. A speed of 4 for 30 steps
// and, at 0.5, a speed of 2 for 60 steps both cover 120 pixels.
float Scaled(double value, double f)
{
    return static_cast<float>(value * f);
}

// May be null, so callers supply their own fallback.
const CRoom* CurrentRoom()
{
    return Runner.currentRoom;
}

// No range check, unlike Effect_Type: the builders add at most SizeClass's 2, or the explosion's
// 5, to a fixed start. Gives -1 for a type not made yet.
int32_t TypeOf(int32_t slot)
{
    return g_types[slot].index;
}

// Smoke and rising smoke: each particle somewhere in the square of half-side h.
void Scatter(int32_t system, float x, float y, int32_t type, int32_t colour, int32_t count, int32_t h)
{
    // Particles are made one at a time because each has its own position. y is drawn before x;
    // swapping them would change the picture a given random seed produces.
    for (int32_t n = 0; n < count; ++n) {
        const float py = (y - static_cast<float>(h)) + static_cast<float>(Random_Below(2 * h));
        const float px = (x - static_cast<float>(h)) + static_cast<float>(Random_Below(2 * h));
        ParticleSystem_CreateParticlesColour(system, px, py, type, static_cast<uint32_t>(colour), 1);
    }
}

// Rain and snow: across the top of the room, whatever position was given.
void AcrossRoom(int32_t system, int32_t type, int32_t colour, int32_t count, double xShift)
{
    const CRoom* room = CurrentRoom();
    // Without a room the width is 0 and every particle starts at -xShift.
    const double width = room != nullptr ? room->width : 0;
    for (int32_t n = 0; n < count; ++n) {
        // Draws from 0 to 20 put y between -30 and -10, just above the top edge, so particles
        // enter the view already falling.
        const double py = Random_Real(20.0) - 30.0;
        // The span is a fifth wider than the room. For a width of 1000, rain (shift 0) starts
        // between 0 and 1200 and snow (shift 60) between -60 and 1140.
        const double px = Random_Real(1.0) * 1.2 * width - xShift;
        ParticleSystem_CreateParticlesColour(system, static_cast<float>(px), static_cast<float>(py), type,
                                             static_cast<uint32_t>(colour), 1);
    }
}

// Gives 0 without a room, which makes the rain and snow lives 0 as well.
int32_t RoomHeight()
{
    const CRoom* room = CurrentRoom();
    return room != nullptr ? room->height : 0;
}

// Star, spark and flare differ only in their shape and type.
void Sparkle(int32_t system, float x, float y, int32_t size, int32_t colour, int32_t firstType, int32_t shape)
{
    static constexpr float kSize[] = {0.4f, 0.75f, 1.2f};
    // Chosen with kSize and kLife so that the particle shrinks to nothing just as it dies: 0.4 -
    // 0.02 * 20, 0.75 - 0.03 * 25 and 1.2 - 0.04 * 30 are all 0. Scaling keeps this, since the
    // shrink is multiplied and the life divided by the same factor. Change one table and the
    // others must follow.
    static constexpr double kShrink[] = {-0.02, -0.03, -0.04};
    static constexpr double kLife[] = {20, 25, 30};
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    const int32_t t = TypeOf(firstType + s);
    ParticleType_Shape(t, shape);
    ParticleType_Size(t, kSize[s], kSize[s], Scaled(kShrink[s], f), 0.0f);
    ParticleType_Orientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_Life(t, Steps(kLife[s], f), Steps(kLife[s], f));
    ParticleSystem_CreateParticlesColour(system, x, y, t, static_cast<uint32_t>(colour), 1);
}

// Smoke and rising smoke share their size, alpha, life and scatter.
struct SmokeSizes {
    float sizeMin, sizeMax;
    double life;
    int32_t count, h;
};
// One row per size class. The large row means 16 particles scattered within 30 pixels each way,
// with start sizes from 0.4 to 1.0 and a life of 50 steps before scaling.
constexpr SmokeSizes kSmoke[] = {{0.2f, 0.4f, 25, 6, 5}, {0.4f, 0.7f, 30, 11, 15}, {0.4f, 1.0f, 50, 16, 30}};

// The ring and the ellipse live as long.
constexpr double kRingLifeMin[] = {10, 13, 18};
constexpr double kRingLifeMax[] = {12, 15, 20};

} // namespace

// The factor that keeps effects looking alike at different frame rates: the settings are written
// for 30 steps a second, so it is 1 up to that rate and smaller above it. Scaled multiplies by it
// and Steps divides by it.
double Effect_SizeScale()
{
    const CRoom* room = CurrentRoom();
    // The intended speed comes from the frame timer in one game format and from the room in the
    // other, where no room gives 0.
    const int32_t g = Format2Game ? DoubleToInt32Trunc(FrameTimer.GetFPS()) : room != nullptr ? room->speed : 0;
    const int32_t fps = FrameTick.fps;
    // Also keeps zero out of the divisions below.
    if (g <= 30 || fps <= 30)
        return 1.0;
    const double ratio = static_cast<double>(g) / fps;
    // While the frame rate is close to the intended speed, the intended speed decides, so small
    // wobbles don't alter the effects: 60 against 58 gives 30 / 60 = 0.5. When the game lags well
    // behind, the frame rate decides: 60 against 40 is a ratio of 1.5 and gives 30 / 40 = 0.75, so
    // each step does more.
    return ratio < 1.2 ? 30.0 / g : 30.0 / fps;
}

// Can be called repeatedly: it makes only what is missing or has been taken over, and records that
// are still ours keep their slots.
void Effect_Init()
{
    // Greater depths are drawn first, so this system lies behind most things and the next one in
    // front.
    MakeSystemIfMissing(&g_below, Format2Game ? 50.0f : 100000.0f);
    MakeSystemIfMissing(&g_above, Format2Game ? -15000.0f : -100000.0f);
    if (!ParticleType_EffectTypesExist())
        ParticleType_SetEffectTypesExist(true);
    for (OwnedRecord& owned : g_types) {
        if (TypeIsOurs(owned))
            continue;
        owned.index = ParticleType_Create();
        owned.serial = ParticleType_Serial(owned.index);
    }
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    using Builder = void (*)(int32_t, float, float, int32_t, int32_t);
    // The position in this table is the effect's kind number, from 0 for the explosion to 11 for
    // snow. Reordering it changes which effect a given number produces.
    static constexpr Builder kBuilders[kEffectKindCount] = {
        Effect_Explosion, Effect_Ring,  Effect_Ellipse, Effect_Firework, Effect_Smoke, Effect_SmokeUp,
        Effect_Star,      Effect_Spark, Effect_Flare,   Effect_Cloud,    Effect_Rain,  Effect_Snow};
    // Run on every call because the game may have destroyed a system or type since the last one.
    // It comes before the kind check, so even an unknown kind sets up the systems and types.
    Effect_Init();
    if (kind < 0 || kind >= kEffectKindCount)
        return;
    kBuilders[kind](below ? g_below.index : g_above.index, x, y, size, colour);
}

// Makes nothing that is missing and leaves the types alone.
void Effect_Clear()
{
    // Only the effects' own systems: a slot the game has taken since keeps its particles.
    if (SystemIsOurs(g_below))
        ParticleSystem_ClearParticles(g_below.index);
    if (SystemIsOurs(g_above))
        ParticleSystem_ClearParticles(g_above.index);
}

// The stored index without an ownership check; -1 until Effect_Init has first run.
int32_t Effect_BelowSystem()
{
    return g_below.index;
}

int32_t Effect_AboveSystem()
{
    return g_above.index;
}

// Gives -1 both for a slot outside the table and for a type not made yet.
int32_t Effect_Type(int32_t slot)
{
    return slot >= 0 && slot < kEffectTypeCount ? g_types[slot].index : -1;
}

void Effect_Explosion(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    static constexpr float kSize[] = {0.1f, 0.3f, 0.4f};
    static constexpr double kGrow[] = {0.05, 0.1, 0.2};
    static constexpr double kSpeed[] = {2, 4, 7};
    // The slowing never stops a particle within its life: a large one starts at 7 and, after 20
    // steps of -0.2, still moves at 3 when it vanishes.
    static constexpr double kSlow[] = {-0.1, -0.18, -0.2};
    static constexpr double kLifeMin[] = {10, 12, 15};
    static constexpr double kLifeMax[] = {15, 17, 20};
    // Twice kGrow, so the puff outgrows the flying particles. Its life equals their longest, so it
    // doesn't end before them.
    static constexpr double kPuffGrow[] = {0.1, 0.2, 0.4};
    static constexpr double kPuffLife[] = {15, 17, 20};
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    const int32_t main = TypeOf(kExplosionTypes + 2 * s);
    const int32_t puff = TypeOf(kExplosionTypes + 2 * s + 1);
    ParticleType_Shape(main, kShapeExplosion);
    ParticleType_Size(main, kSize[s], kSize[s], Scaled(kGrow[s], f), 0.0f);
    ParticleType_Orientation(main, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_Direction(main, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_Speed(main, Scaled(kSpeed[s], f), Scaled(kSpeed[s], f), Scaled(kSlow[s], f), 0.0f);
    ParticleType_Alpha2(main, 0.6f, 0.0f);
    ParticleType_Life(main, Steps(kLifeMin[s], f), Steps(kLifeMax[s], f));
    ParticleType_Shape(puff, kShapeExplosion);
    ParticleType_Size(puff, kSize[s], kSize[s], Scaled(kPuffGrow[s], f), 0.0f);
    ParticleType_Orientation(puff, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_Alpha2(puff, 0.8f, 0.0f);
    ParticleType_Life(puff, Steps(kPuffLife[s], f), Steps(kPuffLife[s], f));
    ParticleSystem_CreateParticlesColour(system, x, y, main, static_cast<uint32_t>(colour), 20);
    // The single puff is given no speed here and takes colour 0, black, whatever colour the caller
    // asked for.
    ParticleSystem_CreateParticlesColour(system, x, y, puff, 0, 1);
}

void Effect_Ring(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    static constexpr double kGrow[] = {0.15, 0.25, 0.4};
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    const int32_t t = TypeOf(kRingTypes + s);
    ParticleType_Shape(t, kShapeRing);
    ParticleType_Alpha2(t, 1.0f, 0.0f);
    // Starts at size 0 and only grows: a large ring gains 0.4 a step and reaches 8 after 20 steps,
    // while its alpha fades to 0.
    ParticleType_Size(t, 0.0f, 0.0f, Scaled(kGrow[s], f), 0.0f);
    ParticleType_Life(t, Steps(kRingLifeMin[s], f), Steps(kRingLifeMax[s], f));
    ParticleSystem_CreateParticlesColour(system, x, y, t, static_cast<uint32_t>(colour), 1);
}

void Effect_Ellipse(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    static constexpr double kGrow[] = {0.2, 0.35, 0.6};
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    const int32_t t = TypeOf(kEllipseTypes + s);
    ParticleType_Shape(t, kShapeRing);
    ParticleType_Alpha2(t, 1.0f, 0.0f);
    ParticleType_Size(t, 0.0f, 0.0f, Scaled(kGrow[s], f), 0.0f);
    // Half height turns the ring shape into an ellipse. The scale stays on the type, which is why
    // ellipses don't share the ring's slots.
    ParticleType_Scale(t, 1.0f, 0.5f);
    ParticleType_Life(t, Steps(kRingLifeMin[s], f), Steps(kRingLifeMax[s], f));
    ParticleSystem_CreateParticlesColour(system, x, y, t, static_cast<uint32_t>(colour), 1);
}

void Effect_Firework(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    static constexpr double kSpeedMax[] = {3, 6, 8};
    static constexpr double kLifeMin[] = {15, 20, 30};
    static constexpr double kLifeMax[] = {25, 30, 40};
    static constexpr double kGravity[] = {0.1, 0.15, 0.17};
    static constexpr int32_t kCount[] = {75, 150, 250};
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    // One type serves every size.
    const int32_t t = TypeOf(kFireworkTypes + 1);
    ParticleType_Shape(t, kShapeFlare);
    ParticleType_Size(t, 0.1f, 0.2f, 0.0f, 0.0f);
    ParticleType_Speed(t, Scaled(0.5, f), Scaled(kSpeedMax[s], f), 0.0f, 0.0f);
    ParticleType_Direction(t, 0.0f, 360.0f, 0.0f, 0.0f);
    // Ends at 0.4 rather than 0, so sparks go out while still visible.
    ParticleType_Alpha2(t, 1.0f, 0.4f);
    ParticleType_Life(t, Steps(kLifeMin[s], f), Steps(kLifeMax[s], f));
    // Angles run anticlockwise from the right, so 270 is straight down. For a medium firework,
    // 0.15 a step over 30 steps adds 4.5 of downward speed, against a top launch speed of 6.
    ParticleType_Gravity(t, Scaled(kGravity[s], f), 270.0f);
    ParticleSystem_CreateParticlesColour(system, x, y, t, static_cast<uint32_t>(colour), kCount[s]);
}

void Effect_Smoke(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    const SmokeSizes& k = kSmoke[s];
    const int32_t t = TypeOf(kSmokeTypes + s);
    ParticleType_Shape(t, kShapeExplosion);
    ParticleType_Size(t, k.sizeMin, k.sizeMax, Scaled(-0.01, f), 0.0f);
    ParticleType_Alpha2(t, 0.4f, 0.0f);
    ParticleType_Life(t, Steps(k.life, f), Steps(k.life, f));
    // No speed is set on this type, so the cloud's shape comes from the scatter alone.
    Scatter(system, x, y, t, colour, k.count, k.h);
}

void Effect_SmokeUp(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    static constexpr double kSpeedMin[] = {3, 5, 6};
    static constexpr double kSpeedMax[] = {4, 6, 7};
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    const SmokeSizes& k = kSmoke[s];
    const int32_t t = TypeOf(kSmokeUpTypes + s);
    ParticleType_Shape(t, kShapeExplosion);
    ParticleType_Size(t, k.sizeMin, k.sizeMax, Scaled(-0.01, f), 0.0f);
    ParticleType_Alpha2(t, 0.4f, 0.0f);
    // A large puff rises 6 to 7 pixels a step for 50 steps, 300 to 350 in all; at a factor of 0.5
    // it is 3 to 3.5 for 100 steps, the same height. Plain smoke has its own types, so this speed
    // does not reach it.
    ParticleType_Speed(t, Scaled(kSpeedMin[s], f), Scaled(kSpeedMax[s], f), 0.0f, 0.0f);
    ParticleType_Direction(t, 90.0f, 90.0f, 0.0f, 0.0f);
    ParticleType_Life(t, Steps(k.life, f), Steps(k.life, f));
    Scatter(system, x, y, t, colour, k.count, k.h);
}

void Effect_Star(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    // The size class is added to the first slot, so a large star uses 21 + 2 = 23. Separate blocks
    // keep stars, sparks and flares from overwriting one another's shape.
    Sparkle(system, x, y, size, colour, kStarTypes, kShapeStar);
}

void Effect_Spark(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    Sparkle(system, x, y, size, colour, kSparkTypes, kShapeSpark);
}

void Effect_Flare(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    Sparkle(system, x, y, size, colour, kFlareTypes, kShapeFlare);
}

void Effect_Cloud(int32_t system, float x, float y, int32_t size, int32_t colour)
{
    static constexpr float kSize[] = {2.0f, 4.0f, 8.0f};
    const double f = Effect_SizeScale();
    const int32_t s = SizeClass(size);
    const int32_t t = TypeOf(kCloudTypes + s);
    ParticleType_Shape(t, kShapeExplosion);
    ParticleType_Size(t, kSize[s], kSize[s], 0.0f, 0.0f);
    ParticleType_Scale(t, 1.0f, 0.5f);
    // Fades in from nothing to 0.3 and out again, so the cloud neither pops up nor cuts off. Its
    // life is 100 steps at every size.
    ParticleType_Alpha3(t, 0.0f, 0.3f, 0.0f);
    ParticleType_Life(t, Steps(100, f), Steps(100, f));
    ParticleSystem_CreateParticlesColour(system, x, y, t, static_cast<uint32_t>(colour), 1);
}

void Effect_Rain(int32_t system, float /*x*/, float /*y*/, int32_t size, int32_t colour)
{
    static constexpr int32_t kCount[] = {2, 5, 9};
    const double f = Effect_SizeScale();
    const int32_t t = TypeOf(kRainType);
    ParticleType_Shape(t, kShapeLine);
    ParticleType_Size(t, 0.2f, 0.3f, 0.0f, 0.0f);
    // The last argument makes the angle follow the direction of movement, so the line lies along
    // the drop's path.
    ParticleType_Orientation(t, 0.0f, 0.0f, 0.0f, 0.0f, true);
    ParticleType_Speed(t, Scaled(7, f), Scaled(7, f), 0.0f, 0.0f);
    // Ten degrees left of straight down. The extra width AcrossRoom adds on the right lets
    // slanting drops reach the room's right side.
    ParticleType_Direction(t, 260.0f, 260.0f, 0.0f, 0.0f);
    ParticleType_Alpha1(t, 0.4f);
    // Long enough to cross the room: a height of 500 gives 100 steps, and at 7 pixels a step that
    // is 700 pixels. The factor cancels out, as the speed is multiplied by it.
    const int32_t life = Steps(RoomHeight() * 0.2, f);
    ParticleType_Life(t, life, life);
    AcrossRoom(system, t, colour, kCount[SizeClass(size)], 0.0);
}

void Effect_Snow(int32_t system, float /*x*/, float /*y*/, int32_t size, int32_t colour)
{
    static constexpr int32_t kCount[] = {1, 3, 7};
    const double f = Effect_SizeScale();
    const int32_t t = TypeOf(kSnowType);
    ParticleType_Shape(t, kShapeSnow);
    ParticleType_Size(t, 0.1f, 0.25f, 0.0f, 0.0f);
    ParticleType_Alpha1(t, 0.6f);
    ParticleType_Orientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_Speed(t, Scaled(2.5, f), Scaled(3, f), 0.0f, 0.0f);
    ParticleType_Direction(t, 240.0f, 300.0f, 0.0f, 20.0f);
    // Snow is slower and so lives longer: a height of 500 gives 250 steps, at least 625 pixels at
    // the lowest speed of 2.5. Even at the widest slant, 30 degrees off vertical, that is about
    // 541 downwards, enough from a start at -30.
    const int32_t life = Steps(RoomHeight() * 0.5, f);
    ParticleType_Life(t, life, life);
    // Flakes drift to both sides, unlike rain, so the shift of 60 moves part of the spare width to
    // the left of the room.
    AcrossRoom(system, t, colour, kCount[SizeClass(size)], 60.0);
}
