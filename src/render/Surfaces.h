// Surfaces: off-screen render targets that scripts address by id (ids only grow),
// the 17-entry surface stack that saves the drawing set-up around each target
// change, and the back ends that draw surfaces through the textured-quad emitters.
// Main thread only.
#pragma once

#include "Matrix44.h"

#include <cstdint>

struct SurfaceRecord {
    int32_t id = 0;
    int32_t texturePage = -1; // -1 while the surface has no texture (during a resize)
    int32_t width = 0;
    int32_t height = 0;
};

constexpr int32_t kSurfaceStackSize = 17;

// What surfaces ask of the cameras and the room drawing pass, filled by
// their owners; empty, second-format games behave as if no camera were active.
struct SurfaceCameraView {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    Matrix44 view{}, projection{};
};
struct SurfaceHookTable {
    // The active camera's view rectangle, angle and matrices; false when none.
    bool (*activeCamera)(SurfaceCameraView* out) = nullptr;
    // Points the camera kept for drawing into surfaces at (0, 0, width, height),
    // angle 0, and makes it active.
    void (*setSurfaceView)(int32_t width, int32_t height) = nullptr;
    // Gives the active camera a view rectangle and angle.
    void (*setCameraRect)(float x, float y, float width, float height, float angle) = nullptr;
    // Sets and applies the active camera's matrices; false when there is none.
    bool (*setCameraMatrices)(const Matrix44& view, const Matrix44& projection) = nullptr;
    // The GUI layer is being drawn; its view (full back buffer, screen projection).
    bool (*drawingGUI)() = nullptr;
    void (*restoreGUIView)() = nullptr;
    // Queues a debugger message of a kind (the remote debugger's).
    void (*queueDebugMessage)(int32_t kind, const char* text) = nullptr;
};
extern SurfaceHookTable SurfaceHooks;

// 1: sprite drawing does not skip sprites outside the culling rectangle (the legacy
// projection set-ups write it); saved and restored by the surface stack.
extern bool GR_CullingOff;

int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
int32_t Surface_CreateSpecial(int32_t width, int32_t height, int32_t id, int32_t formatKind);
void Surface_Free(int32_t id, bool force);
void Surface_FreeAll();
bool Surface_Exists(int32_t id);
// Surfaces alive now, the application surface included.
int32_t Surface_Count();
// Up to capacity ids of the live surfaces in table order; answers how many.
int32_t Surface_Ids(int32_t* ids, int32_t capacity);
SurfaceRecord* Surface_Get(int32_t id);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
bool Surface_IsOnStack(int32_t id);
bool Surface_SetTarget(int32_t index, int32_t id);
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t index);
int32_t Surface_StackDepth();
// The surface's pixels as a new block (width x height x 4, zero outside it; the
// memory manager's, the caller frees it); null for a missing surface or no device.
uint8_t* Surface_GrabPixels(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

void Surface_Draw(int32_t id, float x, float y);
void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha);
void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                       float left, float top, float width, float height, uint32_t colour, float alpha);

// The application surface's size waiting for the room drawing pass (surface_resize).
struct ApplicationSurfaceResize {
    bool pending = false;
    int32_t width = 0;
    int32_t height = 0;
};
extern ApplicationSurfaceResize ApplicationSurfacePendingResize;

// A surface's texture, for the frame standing in for the application surface (not a use).
struct GPUTexture;
GPUTexture* Surface_TextureForStandIn(int32_t id);

// Registry shutdown and tests: the table emptied, counter and stack back to start.
void Surfaces_Reset();
