// The renderer's textured-quad emitters and cull state as the sprite and
// background draws use them. Each emitter answers false and draws nothing when
// its entry or page is not valid. The renderer fills these at start-up; an absent
// emitter refuses (the draw reports its failure), an absent cull rectangle culls
// nothing.
#pragma once

#include "TPageEntry.h"

#include <cstdint>

// Where a frame comes from: an entry (data-file or owned) or a whole page.
struct QuadSource {
    bool hasEntry = false;
    TPageEntry entry{};
    int32_t page = -1;
};

struct DrawEmitterHooks {
    // Unscaled, unrotated, white with the draw alpha.
    bool (*draw)(const QuadSource& source, float x, float y) = nullptr;
    bool (*drawExt)(const QuadSource& source, float xOrigin, float yOrigin, float x, float y, float xscale,
                    float yscale, float angle, uint32_t colour, float alpha) = nullptr;
    bool (*drawPart)(const QuadSource& source, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour, float alpha) = nullptr;
    bool (*drawGeneral)(const QuadSource& source, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha) = nullptr;
    bool (*drawTiled)(const QuadSource& source, float xOrigin, float yOrigin, float x, float y, float xscale,
                      float yscale, bool htiled, bool vtiled, float areaLeft, float areaTop, float areaWidth,
                      float areaHeight, uint32_t colour, float alpha) = nullptr;
    bool (*drawPos)(const QuadSource& source, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4, uint32_t colour, float alpha) = nullptr;
    // The cull rectangle {left, top, right, bottom}, rebuilt first when stale.
    bool (*cullRect)(int32_t out[4]) = nullptr;
    bool (*mode3D)() = nullptr;
    bool (*noCull)() = nullptr;
    // The new runtime has an active camera that is not an unrotated orthographic 2D one.
    bool (*perspectiveCamera)() = nullptr;
};

extern DrawEmitterHooks DrawEmitters;

// Angles in degrees to the emitters' radians, in single precision.
float DegreesToRadians(float degrees);
