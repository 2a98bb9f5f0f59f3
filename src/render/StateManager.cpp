// Dirty groups become GPU-layer state at the flush before a draw.
#include "StateManager.h"

#include "GPUStateCache.h"
#include "GraphicsDisplay.h"
#include "RunnerHooks.h"
#include "StateConstants.h"

#include <cfloat>
#include <cstring>

namespace {

// The live values and a single saved copy: a second Save overwrites the first, so Save and Restore
// pairs cannot be nested.
StateValues g_values;
StateValues g_saved;
// Starts with every group dirty, so the first flush sends the complete state.
uint32_t g_dirty = 0xFFFFFFFFu;
bool g_stageBound[8] = {};
// Kept apart from g_values so that blendEnable still holds what the game asked for, and so that
// Save, Restore and Reset do not touch it.
bool g_opaqueFill = false;
// Mirrors kept outside the saved record.
bool g_lastDepthEnable = true;
bool g_lastFogEnable = false;
bool g_lastLighting = true;
uint32_t g_lastCullMode = 0;

// Needed after g_values is written without SetRenderState, as Reset and Restore do; otherwise the
// mirrors, and with them Lighting(), would report the earlier state.
void TakeMirrors()
{
    g_lastDepthEnable = g_values.depthEnable;
    g_lastFogEnable = g_values.fogEnable;
    g_lastLighting = g_values.lighting;
    g_lastCullMode = g_values.cullMode;
}

GPUBlendDesc BlendDesc()
{
    GPUBlendDesc d;
    // The opaque fill overrides the game's setting only in the descriptor sent to the device.
    d.enable = g_values.blendEnable && !g_opaqueFill;
    d.source = static_cast<uint8_t>(StateManager_MapBlend(g_values.srcBlend));
    d.destination = static_cast<uint8_t>(StateManager_MapBlend(g_values.destBlend));
    d.sourceAlpha = static_cast<uint8_t>(StateManager_MapBlendAlpha(g_values.srcBlendAlpha));
    d.destinationAlpha = static_cast<uint8_t>(StateManager_MapBlendAlpha(g_values.destBlendAlpha));
    d.writeMask = static_cast<uint8_t>(g_values.colourWriteMask & 15);
    return d;
}

GPUDepthStencilDesc DepthStencilDesc()
{
    GPUDepthStencilDesc d;
    d.depthEnable = g_values.depthEnable;
    d.depthWrite = g_values.depthWrite;
    d.depthFunc = static_cast<uint8_t>(StateManager_MapCompare(g_values.depthFunc));
    d.stencilEnable = g_values.stencilEnable;
    // The stored masks and reference are 32 bits wide, but only the low eight reach the
    // descriptor: the default 0xFFFFFFFF becomes 0xFF.
    d.readMask = static_cast<uint8_t>(g_values.stencilReadMask & 0xFF);
    d.writeMask = static_cast<uint8_t>(g_values.stencilWriteMask & 0xFF);
    d.fail = static_cast<uint8_t>(StateManager_MapStencilOp(g_values.stencilFail));
    d.depthFail = static_cast<uint8_t>(StateManager_MapStencilOp(g_values.stencilDepthFail));
    d.pass = static_cast<uint8_t>(StateManager_MapStencilOp(g_values.stencilPass));
    d.func = static_cast<uint8_t>(StateManager_MapCompare(g_values.stencilFunc));
    d.reference = static_cast<uint8_t>(g_values.stencilRef & 0xFF);
    return d;
}

GPURasterizerDesc RasterizerDesc()
{
    GPURasterizerDesc d;
    // Modes 1 and 2 both give wireframe; the default 3 and other values are solid. Likewise, a
    // cull mode other than 1 or 2 turns culling off.
    d.wireframe = g_values.fillMode == 1 || g_values.fillMode == 2;
    d.cull = g_values.cullMode == 1 || g_values.cullMode == 2 ? static_cast<uint8_t>(g_values.cullMode) : 0;
    return d;
}

GPUSamplerDesc SamplerDesc(int32_t stage)
{
    GPUSamplerDesc d;
    // The mip filter value picks both modes: 2 means anisotropic and leaves mipLinear false, 1
    // means linear mips. Address mode 0 wraps, and any other value does not.
    d.anisotropic = g_values.mipFilter[stage] == 2;
    d.minLinear = g_values.minFilter[stage] == 1;
    d.magLinear = g_values.magFilter[stage] == 1;
    d.mipLinear = g_values.mipFilter[stage] == 1;
    d.wrapU = g_values.addressU[stage] == 0;
    d.wrapV = g_values.addressV[stage] == 0;
    d.lodBias = g_values.mipBias[stage];
    d.maxAnisotropy = static_cast<int32_t>(g_values.maxAniso[stage]);
    d.minLod = g_values.minMip[stage];
    d.maxLod = g_values.maxMip[stage];
    return d;
}

void OnCacheRender(int32_t id, uint32_t value)
{
    StateManager::SetRenderState(id, value);
}

void OnCacheSampler(int32_t stage, int32_t kind, uint32_t value)
{
    StateManager::SetSamplerState(stage, kind, value);
}

} // namespace

// Factors 2-11, 14 and 15 pass unchanged; the rest, such as 0, 12 or 13, become 1 (zero).
uint32_t StateManager_MapBlend(uint32_t factor)
{
    return (factor >= 2 && factor <= 11) || factor == 14 || factor == 15 ? factor : 1;
}

// Direct3D takes no colour factors in the alpha slots, so each becomes its alpha counterpart:
// source colour 3 turns into source alpha 5, and inverse destination colour 10 into 8. Unknown
// values become 1 (zero).
uint32_t StateManager_MapBlendAlpha(uint32_t factor)
{
    switch (factor) {
    case 2:
    case 11:
    case 14:
    case 15:
        return factor;
    case 3:
    case 5:
        return 5;
    case 4:
    case 6:
        return 6;
    case 7:
    case 9:
        return 7;
    case 8:
    case 10:
        return 8;
    default:
        return 1;
    }
}

// Values outside 1-7 become 8, the comparison that always passes.
uint32_t StateManager_MapCompare(uint32_t func)
{
    return func >= 1 && func <= 7 ? func : 8;
}

// Values outside 2-8 become 1, which keeps the stored stencil value.
uint32_t StateManager_MapStencilOp(uint32_t op)
{
    return op >= 2 && op <= 8 ? op : 1;
}

// Records the value and marks the group that has to be rebuilt; nothing reaches the device before
// Flush. There is no comparison with the old value, so setting the same value again still marks
// the group. Ids without a case are ignored.
void StateManager::SetRenderState(int32_t id, uint32_t value)
{
    StateValues& v = g_values;
    const bool on = value != 0;
    switch (id) {
    case 1:
        v.depthEnable = on;
        g_lastDepthEnable = on;
        // A first-format game's depth test also switches depth writes.
        if (!Format2Game)
            v.depthWrite = on;
        g_dirty |= kSMDepthStencil;
        break;
    case 2:
        v.fillMode = value;
        g_dirty |= kSMRasterizer;
        break;
    // In a first-format game a later id 1 overwrites this value, so depth writes that differ from
    // the depth test must be set after it.
    case 4:
        v.depthWrite = on;
        g_dirty |= kSMDepthStencil;
        break;
    case 5:
        v.alphaTestEnable = on;
        g_dirty |= kSMPixelMaterial;
        break;
    case 6:
        v.srcBlend = value;
        g_dirty |= kSMBlend;
        break;
    case 7:
        v.destBlend = value;
        g_dirty |= kSMBlend;
        break;
    case 8:
        v.cullMode = value;
        g_lastCullMode = value;
        g_dirty |= kSMRasterizer;
        break;
    case 9:
        v.depthFunc = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 10:
        v.alphaRef = value;
        g_dirty |= kSMPixelMaterial;
        break;
    case 12:
        v.blendEnable = on;
        g_dirty |= kSMBlend;
        break;
    case 13:
        v.fogEnable = on;
        g_lastFogEnable = on;
        // Both the pixel and the vertex block carry a fog flag, so both are marked. The fog colour
        // is only in the pixel block, and start and end only in the vertex block.
        g_dirty |= kSMPixelMaterial | kSMVertexMaterial;
        break;
    case 15:
        v.fogColour = value;
        g_dirty |= kSMPixelMaterial;
        break;
    case 17:
        // Floats arrive inside the 32-bit value and go through BitsFloat, not a numeric cast.
        v.fogStart = BitsFloat(value);
        g_dirty |= kSMVertexMaterial;
        break;
    case 18:
        v.fogEnd = BitsFloat(value);
        g_dirty |= kSMVertexMaterial;
        break;
    case 21:
        v.lighting = on;
        g_lastLighting = on;
        g_dirty |= kSMVertexMaterial;
        break;
    case 24:
        v.colourWriteMask = value;
        g_dirty |= kSMBlend;
        break;
    case 25:
        v.stencilEnable = on;
        g_dirty |= kSMDepthStencil;
        break;
    case 26:
        v.stencilFail = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 27:
        v.stencilDepthFail = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 28:
        v.stencilPass = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 29:
        v.stencilFunc = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 30:
        v.stencilRef = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 31:
        v.stencilReadMask = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 32:
        v.stencilWriteMask = value;
        g_dirty |= kSMDepthStencil;
        break;
    case 34:
        v.srcBlendAlpha = value;
        g_dirty |= kSMBlend;
        break;
    case 35:
        v.destBlendAlpha = value;
        g_dirty |= kSMBlend;
        break;
    default:
        break;
    }
}

void StateManager::SetSamplerState(int32_t stage, int32_t kind, uint32_t value)
{
    // Keeps the stage inside the eight-element arrays.
    if (stage < 0 || stage >= 8 || kind < 0 || kind > 8)
        return;
    StateValues& v = g_values;
    switch (kind) {
    case 0:
        v.magFilter[stage] = value;
        break;
    case 1:
        v.minFilter[stage] = value;
        break;
    case 2:
        v.addressU[stage] = value;
        break;
    case 3:
        v.addressV[stage] = value;
        break;
    case 4:
        v.mipFilter[stage] = value;
        break;
    case 5:
        v.minMip[stage] = BitsFloat(value);
        break;
    case 6:
        v.maxMip[stage] = BitsFloat(value);
        break;
    case 7:
        v.mipBias[stage] = BitsFloat(value);
        break;
    case 8:
        v.maxAniso[stage] = value;
        break;
    default:
        break;
    }
    // A stage without a texture only stores the value; SetStageBound marks the sampler once a
    // texture arrives.
    if (g_stageBound[stage])
        g_dirty |= kSMSampler0 << stage;
}

// Sends each dirty group once, however many states in it changed. Constants go out only for the
// built-in shaders.
void StateManager::Flush(bool fixedFunction)
{
    GPUDevice* gpu = GR_GPU();
    // Returning here keeps the dirty bits, so changes made without a device go out at the first
    // flush that has one.
    if (!g_dirty || !gpu || !GraphicsDisplay.device)
        return;
    if (fixedFunction)
        FlushConstants(g_dirty);
    if (g_dirty & kSMBlend)
        gpu->SetBlendState(BlendDesc());
    if (g_dirty & kSMDepthStencil)
        gpu->SetDepthStencilState(DepthStencilDesc());
    if (g_dirty & kSMRasterizer)
        gpu->SetRasterizerState(RasterizerDesc());
    // The eight sampler bits run from 0x10 to 0x800, just below kSMPixelMaterial.
    for (int32_t stage = 0; stage < 8; ++stage)
        if (g_dirty & (kSMSampler0 << stage))
            gpu->SetSamplerState(stage, SamplerDesc(stage));
    // A game shader binds its own constants: the built-in shaders' stay dirty for the
    // next fixed-function draw.
    g_dirty &= fixedFunction ? 0u : (kSMMatrices | kSMPixelMaterial | kSMVertexMaterial | kSMLighting);
}

bool StateManager::BlendKeepsOpaque()
{
    // False here means there is no blending to switch off, not that opaque pixels would change.
    if (!g_values.blendEnable)
        return false;
    // Device factor codes: 0 and 1 zero, 2 one, 5 source alpha, 6 one minus source alpha.
    auto one = [](uint32_t factor) { return factor == 2 || factor == 5; };
    // At full alpha, source alpha weighs 1 and its inverse 0. Factors 5 and 6 therefore qualify,
    // while 5 and 2 do not, because the destination would still be added.
    auto zero = [](uint32_t factor) { return factor <= 1 || factor == 6; };
    return one(StateManager_MapBlend(g_values.srcBlend)) && zero(StateManager_MapBlend(g_values.destBlend)) &&
           one(StateManager_MapBlendAlpha(g_values.srcBlendAlpha)) &&
           zero(StateManager_MapBlendAlpha(g_values.destBlendAlpha));
}

void StateManager::SetOpaqueFill(bool on)
{
    if (g_opaqueFill == on)
        return;
    g_opaqueFill = on;
    // With blending off the descriptor is the same either way, so nothing needs resending.
    if (g_values.blendEnable)
        g_dirty |= kSMBlend;
}

// Restores only the fields assigned here: depth writes, stencil, fog, colour mask and sampler
// values keep their current settings. Matrices and lighting are left out of the mark, since
// nothing here changes them.
void StateManager::Reset()
{
    g_dirty |= kSMAllButMatricesAndLighting;
    g_values.lighting = true;
    g_values.blendEnable = false;
    g_values.depthEnable = true;
    g_values.fillMode = 3;
    g_values.srcBlend = g_values.srcBlendAlpha = 2;
    g_values.destBlend = g_values.destBlendAlpha = 1;
    g_values.cullMode = 0;
    TakeMirrors();
}

void StateManager::Save()
{
    g_saved = g_values;
}

void StateManager::Restore()
{
    g_values = g_saved;
    // Marks the groups without comparing old and new values, so even a restore that changes
    // nothing resends them.
    g_dirty |= kSMAllButMatricesAndLighting;
    TakeMirrors();
}

void StateManager::ReleaseStateObjects()
{
    // The layer applies state directly: a new device only needs everything sent again.
    g_dirty = 0xFFFFFFFFu;
}

// Unlike ReleaseStateObjects, this also drops the constant buffers. Marking everything makes the
// next fixed-function flush create and fill them again.
void StateManager::ReleaseAll()
{
    ReleaseConstantBuffers();
    g_dirty = 0xFFFFFFFFu;
}

void StateManager::MarkDirty(uint32_t groups)
{
    g_dirty |= groups;
}

uint32_t StateManager::Dirty()
{
    return g_dirty;
}

// The reference is writable, but writing through it marks no group and updates no mirror: a caller
// that does so must call MarkDirty itself.
StateValues& StateManager::Values()
{
    return g_values;
}

void StateManager::SetStageBound(int32_t stage, bool bound)
{
    if (stage < 0 || stage >= 8)
        return;
    // Only the change from empty to bound marks the sampler, which picks up values stored while
    // the stage was empty. Replacing one texture with another sends nothing.
    if (bound && !g_stageBound[stage])
        g_dirty |= kSMSampler0 << stage;
    g_stageBound[stage] = bound;
}

// Reads the mirror, which follows SetRenderState, Reset and Restore but not direct writes through
// Values().
bool StateManager::Lighting()
{
    return g_lastLighting;
}

// From here on, states the cache passes to its sink arrive in SetRenderState and SetSamplerState.
void StateManager_InstallAsCacheSink()
{
    GPUStateSink sink;
    sink.setRenderState = &OnCacheRender;
    sink.setSamplerState = &OnCacheSampler;
    GPUStateCache_SetSink(sink);
}
