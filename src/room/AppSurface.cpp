// The application surface's per-frame preparation and copy, and the GUI transform.
#include "AppSurface.h"

#include "Camera.h"
#include "FrameStandIn.h"
#include "GPUStateCache.h"
#include "GraphicsDisplay.h"
#include "GuiSettings.h"
#include "RoomDraw.h"
#include "RunnerState.h"
#include "StateManager.h"
#include "ShaderRegistry.h"
#include "Surfaces.h"
#include "TextureEmitters.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"

#include <algorithm>
#include <cmath>

AppSurfaceState AppSurface;
// Maps window pixels to GUI coordinates. GUI_ApplyTransform rewrites it, so Window_ToGui answers
// for the GUI transform last applied.
Matrix44 WindowToGui;

namespace {

int32_t BackBufferWidth()
{
    return GraphicsDisplay.backBufferWidth;
}

int32_t BackBufferHeight()
{
    return GraphicsDisplay.backBufferHeight;
}

bool SurfaceExists()
{
    // The id may be unset (negative) or name a surface that has since been freed, so both are
    // tested.
    return Runner.applicationSurfaceId >= 0 && Surface_Exists(Runner.applicationSurfaceId);
}

// A zero denominator (a window of no size) gives 0.
float Ratio(float a, float b)
{
    return b != 0.0f ? a / b : 0.0f;
}

// The keep-aspect placement of a sw x sh image inside (x, y, width, height).
void Place(float sw, float sh, bool keepAspect, float* x, float* y, float* width, float* height)
{
    if (!keepAspect || sw <= 0.0f || sh <= 0.0f)
        return;
    const float aspect = sw / sh;
    // Too tall a box keeps its width: a 640 x 480 image in 640 x 640 becomes 480 high and moves
    // down by 80. Too wide a box keeps its height: in 1280 x 720 the image becomes 960 wide and
    // moves right by 160.
    if (*height > *width / aspect) {
        const float h = *width * sh / sw;
        *y += (*height - h) * 0.5f;
        *height = h;
    } else if (*width / aspect > *height) {
        const float w = *height * aspect;
        *x += (*width - w) * 0.5f;
        *width = w;
    }
}

} // namespace

void ApplicationSurface_Prepare()
{
    const FrameStandInEngineUse engine;
    // A negative saved width means no size has been saved yet; the size the runner starts with is
    // taken.
    if (AppSurface.savedWidth < 0) {
        AppSurface.savedWidth = Runner.applicationSurfaceWidth;
        AppSurface.savedHeight = Runner.applicationSurfaceHeight;
    }
    if (AppSurface.enabled) {
        // While the surface is off, the branch below overwrites the runner's size with the back
        // buffer's. The saved size therefore has to come back before a surface is created from it.
        if (!AppSurface.usedLastFrame) {
            Runner.applicationSurfaceWidth = AppSurface.savedWidth;
            Runner.applicationSurfaceHeight = AppSurface.savedHeight;
        }
        if (!SurfaceExists()) {
            const int32_t width = std::max(Runner.applicationSurfaceWidth, 1);
            const int32_t height = std::max(Runner.applicationSurfaceHeight, 1);
            // Raised only around Surface_Create, so code that runs inside that call can tell this
            // creation from others.
            AppSurface.creating = true;
            const int32_t id = Surface_Create(width, height, -1);
            AppSurface.creating = false;
            // On failure the id and size stay as they were, and the frame falls back to drawing
            // without the surface.
            if (id >= 0) {
                Runner.applicationSurfaceId = id;
                Runner.applicationSurfaceWidth = width;
                Runner.applicationSurfaceHeight = height;
            }
        }
        // Comes after the creation, so a new surface takes a waiting resize in the same frame. The
        // request is cleared before the attempt, so a failed one is not retried, and the recorded
        // size changes only on success. While the surface is disabled the request stays waiting.
        if (ApplicationSurfacePendingResize.pending) {
            ApplicationSurfacePendingResize.pending = false;
            const int32_t width = ApplicationSurfacePendingResize.width;
            const int32_t height = ApplicationSurfacePendingResize.height;
            if (SurfaceExists() && Surface_Resize(Runner.applicationSurfaceId, width, height)) {
                Runner.applicationSurfaceWidth = width;
                Runner.applicationSurfaceHeight = height;
            }
        }
    } else {
        Runner.applicationSurfaceWidth = BackBufferWidth();
        Runner.applicationSurfaceHeight = BackBufferHeight();
        // The surface must be freed before the id is unset on the next line, as the id is the only
        // handle to it here.
        if (SurfaceExists())
            Surface_Free(Runner.applicationSurfaceId, true);
        Runner.applicationSurfaceId = kApplicationSurfaceUnset;
    }
    // Without a surface (no device) the room goes straight to the back buffer.
    AppSurface.inUseThisFrame = AppSurface.enabled && SurfaceExists();
    // Also false when creation failed, so the next frame starts again from the saved size.
    AppSurface.usedLastFrame = AppSurface.inUseThisFrame;
}

void ApplicationSurface_Enable(bool enable)
{
    // The size is saved only while enabled, because once disabled the runner holds the back
    // buffer's size. A 320 x 180 surface switched off on a 1920 x 1080 back buffer thus returns as
    // 320 x 180. The switch itself takes effect at the next ApplicationSurface_Prepare.
    if (AppSurface.enabled) {
        AppSurface.savedWidth = Runner.applicationSurfaceWidth;
        AppSurface.savedHeight = Runner.applicationSurfaceHeight;
    }
    AppSurface.enabled = enable;
}

void Window_GetAppSurfaceRect(float* x, float* y, float* width, float* height)
{
    const float bw = static_cast<float>(BackBufferWidth());
    const float bh = static_cast<float>(BackBufferHeight());
    *x = 0.0f;
    *y = 0.0f;
    *width = bw;
    *height = bh;
    const float sw = static_cast<float>(Runner.applicationSurfaceWidth);
    const float sh = static_cast<float>(Runner.applicationSurfaceHeight);
    // The whole back buffer, set above, stays the answer when the surface isn't used, aspect isn't
    // kept or a size is zero, which also keeps the divisions below valid.
    if (!AppSurface.inUseThisFrame || !GraphicsDisplay.keepAspect || sw <= 0.0f || sh <= 0.0f)
        return;
    const float aspect = sw / sh;
    // Bars above and below: a 320 x 180 surface on a 1280 x 1024 back buffer gets d = 720, y = 152
    // and height 720. Both edges are truncated, rather than the height alone, so the rectangle
    // lies on whole pixels.
    if (bh > bw / aspect) {
        const float d = sh / sw * bw;
        const float top = std::trunc((bh - d) / 2.0f);
        *y = top;
        *height = std::trunc(top + d) - top;
    } else {
        // Bars left and right: 640 x 480 on 1920 x 1080 gives d = 1440 and x = 240.
        const float d = bh * aspect;
        const float left = std::trunc((bw - d) / 2.0f);
        *x = left;
        *width = std::trunc(left + d) - left;
    }
}

// Produces the view matrix for GUI drawing, the mapping from window pixels back to GUI units, and
// the GUI range the back buffer shows as left, top, right, bottom.
void GUI_ComputeTransform(Matrix44* transform, Matrix44* inverse, int32_t visible[4])
{
    const float bw = static_cast<float>(BackBufferWidth());
    const float bh = static_cast<float>(BackBufferHeight());
    const FrameStandInEngineUse engine;
    const bool surface = SurfaceExists();
    float gw = static_cast<float>(GuiSettings.width);
    float gh = static_cast<float>(GuiSettings.height);
    // A negative GUI size means none was set; each axis then follows the application surface, or
    // the back buffer without one.
    if (gw < 0.0f)
        gw = surface ? static_cast<float>(Runner.applicationSurfaceWidth) : bw;
    if (gh < 0.0f)
        gh = surface ? static_cast<float>(Runner.applicationSurfaceHeight) : bh;
    float dx, dy, dw, dh;
    Window_GetAppSurfaceRect(&dx, &dy, &dw, &dh);
    float sx, sy, ox, oy;
    // When maximised, the scales and offsets come from the settings and the origin is the back
    // buffer's corner. An offset equal to kGuiNoOffset is a marker and must not be added.
    if (GuiSettings.maximise) {
        sx = GuiSettings.xScale;
        sy = GuiSettings.yScale;
        ox = -std::floor(bw * 0.5f);
        oy = -std::floor(bh * 0.5f);
        if (GuiSettings.xOffset != kGuiNoOffset)
            ox += GuiSettings.xOffset;
        if (GuiSettings.yOffset != kGuiNoOffset)
            oy += GuiSettings.yOffset;
    } else {
        // The GUI is stretched over the surface's rectangle. A 320 x 180 GUI in a 1280 x 720
        // rectangle gets scale 4 and origin (-640, -360). The offsets are measured from the screen
        // centre, where the rectangle is centred too, so its position isn't needed.
        sx = Ratio(dw, gw);
        sy = Ratio(dh, gh);
        ox = -std::floor(dw * 0.5f);
        oy = -std::floor(dh * 0.5f);
    }
    Matrix_Identity(transform);
    transform->m[0] = sx;
    transform->m[5] = sy;
    transform->m[12] = ox;
    transform->m[13] = oy;
    // Moves GUI depth 0 to the middle of the 1 to 32000 range that GUI_BeginPass sets, as the eye
    // distance does in GR_SetViewArea.
    transform->m[14] = 16000.0f;
    Matrix_Identity(inverse);
    inverse->m[0] = Ratio(1.0f, sx);
    inverse->m[5] = Ratio(1.0f, sy);
    // Not the plain inverse of the transform: window pixels count from the top left corner, so
    // half the back buffer is included. With scale 4, oy = -360 and a height of 1024, m[13] is
    // -38, and window y 152 maps to GUI y 0.
    inverse->m[12] = -Ratio(bw * 0.5f + ox, sx);
    inverse->m[13] = -Ratio(bh * 0.5f + oy, sy);
    inverse->m[14] = -1.0f;
    // Rounded outwards so partly shown units count. The range covers the bars too: in the same
    // example it runs from -38 to 218 vertically for a GUI 180 high.
    visible[0] = static_cast<int32_t>(std::floor(Ratio(-bw * 0.5f - ox, sx)));
    visible[2] = static_cast<int32_t>(std::ceil(Ratio(bw * 0.5f - ox, sx)));
    visible[1] = static_cast<int32_t>(std::floor(Ratio(-bh * 0.5f - oy, sy)));
    visible[3] = static_cast<int32_t>(std::ceil(Ratio(bh * 0.5f - oy, sy)));
}

void Window_ToGui(float x, float y, float* gx, float* gy)
{
    const float* m = WindowToGui.m;
    *gx = x * m[0] + y * m[4] + m[12];
    *gy = x * m[1] + y * m[5] + m[13];
}

void GUI_ApplyTransform()
{
    Matrix44 transform;
    int32_t visible[4];
    GUI_ComputeTransform(&transform, &WindowToGui, visible);
    // Only the view is passed; the projection it relies on is the centred one from GUI_BeginPass.
    GR_SetMatrices(nullptr, &transform, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        RoomDraw.visible[i] = visible[i];
    GR_SetVisibleArea(static_cast<float>(visible[0]), static_cast<float>(visible[1]),
                      static_cast<float>(visible[2] - visible[0]), static_cast<float>(visible[3] - visible[1]), 0.0f);
    // Needed because GR_SetVisibleArea leaves the culling rectangle alone; without it GUI sprites
    // would be tested against the room's area.
    GR_MarkCullRectDirty();
}

void GUI_BeginPass()
{
    const int32_t bw = BackBufferWidth();
    const int32_t bh = BackBufferHeight();
    GR_SetViewport(0, 0, bw, bh);
    Matrix44 projection;
    // One unit is one back buffer pixel and the origin is the centre, which is why the GUI
    // transform starts at minus half a size.
    Matrix_BuildOrtho(&projection, static_cast<float>(bw), -static_cast<float>(GR_GetVerticalSign() * bh), 1.0f,
                      32000.0f);
    GR_SetMatrices(nullptr, nullptr, &projection);
    GUI_ApplyTransform();
}

void GUI_RestoreView()
{
    // Nothing was saved to restore: viewport, projection and view are rebuilt from the current
    // settings.
    GUI_BeginPass();
}

namespace {

// Makes the copy overwrite the destination: no blending, tests, fog or lighting. The old values
// aren't saved, so these states remain in force after the copy.
void SetCopyStates()
{
    StateManager::SetRenderState(RS_CullMode, 0);
    StateManager::SetRenderState(RS_ZTestEnable, 0);
    StateManager::SetRenderState(RS_FogEnable, 0);
    StateManager::SetRenderState(RS_BlendEnable, 0);
    StateManager::SetRenderState(RS_AlphaTestEnable, 0);
    StateManager::SetRenderState(RS_Lighting, 0);
    StateManager::SetRenderState(RS_StencilEnable, 0);
}

} // namespace

void DrawApplicationSurface(float x, float y, float width, float height, bool keepAspect)
{
    const FrameStandInEngineUse engine;
    // Queued drawing must go out under its own states before SetCopyStates changes them. This
    // happens even if there turns out to be no surface to copy.
    VertexBuilder_Flush();
    const int32_t id = Runner.applicationSurfaceId;
    if (!SurfaceExists() || Surface_GetTexture(id) < 0)
        return;
    if (FrameStandIn.mode == FrameStandInMode::Held && id == FrameStandIn.surfaceId) {
        // The frame already holds the surface's pixels: the copy's states, not its draw.
        SetCopyStates();
        // Applies the states exactly as a real copy does, so later drawing starts from the same
        // state either way.
        GPUStateCache::FlushAll();
        return;
    }
    const float sw = static_cast<float>(Surface_GetWidth(id));
    const float sh = static_cast<float>(Surface_GetHeight(id));
    SetCopyStates();
    Place(sw, sh, keepAspect, &x, &y, &width, &height);
    Surface_DrawStretched(id, x, y, width, height, 0xFFFFFF, 1.0f);
    // The quad has to be drawn while the copy states are still in force.
    VertexBuilder_Flush();
    GPUStateCache::FlushAll();
}

// Tells whether current state would let the copy put each pixel in its own place, unchanged. Sizes
// must match, all four channels be writable, no shader set, the world matrix be exactly the
// identity and the depth stay well inside the clip range. A 1280 x 720 surface on a 1920 x 1080
// back buffer fails.
bool ApplicationSurface_CopyIsIdentity()
{
    Matrix44 world, identity;
    GR_GetMatrix(kMatrixWorld, &world);
    Matrix_Identity(&identity);
    return Runner.applicationSurfaceDrawEnabled && Runner.applicationSurfaceWidth == BackBufferWidth() &&
           Runner.applicationSurfaceHeight == BackBufferHeight() &&
           GPUStateCache::GetRenderState(RS_ColourWriteEnable) == 15 && Shader_Current() < 0 &&
           std::equal(world.m, world.m + 16, identity.m) && std::fabs(GR_GetDrawDepth()) < 15000.0f;
}

// Resets only this bookkeeping; the surface itself and the runner's id and size are left as they
// are.
void AppSurface_Reset()
{
    AppSurface = AppSurfaceState{};
    Matrix_Identity(&WindowToGui);
}
