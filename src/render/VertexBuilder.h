// The single vertex batch every immediate draw goes through: a caller reserves
// vertices of a primitive type, texture and vertex format, writes them into the
// returned memory and goes on; consecutive compatible reservations share one draw.
// Also the ring of dynamic GPU vertex buffers, the GPU vertex-buffer record, and the
// draw call with its choice of shader and input layout.
#pragma once

#include <cstdint>

struct GPUTexture;
struct GPUBufferObject;

// Primitive types (the pr_* constants).
constexpr int32_t kPrimPointList = 1;
constexpr int32_t kPrimLineList = 2;
constexpr int32_t kPrimLineStrip = 3;
constexpr int32_t kPrimTriangleList = 4;
constexpr int32_t kPrimTriangleStrip = 5;
constexpr int32_t kPrimTriangleFan = 6;

// A vertex format value: the byte size of a built-in layout, or a VertexFormat id
// (bit 24 set).
constexpr uint32_t kVertexFormatIdBit = 0x01000000u;
constexpr uint32_t kVertexFormatColour = 16;   // x, y, z, colour
constexpr uint32_t kVertexFormatTextured = 24; // u, v, colour, x, y, z
constexpr uint32_t kVertexFormat3D = 36;       // x, y, z, normal x, y, z, colour, u, v

// Colours: red in bits 0-7 ... alpha in bits 24-31 (bytes R, G, B, A in memory).
struct VertexColoured {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(VertexColoured) == 16);

struct VertexTextured {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(VertexTextured) == 24);

struct Vertex3D {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex3D) == 36);

constexpr int32_t kVertexBuilderMaxVerts = 16384;
constexpr uint32_t kVertexBuilderDynamicBufferSize = 589824;
// A triangle list is drawn in parts of at least this many vertices, and the device
// flushed after as many drawn, so that a software rasterizer starts early.
constexpr int32_t kVertexBuilderSplitVertices = 12000;

// One GPU vertex buffer with its bookkeeping: a record of the dynamic ring, a frozen
// vertex buffer or a recorded graphic.
struct GPUVertexBuffer {
    GPUVertexBuffer* next = nullptr;
    uint32_t flags = 0; // kGPUVertexBufferDynamic: CPU-written stream buffer
    GPUBufferObject* buffer = nullptr;
    uint32_t format = 0;
    uint32_t stride = 0;
    uint32_t bytesUsed = 0;
    uint32_t capacity = 0;
    uint64_t lastUseFrame = 0;

    bool Create(uint32_t vertexFormat, int32_t vertexCount, uint32_t createFlags);
    void Update(const void* data, uint32_t bytes);
    void Release();
};
constexpr uint32_t kGPUVertexBufferDynamic = 2;

// Memory for count vertices of the format's stride (null when it cannot be had).
void* VertexBuilder_AllocVerts(int32_t primitive, GPUTexture* texture, uint32_t format, int32_t count);
// Takes back the last count reserved vertices (written fewer than reserved).
void VertexBuilder_ReleaseVerts(int32_t count);
// Draws what is pending and sends the changed GPU states. Whatever changes what the
// pending vertices depend on (texture, shader, target, constants, states) calls it first.
void VertexBuilder_Flush();
int32_t VertexBuilder_GetMaxVerts();
uint32_t VertexBuilder_GetDynamicBufferSize();
void VertexBuilder_DrawBuffer(int32_t primitive, int32_t count, uint32_t byteOffset, uint32_t format,
                              GPUTexture* texture, GPUVertexBuffer* buffer);
// With indices (the 16-bit quad indices of the batch), count indices are drawn.
// opaqueWhite: every vertex colour is opaque white (textured vertices then draw
// without the colour).
void VertexBuilder_DrawPrimitives(int32_t primitive, int32_t count, uint32_t byteOffset, uint32_t format,
                                  GPUBufferObject* buffer, GPUBufferObject* indices = nullptr,
                                  bool opaqueWhite = false);
void VertexBuilder_BeginFrame();
void VertexBuilder_Shutdown();
// Frees the staging block (renderer shutdown; the block otherwise only grows).
void VertexBuilder_FreeStaging();
// The built-in shaders and their fixed layouts (device creation and re-creation).
void VertexBuilder_CreateBuiltins();
// Releases the ring, layouts and built-in shaders (device loss, shutdown).
void VertexBuilder_ReleaseAll();
bool VertexBuilder_IsNativePrimitive(int32_t primitive);
bool VertexBuilder_CanDrawFrozen();
// The stride of a format: its value for a built-in layout, a VertexFormat's size,
// else 1 with "Invalid vertex format: 0x%x\n" on the debug console.
uint32_t VertexBuilder_Stride(uint32_t format);

// Quads of a triangle list (two triangles sharing an edge in every six vertices) go
// to the GPU as four vertices each and are drawn through a shared index buffer; off,
// every vertex is sent as it was written (the same pixels either way).
void VertexBuilder_SetQuadIndexing(bool on);
bool VertexBuilder_QuadIndexing();
// Textured batches of a few thousand vertices or more whose vertex colours are all
// opaque white draw with a program that leaves the colour out; off, with the plain
// textured one (the same pixels).
void VertexBuilder_SetWhiteProgram(bool on);
// Indexed batches of whole-pixel, one-texel-a-pixel quads go in draws of as many quads
// as the device fills as rectangles; off, in the longest draws (the same pixels).
void VertexBuilder_SetRectangleRuns(bool on);
// Batches in rectangle runs whose every fragment has full alpha draw with blending off
// when the blend would keep such fragments as they are; off, blended (the same pixels).
void VertexBuilder_SetOpaqueFill(bool on);
// How many batches were drawn so, since start-up.
uint64_t VertexBuilder_UnblendedBatches();

// A texture that is flushed or destroyed while it is the batch's texture stops being it.
void VertexBuilder_ForgetTexture(GPUTexture* texture);
GPUTexture* VertexBuilder_CurrentTexture();

// How the batch binds its texture: the texture stages install GR_D3D_SetTexture.
// Without a binder nothing is bound.
using VertexBuilderTextureBinder = void (*)(int32_t stage, GPUTexture* texture);
void VertexBuilder_SetTextureBinder(VertexBuilderTextureBinder bind);

// What the draw asks of the shader registry: whether a game shader is current and,
// when it has a native shader, its program and layout for a format (its constant
// buffers bound); and the stage of its base texture. The registry installs these.
struct GPUShaderObject;
struct GPUInputLayoutObject;
struct UserShaderDraw {
    bool native = false;
    GPUShaderObject* program = nullptr;
    GPUInputLayoutObject* layout = nullptr;
};
struct VertexBuilderShaderHooks {
    // False when no game shader is current.
    bool (*prepareDraw)(uint32_t format, UserShaderDraw* out) = nullptr;
    // Whether a game shader is current, nothing prepared.
    bool (*current)() = nullptr;
    // -1: the current shader has no base texture; 0 without a game shader.
    int32_t (*baseTextureStage)() = nullptr;
};
void VertexBuilder_SetShaderHooks(const VertexBuilderShaderHooks& hooks);

// Draws made (the debug overlay shows and resets it each frame).
extern uint32_t GR_DrawCount;
// Pending vertices and staging capacity (tests, the overlay).
int32_t VertexBuilder_PendingCount();
uint32_t VertexBuilder_StagingBytes();
int32_t VertexBuilder_RingCount();
