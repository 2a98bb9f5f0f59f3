// The current viewport and the clear of the current render targets.
#pragma once

#include <cstdint>

struct GRViewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The viewport as last given; the scissor always equals it.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
const GRViewport& GR_D3D_GetViewport();
// A new device has no viewport of the engine's yet (its clear at start-up is empty).
void GR_D3D_ForgetViewport();

constexpr uint32_t kClearColour = 1;
constexpr uint32_t kClearDepth = 2;

// colour: red in bits 0-7, alpha in 24-31. stencil is ignored (cleared to 0).
void GR_D3D_Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags);
uint32_t GR_D3D_LastClearColour();
uint32_t GR_D3D_ClearCount();

// The current game shader is put aside for the clear by quad and set again after it
// (the shader registry installs these).
struct ClearShaderHooks {
    int32_t (*suspend)() = nullptr;
    void (*resume)(int32_t shader) = nullptr;
};
void GR_D3D_SetClearShaderHooks(const ClearShaderHooks& hooks);
