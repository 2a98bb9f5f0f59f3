// The port and view area: the drawing port's size, the view and projection of a view
// rectangle and angle, the room area a view shows, and the culling rectangle sprite
// drawing tests against. Also the two screen reads of the drawing built-ins.
#pragma once

#include <cstdint>
#include <vector>

struct GRViewArea {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
};

struct GRRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

void GR_SetPort(int32_t width, int32_t height);
void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_GetPortSize(int32_t* width, int32_t* height);
// The port size as start-up sets it (no flush, no view).
void GR_InitPortSize(int32_t width, int32_t height);
void GR_SetViewArea(float x, float y, float width, float height, float angle);
const GRViewArea& GR_GetViewArea();
void GR_SetVisibleArea(float x, float y, float width, float height, float angle);
const GRRect& GR_GetVisibleArea();
void GR_MarkCullRectDirty();
bool GR_CullRectDirty();
void GR_UpdateCullRect();
const GRRect& GR_GetCullRect();

// The 32-bit pixel at (x, y) of the current target (bytes R, G, B, A), 0 when nothing
// could be read.
uint32_t GR_GetPixel(int32_t x, int32_t y);
// A rectangle of the current target limited to the visible area: false when nothing
// is left of it; pixels are rows top to bottom, 4 bytes each.
bool GR_Screen_GrabRegion(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* outWidth,
                          int32_t* outHeight, std::vector<uint8_t>* pixels);
