// The cache itself, its stack, and the small GR_* setters over it.
#include "GPUStateCache.h"

#include "Console.h"
#include "GraphicsDisplay.h"
#include "IBuffer.h"
#include "ScriptValue.h"
#include "StateManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds two copies of each render state and sampler value: the wanted one in render and sampler,
// and the one last flushed in sentRender and sentSampler. Setters change only the wanted copy and
// mark the difference in the dirty words; Flush hands marked values to the sink and brings the
// sent copy level. Sampler values lie flat, indexed stage * kSamplerKinds + kind. The stack saves
// wanted values only, and depth counts its used entries.
struct CacheData {
    uint64_t renderDirty = 0;
    uint64_t samplerDirty[2] = {0, 0};
    uint32_t sentRender[kRenderStateCount] = {};
    uint32_t sentSampler[kSamplerValueCount] = {};
    uint32_t render[kRenderStateCount] = {};
    uint32_t sampler[kSamplerValueCount] = {};
    GPUStateSet stack[kGPUStateStackDepth] = {};
    int32_t depth = 0;
};

CacheData g_cache;
GPUStateSink g_sink;

// Last flags given through the per-stage setters. Push and Pop do not save them, so after a Pop
// they can differ from the sampler values in the cache.
bool g_interpolation[kSamplerStages] = {true, true, true, true, true, true, true, true};
bool g_repeat[kSamplerStages] = {};
bool g_perspective = true;
// The depth test asked for in 3D. It is kept apart from RS_ZTestEnable so that the request
// survives while 3D mode is off and the state itself is 0.
bool g_zTest3D = true;
bool g_mode3D = false;
int32_t g_verticalSign = 1;
GRFogRecord g_fog;

constexpr uint32_t kRenderDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0, 0x3F800000u, 0, 0, 0, 0, 3,
    15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6,
};
constexpr uint32_t kSamplerDefaults[kSamplerKinds] = {1, 1, 0, 0, 1, 0, 0x41800000u, 0, 16, 2};

// Index 70 is word 1, bit 6. The 64-bit one matters, as a plain int could not be shifted past bit
// 31.
void SetBit(uint64_t* words, int32_t index, bool on)
{
    const uint64_t bit = uint64_t{1} << (index % 64);
    if (on)
        words[index / 64] |= bit;
    else
        words[index / 64] &= ~bit;
}

// Expects a valid id; the public setter checks it, and Pop loops within range.
void SetRender(int32_t id, uint32_t value)
{
    CacheData& c = g_cache;
    if (c.render[id] == value)
        return;
    // The mark follows the sent value, not the previous one. With 1 sent, setting 0 marks the
    // state and setting 1 again before a Flush clears the mark, so the sink is not called for it.
    SetBit(&c.renderDirty, id, value != c.sentRender[id]);
    c.render[id] = value;
}

void SetSampler(int32_t index, uint32_t value)
{
    CacheData& c = g_cache;
    if (c.sampler[index] == value)
        return;
    SetBit(c.samplerDirty, index, value != c.sentSampler[index]);
    c.sampler[index] = value;
}

} // namespace

// Float-valued states travel through the uint32_t cache as raw bits: 1.0f is stored as 0x3F800000.
// memcpy copies the bits without breaking the aliasing rules, and BitsFloat reverses it.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Replaces the callbacks without replaying anything: a new sink receives only what is dirty at the
// next Flush, unless FlushAll marks more.
void GPUStateCache_SetSink(const GPUStateSink& sink)
{
    g_sink = sink;
}

void GPUStateCache::SetRenderState(int32_t id, uint32_t value)
{
    if (id >= 0 && id < kRenderStateCount)
        SetRender(id, value);
}

void GPUStateCache::SetSamplerState(int32_t stage, int32_t kind, uint32_t value)
{
    if (stage >= 0 && stage < kSamplerStages && kind >= 0 && kind < kSamplerKinds)
        SetSampler(stage * kSamplerKinds + kind, value);
}

// Answers the wanted value, flushed or not. An id out of range gives 0, which cannot be told from
// a state that is 0.
uint32_t GPUStateCache::GetRenderState(int32_t id)
{
    return id >= 0 && id < kRenderStateCount ? g_cache.render[id] : 0;
}

uint32_t GPUStateCache::GetSamplerState(int32_t stage, int32_t kind)
{
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds)
        return 0;
    return g_cache.sampler[stage * kSamplerKinds + kind];
}

// Differs from GetSamplerState between a set and the next Flush: this one still answers what was
// last flushed.
uint32_t GPUStateCache::GetFlushedSamplerState(int32_t stage, int32_t kind)
{
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds)
        return 0;
    return g_cache.sentSampler[stage * kSamplerKinds + kind];
}

// Sends render states before sampler values, each in ascending index order.
void GPUStateCache::Flush()
{
    CacheData& c = g_cache;
    if (c.renderDirty) {
        for (int32_t id = 0; id < kRenderStateCount; ++id) {
            if (!(c.renderDirty & (uint64_t{1} << id)))
                continue;
            if (g_sink.setRenderState)
                g_sink.setRenderState(id, c.render[id]);
            // Recorded as sent even when the sink has no callback, so later comparisons stay
            // consistent.
            c.sentRender[id] = c.render[id];
        }
        // Clears the whole word after the loop, so a render state set from inside setRenderState
        // could lose its mark here.
        c.renderDirty = 0;
    }
    if (c.samplerDirty[0] || c.samplerDirty[1]) {
        for (int32_t index = 0; index < kSamplerValueCount; ++index) {
            if (!(c.samplerDirty[index / 64] & (uint64_t{1} << (index % 64))))
                continue;
            if (g_sink.setSamplerState)
                g_sink.setSamplerState(index / kSamplerKinds, index % kSamplerKinds, c.sampler[index]);
            c.sentSampler[index] = c.sampler[index];
        }
        c.samplerDirty[0] = c.samplerDirty[1] = 0;
    }
}

// Marks each render state and the sampler values of stage 0, then flushes. Values of the other
// stages go out only if they were already dirty.
void GPUStateCache::FlushAll()
{
    CacheData& c = g_cache;
    c.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    for (int32_t kind = 0; kind < kSamplerKinds; ++kind)
        SetBit(c.samplerDirty, kind, true);
    Flush();
}

void GPUStateCache::SetDefaults()
{
    CacheData& c = g_cache;
    g_perspective = true;
    g_zTest3D = true;
    std::fill(std::begin(g_interpolation), std::end(g_interpolation), true);
    std::fill(std::begin(g_repeat), std::end(g_repeat), false);
    g_fog = GRFogRecord{};
    std::copy(std::begin(kRenderDefaults), std::end(kRenderDefaults), c.sentRender);
    for (int32_t stage = 0; stage < kSamplerStages; ++stage)
        std::copy(std::begin(kSamplerDefaults), std::end(kSamplerDefaults), c.sentSampler + stage * kSamplerKinds);
    std::copy(std::begin(c.sentRender), std::end(c.sentRender), c.render);
    std::copy(std::begin(c.sentSampler), std::end(c.sentSampler), c.sampler);
    // Both copies now agree, so the marks are set by hand; a Flush straight after this hands the
    // sink the full set of defaults.
    c.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    c.samplerDirty[0] = ~uint64_t{0};
    // The second word covers only the indices from 64 up; 80 values would give 0xFFFF.
    c.samplerDirty[1] = (uint64_t{1} << (kSamplerValueCount - 64)) - 1;
    // Drops saved entries, so a Pop that belongs to an earlier Push finds the stack empty.
    c.depth = 0;
}

void GPUStateCache::Push()
{
    CacheData& c = g_cache;
    // On a full stack nothing is saved and depth stays put, so the matching Pop would restore an
    // older entry.
    if (c.depth >= kGPUStateStackDepth) {
        DebugConsole->Output("GPU state stack has run out of space\n");
        return;
    }
    GPUStateSet& entry = c.stack[c.depth++];
    std::copy(std::begin(c.render), std::end(c.render), entry.render);
    std::copy(std::begin(c.sampler), std::end(c.sampler), entry.sampler);
}

void GPUStateCache::Pop()
{
    CacheData& c = g_cache;
    if (c.depth == 0) {
        // Entry 0 is all zeros when nothing was ever pushed (blending off, nothing
        // written): restoring it would make everything drawn afterwards invisible.
        DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
        return;
    }
    const GPUStateSet& entry = c.stack[--c.depth];
    // Restoring through SetRender and SetSampler keeps the marks exact: values changed since the
    // Push but never flushed lose their marks again, and the sink sees nothing until the next
    // Flush.
    for (int32_t id = 0; id < kRenderStateCount; ++id)
        SetRender(id, entry.render[id]);
    for (int32_t index = 0; index < kSamplerValueCount; ++index)
        SetSampler(index, entry.sampler[index]);
}

// Writes ids 1 to 35 as buffer_u32 and skips id 0. Float states go out as their bit patterns. The
// count returned is 35 even for a null buffer.
int32_t GPUStateCache::WriteRenderStates(IBuffer* buffer)
{
    if (!buffer)
        return 35;
    for (int32_t id = 1; id < kRenderStateCount; ++id) {
        ScriptValue value{};
        SetReal(&value, static_cast<double>(g_cache.render[id]));
        buffer->Write(buffer_u32, &value);
    }
    return 35;
}

bool GPUStateCache::AnyDirty()
{
    return g_cache.renderDirty || g_cache.samplerDirty[0] || g_cache.samplerDirty[1];
}

uint64_t GPUStateCache::RenderDirty()
{
    return g_cache.renderDirty;
}

// Unlike the getters it does no range check; the caller must pass a valid stage and kind.
bool GPUStateCache::SamplerDirty(int32_t stage, int32_t kind)
{
    const int32_t index = stage * kSamplerKinds + kind;
    return (g_cache.samplerDirty[index / 64] >> (index % 64)) & 1;
}

int32_t GPUStateCache::Depth()
{
    return g_cache.depth;
}

void GR_SetAlphaTestEnable(bool flag)
{
    if (GraphicsDisplay.device)
        GPUStateCache::SetRenderState(RS_AlphaTestEnable, flag ? 1 : 0);
}

void GR_SetAlphaTestRef(int32_t ref)
{
    GPUStateCache::SetRenderState(RS_AlphaTestRef, static_cast<uint32_t>(ref));
}

void GR_SetBlendMode(int32_t mode)
{
    // Factors use Direct3D 11 numbering: 5 and 6 are source alpha and its inverse, the usual
    // blend, kept for mode 0 and unknown modes. Mode 1 adds (destination 2, one); modes 2 and 3
    // use 4, inverse source colour, and mode 3 drops the source with 1, zero.
    uint32_t source = 5, destination = 6;
    switch (mode) {
    case 1:
        destination = 2;
        break;
    case 2:
        destination = 4;
        break;
    case 3:
        source = 1;
        destination = 4;
        break;
    default:
        break;
    }
    GPUStateCache::SetRenderState(RS_SrcBlend, source);
    GPUStateCache::SetRenderState(RS_DestBlend, destination);
    GPUStateCache::SetRenderState(RS_SrcBlendAlpha, source);
    GPUStateCache::SetRenderState(RS_DestBlendAlpha, destination);
}

// Takes factors already in the cache's numbering, unmapped and unchecked, and uses them for colour
// and alpha alike.
void GR_SetBlendModeExt(int32_t source, int32_t destination)
{
    GPUStateCache::SetRenderState(RS_SrcBlend, static_cast<uint32_t>(source));
    GPUStateCache::SetRenderState(RS_SrcBlendAlpha, static_cast<uint32_t>(source));
    GPUStateCache::SetRenderState(RS_DestBlend, static_cast<uint32_t>(destination));
    GPUStateCache::SetRenderState(RS_DestBlendAlpha, static_cast<uint32_t>(destination));
}

void GR_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha)
{
    GPUStateCache::SetRenderState(RS_ColourWriteEnable, (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) |
                                                            (alpha ? 8u : 0u));
}

void GR_SetCulling(bool flag)
{
    GPUStateCache::SetRenderState(RS_CullMode, flag ? 2 : 0);
}

void GR_SetFog(bool enable, uint32_t colour, int32_t start, int32_t end)
{
    g_fog.enabled = enable;
    // Forces the top byte to FF: 0x12345678 becomes 0xFF345678.
    g_fog.colour = (colour & 0x00FFFFFFu) | 0xFF000000u;
    // Distances keep only their low 16 bits, read as signed: 70000 becomes 4464.
    g_fog.start = static_cast<float>(static_cast<int16_t>(start));
    g_fog.end = static_cast<float>(static_cast<int16_t>(end));
    // Switching off leaves the other fog states in the cache as they were, while g_fog already
    // holds the new values.
    if (!enable) {
        GPUStateCache::SetRenderState(RS_FogEnable, 0);
        return;
    }
    GPUStateCache::SetRenderState(RS_FogEnable, 1);
    GPUStateCache::SetRenderState(RS_FogMode, 3);
    GPUStateCache::SetRenderState(RS_FogColour, g_fog.colour);
    GPUStateCache::SetRenderState(RS_FogStart, FloatBits(g_fog.start));
    GPUStateCache::SetRenderState(RS_FogEnd, FloatBits(g_fog.end));
}

const GRFogRecord& GR_GetFog()
{
    return g_fog;
}

void GR_SetLighting(bool flag)
{
    GPUStateCache::SetRenderState(RS_Lighting, flag ? 1 : 0);
}

void GR_SetPerspective(bool flag)
{
    g_perspective = flag;
}

bool GR_GetPerspective()
{
    return g_perspective;
}

void GR_SetShading(bool smooth)
{
    GPUStateCache::SetRenderState(RS_Shading, smooth ? 2 : 1);
}

void GR_SetZWriteEnable(bool flag)
{
    GPUStateCache::SetRenderState(RS_ZWriteEnable, flag ? 1 : 0);
}

// The request is always remembered, but the state becomes 1 only in 3D mode.
void GR_SetZTestEnable(bool flag)
{
    g_zTest3D = flag;
    GPUStateCache::SetRenderState(RS_ZTestEnable, g_mode3D && flag ? 1 : 0);
}

bool GR_GetZTestEnable3D()
{
    return g_zTest3D;
}

void GR_SetTextureInterpolationStage(int32_t stage, bool flag)
{
    if (stage < 0 || stage >= kSamplerStages)
        return;
    g_interpolation[stage] = flag;
    GPUStateCache::SetSamplerState(stage, SK_MagFilter, flag ? 1 : 0);
    GPUStateCache::SetSamplerState(stage, SK_MinFilter, flag ? 1 : 0);
}

void GR_SetTextureInterpolation(bool flag)
{
    for (int32_t stage = 0; stage < kSamplerStages; ++stage)
        GR_SetTextureInterpolationStage(stage, flag);
}

void GR_SetTextureRepeatStage(int32_t stage, bool flag)
{
    if (stage < 0 || stage >= kSamplerStages)
        return;
    g_repeat[stage] = flag;
    // Addressing is the inverse of the flag: 0 repeats, 1 does not.
    GPUStateCache::SetSamplerState(stage, SK_AddressU, flag ? 0 : 1);
    GPUStateCache::SetSamplerState(stage, SK_AddressV, flag ? 0 : 1);
}

void GR_SetTextureRepeat(bool flag)
{
    for (int32_t stage = 0; stage < kSamplerStages; ++stage)
        GR_SetTextureRepeatStage(stage, flag);
}

bool GR_GetAlphaTestEnable()
{
    return GPUStateCache::GetRenderState(RS_AlphaTestEnable) != 0;
}

int32_t GR_GetAlphaTestRef()
{
    return static_cast<int32_t>(GPUStateCache::GetRenderState(RS_AlphaTestRef));
}

// Answers for stage 0 alone, whatever the other stages were given.
bool GR_GetTextureInterpolation()
{
    return g_interpolation[0];
}

bool GR_GetTextureRepeat()
{
    return g_repeat[0];
}

bool GR_Get3DMode()
{
    return g_mode3D;
}

// Only records the mode. RS_ZTestEnable follows at the next GR_SetZTestEnable or
// GR_ResetRenderStates.
void GR_Set3DMode(bool on)
{
    g_mode3D = on;
}

int32_t GR_GetVerticalSign()
{
    return g_verticalSign;
}

void GR_ResetRenderStates()
{
    if (!GraphicsDisplay.device)
        return;
    StateManager::Reset();
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    GPUStateCache::SetRenderState(RS_ZTestEnable, g_mode3D && g_zTest3D ? 1 : 0);
    // Passes the recorded fog back through its setter, which rewrites the fog states in the cache
    // from g_fog.
    GR_SetFog(g_fog.enabled, g_fog.colour, static_cast<int32_t>(g_fog.start), static_cast<int32_t>(g_fog.end));
    GR_SetTextureInterpolation(GraphicsDisplay.textureInterpolation);
    // Spreads the repeat flag of stage 0 over all stages, replacing their own settings.
    GR_SetTextureRepeat(g_repeat[0]);
    GPUStateCache::FlushAll();
}
