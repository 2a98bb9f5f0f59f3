// The GPU layer the renderer drives in place of Direct3D 11 and DXGI: one device with
// its immediate context, the swap chain of the main window, 2D textures with their
// views, render targets, clears, the viewport, read-back and present. The renderer
// keeps its own logic and names; a back end (backends/opengl, backends/null) only
// executes. Main thread only.
//
// Conventions, settled here once:
// - Every vertex shader ends with `gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;`
//   (the engine's projections give z in 0..w). Into framebuffer objects clip-space y is
//   flipped in that epilogue and the front face is GL_CCW (GL_CW for the window), so
//   every target holds its picture top row first, as on Direct3D; viewport and scissor
//   y become H - y - h only for the window.
// - The engine's row-major Matrix44 is uploaded unchanged and used as M * v.
// - Vertex colours are R, G, B, A bytes; pixel blocks are GL_RGBA / GL_UNSIGNED_BYTE,
//   rows top to bottom, whatever the target.
// - Results are HRESULT-style words: a failure has bit 31 set. A back end reports a
//   lost context as GPU_ERROR_DEVICE_RESET from Present.
#pragma once

#include <cstddef>
#include <cstdint>

using GPUResult = uint32_t;

constexpr GPUResult GPU_OK = 0;
constexpr GPUResult GPU_E_FAIL = 0x80004005u;
constexpr GPUResult GPU_E_INVALIDARG = 0x80070057u;
constexpr GPUResult GPU_E_OUTOFMEMORY = 0x8007000Eu;
constexpr GPUResult GPU_ERROR_INVALID_CALL = 0x887A0001u;
constexpr GPUResult GPU_ERROR_NOT_FOUND = 0x887A0002u;
constexpr GPUResult GPU_ERROR_DEVICE_REMOVED = 0x887A0005u;
constexpr GPUResult GPU_ERROR_DEVICE_RESET = 0x887A0007u;
constexpr GPUResult GPU_ERROR_NOT_CURRENTLY_AVAILABLE = 0x887A0022u;
constexpr GPUResult GPU_STATUS_OCCLUDED = 0x087A0001u;

inline bool GPU_Failed(GPUResult result)
{
    return (result & 0x80000000u) != 0;
}

enum class GPUDriverType : uint8_t {
    Hardware, // a GPU
    Software, // a software rasteriser (the "warp" device)
    Null,     // no GPU: every operation succeeds and draws nothing
};

struct GPUDeviceInfo {
    GPUDriverType driver = GPUDriverType::Null;
    int32_t maxTextureSize = 0;
    // Bit n set: 2^n samples are supported (bit 1 = 2 ... bit 4 = 16).
    uint32_t colourSampleMask = 0; // RGBA8
    uint32_t depthSampleMask = 0;  // depth 24, stencil 8
    char api[16] = {};      // the graphics interface, for the device line
    char renderer[128] = {}; // what the interface reports as its renderer
};

struct GPUDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0; // 0 when unknown
    int32_t bitsPerPixel = 0;
};

enum class GPUFormat : uint8_t {
    RGBA8,
    RGBA4,
    R16F,
    R32F,
};

struct GPUTextureDesc {
    int32_t width = 0;
    int32_t height = 0;
    GPUFormat format = GPUFormat::RGBA8;
    int32_t levels = 1;
    int32_t samples = 1;       // above 1: multisampled render target, resolved for sampling
    bool renderTarget = false;
    bool depth = false;        // with a depth-stencil buffer (render targets only)
};

// Fixed-function state in the engine's numbering, which is Direct3D 11's: blend
// factors 1 zero ... 11 source alpha saturated, 14/15 blend factor (always 0, 0, 0, 0)
// and its inverse; comparisons 1 never ... 8 always; stencil operations 1 keep ...
// 8 decrement and wrap.
struct GPUBlendDesc {
    bool enable = false;
    uint8_t source = 2, destination = 1, sourceAlpha = 2, destinationAlpha = 1;
    uint8_t writeMask = 15; // bit 0 red ... bit 3 alpha
};

struct GPUDepthStencilDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    uint8_t depthFunc = 2;
    bool stencilEnable = false;
    uint8_t readMask = 0xFF, writeMask = 0xFF;
    uint8_t fail = 1, depthFail = 1, pass = 1, func = 8;
    uint8_t reference = 0;
};

struct GPURasterizerDesc {
    bool wireframe = false;
    uint8_t cull = 0; // 0 none, 1 front faces, 2 back faces (front faces are clockwise on screen)
};

struct GPUSamplerDesc {
    bool anisotropic = false;
    bool minLinear = true, magLinear = true, mipLinear = true;
    bool wrapU = true, wrapV = true;
    float minLod = 0.0f, maxLod = 3.402823466e38f, lodBias = 0.0f;
    int32_t maxAnisotropy = 16;
};

// A texture object of the back end: storage, its shader view and, for render targets,
// its target views. Opaque to the renderer.
struct GPUTextureObject;

// Buffers, shader programs and input layouts of the back end; opaque to the renderer.
struct GPUBufferObject;
struct GPUShaderObject;
struct GPUInputLayoutObject;

enum class GPUBufferKind : uint8_t {
    Vertex,
    Constant, // a uniform block's storage, bound by binding point
    Index,    // 16-bit vertex indices for DrawIndexed
};

enum class GPUBufferUsage : uint8_t {
    Default, // filled with UpdateBuffer
    Dynamic, // written by the CPU through MapBuffer (a stream buffer)
};

// How a vertex attribute is read from its bytes.
enum class GPUElementFormat : uint8_t {
    Float1,
    Float2,
    Float3,
    Float4,
    UByte4Norm, // four unsigned bytes read as 0..1
    UByte4,     // four unsigned bytes read as 0..255
};

// One element of an input layout: the vertex shader's attribute it feeds, how its
// bytes are read and where they sit in the vertex.
struct GPUInputElement {
    const char* attribute = nullptr;
    GPUElementFormat format = GPUElementFormat::Float4;
    uint32_t offset = 0;
};

// A default-block uniform of a program (uniform-block members are not listed): its
// name without "[0]", location and shape. Samplers are listed with kind Sampler.
enum class GPUUniformKind : uint8_t {
    Float, // columns x rows floats: rows 1 a scalar or vector, else a matrix
    Int,
    Bool,
    Sampler,
};
struct GPUUniformInfo {
    char name[128] = {};
    int32_t location = -1;
    GPUUniformKind kind = GPUUniformKind::Float;
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t elements = 0; // 0: not an array
};

// Uniform-block binding points of the built-in shaders' constant buffers.
constexpr int32_t kGPUBindingMatrices = 0;      // vertex b0
constexpr int32_t kGPUBindingVertexMaterial = 1; // vertex b1
constexpr int32_t kGPUBindingLighting = 2;       // vertex b2
constexpr int32_t kGPUBindingPixelMaterial = 3;  // pixel b0

class GPUDevice {
public:
    virtual ~GPUDevice() = default;

    // Device and context. CreateDevice fills info; ReleaseDevice destroys every object
    // the device made (textures included).
    virtual GPUResult CreateDevice(GPUDeviceInfo* info) = 0;
    virtual void ReleaseDevice() = 0;
    virtual bool HasDevice() const = 0;
    // False when nothing is shown anywhere (no display, or a windowless context).
    virtual bool HasDisplay() const = 0;
    // How many quads one indexed draw may hold for the device to fill each quad that lies
    // inside the viewport as one screen-aligned rectangle; 0 when it never does.
    virtual int32_t RectangleQuadsPerDraw() const { return 0; }

    // Swap chain of the main window. The window is created hidden by the first
    // CreateSwapChain (until the shell owns it) and shown by ShowWindow.
    virtual GPUResult CreateSwapChain(int32_t width, int32_t height, bool fullScreen) = 0;
    virtual GPUResult ResizeBuffers(int32_t width, int32_t height) = 0;
    virtual GPUResult SetFullscreenState(bool fullScreen) = 0;
    virtual void ReleaseSwapChain() = 0;
    virtual bool HasSwapChain() const = 0;
    // The drawable size of the back buffer in pixels.
    virtual void GetBackBufferSize(int32_t* width, int32_t* height) const = 0;
    // Presents the back buffer with the given swap interval (0 or 1). With interval 1
    // the call waits for the vertical blank.
    virtual GPUResult Present(int32_t syncInterval) = 0;
    // True when presentation can wait for the vertical blank: in the swap with interval 1
    // (the driver's swap control) or, where WaitsInSwap is false, in WaitForVBlank.
    virtual bool CanWaitForVBlank() = 0;
    virtual bool WaitsInSwap() { return true; }
    // Finishes the frame drawn so far and returns at the display's next vertical blank.
    virtual void WaitForVBlank() {}

    // The main window.
    virtual void ShowWindow() = 0;
    virtual void SetWindowClientSize(int32_t width, int32_t height, bool centre) = 0;
    virtual void GetWindowClientSize(int32_t* width, int32_t* height) const = 0;
    virtual bool WindowHasFocus() const = 0;
    // An identifier of the display the window is on (-1 when unknown).
    virtual int32_t WindowDisplay() const = 0;

    // Display modes of the primary display.
    virtual bool GetDisplayMode(GPUDisplayMode* mode) const = 0;
    // The display mode of the display the window is on.
    virtual bool GetWindowDisplayMode(GPUDisplayMode* mode) const = 0;
    virtual bool SetDisplayMode(const GPUDisplayMode& mode, bool testOnly) = 0;
    virtual void GetDesktopSize(int32_t* width, int32_t* height) const = 0;
    virtual void GetMousePosition(int32_t* x, int32_t* y) const = 0;
    virtual void SetMousePosition(int32_t x, int32_t y) = 0;

    // Textures. pixels (level 0, tightly packed, or null for cleared storage).
    virtual GPUTextureObject* CreateTexture(const GPUTextureDesc& desc, const void* pixels, GPUResult* result) = 0;
    virtual void DestroyTexture(GPUTextureObject* texture) = 0;
    virtual void UpdateTexture(GPUTextureObject* texture, int32_t level, int32_t x, int32_t y, int32_t width,
                               int32_t height, const void* pixels, int32_t rowLength) = 0;
    // Binds a texture's shader view to a pixel-shader slot (0-7); null unbinds. A
    // multisampled target drawn into since its last resolve is resolved first.
    virtual void SetTexture(int32_t stage, GPUTextureObject* texture) = 0;
    // Copies a multisampled target's samples into its sampled texture (nothing for
    // a single-sampled one).
    virtual void ResolveTexture(GPUTextureObject* texture) = 0;
    // RGBA8 rows top to bottom; a multisampled target is resolved first.
    virtual bool ReadTexture(GPUTextureObject* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                             void* out) = 0;

    // Render targets: up to four colour textures and a depth texture; all null binds the
    // back buffer and its depth.
    virtual void SetRenderTargets(GPUTextureObject* const colour[4], GPUTextureObject* depth) = 0;
    // Clears the bound targets (only inside rect, x, y, width, height, when given),
    // whatever the scissor and write masks.
    virtual void ClearTargets(uint32_t rgba, bool colour, bool depthStencil, float depth, uint8_t stencil,
                              const int32_t* rect) = 0;
    // The description a texture was made with.
    virtual GPUTextureDesc TextureDesc(const GPUTextureObject* texture) const = 0;
    // Viewport with depth 0..1, and the scissor to the same rectangle.
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Copies a texture over the whole back buffer, stretched; linear or nearest filtering.
    virtual void BlitToBackBuffer(GPUTextureObject* source, bool linear) = 0;
    // RGBA8 rows top to bottom from the back buffer.
    virtual bool ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, void* out) = 0;
    // Copies one single-sampled colour target's texels into another of the same size and
    // format, exactly; false (nothing done) where the device cannot.
    virtual bool CopyColour(GPUTextureObject* /*destination*/, GPUTextureObject* /*source*/) { return false; }
    // Exchanges the colour storage of two such targets; each keeps its depth buffer.
    virtual bool SwapColour(GPUTextureObject* /*a*/, GPUTextureObject* /*b*/) { return false; }
    // Fixed-function state, applied at once.
    virtual void SetBlendState(const GPUBlendDesc& desc) = 0;
    virtual void SetDepthStencilState(const GPUDepthStencilDesc& desc) = 0;
    virtual void SetRasterizerState(const GPURasterizerDesc& desc) = 0;
    virtual void SetSamplerState(int32_t stage, const GPUSamplerDesc& desc) = 0;

    // Waits until every command given so far has finished.
    virtual void Finish() = 0;
    // Starts the work given so far without waiting for it.
    virtual void Flush() {}

    // Buffers. A failed creation answers null. MapBuffer maps bytes at offset for
    // writing: discard lets the driver drop the old contents (a buffer starting
    // again from 0), otherwise the range is written without waiting for the GPU
    // (the caller never overwrites what a draw of this frame reads). Null on failure.
    virtual GPUBufferObject* CreateBuffer(GPUBufferKind kind, GPUBufferUsage usage, uint32_t bytes,
                                          const void* data) = 0;
    virtual void DestroyBuffer(GPUBufferObject* buffer) = 0;
    virtual void UpdateBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, const void* data) = 0;
    virtual void* MapBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, bool discard) = 0;
    virtual void UnmapBuffer(GPUBufferObject* buffer) = 0;
    // A constant buffer at a uniform-block binding point (null unbinds).
    virtual void SetConstantBuffer(int32_t binding, GPUBufferObject* buffer) = 0;

    // Shader programs from GLSL 330 core source; the layer adds its epilogue to the
    // vertex shader. Null on failure, with the compiler's text in log and, when
    // failedStage is given, 0 when the vertex shader failed, 1 for the fragment
    // shader or the link.
    virtual GPUShaderObject* CreateShader(const char* vertexSource, const char* fragmentSource, char* log,
                                          size_t logSize, int32_t* failedStage = nullptr) = 0;
    // A program's default-block uniforms (the layer's own excluded) and its vertex
    // attributes, in the driver's order.
    virtual int32_t ShaderUniformCount(GPUShaderObject* shader) = 0;
    virtual bool ShaderUniform(GPUShaderObject* shader, int32_t index, GPUUniformInfo* out) = 0;
    virtual int32_t ShaderAttributeCount(GPUShaderObject* shader) = 0;
    virtual bool ShaderAttribute(GPUShaderObject* shader, int32_t index, char* name, size_t size) = 0;
    // Sets count elements of a uniform from tightly packed 32-bit values (floats for
    // Float, integers for Int and Bool); matrices are read column by column.
    virtual void SetShaderUniform(GPUShaderObject* shader, const GPUUniformInfo& uniform, int32_t count,
                                  const void* data) = 0;
    virtual void DestroyShader(GPUShaderObject* shader) = 0;
    // A uniform block of the program to a binding point; a sampler to a texture stage.
    virtual void BindUniformBlock(GPUShaderObject* shader, const char* block, int32_t binding) = 0;
    virtual void BindSamplerStage(GPUShaderObject* shader, const char* sampler, int32_t stage) = 0;

    // An input layout for a shader: elements naming an attribute the shader lacks are
    // left out. Null on failure.
    virtual GPUInputLayoutObject* CreateInputLayout(const GPUInputElement* elements, int32_t count,
                                                    GPUShaderObject* shader) = 0;
    virtual void DestroyInputLayout(GPUInputLayoutObject* layout) = 0;

    // A non-indexed draw of count vertices from the buffer, the first at offset bytes.
    // Primitives in the engine's numbers: 1 point list ... 5 triangle strip; any
    // other value draws points.
    virtual void Draw(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer,
                      uint32_t stride, uint32_t offset, int32_t primitive, int32_t count) = 0;
    // An indexed draw of count 16-bit indices read from indices at indexOffset bytes,
    // each naming a vertex of buffer counted from the one at offset bytes.
    virtual void DrawIndexed(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer,
                             uint32_t stride, uint32_t offset, int32_t primitive, GPUBufferObject* indices,
                             uint32_t indexOffset, int32_t count) = 0;
};
