// The OpenGL 3.3 core back end of the GPU layer (src/render/GPUDevice.h), loaded
// through libepoxy. The context comes from an SDL window: a real window, or, with
// SDL's "offscreen" driver, a windowless one whose back buffer is a framebuffer object.
#pragma once

#include "GPUDevice.h"

#include <epoxy/gl.h>
#include <string>

struct SDL_Window;
typedef void* SDL_GLContext;

struct GPUTextureObject {
    GPUTextureDesc desc;
    GLuint texture = 0;     // the sampled texture (the resolve target when multisampled)
    GLuint fbo = 0;         // render targets: framebuffer over texture (+ depth when single-sampled)
    GLuint msFbo = 0;       // multisampled targets: framebuffer over the two renderbuffers below
    GLuint msColour = 0;
    GLuint depth = 0;       // depth-stencil renderbuffer (multisampled with the colour)
    bool resolvePending = false;
    bool bgra = false;      // stored blue first, as the window's pixels are
    // A single-sampled target's depth-stencil storage is made when a draw first tests
    // against it (depth or stencil test on). Until then nothing can have changed it but
    // clears: the last whole clear is kept here and applied to the new storage.
    bool depthPending = false;
    bool depthCleared = false;
    float clearDepth = 0;
    uint8_t clearStencil = 0;
};

class GLDevice final : public GPUDevice {
public:
    GLDevice();
    ~GLDevice() override;

    GPUResult CreateDevice(GPUDeviceInfo* info) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return m_context != nullptr; }
    bool HasDisplay() const override { return !m_windowless; }
    int32_t RectangleQuadsPerDraw() const override;

    GPUResult CreateSwapChain(int32_t width, int32_t height, bool fullScreen) override;
    GPUResult ResizeBuffers(int32_t width, int32_t height) override;
    GPUResult SetFullscreenState(bool fullScreen) override;
    void ReleaseSwapChain() override;
    bool HasSwapChain() const override { return m_swapChain; }
    void GetBackBufferSize(int32_t* width, int32_t* height) const override;
    GPUResult Present(int32_t syncInterval) override;
    bool CanWaitForVBlank() override;
    bool WaitsInSwap() override { return m_vblankSupport == kVBlankInSwap; }
    void WaitForVBlank() override;

    void ShowWindow() override;
    void SetWindowClientSize(int32_t width, int32_t height, bool centre) override;
    void GetWindowClientSize(int32_t* width, int32_t* height) const override;
    bool WindowHasFocus() const override;
    int32_t WindowDisplay() const override;

    bool GetDisplayMode(GPUDisplayMode* mode) const override;
    bool GetWindowDisplayMode(GPUDisplayMode* mode) const override;
    bool SetDisplayMode(const GPUDisplayMode& mode, bool testOnly) override;
    void GetDesktopSize(int32_t* width, int32_t* height) const override;
    void GetMousePosition(int32_t* x, int32_t* y) const override;
    void SetMousePosition(int32_t x, int32_t y) override;

    GPUTextureObject* CreateTexture(const GPUTextureDesc& desc, const void* pixels, GPUResult* result) override;
    void DestroyTexture(GPUTextureObject* texture) override;
    void UpdateTexture(GPUTextureObject* texture, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                       const void* pixels, int32_t rowLength) override;
    void SetTexture(int32_t stage, GPUTextureObject* texture) override;
    void ResolveTexture(GPUTextureObject* texture) override { if (m_context && texture) Resolve(texture); }
    bool ReadTexture(GPUTextureObject* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                     void* out) override;

    void SetRenderTargets(GPUTextureObject* const colour[4], GPUTextureObject* depth) override;
    void ClearTargets(uint32_t rgba, bool colour, bool depthStencil, float depth, uint8_t stencil,
                      const int32_t* rect) override;
    GPUTextureDesc TextureDesc(const GPUTextureObject* texture) const override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void BlitToBackBuffer(GPUTextureObject* source, bool linear) override;
    bool CopyColour(GPUTextureObject* destination, GPUTextureObject* source) override;
    bool SwapColour(GPUTextureObject* a, GPUTextureObject* b) override;
    bool ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, void* out) override;
    void SetBlendState(const GPUBlendDesc& desc) override;
    void SetDepthStencilState(const GPUDepthStencilDesc& desc) override;
    void SetRasterizerState(const GPURasterizerDesc& desc) override;
    void SetSamplerState(int32_t stage, const GPUSamplerDesc& desc) override;
    void Finish() override;
    void Flush() override;

    GPUBufferObject* CreateBuffer(GPUBufferKind kind, GPUBufferUsage usage, uint32_t bytes,
                                  const void* data) override;
    void DestroyBuffer(GPUBufferObject* buffer) override;
    void UpdateBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, const void* data) override;
    void* MapBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, bool discard) override;
    void UnmapBuffer(GPUBufferObject* buffer) override;
    void SetConstantBuffer(int32_t binding, GPUBufferObject* buffer) override;
    GPUShaderObject* CreateShader(const char* vertexSource, const char* fragmentSource, char* log,
                                  size_t logSize, int32_t* failedStage = nullptr) override;
    void DestroyShader(GPUShaderObject* shader) override;
    int32_t ShaderUniformCount(GPUShaderObject* shader) override;
    bool ShaderUniform(GPUShaderObject* shader, int32_t index, GPUUniformInfo* out) override;
    int32_t ShaderAttributeCount(GPUShaderObject* shader) override;
    bool ShaderAttribute(GPUShaderObject* shader, int32_t index, char* name, size_t size) override;
    void SetShaderUniform(GPUShaderObject* shader, const GPUUniformInfo& uniform, int32_t count,
                          const void* data) override;
    void BindUniformBlock(GPUShaderObject* shader, const char* block, int32_t binding) override;
    void BindSamplerStage(GPUShaderObject* shader, const char* sampler, int32_t stage) override;
    GPUInputLayoutObject* CreateInputLayout(const GPUInputElement* elements, int32_t count,
                                            GPUShaderObject* shader) override;
    void DestroyInputLayout(GPUInputLayoutObject* layout) override;
    void Draw(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer, uint32_t stride,
              uint32_t offset, int32_t primitive, int32_t count) override;
    void DrawIndexed(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer, uint32_t stride,
                     uint32_t offset, int32_t primitive, GPUBufferObject* indices, uint32_t indexOffset,
                     int32_t count) override;
    // Draw calls made since the device was created, and the last one's primitive and
    // vertex (or index) count (tests).
    uint64_t DrawCalls() const { return m_drawCalls; }
    int32_t LastDrawPrimitive() const { return m_lastDrawPrimitive; }
    int32_t LastDrawCount() const { return m_lastDrawCount; }
    bool LastDrawIndexed() const { return m_lastDrawIndexed; }

    // Makes the window and context now: false when OpenGL 3.3 core cannot be had.
    bool Probe() { return m_context || CreateContext(); }
    // Test seam: the next Present answers as if the context had been reset.
    void SimulateContextReset() { m_simulateReset = true; }
    bool Windowless() const { return m_windowless; }
    // True when render targets keep their pixels blue first, as the window does.
    bool TargetsBgra() const { return m_targetsBgra; }
    // Targets made from now on in that order or not: a windowless test draws as into a
    // blue-first window's targets.
    void UseBgraTargets(bool on) { m_targetsBgra = on; }
    // True while the bound target is the window's own framebuffer (y is not flipped).
    bool TargetIsWindow() const { return m_targetIsWindow; }

private:
    bool CreateContext();
    void DestroyBackFramebuffer();
    bool CreateBackFramebuffer(int32_t width, int32_t height);
    void BindBackBuffer();
    void Resolve(GPUTextureObject* texture);
    GLuint BackFramebuffer() const { return m_windowless ? m_backFbo : 0; }
    int32_t TargetHeight() const;
    void ApplyViewport();

    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    int m_firstWidth = 0; // the window's size when the context was first made current on it
    int m_firstHeight = 0;
    bool m_windowless = false;
    bool m_swapChain = false;
    bool m_robust = false;
    bool m_simulateReset = false;
    int32_t m_swapInterval = -1;
    int32_t m_refusedInterval = -1;
    // How the vertical blank is waited for: not asked yet, by the swap with interval 1,
    // or by a clock of the display's rate where the driver has no swap control.
    enum { kVBlankUnknown, kVBlankInSwap, kVBlankClock };
    int m_vblankSupport = kVBlankUnknown;
    int64_t m_vblankOrigin = -1; // monotonic ns of the clock's first blank

    // Windowless back buffer.
    GLuint m_backFbo = 0;
    GLuint m_backColour = 0;
    GLuint m_backDepth = 0;
    int32_t m_backWidth = 0;
    int32_t m_backHeight = 0;

    GLuint m_samplers[8] = {};
    GPUSamplerDesc m_samplerDesc[8]; // what each sampler object holds, once sent
    bool m_samplerSent[8] = {};
    bool m_anisotropy = false;       // anisotropic filtering can be set
    bool m_resetQuery = false;       // the reset status can be asked
    GLuint m_targetFbo = 0; // the framebuffer that binds texture targets
    GLuint m_readFbo = 0;   // scratch framebuffer for reading plain textures
    bool m_targetIsWindow = true;
    // Render targets keep their pixels in the window's byte order (blue first on a
    // little-endian X server), so that the copy of a frame to the window is a plain copy.
    bool m_targetsBgra = false;
    bool m_softwareRasterizer = false; // llvmpipe
    GPUTextureObject* m_targets[5] = {};
    bool m_depthStencilTest = false; // the depth or the stencil test is on
    // The frame's copy into the window, same size: drawn with a program of ours, since
    // a flipping blit makes the software driver build its blit shaders in every process.
    GLuint m_copyProgram = 0;
    GLuint m_copyVao = 0;
    bool m_copyTried = false;
    bool DrawCopyToWindow(GPUTextureObject* source);
    void MakeDepth(GPUTextureObject* texture);
    GPUTextureObject* m_stages[8] = {}; // what each texture unit has bound
    void RestoreUnit0();
    int32_t m_viewport[4] = {0, 0, 0, 0};

    // Draws (GLPipeline.cpp): their own vertex array, the attributes it has enabled.
    GLuint m_drawVao = 0;
    uint32_t m_enabledAttributes = 0;
    GLuint m_drawIndices = 0; // the index buffer bound to m_drawVao
    bool BindDraw(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer, uint32_t stride,
                  uint32_t offset);
    uint64_t m_drawCalls = 0;
    int32_t m_lastDrawPrimitive = 0;
    int32_t m_lastDrawCount = 0;
    bool m_lastDrawIndexed = false;
};

// Compiles and links a vertex and a fragment stage. 0 when either fails, with what
// went wrong in log and the failing stage in failedStage (0 vertex; 1 fragment or
// link); -1 there on success.
GLuint GL_LinkProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log,
                      int32_t* failedStage);
