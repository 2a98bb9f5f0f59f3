// The application surface (the off-screen surface the room is drawn into, copied to
// the back buffer after the post-draw event) and the GUI layer's transform. The
// surface's id and size are the runner state's (Runner.applicationSurface*); the
// GUI size, scale and offsets are the platform folder's GuiSettings, whose
// guiPass flag is the one GUI-pass flag.
#pragma once

#include "Matrix44.h"

#include <cstdint>

struct AppSurfaceState {
    bool enabled = true;
    bool inUseThisFrame = false;
    bool usedLastFrame = false;
    int32_t savedWidth = -1;
    int32_t savedHeight = -1;
    bool creating = false;
};
extern AppSurfaceState AppSurface;

// The inverse of the GUI transform: window positions into GUI units.
extern Matrix44 WindowToGui;

void ApplicationSurface_Prepare();
// application_surface_enable: the size is kept for enabling again.
void ApplicationSurface_Enable(bool enable);
void GUI_BeginPass();
void GUI_ApplyTransform();
// The GUI transform without applying it: the view matrix, its inverse, and the
// visible rectangle in GUI units.
void GUI_ComputeTransform(Matrix44* transform, Matrix44* inverse, int32_t visible[4]);
// The GUI view again after a surface target is popped during the GUI pass.
void GUI_RestoreView();
void DrawApplicationSurface(float x, float y, float width, float height, bool keepAspect);
// Where the application surface is shown in the window: x, y, width, height, by the
// keep-aspect rule over the back buffer.
void Window_GetAppSurfaceRect(float* x, float* y, float* width, float* height);
// A window position in GUI units, through WindowToGui (32-bit float arithmetic).
void Window_ToGui(float x, float y, float* gx, float* gy);
// Back to the start state (a new game).
void AppSurface_Reset();
// The copy of the surface into the frame would give the frame the surface's own pixels:
// drawn, same size, at the origin, with no game shader, world transform, write mask or
// depth outside the view.
bool ApplicationSurface_CopyIsIdentity();
