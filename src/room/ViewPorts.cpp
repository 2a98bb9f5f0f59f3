// Window and room coordinates through one view.
#include "ViewPorts.h"

#include "AppSurface.h"
#include "ArgGetters.h"
#include "ScriptValue.h"
#include "CRoom.h"
#include "Camera.h"
#include "CodeFunction.h"
#include "DoubleToInteger.h"
#include "GraphicsDisplay.h"
#include "RoomDraw.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "Surfaces.h"

#include <cmath>

// Turns window points into room points and back, using a table with one entry per view and a
// snapshot of the window's geometry. A window point is scaled onto the application surface, made
// relative to the view's port and then mapped into the room: by a camera matrix when Format2Game
// is set, otherwise by the view rectangle and angle. Finding the view under a point tries this
// conversion view by view. Ports must be published and ViewGeometry updated first, since results
// are only as current as those two globals.
ViewPortEntry ViewPorts[kViewPortCount];
ViewWindowGeometry ViewGeometry;
ViewPointerHookTable ViewPointer;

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
    // In the default rounding mode a tie goes to the even number: 2.5 gives 2 and 3.5 gives 4.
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
    // The entry stores the view fields before the port fields, while the parameters come port
    // first, so the order here must follow the struct.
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
    // The margin is taken off both sides: with a 640 wide surface, a 1600 wide window, left 160
    // and port scale 1, the factor is 640 / 1280, and x = 260 becomes 50.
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
            // The offset from the view's centre is turned by the negated angle: at 90 degrees (10,
            // 0) becomes (0, 10).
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
    // A pending rebuild has to run before the inverse matrix is read, or the point would go
    // through outdated numbers.
    if (camera->rebuild)
        camera->RebuildFromView();
    // Maps the port onto -1..1, so sx = 320 in a 640 wide port gives 0, its middle.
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
    // The rounded input is already in the outputs and stays the answer when the view is not in
    // use, has no size or, further down, has no camera.
    const ViewPortEntry* e = Entry(view);
    if (!e || e->viewWidth == 0.0f || e->viewHeight == 0.0f)
        return;
    if (!Format2Game) {
        // With a 320 wide view at 100 shown in a 640 wide port at 0, x = 110 gives 20.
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
    // Dividing by w gives -1..1 across the port, which the halving and the added half turn into
    // 0..1 before the port's size and position apply.
    const float w = p[3] * x + p[7] * y + p[15];
    *wx = Trunc(((p[0] * x + p[4] * y + p[12]) / w * 0.5f + 0.5f) * e->portWidth + e->portX);
    *wy = Trunc(((p[1] * x + p[5] * y + p[13]) / w * 0.5f + 0.5f) * e->portHeight + e->portY);
}

void ViewGeometry_Update()
{
    float x, y, width, height;
    Window_GetAppSurfaceRect(&x, &y, &width, &height);
    ViewWindowGeometry& g = ViewGeometry;
    g.windowWidth = static_cast<float>(GraphicsDisplay.backBufferWidth);
    g.windowHeight = static_cast<float>(GraphicsDisplay.backBufferHeight);
    g.left = std::trunc(x);
    g.top = std::trunc(y);
    g.surfaceWidth = static_cast<float>(Runner.applicationSurfaceWidth);
    g.surfaceHeight = static_cast<float>(Runner.applicationSurfaceHeight);
    g.portScaleX = RoomDraw.portScaleX;
    g.portScaleY = RoomDraw.portScaleY;
}

namespace {

// The room's views that draw to the screen and whose port is published now.
bool Candidate(const CRoom* room, int32_t view)
{
    const RoomView& v = room->views[view];
    // A view whose surface id is set but whose surface does not exist counts as drawing to the
    // screen.
    return ViewPorts[view].inUse && v.visible && !(v.surfaceId != -1 && Surface_Exists(v.surfaceId));
}

// Answers the view holding the point (or -1) and the conversion Window_MouseToRoom gives.
int32_t Locate(float x, float y, int32_t* rx, int32_t* ry)
{
    const ViewWindowGeometry& g = ViewGeometry;
    const CRoom* room = Runner.currentRoom;
    if (!room) {
        *rx = Trunc(x - g.left);
        *ry = Trunc(y - g.top);
        return -1;
    }
    bool any = false;
    // Goes from the highest view down, so where views overlap the higher number wins. Each
    // conversion overwrites the outputs, so if no view holds the point they keep the last one that
    // succeeded.
    for (int32_t view = CRoom::kSlots - 1; view >= 0; --view) {
        if (!Candidate(room, view))
            continue;
        any = true;
        Window_ViewMouseToRoom(view, x, y, rx, ry);
        const ViewPortEntry& e = ViewPorts[view];
        bool holds;
        if (Format2Game) {
            const int32_t px = Trunc(Ratio(Ratio(g.surfaceWidth, g.windowWidth - 2.0f * g.left), g.portScaleX) * x);
            const int32_t py = Trunc(Ratio(Ratio(g.surfaceHeight, g.windowHeight - 2.0f * g.top), g.portScaleY) * y);
            // The right and bottom edges are excluded: for ports 0..320 and 320..640, px = 320
            // belongs to the second alone.
            holds = px >= e.portX && px < e.portX + e.portWidth && py >= e.portY && py < e.portY + e.portHeight;
        } else {
            const float fx = static_cast<float>(*rx);
            const float fy = static_cast<float>(*ry);
            holds = fx >= e.viewX && fx < e.viewX + e.viewWidth && fy >= e.viewY && fy < e.viewY + e.viewHeight;
        }
        if (holds)
            return view;
    }
    // With no candidate view the whole room is stretched over the window between its margins.
    if (!any) {
        *rx = Trunc((x - g.left) * Ratio(static_cast<float>(room->width), g.windowWidth - 2.0f * g.left));
        *ry = Trunc((y - g.top) * Ratio(static_cast<float>(room->height), g.windowHeight - 2.0f * g.top));
    }
    return -1;
}

} // namespace

int32_t Window_ViewAtPoint(float x, float y)
{
    // Locate writes and reads back through both pointers, so the unwanted conversion needs
    // initialized locals.
    int32_t rx = 0;
    int32_t ry = 0;
    return Runner.currentRoom ? Locate(x, y, &rx, &ry) : -1;
}

void Window_MouseToRoom(float x, float y, int32_t* rx, int32_t* ry)
{
    Locate(x, y, rx, ry);
}

