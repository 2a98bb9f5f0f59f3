// Push copies the level below; pop re-applies; level 0 binds the back buffer.
#include "TargetStack.h"

#include "GraphicsDisplay.h"

namespace {

TargetLevel g_levels[kTargetStackLevels];
int32_t g_level = 0;

} // namespace

bool GR_D3D_PushTargets()
{
    if (g_level >= kTargetStackLevels - 1)
        return false;
    g_levels[g_level + 1] = g_levels[g_level];
    ++g_level;
    return true;
}

bool GR_D3D_PopTargets()
{
    if (g_level > 0)
        --g_level;
    GR_D3D_ApplyTargets();
    return true;
}

bool GR_D3D_SetColourTarget(int32_t index, GPUTextureObject* texture)
{
    if (index < 0 || index > 3)
        return false;
    TargetLevel& level = g_levels[g_level];
    level.colour[index] = texture;
    // A surface brings its own depth buffer.
    if (index == 0)
        level.depth = texture;
    GR_D3D_ApplyTargets();
    return true;
}

void GR_D3D_ApplyTargets()
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !GraphicsDisplay.device)
        return;
    const TargetLevel& level = g_levels[g_level];
    gpu->SetRenderTargets(level.colour, level.depth);
}

void GR_D3D_RemoveTarget(GPUTextureObject* texture)
{
    if (!texture)
        return;
    for (int32_t i = 0; i <= g_level; ++i) {
        TargetLevel& level = g_levels[i];
        for (GPUTextureObject*& colour : level.colour)
            if (colour == texture)
                colour = nullptr;
        if (level.depth == texture)
            level.depth = nullptr;
    }
}

int32_t GR_D3D_TargetLevel()
{
    return g_level;
}

const TargetLevel& GR_D3D_CurrentTargets()
{
    return g_levels[g_level];
}

void GR_D3D_ResetTargets()
{
    for (TargetLevel& level : g_levels)
        level = TargetLevel{};
    g_level = 0;
}
