// The meshes of one shape item into the vertex batch: transformed fills (solid,
// gradient, bitmap) and lines, with the anti-aliasing fringe quads written before
// the triangles. Used by the vector frame and shape draws.
#pragma once

#include "Matrix44.h"
#include "VectorData.h"

#include <cstdint>

class CSprite;

// The colours of one placed object: the draw and edge colours as bytes, and the
// object's colour transform (multiply, add, edge add) per channel.
struct VectorColours {
    uint8_t draw[4] = {};
    uint8_t edge[4] = {};
    int32_t multiply[4] = {256, 256, 256, 256};
    int32_t add[4] = {};
    int32_t edgeAdd[4] = {};
};

// The page the sprite's first entry lies on, handed to solid fills while a game
// shader is set.
struct VectorPage {
    bool valid = false;
    int32_t page = -1;
    float u = 0, v = 0;
    bool userShader = false;
};

struct VectorPass {
    const CSprite* sprite = nullptr;
    Matrix44 transform{};   // item space to the drawing's space
    float fringe = 0.0f;    // item units of fringe; 0 without anti-aliasing
    bool antiAlias = false;
    VectorColours colours;
    VectorPage page;
};

void VectorMeshes_Draw(const VectorItem& shape, const VectorPass& pass);
// The messages and skips of oversized meshes are written to the output console.
