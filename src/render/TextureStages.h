// The eight texture stages: which texture each pixel-shader slot holds. A texture
// that is a current render target is refused, so the GPU never samples what it
// draws into.
#pragma once

#include <cstdint>

struct GPUTexture;

constexpr int32_t kTextureStages = 8;

void GR_D3D_SetTexture(int32_t stage, GPUTexture* texture);
void GR_D3D_SetTextureStage(int32_t stage, GPUTexture* texture, bool force);
void GR_D3D_UnbindAllTextures();
// What a stage records (none: null; it then shows the white texture).
GPUTexture* GR_D3D_StageTexture(int32_t stage);
// Stages that record the texture record none, without binding anything (its GPU
// object is going away; the next bind rebuilds it).
void GR_D3D_ForgetStageTexture(GPUTexture* texture);
void GR_D3D_ForgetAllStages();
// The mip-enable sampler state of a stage (the mip mode its textures are built for).
uint32_t GR_StageMipEnable(int32_t stage);
// Statistics: texture binds so far.
uint32_t GR_D3D_TextureBindCount();
