// Drawing particle systems: sprite frames, the game's replacement images or the
// fourteen built-in shape textures, and the room draw pass's walk by depth.
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;
struct EmbeddedImage;

constexpr int32_t kParticleShapeCount = 14;

// The built-in shape textures (shape n from the program's embedded image n + 1).
void Particle_CreateTextures();
void Particle_FreeTextures();
// The game file's embedded images named "pt_shape_..." (any letter case) that
// replace the built-in shapes; looked up again for each game file.
void Particle_FindShapeOverrides();
GPUTexture* Particle_ShapeTexture(int32_t shape);
const EmbeddedImage* Particle_ShapeOverride(int32_t shape);

void ParticleSystem_Draw(int32_t system);
// A system's layer element: drawn when the system exists and draws automatically.
void ParticleSystem_DrawElement(int32_t system);
// Every automatically drawn system within 0.01 of the depth, in index order.
void ParticleSystem_DrawAtDepth(float depth);
