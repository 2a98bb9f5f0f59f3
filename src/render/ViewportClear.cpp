// The clear of the current targets: direct over the whole target, else limited to
// the viewport (what a full-viewport quad with depth "always" and blending off gives).
#include "ViewportClear.h"

#include "FrameStandIn.h"
#include "GraphicsDisplay.h"
#include "GPUStateCache.h"
#include "StateManager.h"
#include "GPUTexture.h"
#include "SurfaceShadow.h"
#include "TargetStack.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"

#include <algorithm>

namespace {

GRViewport g_viewport;
uint32_t g_lastClearColour = 0;
uint32_t g_clearCount = 0;
ClearShaderHooks g_clearShaderHooks;

// A whole-target clear: depth goes to 1.0 whatever is passed. The layer's clear opens
// the scissor and the write masks itself (a GL clear obeys both).
void ClearDirect(uint32_t colour, uint32_t flags)
{
    // A depth-only clear leaves the colour the frame holds for the surface as it is.
    if (flags & kClearColour)
        FrameStandIn_BeforeFrameDraw(true);
    StateManager::Save();
    StateManager::SetRenderState(RS_ColourWriteEnable, 15);
    const bool colourToo = (flags & kClearColour) != 0;
    const bool depthToo = (flags & kClearDepth) != 0;
    // A surface copy that takes the clear leaves the device's colour as it is.
    const bool kept = colourToo && SurfaceShadow_Cleared(colour);
    if (!kept || depthToo)
        GR_GPU()->ClearTargets(colour, colourToo && !kept, depthToo, 1.0f, 0, nullptr);
    if (colourToo && !kept)
        FrameStandIn_FrameCleared(colour);
    if (colourToo)
        g_lastClearColour = colour;
    StateManager::Restore();
}

void WriteClearQuad(uint32_t colour, float depth)
{
    auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
    if (!v)
        return;
    const float corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
    for (int32_t i = 0; i < 4; ++i)
        v[i] = {corners[i][0], corners[i][1], depth, colour};
    VertexBuilder_Flush();
}

// A clear of part of the target: a full-viewport quad with the passed depth, drawn
// with the built-in untextured shader.
void ClearByQuad(uint32_t colour, float depth, uint32_t flags, GPUTexture* const targets[4], int32_t count)
{
    VertexBuilder_Flush();
    Matrix44 saved[3], identity;
    GR_GetMatrix(kMatrixWorld, &saved[0]);
    GR_GetMatrix(kMatrixView, &saved[1]);
    GR_GetMatrix(kMatrixProjection, &saved[2]);
    Matrix_Identity(&identity);
    for (int32_t type : {kMatrixWorld, kMatrixView, kMatrixProjection}) {
        GR_SetMatrix(type, identity);
        GR_MarkCullRectDirty();
    }
    StateManager::Save();
    StateManager::SetRenderState(RS_CullMode, 0);
    StateManager::SetRenderState(RS_AlphaTestEnable, 0);
    StateManager::SetRenderState(RS_BlendEnable, 0);
    StateManager::SetRenderState(RS_ColourWriteEnable, (flags & kClearColour) ? 15 : 0);
    const bool depthToo = (flags & kClearDepth) != 0;
    StateManager::SetRenderState(RS_ZTestEnable, depthToo ? 1 : 0);
    if (depthToo) {
        StateManager::SetRenderState(RS_ZFunc, 8);
        StateManager::SetRenderState(RS_ZWriteEnable, 1);
    }
    if (count > 1)
        GR_D3D_PushTargets();
    const int32_t shader = g_clearShaderHooks.suspend ? g_clearShaderHooks.suspend() : -1;
    for (int32_t i = 0; i < std::max(count, 1); ++i) {
        if (count > 1)
            GR_D3D_SetColourTarget(0, targets[i]);
        WriteClearQuad(colour, depth);
    }
    if (count > 1)
        GR_D3D_PopTargets();
    GR_SetMatrix(kMatrixWorld, saved[0]);
    GR_SetMatrix(kMatrixView, saved[1]);
    GR_SetMatrix(kMatrixProjection, saved[2]);
    GR_MarkCullRectDirty();
    StateManager::Restore();
    if (g_clearShaderHooks.resume)
        g_clearShaderHooks.resume(shader);
}

} // namespace

void GR_D3D_SetClearShaderHooks(const ClearShaderHooks& hooks)
{
    g_clearShaderHooks = hooks;
}

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    g_viewport = {x, y, width, height};
    if (GPUDevice* gpu = GR_GPU(); gpu && GraphicsDisplay.device)
        gpu->SetViewport(x, y, width, height);
    GR_MarkCullRectDirty();
}

void GR_D3D_ForgetViewport()
{
    g_viewport = {};
}

const GRViewport& GR_D3D_GetViewport()
{
    return g_viewport;
}

void GR_D3D_Clear(uint32_t colour, float depth, int32_t, uint32_t flags)
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !GraphicsDisplay.device || flags == 0)
        return;
    const TargetLevel& level = GR_D3D_CurrentTargets();
    int32_t width = GraphicsDisplay.backBufferWidth;
    int32_t height = GraphicsDisplay.backBufferHeight;
    GPUTexture* targets[4] = {};
    int32_t targetCount = 0;
    for (GPUTexture* target : level.colour) {
        if (!target)
            continue;
        if (targetCount == 0) {
            width = target->width;
            height = target->height;
        }
        targets[targetCount++] = target;
    }
    const GRViewport& v = g_viewport;
    if (v.x == 0 && v.y == 0 && v.width == width && v.height == height)
        ClearDirect(colour, flags);
    else if (v.width > 0 && v.height > 0) // an empty viewport has nothing inside
        ClearByQuad(colour, depth, flags, targets, targetCount);
    ++g_clearCount;
}

uint32_t GR_D3D_LastClearColour()
{
    return g_lastClearColour;
}

uint32_t GR_D3D_ClearCount()
{
    return g_clearCount;
}
