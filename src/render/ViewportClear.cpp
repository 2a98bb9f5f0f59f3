// The clear of the current targets: direct over the whole target, else limited to
// the viewport (what a full-viewport quad with depth "always" and blending off gives).
#include "ViewportClear.h"

#include "GraphicsDisplay.h"
#include "GPUTexture.h"
#include "TargetStack.h"

namespace {

GRViewport g_viewport;
uint32_t g_lastClearColour = 0;
uint32_t g_clearCount = 0;

} // namespace

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    g_viewport = {x, y, width, height};
    if (GPUDevice* gpu = GR_GPU(); gpu && GraphicsDisplay.device)
        gpu->SetViewport(x, y, width, height);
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
    for (GPUTexture* target : level.colour) {
        if (target) {
            width = target->width;
            height = target->height;
            break;
        }
    }
    const bool colourToo = (flags & kClearColour) != 0;
    const bool depthToo = (flags & kClearDepth) != 0;
    const GRViewport& v = g_viewport;
    if (v.x == 0 && v.y == 0 && v.width == width && v.height == height) {
        // A full-target clear resets depth to 1.0 whatever is passed.
        gpu->ClearTargets(colour, colourToo, depthToo, 1.0f, 0, nullptr);
        if (colourToo)
            g_lastClearColour = colour;
    } else {
        const int32_t rect[4] = {v.x, v.y, v.width, v.height};
        gpu->ClearTargets(colour, colourToo, depthToo, depth, 0, rect);
    }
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
