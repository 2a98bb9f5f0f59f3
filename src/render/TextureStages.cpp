// Texture stages: the bind with its feedback guards, and the white texture for none.
#include "TextureStages.h"

#include "Console.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "StateManager.h"
#include "TargetStack.h"

namespace {

// Null means the stage shows the white texture. The pointers are plain references, so a texture
// whose GPU object goes away must first be dropped through GR_D3D_ForgetStageTexture.
GPUTexture* g_stages[kTextureStages] = {};
uint32_t g_binds = 0;

GPUTextureObject* WhiteView()
{
    GPUTexture* white = GraphicsDisplay.whiteTexture;
    if (!white)
        return nullptr;
    GPUTexture_Prepare(white, true, -1);
    return GPUTexture_Object(white);
}

// True (with the message written) when the texture is bound as a current target.
bool BoundAsTarget(GPUTexture* texture)
{
    // Null is ruled out first, because an empty colour slot or an absent depth buffer would
    // otherwise compare equal to it.
    if (GR_D3D_TargetLevel() <= 0 || !texture)
        return false;
    const TargetLevel& level = GR_D3D_CurrentTargets();
    for (GPUTexture* colour : level.colour)
        if (colour == texture) {
            DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
            return true;
        }
    if (level.depth == texture) {
        DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
        return true;
    }
    return false;
}

} // namespace

void GR_D3D_SetTexture(int32_t stage, GPUTexture* texture)
{
    GR_D3D_SetTextureStage(stage, texture, false);
}

void GR_D3D_SetTextureStage(int32_t stage, GPUTexture* texture, bool force)
{
    if (stage < 0 || stage >= kTextureStages)
        return;
    // Force skips both the same-texture shortcut and the target guard. A refused texture changes
    // nothing: the stage keeps what it held before.
    if (!force && (g_stages[stage] == texture || BoundAsTarget(texture)))
        return;
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !GraphicsDisplay.device)
        return;
    // The state manager is told only when a stage goes from none to a texture; swapping one
    // texture for another leaves its flag alone.
    if (!g_stages[stage] && texture)
        StateManager::SetStageBound(stage, true);
    g_stages[stage] = texture;
    GPUTextureObject* view = nullptr;
    if (texture) {
        // The mip mode comes from this stage's sampler state, so the texture is prepared for the
        // sampler that will read it.
        GPUTexture_Prepare(texture, true, static_cast<int32_t>(GR_StageMipEnable(stage)));
        view = GPUTexture_Object(texture);
        if (!view) {
            // It could not be built: white in its place.
            view = WhiteView();
            // Recording none makes the next bind of the same texture miss the shortcut above and
            // try to build it again.
            g_stages[stage] = nullptr;
        }
    } else {
        view = WhiteView();
    }
    gpu->SetTexture(stage, view);
    ++g_binds;
}

void GR_D3D_UnbindAllTextures()
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !GraphicsDisplay.device)
        return;
    GPUTextureObject* white = WhiteView();
    for (int32_t stage = 0; stage < kTextureStages; ++stage) {
        // Every stage is rebound even if it already records none, since forgetting a texture
        // clears the record without touching the device.
        g_stages[stage] = nullptr;
        gpu->SetTexture(stage, white);
        ++g_binds;
    }
}

GPUTexture* GR_D3D_StageTexture(int32_t stage)
{
    return stage >= 0 && stage < kTextureStages ? g_stages[stage] : nullptr;
}

void GR_D3D_ForgetStageTexture(GPUTexture* texture)
{
    for (GPUTexture*& held : g_stages)
        if (held == texture)
            held = nullptr;
}

void GR_D3D_ForgetAllStages()
{
    for (GPUTexture*& held : g_stages)
        held = nullptr;
}

uint32_t GR_StageMipEnable(int32_t stage)
{
    return GPUStateCache::GetSamplerState(stage, SK_MipEnable);
}

uint32_t GR_D3D_TextureBindCount()
{
    return g_binds;
}
