// The GPU layer with no GPU: for runs without a display or OpenGL. Every call
// succeeds and nothing is drawn; read-backs answer zeros.
#pragma once

#include "GPUDevice.h"

// Implements the GPUDevice interface with no window, display or drawing behind it. Calls that
// change drawing state, upload texture pixels or draw do nothing, while creation, size queries and
// read-backs keep to a small record of the device, swap chain and size. The expected order is
// CreateDevice, then CreateSwapChain, then Present or ReadBackBuffer, which fail without a swap
// chain. Buffers are the exception to the empty bodies: their bytes are really stored, so that
// callers can map and write them.
class NullDevice : public GPUDevice {
public:
    GPUResult CreateDevice(GPUDeviceInfo* info) override;
    // Drops the swap chain together with the device, so Present fails afterwards until both are
    // created again. The last width and height stay readable.
    void ReleaseDevice() override { m_device = false; m_swapChain = false; }
    bool HasDevice() const override { return m_device; }
    bool HasDisplay() const override { return false; }

    GPUResult CreateSwapChain(int32_t width, int32_t height, bool fullScreen) override;
    GPUResult ResizeBuffers(int32_t width, int32_t height) override;
    // Accepts either mode without recording it, and needs neither a device nor a swap chain.
    GPUResult SetFullscreenState(bool) override { return GPU_OK; }
    void ReleaseSwapChain() override { m_swapChain = false; }
    bool HasSwapChain() const override { return m_swapChain; }
    void GetBackBufferSize(int32_t* width, int32_t* height) const override;
    // Shows nothing and does not wait, whatever the interval; the result only tells whether a swap
    // chain exists.
    GPUResult Present(int32_t) override { return m_swapChain ? GPU_OK : GPU_ERROR_INVALID_CALL; }
    // There is no display to supply a blank, so callers get no frame pacing from this device.
    bool CanWaitForVBlank() override { return false; }

    void ShowWindow() override {}
    void SetWindowClientSize(int32_t width, int32_t height, bool centre) override;
    void GetWindowClientSize(int32_t* width, int32_t* height) const override;
    // Always focused, so code that idles while its window is in the background keeps running.
    bool WindowHasFocus() const override { return true; }
    // The same -1 that GLDevice gives when it has no window.
    int32_t WindowDisplay() const override { return -1; }

    // The mode queries fail without writing to the structure, so its contents must not be used
    // after false.
    bool GetDisplayMode(GPUDisplayMode*) const override { return false; }
    bool GetWindowDisplayMode(GPUDisplayMode*) const override { return false; }
    bool SetDisplayMode(const GPUDisplayMode&, bool) override { return false; }
    void GetDesktopSize(int32_t* width, int32_t* height) const override;
    void GetMousePosition(int32_t* x, int32_t* y) const override;
    void SetMousePosition(int32_t, int32_t) override {}

    GPUTextureObject* CreateTexture(const GPUTextureDesc& desc, const void* pixels, GPUResult* result) override;
    void DestroyTexture(GPUTextureObject* texture) override;
    // The pixels are dropped, which agrees with ReadTexture answering zeros whatever was uploaded.
    void UpdateTexture(GPUTextureObject*, int32_t, int32_t, int32_t, int32_t, int32_t, const void*, int32_t) override {}
    void SetTexture(int32_t, GPUTextureObject*) override {}
    void ResolveTexture(GPUTextureObject*) override {}
    bool ReadTexture(GPUTextureObject* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                     void* out) override;

    // Targets are not remembered, so DestroyTexture has no binding to clear and ReadBackBuffer is
    // unaffected by what is set here.
    void SetRenderTargets(GPUTextureObject* const*, GPUTextureObject*) override {}
    void ClearTargets(uint32_t, bool, bool, float, uint8_t, const int32_t*) override {}
    GPUTextureDesc TextureDesc(const GPUTextureObject* texture) const override;
    void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
    void BlitToBackBuffer(GPUTextureObject*, bool) override {}
    bool ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, void* out) override;
    void SetBlendState(const GPUBlendDesc&) override {}
    void SetDepthStencilState(const GPUDepthStencilDesc&) override {}
    void SetRasterizerState(const GPURasterizerDesc&) override {}
    void SetSamplerState(int32_t, const GPUSamplerDesc&) override {}
    void Finish() override {}

    GPUBufferObject* CreateBuffer(GPUBufferKind kind, GPUBufferUsage usage, uint32_t bytes,
                                  const void* data) override;
    void DestroyBuffer(GPUBufferObject* buffer) override;
    void UpdateBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, const void* data) override;
    void* MapBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, bool discard) override;
    // Nothing to hand back: MapBuffer gives out the buffer's own bytes, so writes made through it
    // are already in place.
    void UnmapBuffer(GPUBufferObject*) override {}
    void SetConstantBuffer(int32_t, GPUBufferObject*) override {}
    GPUShaderObject* CreateShader(const char* vertexSource, const char* fragmentSource, char* log,
                                  size_t logSize, int32_t* failedStage = nullptr) override;
    void DestroyShader(GPUShaderObject* shader) override;
    // A count of 0 means that a loop over the uniforms makes no pass. This agrees with
    // ShaderUniform, which returns false and leaves its output unwritten; the attribute pair below
    // works the same way.
    int32_t ShaderUniformCount(GPUShaderObject*) override { return 0; }
    bool ShaderUniform(GPUShaderObject*, int32_t, GPUUniformInfo*) override { return false; }
    int32_t ShaderAttributeCount(GPUShaderObject*) override { return 0; }
    bool ShaderAttribute(GPUShaderObject*, int32_t, char*, size_t) override { return false; }
    void SetShaderUniform(GPUShaderObject*, const GPUUniformInfo&, int32_t, const void*) override {}
    void BindUniformBlock(GPUShaderObject*, const char*, int32_t) override {}
    void BindSamplerStage(GPUShaderObject*, const char*, int32_t) override {}
    GPUInputLayoutObject* CreateInputLayout(const GPUInputElement* elements, int32_t count,
                                            GPUShaderObject* shader) override;
    void DestroyInputLayout(GPUInputLayoutObject* layout) override;
    void Draw(GPUShaderObject*, GPUInputLayoutObject*, GPUBufferObject*, uint32_t, uint32_t, int32_t,
              int32_t) override {}
    void DrawIndexed(GPUShaderObject*, GPUInputLayoutObject*, GPUBufferObject*, uint32_t, uint32_t, int32_t,
                     GPUBufferObject*, uint32_t, int32_t) override {}

private:
    // Set by CreateDevice and cleared by ReleaseDevice; gates the swap chain and the creation of
    // textures, buffers, shaders and layouts.
    bool m_device = false;
    // Never true without m_device: only CreateSwapChain sets it, after checking the device, and
    // ReleaseDevice clears both.
    bool m_swapChain = false;
    // One size serves as both back buffer and window client area, so the last of CreateSwapChain,
    // ResizeBuffers or SetWindowClientSize to store a size decides both. It is 0x0 until then.
    int32_t m_width = 0;
    int32_t m_height = 0;
};
