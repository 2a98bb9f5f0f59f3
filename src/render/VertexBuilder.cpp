// The batch: a staging block that only grows (powers of two), copied once per draw into
// a ring of stream buffers that are appended to within a frame and orphaned when a
// later frame starts one again from 0.
#include "VertexBuilder.h"

#include "BuiltinShaders.h"
#include "Console.h"
#include "FrameStandIn.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "StateManager.h"
#include "SurfaceShadow.h"
#include "TransformState.h"
#include "VertexFormat.h"
#include "ViewportClear.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

uint32_t GR_DrawCount = 0;

namespace {

constexpr int32_t kLineCreateBuffer = 0;
// Above this a reservation is refused: no batch of the engine comes near it.
constexpr uint64_t kMaxStagingBytes = uint64_t{1} << 31;
// The first block: small batches never split for want of room.
constexpr uint64_t kMinStagingBytes = 65536;

struct Batch {
    int32_t primitive = -1;
    GPUTexture* texture = nullptr;
    uint32_t format = 0;
    uint32_t stride = 1;
    int32_t count = 0;
    bool mustFlush = true;
    std::unique_ptr<uint8_t[]> staging;
    uint64_t stagingBytes = 0;
    uint64_t capacity = 0; // in vertices of the stride
};

struct Ring {
    GPUVertexBuffer* head = nullptr;
    GPUVertexBuffer* current = nullptr;
    int32_t count = 0;
};

Batch g_batch;
Ring g_ring;
// A software rasterizer starts on what was drawn only when the driver is flushed, and
// a target sampled later in the frame waits for all of it: the driver is flushed after
// every kVertexBuilderSplitVertices drawn, so that the rasterizer works on one part
// while the next is written. Vertices drawn since the last flush:
uint32_t g_unflushed = 0;
uint64_t g_frameStamp = 0;
// A triangle list whose every six vertices are two triangles sharing an edge (a
// quad) is stored as four vertices each and drawn through a shared index buffer: the
// same triangles in the same order and winding, a third fewer vertices to shade.
// Closing: a b c c d a (indices 0 1 2 2 3 0); Crossing: a b c b d c (0 1 2 1 3 2).
enum class QuadShape : uint8_t { Closing, Crossing, Count };
constexpr int32_t kQuadsPerIndexedDraw = kVertexBuilderMaxVerts / 4;
GPUBufferObject* g_quadIndices[static_cast<int>(QuadShape::Count)] = {};
bool g_quadIndexing = true;
// Textured batches whose vertex colours are all opaque white draw with the program
// that leaves the colour out, from this many vertices: the program costs a compile and
// about 2 MB of the driver's memory, which only a large fill pays back.
bool g_whiteProgram = true;
constexpr int32_t kWhiteProgramVertices = 3000;
VertexBuilderTextureBinder g_bindTexture = nullptr;
VertexBuilderShaderHooks g_shaderHooks;
// The surface copies follow a batch drawn from the staging block as one; any other draw
// drops the copies of its targets.
bool g_drawingStaged = false;
int32_t g_stagedDraws = 0;
bool g_stagedBuiltin = true;

bool HasDevice()
{
    return GR_GPU() && GraphicsDisplay.device;
}

uint64_t NextPowerOfTwo(uint64_t n)
{
    uint64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool GrowStaging(uint64_t needed)
{
    Batch& b = g_batch;
    if (needed > b.stagingBytes) {
        if (needed > kMaxStagingBytes)
            return false;
        const uint64_t size = NextPowerOfTwo(std::max(needed, kMinStagingBytes));
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
        if (!block)
            return false;
        if (b.staging && b.stagingBytes)
            std::memcpy(block.get(), b.staging.get(), static_cast<size_t>(b.stagingBytes));
        b.staging = std::move(block);
        b.stagingBytes = size;
    }
    b.capacity = b.stagingBytes / b.stride;
    return true;
}

GPUVertexBuffer* AppendRecord(uint32_t bytes)
{
    auto* record = new GPUVertexBuffer;
    const uint32_t stride = std::max<uint32_t>(g_batch.stride, 1);
    const uint32_t size = std::max(bytes, kVertexBuilderDynamicBufferSize);
    if (!record->Create(g_batch.format, static_cast<int32_t>(size / stride), kGPUVertexBufferDynamic)) {
        delete record;
        return nullptr;
    }
    if (!g_ring.head) {
        g_ring.head = record;
    } else {
        GPUVertexBuffer* tail = g_ring.head;
        while (tail->next)
            tail = tail->next;
        tail->next = record;
    }
    ++g_ring.count;
    return record;
}

// The ring record that takes bytes: the current one while it has room, else the next
// one in ring order not used this frame, else a new one.
GPUVertexBuffer* ChooseBuffer(uint32_t bytes)
{
    const uint32_t stride = std::max<uint32_t>(g_batch.stride, 1);
    if (GPUVertexBuffer* current = g_ring.current) {
        const uint64_t rounded = (uint64_t{current->bytesUsed} + stride - 1) / stride * stride;
        if (rounded + bytes <= current->capacity) {
            current->bytesUsed = static_cast<uint32_t>(rounded);
            return current;
        }
        GPUVertexBuffer* r = current->next ? current->next : g_ring.head;
        for (int32_t i = 0; i < g_ring.count && r; ++i) {
            if (r->capacity >= bytes && r->lastUseFrame < g_frameStamp) {
                r->bytesUsed = 0;
                g_ring.current = r;
                return r;
            }
            if (r == current)
                break;
            r = r->next ? r->next : g_ring.head;
        }
    }
    GPUVertexBuffer* record = AppendRecord(bytes);
    if (record)
        g_ring.current = record;
    return record;
}

// Copies the pending vertices at the record's end; a fan becomes a triangle list.
void CopyVertices(uint8_t* out, int32_t primitive, int32_t count, uint32_t stride)
{
    const uint8_t* in = g_batch.staging.get();
    if (primitive != kPrimTriangleFan) {
        std::memcpy(out, in, static_cast<size_t>(count) * stride);
        return;
    }
    for (int32_t i = 1; i + 1 < count; ++i) {
        std::memcpy(out, in, stride);
        std::memcpy(out + stride, in + static_cast<size_t>(i) * stride, stride);
        std::memcpy(out + 2 * stride, in + static_cast<size_t>(i + 1) * stride, stride);
        out += 3 * stride;
    }
}

// The shape of the six vertices at v, whose bytes say which repeat which.
bool ShapeOf(const uint8_t* v, uint32_t stride, QuadShape* shape)
{
    if (std::memcmp(v + 3 * stride, v + 2 * stride, stride) == 0 && std::memcmp(v + 5 * stride, v, stride) == 0)
        *shape = QuadShape::Closing;
    else if (std::memcmp(v + 3 * stride, v + stride, stride) == 0 &&
             std::memcmp(v + 5 * stride, v + 2 * stride, stride) == 0)
        *shape = QuadShape::Crossing;
    else
        return false;
    return true;
}

// Writes the four distinct vertices of each quad (a b c d in both shapes); false as
// soon as a quad is not of the shape.
template <uint32_t Stride>
bool CopyQuadsOf(uint8_t* out, const uint8_t* in, int32_t quads, uint32_t stride, QuadShape shape)
{
    const uint32_t size = Stride ? Stride : stride;
    const uint32_t repeatA = shape == QuadShape::Closing ? 2 : 1, repeatB = shape == QuadShape::Closing ? 0 : 2;
    for (int32_t q = 0; q < quads; ++q, in += 6 * size, out += 4 * size) {
        if (std::memcmp(in + 3 * size, in + repeatA * size, size) != 0 ||
            std::memcmp(in + 5 * size, in + repeatB * size, size) != 0)
            return false;
        std::memcpy(out, in, 3 * size);
        std::memcpy(out + 3 * size, in + 4 * size, size);
    }
    return true;
}

bool CopyQuads(uint8_t* out, const uint8_t* in, int32_t quads, uint32_t stride, QuadShape shape)
{
    switch (stride) {
    case kVertexFormatColour: return CopyQuadsOf<kVertexFormatColour>(out, in, quads, stride, shape);
    case kVertexFormatTextured: return CopyQuadsOf<kVertexFormatTextured>(out, in, quads, stride, shape);
    default: return CopyQuadsOf<0>(out, in, quads, stride, shape);
    }
}

bool AllOpaqueWhite(const uint8_t* staging, int32_t count)
{
    const auto* v = reinterpret_cast<const VertexTextured*>(staging);
    for (int32_t i = 0; i < count; ++i)
        if (v[i].colour != 0xFFFFFFFFu)
            return false;
    return true;
}

// The shared index buffer of a shape, made when first wanted; null when it cannot be.
GPUBufferObject* QuadIndices(GPUDevice* gpu, QuadShape shape)
{
    GPUBufferObject*& buffer = g_quadIndices[static_cast<int>(shape)];
    if (buffer)
        return buffer;
    static constexpr uint16_t kOrder[2][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 2, 1, 3, 2}};
    const uint16_t* order = kOrder[static_cast<int>(shape)];
    std::unique_ptr<uint16_t[]> indices(new (std::nothrow) uint16_t[kQuadsPerIndexedDraw * 6]);
    if (!indices)
        return nullptr;
    for (int32_t q = 0; q < kQuadsPerIndexedDraw; ++q)
        for (int32_t i = 0; i < 6; ++i)
            indices[q * 6 + i] = static_cast<uint16_t>(q * 4 + order[i]);
    buffer = gpu->CreateBuffer(GPUBufferKind::Index, GPUBufferUsage::Default,
                               static_cast<uint32_t>(kQuadsPerIndexedDraw * 6 * sizeof(uint16_t)), indices.get());
    return buffer;
}

// A run of quads drawn with one indexed draw.
struct QuadRun {
    int32_t first = 0, count = 0;
};
std::vector<QuadRun> g_quadRuns;
std::vector<int32_t> g_crossingQuads;
bool g_rectangleRuns = true;
bool g_opaqueFill = true;
uint64_t g_unblendedBatches = 0;

bool WholePixel(double a)
{
    return std::fabs(a - std::nearbyint(a)) <= 1.0 / 1024;
}

bool Zero(double a)
{
    return std::fabs(a) <= 1.0 / 1024;
}

// Cuts a screen-aligned quad (its corners' screen positions x, y) to the viewport in
// its mapped copy out: corners moved onto the edges, the texture coordinates moved by
// as many texels as the corners moved pixels. False when the transform cannot be
// undone on the plane or keeps no w of 1 for moved corners.
bool CutToViewport(VertexTextured* out, const VertexTextured* const corner[4], const double x[4], const double y[4],
                   const float* m, const GRViewport& port, double texelsX, double texelsY)
{
    const double halfWidth = port.width * 0.5, halfHeight = port.height * 0.5;
    // Screen pixels for a unit of world x and y.
    const double a = m[0] * halfWidth, bb = m[4] * halfWidth, c = m[1] * halfHeight, d = m[5] * halfHeight;
    const double det = a * d - bb * c;
    if (m[3] != 0.0f || m[7] != 0.0f || det == 0.0)
        return false;
    // Texels for a pixel along the screen's axes, from the edges a-b and a-d.
    double duX = 0, dvX = 0, duY = 0, dvY = 0;
    for (int e : {1, 3}) {
        const double du = (corner[e]->u - corner[0]->u) * texelsX, dv = (corner[e]->v - corner[0]->v) * texelsY;
        const double dx = x[e] - x[0], dy = y[e] - y[0];
        if (std::fabs(dx) > std::fabs(dy)) {
            duX = du / dx, dvX = dv / dx;
        } else if (dy != 0.0) {
            duY = du / dy, dvY = dv / dy;
        } else {
            return false;
        }
    }
    for (int i = 0; i < 4; ++i) {
        const double sx = std::clamp(x[i], 0.0, static_cast<double>(port.width)) - x[i];
        const double sy = std::clamp(y[i], 0.0, static_cast<double>(port.height)) - y[i];
        if (sx == 0.0 && sy == 0.0)
            continue;
        out[i].x = static_cast<float>(corner[i]->x + (d * sx - bb * sy) / det);
        out[i].y = static_cast<float>(corner[i]->y + (a * sy - c * sx) / det);
        out[i].u = static_cast<float>(corner[i]->u + (duX * sx + duY * sy) / texelsX);
        out[i].v = static_cast<float>(corner[i]->v + (dvX * sx + dvY * sy) / texelsY);
    }
    return true;
}

// The runs in which the device fills each quad of a textured batch as one rectangle,
// or false to draw the batch as before. The device's rectangles give the triangles'
// pixels only for screen-aligned quads on whole pixels, one texel a pixel, of one
// colour, through a built-in program: a batch of any other quad keeps its long draws.
// Runs hold at most limit quads. A piece of a draw with a quad across the viewport's
// edge is clipped as triangles, so such a quad is cut to the viewport in the mapped
// copy (out, four corners a quad): on whole pixels at one texel a pixel the cut quad
// covers the same pixels with the same texels. One that cannot be cut is a run alone.
bool RectangleRuns(const Batch& b, int32_t quads, int32_t limit, uint8_t* out)
{
    g_quadRuns.clear();
    if (!g_rectangleRuns || limit <= 0 || b.format != kVertexFormatTextured || !b.texture || b.texture->width <= 0 ||
        b.texture->height <= 0 || (g_shaderHooks.current && g_shaderHooks.current()))
        return false;
    const GRViewport& port = GR_D3D_GetViewport();
    if (port.width <= 0 || port.height <= 0)
        return false;
    const float* m = GR_Matrices()[kMatrixWorldViewProjection].m;
    const double halfWidth = port.width * 0.5, halfHeight = port.height * 0.5;
    const double texelsX = b.texture->width, texelsY = b.texture->height;
    const auto* staged = reinterpret_cast<const VertexTextured*>(b.staging.get());
    // The four corners of quad q: a b c and d (the fifth vertex in both shapes).
    auto corners = [staged](int32_t q, const VertexTextured* corner[4]) {
        const VertexTextured* v = staged + 6 * q;
        corner[0] = &v[0], corner[1] = &v[1], corner[2] = &v[2], corner[3] = &v[4];
    };
    auto screen = [&](const VertexTextured* const corner[4], double x[4], double y[4]) {
        for (int i = 0; i < 4; ++i) {
            const double cx = corner[i]->x, cy = corner[i]->y, cz = corner[i]->z;
            x[i] = (cx * m[0] + cy * m[4] + cz * m[8] + m[12] + 1.0) * halfWidth;
            y[i] = (cx * m[1] + cy * m[5] + cz * m[9] + m[13] + 1.0) * halfHeight;
        }
    };
    g_crossingQuads.clear();
    for (int32_t q = 0; q < quads; ++q) {
        const VertexTextured* corner[4];
        corners(q, corner);
        double x[4], y[4];
        screen(corner, x, y);
        for (int i = 0; i < 4; ++i) {
            const double w = corner[i]->x * m[3] + corner[i]->y * m[7] + corner[i]->z * m[11] + m[15];
            if (w != 1.0 || corner[i]->colour != corner[0]->colour)
                return false;
            if (!WholePixel(x[i]) || !WholePixel(y[i]) || !WholePixel(corner[i]->u * texelsX) ||
                !WholePixel(corner[i]->v * texelsY))
                return false;
        }
        // Screen-aligned, one texel a pixel: along each edge either x or y stays, and the
        // texture coordinate of that axis moves by as many texels as the edge has pixels.
        bool inside = true;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            const double dx = x[j] - x[i], dy = y[j] - y[i];
            const double du = (corner[j]->u - corner[i]->u) * texelsX, dv = (corner[j]->v - corner[i]->v) * texelsY;
            const bool alongX =
                Zero(dy) && Zero(dv) && std::fabs(std::fabs(dx) - std::fabs(du)) <= 1.0 / 1024;
            const bool alongY =
                Zero(dx) && Zero(du) && std::fabs(std::fabs(dy) - std::fabs(dv)) <= 1.0 / 1024;
            if (alongX == alongY)
                return false;
            inside = inside && x[i] >= 0 && x[i] <= port.width && y[i] >= 0 && y[i] <= port.height;
        }
        if (!inside)
            g_crossingQuads.push_back(q);
    }
    // Every quad qualifies: the crossing ones are cut, and those that cannot be stay alone.
    size_t alone = 0;
    for (int32_t q : g_crossingQuads) {
        const VertexTextured* corner[4];
        corners(q, corner);
        double x[4], y[4];
        screen(corner, x, y);
        if (!CutToViewport(reinterpret_cast<VertexTextured*>(out) + 4 * q, corner, x, y, m, port, texelsX, texelsY))
            g_crossingQuads[alone++] = q;
    }
    g_crossingQuads.resize(alone);
    size_t next = 0;
    for (int32_t q = 0; q < quads; ++q) {
        const bool single = next < g_crossingQuads.size() && g_crossingQuads[next] == q;
        next += single;
        if (single || g_quadRuns.empty() || g_quadRuns.back().count >= limit || g_quadRuns.back().count < 0)
            g_quadRuns.push_back({q, single ? -1 : 1});
        else
            ++g_quadRuns.back().count;
    }
    // A quad alone was marked by a negative count so that no run grows from it.
    for (QuadRun& run : g_quadRuns)
        run.count = std::abs(run.count);
    return true;
}

// Whether every fragment of a batch drawn in rectangle runs has full alpha: each quad's
// colour has, and so have the texels it covers (one a pixel, whole texels), with their
// neighbours when the filter may reach them. Textures with mip levels are left out.
bool OpaqueRuns(const Batch& b, int32_t quads, int32_t stage)
{
    const GPUTextureBlock* block = b.texture ? b.texture->gpu : nullptr;
    if (!block || (block->state & kTexMipsBuilt) || stage < 0 || stage >= 8 || block->desc.width != b.texture->width ||
        block->desc.height != b.texture->height)
        return false;
    const StateValues& values = StateManager::Values();
    const int32_t reach =
        values.magFilter[stage] == 1 || values.minFilter[stage] == 1 || values.mipFilter[stage] == 2 ? 1 : 0;
    const double texelsX = b.texture->width, texelsY = b.texture->height;
    const auto* staged = reinterpret_cast<const VertexTextured*>(b.staging.get());
    int32_t last[4] = {0, 0, -1, -1};
    for (int32_t q = 0; q < quads; ++q) {
        const VertexTextured* v = staged + 6 * q;
        if ((v[0].colour >> 24) != 0xFF)
            return false;
        float u0 = v[0].u, u1 = v[0].u, v0 = v[0].v, v1 = v[0].v;
        for (int i : {1, 2, 4}) {
            u0 = std::min(u0, v[i].u), u1 = std::max(u1, v[i].u);
            v0 = std::min(v0, v[i].v), v1 = std::max(v1, v[i].v);
        }
        const int32_t rect[4] = {static_cast<int32_t>(std::nearbyint(u0 * texelsX)) - reach,
                                 static_cast<int32_t>(std::nearbyint(v0 * texelsY)) - reach,
                                 static_cast<int32_t>(std::nearbyint(u1 * texelsX)) + reach,
                                 static_cast<int32_t>(std::nearbyint(v1 * texelsY)) + reach};
        if (std::equal(rect, rect + 4, last))
            continue;
        if (!GPUTexture_RectOpaque(b.texture, rect[0], rect[1], rect[2], rect[3]))
            return false;
        std::copy(rect, rect + 4, last);
    }
    return true;
}

void EmptyBatch()
{
    g_batch.primitive = -1;
    g_batch.mustFlush = true;
    g_batch.count = 0;
}

// A batch that the surface copy of its target takes, the target's device pixels left
// behind, reaches the device not at all; the draws it would have made are counted.
bool TakenByCopy(const Batch& b, int32_t drawType, int32_t n)
{
    if (!SurfaceShadow_AnyBehind())
        return false;
    // What the texture's bind would build, the copy reads (its texels and levels).
    const int32_t stage = g_shaderHooks.baseTextureStage ? g_shaderHooks.baseTextureStage() : 0;
    if (g_bindTexture && stage >= 0 && b.texture)
        GPUTexture_Prepare(b.texture, true, static_cast<int32_t>(GPUStateCache::GetSamplerState(stage, SK_MipEnable)));
    const bool gameShader = g_shaderHooks.current && g_shaderHooks.current();
    const SurfaceShadowBatch batch{b.primitive, b.count, b.format, b.stride, b.staging.get(), b.texture, !gameShader};
    if (!SurfaceShadow_Drawing(&batch))
        return false;
    const int32_t quads = n / 6;
    const bool indexed = g_quadIndexing && b.primitive == kPrimTriangleList && drawType == kPrimTriangleList &&
                         n % 6 == 0 && quads > 0;
    GR_DrawCount += indexed ? static_cast<uint32_t>((quads + kQuadsPerIndexedDraw - 1) / kQuadsPerIndexedDraw) : 1u;
    return true;
}

void DrawPending()
{
    Batch& b = g_batch;
    int32_t drawType = b.primitive;
    int32_t n = b.count;
    if (drawType == kPrimTriangleFan) {
        drawType = kPrimTriangleList;
        n = b.count < 3 ? 0 : (b.count - 2) * 3;
    }
    if (n <= 0 || !HasDevice() || !b.staging)
        return;
    const uint64_t bytes64 = uint64_t{b.stride} * static_cast<uint64_t>(n);
    if (bytes64 > 0xFFFFFFFFu)
        return;
    const uint32_t bytes = static_cast<uint32_t>(bytes64);
    if (TakenByCopy(b, drawType, n))
        return;
    GPUVertexBuffer* record = ChooseBuffer(bytes);
    if (!record || !record->buffer)
        return;
    GPUDevice* gpu = GR_GPU();
    void* memory = gpu->MapBuffer(record->buffer, record->bytesUsed, bytes, record->bytesUsed == 0);
    record->lastUseFrame = g_frameStamp;
    // A failed mapping drops the batch: nothing is written through it.
    if (!memory)
        return;
    QuadShape shape = QuadShape::Count;
    GPUBufferObject* indices = nullptr;
    const int32_t quads = n / 6;
    if (g_quadIndexing && b.primitive == kPrimTriangleList && n % 6 == 0 && n > 0 &&
        ShapeOf(b.staging.get(), b.stride, &shape) &&
        CopyQuads(static_cast<uint8_t*>(memory), b.staging.get(), quads, b.stride, shape))
        indices = QuadIndices(gpu, shape);
    if (!indices)
        CopyVertices(static_cast<uint8_t*>(memory), b.primitive, b.count, b.stride);
    const int32_t rectangleQuads = gpu->RectangleQuadsPerDraw();
    const bool runs = indices && RectangleRuns(b, quads, rectangleQuads, static_cast<uint8_t*>(memory));
    gpu->UnmapBuffer(record->buffer);
    const int32_t stage = g_shaderHooks.baseTextureStage ? g_shaderHooks.baseTextureStage() : 0;
    if (g_bindTexture && stage >= 0)
        g_bindTexture(stage, b.texture);
    // On targets the device fills rectangles in (llvmpipe's blue-first ones) the program
    // without the colour blends quads off whole pixels a little differently from the
    // plain one: there it draws only batches in rectangle runs.
    const bool white = g_whiteProgram && b.format == kVertexFormatTextured && n >= kWhiteProgramVertices &&
                       (runs || rectangleQuads == 0) && AllOpaqueWhite(b.staging.get(), b.count);
    // Quads of full alpha through a blend that keeps such fragments as they are draw the
    // same pixels unblended.
    const bool opaque = runs && g_opaqueFill && StateManager::BlendKeepsOpaque() && OpaqueRuns(b, quads, stage);
    StateManager::SetOpaqueFill(opaque);
    g_unblendedBatches += opaque;
    g_drawingStaged = true;
    g_stagedDraws = 0;
    g_stagedBuiltin = true;
    if (runs) {
        for (const QuadRun& run : g_quadRuns) {
            VertexBuilder_DrawPrimitives(drawType, run.count * 6,
                                         record->bytesUsed + static_cast<uint32_t>(run.first) * 4 * b.stride, b.format,
                                         record->buffer, indices, white);
            ++GR_DrawCount;
        }
        record->bytesUsed += static_cast<uint32_t>(quads) * 4 * b.stride;
        StateManager::SetOpaqueFill(false);
    } else if (indices) {
        for (int32_t first = 0; first < quads; first += kQuadsPerIndexedDraw) {
            const int32_t part = std::min(quads - first, kQuadsPerIndexedDraw);
            VertexBuilder_DrawPrimitives(drawType, part * 6, record->bytesUsed + static_cast<uint32_t>(first) * 4 * b.stride,
                                         b.format, record->buffer, indices, white);
            ++GR_DrawCount;
        }
        record->bytesUsed += static_cast<uint32_t>(quads) * 4 * b.stride;
    } else {
        VertexBuilder_DrawPrimitives(drawType, n, record->bytesUsed, b.format, record->buffer, nullptr, white);
        record->bytesUsed += bytes;
        ++GR_DrawCount;
    }
    g_drawingStaged = false;
    if (g_stagedDraws > 0) {
        const SurfaceShadowBatch drawn{b.primitive, b.count, b.format, b.stride, b.staging.get(), b.texture,
                                       g_stagedBuiltin};
        SurfaceShadow_Drawn(&drawn);
    }
    g_unflushed += static_cast<uint32_t>(n);
    if (g_unflushed >= static_cast<uint32_t>(kVertexBuilderSplitVertices)) {
        gpu->Flush();
        g_unflushed = 0;
    }
}

// The built-in pair that draws a format without a game shader; Count for none.
BuiltinPair PairFor(uint32_t format)
{
    const BuiltinPair shaded = StateManager::Lighting() ? BuiltinPair::Lit3D : BuiltinPair::Unlit3D;
    if (!(format & kVertexFormatIdBit)) {
        switch (format) {
        case kVertexFormatColour: return BuiltinPair::Colour;
        case kVertexFormatTextured: return BuiltinPair::Textured;
        case kVertexFormat3D: return shaded;
        default: return BuiltinPair::Count;
        }
    }
    const VertexFormat* vf = VertexFormat_Find(format);
    if (!vf)
        return BuiltinPair::Count;
    const uint32_t mask = vf->usageMask;
    if (mask == 6)
        return BuiltinPair::Colour;
    if (mask == 22)
        return BuiltinPair::Textured;
    if (mask == 30)
        return shaded;
    // Other masks: the pair whose inputs the format feeds best (position and colour
    // with texture coordinates textured, with normals too 3D, else colour).
    const bool uv = (mask & (1u << kUsageTexCoord)) != 0;
    const bool normal = (mask & (1u << kUsageNormal)) != 0;
    if (uv && normal)
        return shaded;
    if (uv)
        return BuiltinPair::Textured;
    return BuiltinPair::Colour;
}

// The pair's program for the states just sent: with alpha test and fog off, the one
// without either (the same pixels, fewer instructions each), and for textured vertices
// all opaque white the one without the colour too.
BuiltinShader* ProgramFor(BuiltinPair pair, bool opaqueWhite)
{
    const PixelMaterialConstants& pixel = StateManager::PixelMaterialData();
    if (!pixel.alphatestenable && !pixel.fogenable) {
        if (opaqueWhite && pair == BuiltinPair::Textured)
            if (BuiltinShader* white = BuiltinShaders_GetWhiteTextured())
                return white;
        if (BuiltinShader* plain = BuiltinShaders_GetPlain(pair))
            return plain;
    }
    return BuiltinShaders_Get(pair);
}

} // namespace

bool GPUVertexBuffer::Create(uint32_t vertexFormat, int32_t vertexCount, uint32_t createFlags)
{
    format = vertexFormat;
    stride = VertexBuilder_Stride(vertexFormat);
    flags = createFlags;
    const uint64_t bytes = uint64_t{stride} * static_cast<uint64_t>(std::max(vertexCount, 0));
    if (bytes == 0 || bytes > 0xFFFFFFFFu)
        return false;
    capacity = static_cast<uint32_t>(bytes);
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !GraphicsDisplay.device)
        return false;
    const GPUBufferUsage usage = flags == kGPUVertexBufferDynamic ? GPUBufferUsage::Dynamic : GPUBufferUsage::Default;
    buffer = gpu->CreateBuffer(GPUBufferKind::Vertex, usage, capacity, nullptr);
    GR_D3D_CheckResult(buffer ? GPU_OK : GPU_E_OUTOFMEMORY, "GR_D3D_Device->CreateBuffer", __FILE__,
                       kLineCreateBuffer);
    return buffer != nullptr;
}

void GPUVertexBuffer::Update(const void* data, uint32_t bytes)
{
    GPUDevice* gpu = GR_GPU();
    if (!buffer || !gpu || !data)
        return;
    gpu->UpdateBuffer(buffer, 0, std::min(bytes, capacity), data);
}

void GPUVertexBuffer::Release()
{
    if (buffer) {
        if (GPUDevice* gpu = GR_GPU())
            gpu->DestroyBuffer(buffer);
    }
    buffer = nullptr;
}

uint32_t VertexBuilder_Stride(uint32_t format)
{
    if (!(format & kVertexFormatIdBit))
        return format ? format : 1;
    if (const VertexFormat* vf = VertexFormat_Find(format))
        return vf->size ? vf->size : 1;
    DebugConsole->Output("Invalid vertex format: 0x%x\n", format);
    return 1;
}

void* VertexBuilder_AllocVerts(int32_t primitive, GPUTexture* texture, uint32_t format, int32_t count)
{
    Batch& b = g_batch;
    if (count < 0)
        return nullptr;
    const bool continues = texture == b.texture && primitive == b.primitive && format == b.format &&
                           !GPUStateCache::AnyDirty() && !b.mustFlush &&
                           static_cast<uint64_t>(b.count) + static_cast<uint64_t>(count) <= b.capacity;
    uint64_t needed = 0;
    if (continues && b.primitive == kPrimTriangleList && b.count >= kVertexBuilderSplitVertices &&
        b.count % 3 == 0) {
        // A long list is drawn in parts: the same triangles in the same order.
        DrawPending();
        b.count = 0;
    }
    if (continues) {
        needed = (static_cast<uint64_t>(b.count) + static_cast<uint64_t>(count)) * b.stride;
    } else {
        const int32_t remembered = b.count;
        const uint64_t oldCapacity = b.capacity;
        VertexBuilder_Flush();
        b.primitive = primitive;
        b.texture = texture;
        b.format = format;
        b.stride = VertexBuilder_Stride(format);
        b.mustFlush = primitive == kPrimLineStrip || primitive == kPrimTriangleStrip || primitive == kPrimTriangleFan;
        const uint64_t together = static_cast<uint64_t>(remembered) + static_cast<uint64_t>(count);
        const uint64_t reserve = together > oldCapacity && together <= kVertexBuilderMaxVerts
                                     ? static_cast<uint64_t>(remembered)
                                     : 0;
        needed = (reserve + static_cast<uint64_t>(count)) * b.stride;
    }
    if (!GrowStaging(std::max<uint64_t>(needed, 1))) {
        EmptyBatch();
        return nullptr;
    }
    uint8_t* memory = b.staging.get() + static_cast<size_t>(b.stride) * static_cast<size_t>(b.count);
    b.count += count;
    return memory;
}

void VertexBuilder_ReleaseVerts(int32_t count)
{
    if (count <= 0)
        return;
    g_batch.count = std::max(g_batch.count - count, 0);
}

void VertexBuilder_Flush()
{
    if (g_batch.primitive == -1) {
        GPUStateCache::Flush();
        return;
    }
    DrawPending();
    EmptyBatch();
    GPUStateCache::Flush();
}

int32_t VertexBuilder_GetMaxVerts()
{
    return kVertexBuilderMaxVerts;
}

uint32_t VertexBuilder_GetDynamicBufferSize()
{
    return kVertexBuilderDynamicBufferSize;
}

void VertexBuilder_DrawBuffer(int32_t primitive, int32_t count, uint32_t byteOffset, uint32_t format,
                              GPUTexture* texture, GPUVertexBuffer* buffer)
{
    if (!buffer)
        return;
    VertexBuilder_Flush();
    const int32_t stage = g_shaderHooks.baseTextureStage ? g_shaderHooks.baseTextureStage() : 0;
    if (g_bindTexture && stage >= 0)
        g_bindTexture(stage, texture);
    VertexBuilder_DrawPrimitives(primitive, count, byteOffset, format, buffer->buffer);
    ++GR_DrawCount;
}

void VertexBuilder_DrawPrimitives(int32_t primitive, int32_t count, uint32_t byteOffset, uint32_t format,
                                  GPUBufferObject* buffer, GPUBufferObject* indices, bool opaqueWhite)
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !GraphicsDisplay.device || !buffer)
        return;
    if (FrameStandIn.mode != FrameStandInMode::None)
        FrameStandIn_BeforeFrameDraw();
    const uint32_t stride = VertexBuilder_Stride(format);
    GPUShaderObject* program = nullptr;
    GPUInputLayoutObject* layout = nullptr;
    bool fixedFunction = true;
    UserShaderDraw user;
    const bool gameShader = g_shaderHooks.prepareDraw && g_shaderHooks.prepareDraw(format, &user);
    if (gameShader && user.native) {
        program = user.program;
        layout = user.layout;
        fixedFunction = false;
        StateManager::MarkDirty(kSMMatrices | kSMVertexMaterial | kSMLighting | kSMPixelMaterial);
    } else if (const BuiltinPair which = PairFor(format); which != BuiltinPair::Count) {
        // A game shader without a native shader draws with the built-in pair too. The
        // states go first: the program depends on them.
        StateManager::Flush(true);
        if (BuiltinShader* pair = ProgramFor(which, opaqueWhite && format == kVertexFormatTextured); pair && pair->program) {
            program = pair->program;
            layout = InputLayoutCache_Get(format, &pair->layouts, &pair->inputs, pair->program);
        }
    }
    if (!layout || !program) {
        DebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    StateManager::Flush(fixedFunction);
    // A staged batch's targets were brought up to date before it was written.
    if (!g_drawingStaged)
        SurfaceShadow_Drawing(nullptr);
    if (indices)
        gpu->DrawIndexed(program, layout, buffer, stride, byteOffset, primitive, indices, 0, count);
    else
        gpu->Draw(program, layout, buffer, stride, byteOffset, primitive, count);
    if (g_drawingStaged) {
        ++g_stagedDraws;
        g_stagedBuiltin = g_stagedBuiltin && !gameShader;
    } else {
        SurfaceShadow_Drawn(nullptr);
    }
}

void VertexBuilder_BeginFrame()
{
    ++g_frameStamp;
    EmptyBatch();
}

void VertexBuilder_Shutdown()
{
}

void VertexBuilder_FreeStaging()
{
    EmptyBatch();
    g_batch.texture = nullptr;
    g_batch.staging.reset();
    g_batch.stagingBytes = 0;
    g_batch.capacity = 0;
}

void VertexBuilder_CreateBuiltins()
{
    VertexBuilder_ReleaseAll();
    BuiltinShaders_Create();
}

void VertexBuilder_ReleaseAll()
{
    GPUVertexBuffer* r = g_ring.head;
    while (r) {
        GPUVertexBuffer* next = r->next;
        r->Release();
        delete r;
        r = next;
    }
    g_ring = Ring{};
    for (GPUBufferObject*& indices : g_quadIndices) {
        if (indices)
            if (GPUDevice* gpu = GR_GPU())
                gpu->DestroyBuffer(indices);
        indices = nullptr;
    }
    BuiltinShaders_Release();
}

bool VertexBuilder_IsNativePrimitive(int32_t primitive)
{
    return primitive != kPrimTriangleFan;
}

bool VertexBuilder_CanDrawFrozen()
{
    return true;
}

void VertexBuilder_ForgetTexture(GPUTexture* texture)
{
    if (texture && g_batch.texture == texture)
        g_batch.texture = nullptr;
}

GPUTexture* VertexBuilder_CurrentTexture()
{
    return g_batch.texture;
}

void VertexBuilder_SetRectangleRuns(bool on)
{
    VertexBuilder_Flush();
    g_rectangleRuns = on;
}

void VertexBuilder_SetOpaqueFill(bool on)
{
    VertexBuilder_Flush();
    g_opaqueFill = on;
}

uint64_t VertexBuilder_UnblendedBatches()
{
    return g_unblendedBatches;
}

void VertexBuilder_SetQuadIndexing(bool on)
{
    VertexBuilder_Flush();
    g_quadIndexing = on;
}

bool VertexBuilder_QuadIndexing()
{
    return g_quadIndexing;
}

void VertexBuilder_SetWhiteProgram(bool on)
{
    VertexBuilder_Flush();
    g_whiteProgram = on;
}

void VertexBuilder_SetTextureBinder(VertexBuilderTextureBinder bind)
{
    g_bindTexture = bind;
}

void VertexBuilder_SetShaderHooks(const VertexBuilderShaderHooks& hooks)
{
    g_shaderHooks = hooks;
}

int32_t VertexBuilder_PendingCount()
{
    return g_batch.count;
}

uint32_t VertexBuilder_StagingBytes()
{
    return static_cast<uint32_t>(g_batch.stagingBytes);
}

int32_t VertexBuilder_RingCount()
{
    return g_ring.count;
}
