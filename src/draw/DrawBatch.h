// The renderer's vertex batch as the drawing code writes into it: reservations of
// a primitive kind, texture page and vertex size, the flush, the clear of the
// current target, page queries and the draw depth. The renderer fills these at
// start-up; without them nothing is reserved (shapes are not drawn), pages do not
// exist and the depth is 0.
#pragma once

#include <cstdint>

constexpr int32_t kPrimitivePointList = 1;
constexpr int32_t kPrimitiveLineList = 2;
constexpr int32_t kPrimitiveLineStrip = 3;
constexpr int32_t kPrimitiveTriangleList = 4;
constexpr int32_t kPrimitiveTriangleStrip = 5;
constexpr int32_t kPrimitiveTriangleFan = 6;

// The page a reservation names: a texture page index, or one of these.
constexpr int32_t kBatchWhitePage = -1; // the 1 x 1 opaque white page
constexpr int32_t kBatchNoTexture = -2;

struct BatchVertex16 {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(BatchVertex16) == 16);

struct BatchVertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(BatchVertex24) == 24);

struct DrawBatchHooks {
    void* (*alloc)(int32_t kind, int32_t page, uint32_t vertexSize, int32_t count) = nullptr;
    void (*flush)() = nullptr;
    // Colour word, depth, stencil; flags bit 0 colour, bit 1 depth and stencil.
    void (*clear)(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) = nullptr;
    bool (*pageExists)(int32_t page) = nullptr;
    // The page's texture size in pixels.
    bool (*pageSize)(int32_t page, float* width, float* height) = nullptr;
    float (*drawDepth)() = nullptr;
};

extern DrawBatchHooks DrawBatch;

BatchVertex16* DrawBatch_Alloc16(int32_t kind, int32_t count);
BatchVertex24* DrawBatch_Alloc24(int32_t kind, int32_t page, int32_t count);
void DrawBatch_Flush();
float DrawBatch_Depth();
bool DrawBatch_PageExists(int32_t page);
