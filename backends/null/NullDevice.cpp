// The null GPU layer: sizes are remembered so that the renderer's bookkeeping holds.
#include "NullDevice.h"

#include <cstring>
#include <vector>

// Keeps just enough state to answer a renderer without a GPU: a device flag, a swap chain flag,
// one width and height, and heap records for textures, buffers, shaders and layouts. CreateDevice
// must come first, since CreateSwapChain and the calls that create objects refuse without it. Each
// object is a plain allocation freed by its matching Destroy call; releasing the device frees none
// of them.
struct GPUTextureObject {
    GPUTextureDesc desc;
};

GPUResult NullDevice::CreateDevice(GPUDeviceInfo* info)
{
    m_device = true;
    // The caller may pass null when it does not want the description; the device counts as created
    // either way.
    if (info) {
        *info = GPUDeviceInfo{};
        info->driver = GPUDriverType::Null;
        info->maxTextureSize = 16384;
        std::strcpy(info->renderer, "null");
    }
    return GPU_OK;
}

GPUResult NullDevice::CreateSwapChain(int32_t width, int32_t height, bool)
{
    if (!m_device)
        return GPU_ERROR_INVALID_CALL;
    m_swapChain = true;
    m_width = width;
    m_height = height;
    return GPU_OK;
}

GPUResult NullDevice::ResizeBuffers(int32_t width, int32_t height)
{
    // Needs the swap chain, not just the device, and takes the new size as given, with no check
    // that it is positive.
    if (!m_swapChain)
        return GPU_ERROR_INVALID_CALL;
    m_width = width;
    m_height = height;
    return GPU_OK;
}

void NullDevice::GetBackBufferSize(int32_t* width, int32_t* height) const
{
    *width = m_width;
    *height = m_height;
}

void NullDevice::SetWindowClientSize(int32_t width, int32_t height, bool)
{
    // A zero or negative size leaves the old one standing. The size is shared with the back
    // buffer, so going from 640x480 to 800x600 here also widens what ReadBackBuffer accepts,
    // without a ResizeBuffers call.
    if (width > 0 && height > 0) {
        m_width = width;
        m_height = height;
    }
}

void NullDevice::GetWindowClientSize(int32_t* width, int32_t* height) const
{
    *width = m_width;
    *height = m_height;
}

void NullDevice::GetDesktopSize(int32_t* width, int32_t* height) const
{
    *width = 0;
    *height = 0;
}

void NullDevice::GetMousePosition(int32_t* x, int32_t* y) const
{
    *x = 0;
    *y = 0;
}

GPUTextureObject* NullDevice::CreateTexture(const GPUTextureDesc& desc, const void*, GPUResult* result)
{
    if (!m_device || desc.width <= 0 || desc.height <= 0) {
        // A missing device is reported ahead of a bad size: with no device, a 0x0 request gives
        // GPU_ERROR_INVALID_CALL, not GPU_E_INVALIDARG.
        if (result)
            *result = m_device ? GPU_E_INVALIDARG : GPU_ERROR_INVALID_CALL;
        return nullptr;
    }
    if (result)
        *result = GPU_OK;
    // Only the description is kept, which TextureDesc and the bounds check in ReadTexture rely on;
    // the pixels passed in are ignored.
    return new GPUTextureObject{desc};
}

void NullDevice::DestroyTexture(GPUTextureObject* texture)
{
    delete texture;
}

bool NullDevice::ReadTexture(GPUTextureObject* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                             void* out)
{
    if (!texture || !out || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > texture->desc.width ||
        y + height > texture->desc.height)
        return false;
    // Four bytes a pixel whatever the texture's format, so a 16x8 read writes 512 bytes and out
    // must have room for them.
    std::memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return true;
}

bool NullDevice::ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, void* out)
{
    if (!m_swapChain || !out || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > m_width ||
        y + height > m_height)
        return false;
    std::memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return true;
}

GPUTextureDesc NullDevice::TextureDesc(const GPUTextureObject* texture) const
{
    return texture ? texture->desc : GPUTextureDesc{};
}

// Buffers keep their bytes (a mapping must be writable); shaders and layouts are
// empty records.
struct GPUBufferObject {
    std::vector<uint8_t> bytes;
};

struct GPUShaderObject {
};

struct GPUInputLayoutObject {
};

GPUBufferObject* NullDevice::CreateBuffer(GPUBufferKind, GPUBufferUsage, uint32_t bytes, const void* data)
{
    if (!m_device)
        return nullptr;
    auto* buffer = new GPUBufferObject;
    // The resize zero-fills, so a buffer created without data reads as zeros; a size of 0 gives an
    // empty buffer and skips the copy.
    buffer->bytes.resize(bytes);
    if (data && bytes)
        std::memcpy(buffer->bytes.data(), data, bytes);
    return buffer;
}

void NullDevice::DestroyBuffer(GPUBufferObject* buffer)
{
    delete buffer;
}

void NullDevice::UpdateBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, const void* data)
{
    // The offset is tested first so that the unsigned subtraction cannot wrap. With 16 bytes held,
    // offset 12 and 8 bytes fail because 8 exceeds the 4 left.
    if (!buffer || !data || offset > buffer->bytes.size() || bytes > buffer->bytes.size() - offset)
        return;
    std::memcpy(buffer->bytes.data() + offset, data, bytes);
}

void* NullDevice::MapBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, bool)
{
    if (!buffer || offset > buffer->bytes.size() || bytes > buffer->bytes.size() - offset)
        return nullptr;
    // Points into the buffer's own storage, which is never resized after creation, so the pointer
    // holds until DestroyBuffer.
    return buffer->bytes.data() + offset;
}

GPUShaderObject* NullDevice::CreateShader(const char*, const char*, char* log, size_t logSize, int32_t* failedStage)
{
    // With a device, -1 goes with a shader returned; without one, 0 goes with null. The sources
    // are not looked at, so no text can make creation fail.
    if (failedStage)
        *failedStage = m_device ? -1 : 0;
    if (log && logSize)
        log[0] = '\0';
    return m_device ? new GPUShaderObject : nullptr;
}

void NullDevice::DestroyShader(GPUShaderObject* shader)
{
    delete shader;
}

GPUInputLayoutObject* NullDevice::CreateInputLayout(const GPUInputElement*, int32_t, GPUShaderObject* shader)
{
    return m_device && shader ? new GPUInputLayoutObject : nullptr;
}

void NullDevice::DestroyInputLayout(GPUInputLayoutObject* layout)
{
    delete layout;
}
