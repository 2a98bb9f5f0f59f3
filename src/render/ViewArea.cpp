// View and projection for a view rectangle; the culling rectangle, computed lazily.
#include "ViewArea.h"

#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "TargetStack.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewportClear.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The port size is both the bounds check of GR_GetPixel and what GR_SetPort compares against to
// skip a call that changes nothing.
int32_t g_portWidth = 0;
int32_t g_portHeight = 0;
GRViewArea g_viewArea;
GRRect g_visible;
// Starts inside out (left greater than right), which is an empty rectangle, until the first
// GR_UpdateCullRect fills it.
GRRect g_cull = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
bool g_cullDirty = true;

bool HasDevice()
{
    return GR_GPU() && GraphicsDisplay.device;
}

int32_t Truncate(float v)
{
    // Converting a float outside the int32_t range is undefined, so such values saturate: 3e9
    // gives INT_MAX. The test is written negated so that NaN is caught too, and it ends as
    // INT_MIN.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return v > 0 ? INT_MAX : INT_MIN;
    return static_cast<int32_t>(v);
}

// Reads a rectangle of the current target; the target's size is given by the caller.
bool ReadCurrent(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out)
{
    GPUDevice* gpu = GR_GPU();
    if (!HasDevice())
        return false;
    // Batched vertices have not reached the target yet; without the flush the read would miss
    // them.
    VertexBuilder_Flush();
    // Only colour slot 0 is read. A bound target without a GPU object fails instead of falling
    // back to the back buffer, whose pixels would be the wrong ones.
    if (GPUTexture* target = GR_D3D_CurrentTargets().colour[0]) {
        GPUTextureObject* object = GPUTexture_Object(target);
        return object && gpu->ReadTexture(object, x, y, width, height, out);
    }
    return gpu->ReadBackBuffer(x, y, width, height, out);
}

} // namespace

void GR_InitPortSize(int32_t width, int32_t height)
{
    g_portWidth = width;
    g_portHeight = height;
}

void GR_SetPort(int32_t width, int32_t height)
{
    width = std::min(width, GraphicsDisplay.windowWidth);
    height = std::min(height, GraphicsDisplay.windowHeight);
    // An unchanged size returns before GR_SetViewArea, so a view area set in the meantime
    // survives.
    if (width == g_portWidth && height == g_portHeight)
        return;
    g_portWidth = width;
    g_portHeight = height;
    if (HasDevice()) {
        // Vertices already batched belong to the old viewport and have to be drawn before it
        // changes. Without a device only this step is skipped; the size and view area are still
        // updated.
        VertexBuilder_Flush();
        GR_D3D_SetViewport(0, 0, width, height);
    }
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f);
}

void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!HasDevice())
        return;
    VertexBuilder_Flush();
    GR_D3D_SetViewport(x, y, width, height);
}

void GR_GetPortSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = g_portWidth;
    if (height)
        *height = g_portHeight;
}

void GR_SetViewArea(float x, float y, float width, float height, float angle)
{
    g_viewArea = {x, y, width, height, angle};
    // Has to precede GR_MarkCullRectDirty at the end, since the next cull update reads the visible
    // area set here.
    GR_SetVisibleArea(x, y, width, height, angle);
    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;
    // The camera's up vector turns against the view angle: 0 degrees gives (0, 1, 0) and 90
    // degrees gives (-1, 0, 0).
    const float a = -angle * kDegreesToRadians;
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    const float at[3] = {cx, cy, 0.0f};
    Matrix44 view, projection;
    if (GR_Get3DMode() && GR_GetPerspective()) {
        // The eye stands one view width in front of the room plane z = 0, so the view rectangle
        // fills the screen there. For 640 x 480 the frustum is 1 x 0.75 at distance 1, and 640 x
        // 480 at distance 640.
        const float eye[3] = {cx, cy, -width};
        Matrix_BuildLookAt(&view, eye, at, up);
        Matrix_BuildPerspective(&projection, 1.0f, height / width * static_cast<float>(GR_GetVerticalSign()), 1.0f,
                                32000.0f);
    } else {
        // With near 1 and far 32000 this distance puts z = 0 in the middle of the range: depths
        // from -15999 to 16000 are inside.
        const float eye[3] = {cx, cy, -16000.0f};
        Matrix_BuildLookAt(&view, eye, at, up);
        const float signedHeight = static_cast<float>(GR_GetVerticalSign()) * height;
        // The vertical direction flips between the modes: the height is negated in 2D and keeps
        // its sign in 3D.
        Matrix_BuildOrtho(&projection, width, GR_Get3DMode() ? signedHeight : -signedHeight, 1.0f, 32000.0f);
    }
    GR_SetMatrices(nullptr, &view, &projection);
    GR_MarkCullRectDirty();
}

const GRViewArea& GR_GetViewArea()
{
    return g_viewArea;
}

// Does not mark the culling rectangle stale. GR_SetViewArea and GUI_ApplyTransform do so after
// calling it, and a new caller must as well.
void GR_SetVisibleArea(float x, float y, float width, float height, float angle)
{
    float left, top, right, bottom;
    // A rotated view shows the box around the turned rectangle, about the same centre. 640 x 480
    // at (0, 0) turned by 90 degrees becomes 480 x 640: left 80, right 560, top -80, bottom 560.
    if (std::fabs(angle) >= 0.001f) {
        const float s = std::fabs(std::sin(angle * kDegreesToRadians));
        const float c = std::fabs(std::cos(angle * kDegreesToRadians));
        const float w = c * width + s * height;
        const float h = s * width + c * height;
        left = x + (width - w) / 2.0f;
        right = x + (w + width) / 2.0f;
        top = y + (height - h) / 2.0f;
        bottom = y + (h + height) / 2.0f;
    } else {
        // The margin makes up for Truncate rounding towards zero, so partly visible pixels stay
        // inside: x = 10.5 with width 100 gives 9 to 111.
        left = x - 0.999f;
        top = y - 0.999f;
        right = x + width + 0.999f;
        bottom = y + height + 0.999f;
    }
    g_visible = {Truncate(left), Truncate(top), Truncate(right), Truncate(bottom)};
}

const GRRect& GR_GetVisibleArea()
{
    return g_visible;
}

void GR_MarkCullRectDirty()
{
    g_cullDirty = true;
}

bool GR_CullRectDirty()
{
    return g_cullDirty;
}

// GR_GetCullRect only returns the stored rectangle, so this has to run first once something has
// marked it dirty.
void GR_UpdateCullRect()
{
    if (!g_cullDirty)
        return;
    Matrix44 world, inverse;
    GR_GetMatrix(kMatrixWorld, &world);
    // The culling rectangle is in the coordinates sprites have before the world matrix, hence the
    // inverse. A world that can't be inverted is used as it is.
    if (!Matrix_Invert(&inverse, world))
        inverse = world;
    const float corners[4][2] = {{static_cast<float>(g_visible.left), static_cast<float>(g_visible.top)},
                                 {static_cast<float>(g_visible.right), static_cast<float>(g_visible.top)},
                                 {static_cast<float>(g_visible.right), static_cast<float>(g_visible.bottom)},
                                 {static_cast<float>(g_visible.left), static_cast<float>(g_visible.bottom)}};
    GRRect r = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    const float* m = inverse.m;
    // All four corners are needed because a rotation can make any of them the extreme one. With a
    // world scale of 2, a visible area of 0 to 640 becomes 0 to 320.
    for (const auto& c : corners) {
        const int32_t x = Truncate(c[0] * m[0] + c[1] * m[4] + m[12]);
        const int32_t y = Truncate(c[0] * m[1] + c[1] * m[5] + m[13]);
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
    }
    g_cull = r;
    g_cullDirty = false;
}

const GRRect& GR_GetCullRect()
{
    return g_cull;
}

uint32_t GR_GetPixel(int32_t x, int32_t y)
{
    // Outside the port the result is 0, the same value as a failed read or a pixel whose four
    // bytes are all 0.
    if (x < 0 || y < 0 || x >= g_portWidth || y >= g_portHeight)
        return 0;
    uint8_t pixel[4] = {};
    if (!ReadCurrent(x, y, 1, 1, pixel))
        return 0;
    return static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 |
           static_cast<uint32_t>(pixel[2]) << 16 | static_cast<uint32_t>(pixel[3]) << 24;
}

bool GR_Screen_GrabRegion(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* outWidth,
                          int32_t* outHeight, std::vector<uint8_t>* pixels)
{
    // Taken in 64 bits because the edges may be saturated: INT_MAX minus INT_MIN does not fit in
    // 32.
    const int64_t areaWidth = int64_t{g_visible.right} - g_visible.left;
    const int64_t areaHeight = int64_t{g_visible.bottom} - g_visible.top;
    int64_t w = width, h = height;
    const int64_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Cuts the width at the edge of the area: 100 pixels from x = 600 in an area 640 wide leave
    // 40. A start beyond the area gives a negative width, rejected below before the outputs are
    // touched.
    if (x0 + w > areaWidth)
        w = areaWidth - x0;
    if (y0 + h > areaHeight)
        h = areaHeight - y0;
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    *outWidth = static_cast<int32_t>(w);
    *outHeight = static_cast<int32_t>(h);
    // Zeroed first because the result of ReadCurrent is not checked: a read that fails still
    // returns true, normally with all-zero pixels.
    pixels->assign(static_cast<size_t>(w * h * 4), 0);
    ReadCurrent(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(w),
                static_cast<int32_t>(h), pixels->data());
    return true;
}
