// The back-end target stack: which texture objects are bound as the four colour
// targets and the depth target, level by level. Level 0 stays empty: it stands for
// the back buffer.
#pragma once

#include <cstdint>

struct GPUTextureObject;

constexpr int32_t kTargetStackLevels = 9;

struct TargetLevel {
    GPUTextureObject* colour[4] = {};
    GPUTextureObject* depth = nullptr;
};

bool GR_D3D_PushTargets();
bool GR_D3D_PopTargets();
bool GR_D3D_SetColourTarget(int32_t index, GPUTextureObject* texture);
void GR_D3D_ApplyTargets();
void GR_D3D_RemoveTarget(GPUTextureObject* texture);
int32_t GR_D3D_TargetLevel();
const TargetLevel& GR_D3D_CurrentTargets();
// Empties every level and returns to level 0 (device creation and release).
void GR_D3D_ResetTargets();
