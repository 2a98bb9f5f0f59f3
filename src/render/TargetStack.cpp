// Push copies the level below; pop re-applies; level 0 binds the back buffer.
#include "TargetStack.h"

#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "RenderBatchLink.h"
#include "TextureStages.h"

namespace {

// Records level by level which textures are the colour and depth targets, and binds the current
// level on the device. Changes go into g_levels first, and GR_D3D_ApplyTargets turns them into one
// device call, so the table is kept up even without a device. Pops and colour changes flush the
// batch first, because queued vertices belong to the targets bound until then.
TargetLevel g_levels[kTargetStackLevels];
// The level in force; entries above it are stale until a push overwrites them whole.
int32_t g_level = 0;

// Built (and marked as about to be drawn into) for binding as a target.
GPUTextureObject* PrepareTarget(GPUTexture* texture)
{
    GPUTexture_Prepare(texture, false, -1);
    // Drawing puts the resolved pixels of a multisampled texture out of date, so a resolve is
    // marked as due already at binding.
    if (texture->gpu && (texture->gpu->state & kTexMultisampled))
        texture->gpu->state |= kTexResolvePending;
    return GPUTexture_TargetObject(texture);
}

} // namespace

bool GR_D3D_PushTargets()
{
    if (g_level >= kTargetStackLevels - 1)
        return false;
    // The bindings stay the same, so no device call is needed until a colour target changes.
    g_levels[g_level + 1] = g_levels[g_level];
    ++g_level;
    return true;
}

bool GR_D3D_PopTargets()
{
    RenderBatch_Flush();
    // At level 0 nothing is popped, but the targets are still bound again.
    if (g_level > 0)
        --g_level;
    GR_D3D_ApplyTargets();
    return true;
}

bool GR_D3D_SetColourTarget(int32_t index, GPUTexture* texture)
{
    RenderBatch_Flush();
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
    GPUTextureObject* colour[4] = {};
    GPUTextureObject* depth = nullptr;
    for (int32_t i = 0; i < 4; ++i) {
        GPUTexture* texture = level.colour[i];
        if (!texture)
            continue;
        colour[i] = PrepareTarget(texture);
        // A texture cannot be sampled while it is being rendered to, so it leaves each stage that
        // holds it.
        for (int32_t stage = 0; stage < kTextureStages; ++stage)
            if (GR_D3D_StageTexture(stage) == texture)
                GR_D3D_SetTextureStage(stage, nullptr, true);
    }
    if (level.depth) {
        GPUTextureObject* object = PrepareTarget(level.depth);
        // Without kTexWantsDepth the level is bound with no depth buffer.
        if (object && (level.depth->flags & kTexWantsDepth))
            depth = object;
    }
    gpu->SetRenderTargets(colour, depth);
}

void GR_D3D_RemoveTarget(GPUTexture* texture)
{
    if (!texture)
        return;
    for (int32_t i = 0; i <= g_level; ++i) {
        TargetLevel& level = g_levels[i];
        for (GPUTexture*& colour : level.colour)
            if (colour == texture)
                colour = nullptr;
        if (level.depth == texture)
            level.depth = nullptr;
    }
}

void GR_D3D_ReplaceColourTarget(int32_t level, const GPUTexture* from, GPUTexture* to)
{
    if (level < 0 || level > g_level)
        return;
    // The depth entry is left as it was.
    for (GPUTexture*& colour : g_levels[level].colour)
        if (colour == from)
            colour = to;
}

bool GR_D3D_IsColourTarget(const GPUTexture* texture)
{
    if (!texture)
        return false;
    for (int32_t i = 0; i <= g_level; ++i)
        for (const GPUTexture* colour : g_levels[i].colour)
            if (colour == texture)
                return true;
    return false;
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
