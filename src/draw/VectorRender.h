// What vector drawing asks of the renderer beyond the vertex batch: the render
// and sampler states it sets and restores (stencil for clip layers, addressing for
// gradient and bitmap fills), the matrices and viewport that size the
// anti-aliasing fringe, and whether a game shader is set. The renderer fills these
// at start-up; without them states are not touched, the fringe is the level
// itself and no shader is set.
#pragma once

#include "Matrix44.h"

#include <cstdint>

// The renderer's numbering of the states vector drawing uses.
constexpr int32_t kVectorStateDepthWrite = 4;
constexpr int32_t kVectorStateColourWrite = 24;
constexpr int32_t kVectorStateStencilEnable = 25;
constexpr int32_t kVectorStateStencilPass = 28;
constexpr int32_t kVectorStateStencilFunc = 29;
constexpr int32_t kVectorStateStencilRef = 30;
constexpr int32_t kVectorSamplerAddressU = 2;
constexpr int32_t kVectorSamplerAddressV = 3;
// Comparison and stencil operation values.
constexpr uint32_t kVectorCompareEqual = 3;
constexpr uint32_t kVectorCompareAlways = 8;
constexpr uint32_t kVectorStencilKeep = 1;
constexpr uint32_t kVectorStencilIncrement = 7;
constexpr uint32_t kVectorStencilDecrement = 8;

struct VectorRenderHooks {
    void (*setRenderState)(int32_t id, uint32_t value) = nullptr;
    uint32_t (*renderState)(int32_t id) = nullptr;
    void (*setSamplerState)(int32_t stage, int32_t kind, uint32_t value) = nullptr;
    uint32_t (*samplerState)(int32_t stage, int32_t kind) = nullptr;
    // World x view x projection.
    bool (*worldViewProjection)(Matrix44* out) = nullptr;
    bool (*viewportSize)(int32_t* width, int32_t* height) = nullptr;
    bool (*userShader)() = nullptr;
};

extern VectorRenderHooks VectorRender;

// The renderer's side of the table.
void VectorRenderLink_Install();
void VectorRenderLink_Remove();
