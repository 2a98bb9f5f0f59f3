// The view-port table through which window points become room points view by view,
// and room points window points: the room drawing publishes one entry per drawn
// view every frame and withdraws the others (an entry keeps its numbers).
#pragma once

#include <cstdint>

struct ViewPortEntry {
    bool inUse = false;
    float viewX = 0.0f;
    float viewY = 0.0f;
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
    float portX = 0.0f;
    float portY = 0.0f;
    float portWidth = 0.0f;
    float portHeight = 0.0f;
    float angle = 0.0f;
    int32_t cameraId = -1;
};

constexpr int32_t kViewPortCount = 32;
extern ViewPortEntry ViewPorts[kViewPortCount];

// What the conversions read of the window and the drawing: the window size, the
// application-surface rectangle's left and top in it, the application surface's
// size and the port scale. The window and the room drawing keep it current.
struct ViewWindowGeometry {
    float windowWidth = 0.0f;
    float windowHeight = 0.0f;
    float left = 0.0f;
    float top = 0.0f;
    float surfaceWidth = 0.0f;
    float surfaceHeight = 0.0f;
    float portScaleX = 1.0f;
    float portScaleY = 1.0f;
};
extern ViewWindowGeometry ViewGeometry;

void Views_Init();
void View_PublishPort(int32_t view, float portX, float portY, float portWidth, float portHeight, float viewX,
                      float viewY, float viewWidth, float viewHeight, float angle, int32_t cameraId);
void View_ClearPort(int32_t view);
// The window position of a mouse device (the shell's input state), filled by the
// program's wiring; absent: 0, 0.
struct ViewPointerHookTable {
    int32_t (*rawX)(int32_t device) = nullptr;
    int32_t (*rawY)(int32_t device) = nullptr;
};
extern ViewPointerHookTable ViewPointer;

// The geometry of this frame: window and application-surface size, the
// application-surface rectangle, the port scale (the draw pass calls it).
void ViewGeometry_Update();

// False (outputs unwritten) for a view that is not in use or has an empty port.
bool Window_ViewMouseToRoom(int32_t view, float x, float y, int32_t* rx, int32_t* ry);
void View_RoomToWindow(int32_t view, float x, float y, int32_t* wx, int32_t* wy);
// The view of the current room that holds a window point, or -1.
int32_t Window_ViewAtPoint(float x, float y);
// A window point in the room, through the view that holds it.
void Window_MouseToRoom(float x, float y, int32_t* rx, int32_t* ry);
