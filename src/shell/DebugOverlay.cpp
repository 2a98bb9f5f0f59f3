// The overlay's begin and end of drawing and its flag word.
#include "DebugOverlay.h"

#include "GPUStateCache.h"
#include "GraphicsDisplay.h"
#include "Matrix44.h"
#include "RunnerHooks.h"
#include "TransformState.h"
#include "VertexBuilder.h"

namespace {

struct SavedDrawState {
    uint32_t zTest = 0;
    uint32_t cull = 0;
    uint32_t lighting = 0;
    uint32_t fog = 0;
    Matrix44 view{};
    Matrix44 projection{};
};

SavedDrawState g_saved;

} // namespace

uint32_t DebugOverlay_Flags()
{
    return RunnerDebugFlags;
}

void DebugOverlay_SetFlags(uint32_t flags)
{
    RunnerDebugFlags = flags;
}

void DebugOverlay_BeginDraw()
{
    // What is batched so far belongs to the frame and keeps the frame's states.
    VertexBuilder_Flush();
    GPUStateCache::Push();
    g_saved.zTest = GPUStateCache::GetRenderState(RS_ZTestEnable);
    g_saved.cull = GPUStateCache::GetRenderState(RS_CullMode);
    g_saved.lighting = GPUStateCache::GetRenderState(RS_Lighting);
    g_saved.fog = GPUStateCache::GetRenderState(RS_FogEnable);
    GR_GetMatrix(kMatrixView, &g_saved.view);
    GR_GetMatrix(kMatrixProjection, &g_saved.projection);

    const int32_t width = GraphicsDisplay.backBufferWidth;
    const int32_t height = GraphicsDisplay.backBufferHeight;
    Matrix44 projection;
    Matrix_BuildOrtho(&projection, static_cast<float>(width), -static_cast<float>(height), 1.0f, 32000.0f);
    Matrix44 view;
    Matrix_Identity(&view);
    if (width > 0 && height > 0) {
        view.m[12] = -static_cast<float>(width / 2) - 1.0f / static_cast<float>(width);
        view.m[13] = -static_cast<float>(height / 2) + 1.0f / static_cast<float>(height);
    }
    view.m[14] = 16000.0f;
    GR_SetMatrices(nullptr, &view, &projection);

    GPUStateCache::SetRenderState(RS_CullMode, 0);
    GPUStateCache::SetRenderState(RS_ZTestEnable, 0);
    GPUStateCache::SetRenderState(RS_Lighting, 0);
    GPUStateCache::SetRenderState(RS_FogEnable, 0);
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
}

void DebugOverlay_EndDraw()
{
    VertexBuilder_Flush();
    GPUStateCache::SetRenderState(RS_ZTestEnable, g_saved.zTest);
    GPUStateCache::SetRenderState(RS_CullMode, g_saved.cull);
    GPUStateCache::SetRenderState(RS_Lighting, g_saved.lighting);
    GPUStateCache::SetRenderState(RS_FogEnable, g_saved.fog);
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    GR_SetMatrices(nullptr, &g_saved.view, &g_saved.projection);
    GPUStateCache::Pop();
}
