// The back-end target stack: which textures are bound as the four colour targets
// and the depth target, level by level. Level 0 stays empty: it stands for the
// back buffer.
#pragma once

#include <cstdint>

struct GPUTexture;

constexpr int32_t kTargetStackLevels = 9;

struct TargetLevel {
    GPUTexture* colour[4] = {};
    GPUTexture* depth = nullptr;
};

// False when the stack is full (the level stays at 8).
bool GR_D3D_PushTargets();
bool GR_D3D_PopTargets();
// False for an index above 3. Index 0 also makes the texture the depth target.
bool GR_D3D_SetColourTarget(int32_t index, GPUTexture* texture);
void GR_D3D_ApplyTargets();
// The texture leaves every level up to the current one; nothing is re-applied.
void GR_D3D_RemoveTarget(GPUTexture* texture);
// At one level, the colour entries holding from get to instead; nothing is re-applied.
void GR_D3D_ReplaceColourTarget(int32_t level, const GPUTexture* from, GPUTexture* to);
// True when a colour entry of any level up to the current one holds the texture.
bool GR_D3D_IsColourTarget(const GPUTexture* texture);
int32_t GR_D3D_TargetLevel();
const TargetLevel& GR_D3D_CurrentTargets();
// Empties every level and returns to level 0 (device creation and release).
void GR_D3D_ResetTargets();
