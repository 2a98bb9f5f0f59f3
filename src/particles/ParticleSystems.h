// Particle systems: the global table of systems, their particles and emitters, the
// birth of a particle and the emitters' regions and distributions. Main thread only.
#pragma once

#include <cstdint>

// Live particles are compacted by copying records, so they hold no pointers.
struct CParticle {
    uint8_t alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float xPrevious, yPrevious;
    float speed;
    float direction;
    float angle;
    uint32_t colour;
    float alpha;
    float size;
    int32_t startFrame;
    int32_t seed;
};
static_assert(sizeof(CParticle) == 64);

struct CParticleEmitter {
    uint8_t inUse;
    int32_t streamNumber;
    float xMin, xMax, yMin, yMax;
    int32_t distribution;
    int32_t shape;
    int32_t streamType;
};
static_assert(sizeof(CParticleEmitter) == 36);

struct CParticleSystem {
    int32_t particleCapacity;
    CParticle** particles;
    int32_t particleCount;
    int32_t emitterCapacity;
    CParticleEmitter** emitters;
    int32_t emitterCount;
    uint8_t drawOldToNew;
    float depth;
    float x, y;
    uint8_t automaticUpdate;
    uint8_t automaticDraw;
    int32_t elementId;
    uint8_t destroyAtRoomEnd;
    // Given at creation and never given again: tells this record from a later one in
    // the same slot.
    uint32_t serial;
};

enum : int32_t { kPsShapeRectangle = 0, kPsShapeEllipse = 1, kPsShapeDiamond = 2, kPsShapeLine = 3 };
enum : int32_t { kPsDistrLinear = 0, kPsDistrGaussian = 1, kPsDistrInvGaussian = 2 };

// One request never makes more particles than this, whatever number a game passes.
constexpr int64_t kMaxParticlesPerCall = 100000;
// The particle array grows by this many slots at a time.
constexpr int32_t kParticleGrowth = 100;

int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t system);
// The record of an existing system, else null.
CParticleSystem* ParticleSystem_Get(int32_t system);
int32_t ParticleSystem_Count();
void ParticleSystem_Position(int32_t system, float x, float y);
void ParticleSystem_DrawOrder(int32_t system, bool oldToNew);
void ParticleSystem_AutomaticUpdate(int32_t system, bool on);
void ParticleSystem_AutomaticDraw(int32_t system, bool on);
int32_t ParticleSystem_CountInUse();
// Stores the depth; the system is filed again at it when the active lists are next
// brought up to date (ApplyDepth).
void ParticleSystem_Depth(int32_t system, float depth);
void ParticleSystem_ApplyDepth(int32_t system);
// Layers (games that use them): the id of the layer of the system's element in the
// current room, else -1; a move to a layer of the current room; and the systems'
// places across a room change.
int32_t ParticleSystem_GetLayer(int32_t system);
void ParticleSystem_SetLayer(int32_t system, int32_t layerId);
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
// Over existing systems with automatic draw on: the greatest depth, and the greatest
// depth strictly below the given one; kNoParticleDepth when there is none.
constexpr float kNoParticleDepth = -1.0e9f;
float ParticleSystem_MaxDepth();
float ParticleSystem_NextDepthBelow(float depth);

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);
void Particle_Birth(float x, float y, int32_t type, CParticle* particle);

int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Emitters created and not yet destroyed (diagnostic dump).
int32_t ParticleEmitter_LiveCount();
double Particle_Distribution(double min, double max, int32_t kind);
