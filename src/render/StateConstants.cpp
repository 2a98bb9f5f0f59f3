// Constant buffers of the built-in shaders: made on first use, refilled whole when
// their group is dirty.
#include "StateConstants.h"

#include "GraphicsDisplay.h"
#include "StateManager.h"
#include "TransformState.h"

#include <cstring>

namespace {

// Passed to GR_D3D_CheckResult in place of __LINE__, so the reported numbers stay the same when
// code here moves.
constexpr int32_t kLineMatrixBuffer = 423;
constexpr int32_t kLineLightingBuffer = 743;
constexpr int32_t kLinePixelBuffer = 669;
constexpr int32_t kLineVertexBuffer = 706;

// CPU copies of the four blocks. Each Update method rewrites its own copy before calling Upload,
// and the copy then stays for the Data accessors to return.
MatrixConstants g_matrices = {};
VertexMaterialConstants g_vertexMaterial = {};
LightingConstants g_lighting = {};
PixelMaterialConstants g_pixelMaterial = {};

// Lights and ambient colour live outside StateValues, so StateManager::Save and Restore leave them
// alone.
LightSlot g_lights[8];
float g_ambient[4] = {0, 0, 0, 1};

struct ConstantBuffer {
    GPUBufferObject* buffer = nullptr;
    int32_t binding;
    uint32_t size;
    int32_t line;
};

// The Update methods pick their buffer by literal index (0 matrices, 1 lighting, 2 pixel, 3
// vertex), so the order of these rows must not change.
ConstantBuffer g_buffers[4] = {
    {nullptr, kGPUBindingMatrices, sizeof(MatrixConstants), kLineMatrixBuffer},
    {nullptr, kGPUBindingLighting, sizeof(LightingConstants), kLineLightingBuffer},
    {nullptr, kGPUBindingPixelMaterial, sizeof(PixelMaterialConstants), kLinePixelBuffer},
    {nullptr, kGPUBindingVertexMaterial, sizeof(VertexMaterialConstants), kLineVertexBuffer},
};

void Upload(ConstantBuffer& cb, const void* data)
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu)
        return;
    if (!cb.buffer) {
        // The first upload passes the data as the buffer's initial contents, so no separate update
        // follows.
        cb.buffer = gpu->CreateBuffer(GPUBufferKind::Constant, GPUBufferUsage::Default, cb.size, data);
        GR_D3D_CheckResult(cb.buffer ? GPU_OK : GPU_E_OUTOFMEMORY, "GR_D3D_Device->CreateBuffer", __FILE__,
                           cb.line);
    } else {
        gpu->UpdateBuffer(cb.buffer, 0, cb.size, data);
    }
    gpu->SetConstantBuffer(cb.binding, cb.buffer);
}

// A null light stands for an unused entry. Writing the default then matters because g_lighting
// persists: a light switched off would otherwise keep its old values.
void FillLightEntry(LightConstants* entry, const LightSlot* light)
{
    static const LightConstants kUnused = {{0.0f, 1.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
    if (!light) {
        *entry = kUnused;
        return;
    }
    std::memcpy(entry->posdir, light->posdir, sizeof entry->posdir);
    entry->range = light->range;
    std::memcpy(entry->diffusecol, light->colour, sizeof entry->diffusecol);
}

} // namespace

void StateManager::UpdateMatrixConstants()
{
    const Matrix44* m = GR_Matrices();
    std::memcpy(g_matrices.worldmat, m[kMatrixWorld].m, 64);
    std::memcpy(g_matrices.worldviewmat, m[kMatrixWorldView].m, 64);
    Matrix44 wvp;
    // Only this product is computed here; the world and world-view matrices are copied as the
    // transform state holds them.
    Matrix_Multiply(&wvp, m[kMatrixWorldView], m[kMatrixProjection]);
    std::memcpy(g_matrices.worldviewprojmat, wvp.m, 64);
    Upload(g_buffers[0], &g_matrices);
}

void StateManager::UpdateVertexMaterialConstants()
{
    const StateValues& v = Values();
    g_vertexMaterial.lightingenable = v.lighting ? 1u : 0u;
    g_vertexMaterial.fogenable = v.fogEnable ? 1u : 0u;
    g_vertexMaterial.fogstart = v.fogStart;
    const float range = v.fogEnd - v.fogStart;
    // Fog from 100 to 300 gives 1/200 = 0.005. An end at or before the start gives 1, which avoids
    // dividing by zero or a negative factor.
    g_vertexMaterial.rcpfogrange = range > 0.0f ? 1.0f / range : 1.0f;
    Upload(g_buffers[3], &g_vertexMaterial);
}

void StateManager::UpdateLightingConstants()
{
    std::memcpy(g_lighting.ambientcol, g_ambient, sizeof g_ambient);
    for (int32_t i = 0; i < 8; ++i) {
        const LightSlot& light = g_lights[i];
        // Slots are not compacted: an enabled point light in slot 2 fills pointlights[2] and
        // leaves dirlights[2] at the default. A disabled slot resets both.
        FillLightEntry(&g_lighting.dirlights[i], light.enabled && light.kind == 0 ? &light : nullptr);
        FillLightEntry(&g_lighting.pointlights[i], light.enabled && light.kind == 1 ? &light : nullptr);
    }
    Upload(g_buffers[1], &g_lighting);
}

void StateManager::UpdatePixelConstants()
{
    const StateValues& v = Values();
    g_pixelMaterial.fogenable = v.fogEnable ? 1u : 0u;
    // The lowest byte is the first component: 0x00FF8000 becomes 0, 0.502, 1.
    for (int32_t i = 0; i < 3; ++i)
        g_pixelMaterial.fogcol[i] = static_cast<float>((v.fogColour >> (8 * i)) & 0xFF) / 255.0f;
    g_pixelMaterial.alphatestenable = v.alphaTestEnable ? 1u : 0u;
    g_pixelMaterial.alpharef = static_cast<float>(v.alphaRef) / 255.0f;
    g_pixelMaterial.pad[0] = g_pixelMaterial.pad[1] = 0.0f;
    Upload(g_buffers[2], &g_pixelMaterial);
}

// Stores a copy and marks the group; the upload waits for the next fixed-function flush. A slot
// outside 0-7 is ignored.
void StateManager::SetLight(int32_t slot, const LightSlot& light)
{
    if (slot < 0 || slot >= 8)
        return;
    g_lights[slot] = light;
    MarkDirty(kSMLighting);
}

void StateManager::SetAmbientColour(const float rgba[4])
{
    std::memcpy(g_ambient, rgba, sizeof g_ambient);
    MarkDirty(kSMLighting);
}

// An out-of-range slot yields a shared, disabled default light. Otherwise the reference is to the
// live slot, so a later SetLight changes what the caller sees.
const LightSlot& StateManager::Light(int32_t slot)
{
    static const LightSlot kNone;
    return slot >= 0 && slot < 8 ? g_lights[slot] : kNone;
}

const float* StateManager::AmbientColour()
{
    return g_ambient;
}

const MatrixConstants& StateManager::MatrixData()
{
    return g_matrices;
}

const VertexMaterialConstants& StateManager::VertexMaterialData()
{
    return g_vertexMaterial;
}

const LightingConstants& StateManager::LightingData()
{
    return g_lighting;
}

const PixelMaterialConstants& StateManager::PixelMaterialData()
{
    return g_pixelMaterial;
}

// Leaves the bits set, since dirty is passed by value; StateManager::Flush clears them afterwards.
void FlushConstants(uint32_t dirty)
{
    if (dirty & kSMMatrices)
        StateManager::UpdateMatrixConstants();
    if (dirty & kSMVertexMaterial)
        StateManager::UpdateVertexMaterialConstants();
    if (dirty & kSMLighting)
        StateManager::UpdateLightingConstants();
    if (dirty & kSMPixelMaterial)
        StateManager::UpdatePixelConstants();
}

void ReleaseConstantBuffers()
{
    GPUDevice* gpu = GR_GPU();
    for (ConstantBuffer& cb : g_buffers) {
        if (cb.buffer && gpu)
            gpu->DestroyBuffer(cb.buffer);
        // Cleared even without a device, so the next Upload creates a new buffer instead of using
        // a stale pointer.
        cb.buffer = nullptr;
    }
}
