// Window and room coordinates through one view.
#include "ViewPorts.h"

#include "Camera.h"
#include "DoubleToInteger.h"
#include "RunnerHooks.h"

#include <cmath>

ViewPortEntry ViewPorts[kViewPortCount];
ViewWindowGeometry ViewGeometry;

namespace {

constexpr float kPi = 3.1415927f;

const ViewPortEntry* Entry(int32_t view)
{
    return view >= 0 && view < kViewPortCount && ViewPorts[view].inUse ? &ViewPorts[view] : nullptr;
}

// a / b, 0 when b is 0 (a window of size 0 maps everything to 0, never to infinity).
float Ratio(float a, float b)
{
    return b != 0.0f ? a / b : 0.0f;
}

int32_t Round(float value)
{
    return DoubleToInt32Trunc(std::nearbyint(static_cast<double>(value)));
}

int32_t Trunc(float value)
{
    return DoubleToInt32Trunc(value);
}

} // namespace

void Views_Init()
{
    for (ViewPortEntry& entry : ViewPorts)
        entry.inUse = false;
}

void View_PublishPort(int32_t view, float portX, float portY, float portWidth, float portHeight, float viewX,
                      float viewY, float viewWidth, float viewHeight, float angle, int32_t cameraId)
{
    if (view < 0 || view >= kViewPortCount)
        return;
    ViewPorts[view] = ViewPortEntry{true,  viewX, viewY,      viewWidth, viewHeight, portX,
                                    portY, portWidth, portHeight, angle,     cameraId};
}

void View_ClearPort(int32_t view)
{
    if (view >= 0 && view < kViewPortCount)
        ViewPorts[view].inUse = false;
}

bool Window_ViewMouseToRoom(int32_t view, float x, float y, int32_t* rx, int32_t* ry)
{
    const ViewPortEntry* e = Entry(view);
    if (!e || e->portWidth == 0.0f || e->portHeight == 0.0f)
        return false;
    const ViewWindowGeometry& g = ViewGeometry;
    int32_t sx = Trunc(Ratio(Ratio(g.surfaceWidth, g.windowWidth - 2.0f * g.left), g.portScaleX) * (x - g.left));
    int32_t sy = Trunc((y - g.top) * Ratio(Ratio(g.surfaceHeight, g.windowHeight - 2.0f * g.top), g.portScaleY));
    sx -= Trunc(e->portX);
    sy -= Trunc(e->portY);
    if (!Format2Game) {
        const float u = static_cast<float>(sx) * e->viewWidth / e->portWidth;
        const float v = static_cast<float>(sy) * e->viewHeight / e->portHeight;
        if (std::fabs(e->angle) < 0.0001f) {
            *rx = Round(e->viewX + u);
            *ry = Round(e->viewY + v);
        } else {
            const float a = e->angle * -kPi / 180.0f;
            const float du = u - e->viewWidth / 2.0f;
            const float dv = v - e->viewHeight / 2.0f;
            *rx = Round(e->viewX + e->viewWidth / 2.0f + std::cos(a) * du + std::sin(a) * dv);
            *ry = Round(e->viewY + e->viewHeight / 2.0f - std::sin(a) * du + std::cos(a) * dv);
        }
        return true;
    }
    CCamera* camera = CameraManager.GetCamera(e->cameraId);
    if (!camera) {
        *rx = sx;
        *ry = sy;
        return true;
    }
    if (camera->rebuild)
        camera->RebuildFromView();
    const float nx = 2.0f * static_cast<float>(sx) / e->portWidth - 1.0f;
    const float ny = 2.0f * static_cast<float>(sy) / e->portHeight - 1.0f;
    const float* m = camera->invViewProj.m;
    *rx = Trunc(m[0] * nx + m[4] * ny + m[12] + 0.5f);
    *ry = Trunc(m[1] * nx + m[5] * ny + m[13] + 0.5f);
    return true;
}

void View_RoomToWindow(int32_t view, float x, float y, int32_t* wx, int32_t* wy)
{
    *wx = Round(x);
    *wy = Round(y);
    const ViewPortEntry* e = Entry(view);
    if (!e || e->viewWidth == 0.0f || e->viewHeight == 0.0f)
        return;
    if (!Format2Game) {
        const float u = (x - e->viewX) * e->portWidth / e->viewWidth;
        const float v = (y - e->viewY) * e->portHeight / e->viewHeight;
        if (std::fabs(e->angle) < 0.01f) {
            *wx = Round(e->portX + u);
            *wy = Round(e->portY + v);
        } else {
            const float a = e->angle * kPi / 180.0f;
            const float du = u - e->portWidth / 2.0f;
            const float dv = v - e->portHeight / 2.0f;
            *wx = Round(e->portX + e->portWidth / 2.0f + std::cos(a) * du + std::sin(a) * dv);
            *wy = Round(e->portY + e->portHeight / 2.0f - std::sin(a) * du + std::cos(a) * dv);
        }
        return;
    }
    CCamera* camera = CameraManager.GetCamera(e->cameraId);
    if (!camera)
        return;
    const float* p = camera->viewProj.m;
    const float w = p[3] * x + p[7] * y + p[15];
    *wx = Trunc(((p[0] * x + p[4] * y + p[12]) / w * 0.5f + 0.5f) * e->portWidth + e->portX);
    *wy = Trunc(((p[1] * x + p[5] * y + p[13]) / w * 0.5f + 0.5f) * e->portHeight + e->portY);
}
