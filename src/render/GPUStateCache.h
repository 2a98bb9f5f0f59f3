// The GPU state cache: every render state and the sampler values of the eight
// texture stages, with dirty bits against what was last sent to the state manager,
// and a stack of 32 saved sets. Nothing reaches the GPU until the batch flushes.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t kRenderStateCount = 36;
constexpr int32_t kSamplerStages = 8;
constexpr int32_t kSamplerKinds = 10;
constexpr int32_t kSamplerValueCount = kSamplerStages * kSamplerKinds;
constexpr int32_t kGPUStateStackDepth = 32;

// Render state ids.
enum RenderStateId : int32_t {
    RS_ZTestEnable = 1,
    RS_FillMode = 2,
    RS_Shading = 3,
    RS_ZWriteEnable = 4,
    RS_AlphaTestEnable = 5,
    RS_SrcBlend = 6,
    RS_DestBlend = 7,
    RS_CullMode = 8,
    RS_ZFunc = 9,
    RS_AlphaTestRef = 10,
    RS_AlphaTestFunc = 11,
    RS_BlendEnable = 12,
    RS_FogEnable = 13,
    RS_FogColour = 15,
    RS_FogMode = 16,
    RS_FogStart = 17,
    RS_FogEnd = 18,
    RS_Lighting = 21,
    RS_ColourWriteEnable = 24,
    RS_StencilEnable = 25,
    RS_StencilFail = 26,
    RS_StencilDepthFail = 27,
    RS_StencilPass = 28,
    RS_StencilFunc = 29,
    RS_StencilRef = 30,
    RS_StencilReadMask = 31,
    RS_StencilWriteMask = 32,
    RS_SepAlphaEnable = 33,
    RS_SrcBlendAlpha = 34,
    RS_DestBlendAlpha = 35,
};

// Sampler kinds of a stage.
enum SamplerKind : int32_t {
    SK_MagFilter = 0,
    SK_MinFilter = 1,
    SK_AddressU = 2,
    SK_AddressV = 3,
    SK_MipFilter = 4,
    SK_MinMip = 5,
    SK_MaxMip = 6,
    SK_MipBias = 7,
    SK_MaxAniso = 8,
    SK_MipEnable = 9,
};

struct GPUStateSet {
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kSamplerValueCount];
};

class GPUStateCache {
public:
    static void SetRenderState(int32_t id, uint32_t value);
    static void SetSamplerState(int32_t stage, int32_t kind, uint32_t value);
    static uint32_t GetRenderState(int32_t id);
    static uint32_t GetSamplerState(int32_t stage, int32_t kind);
    static uint32_t GetFlushedSamplerState(int32_t stage, int32_t kind);
    static void Flush();
    static void FlushAll();
    static void SetDefaults();
    static void Push();
    static void Pop();
    static int32_t WriteRenderStates(IBuffer* buffer);

    static bool AnyDirty();
    static uint64_t RenderDirty();
    // Bit n of the 80: bit n % 64 of word n / 64.
    static bool SamplerDirty(int32_t stage, int32_t kind);
    static int32_t Depth();
};

uint32_t FloatBits(float value);
float BitsFloat(uint32_t bits);

// Where flushed states go; the state manager installs itself (tests may watch).
struct GPUStateSink {
    void (*setRenderState)(int32_t id, uint32_t value) = nullptr;
    void (*setSamplerState)(int32_t stage, int32_t kind, uint32_t value) = nullptr;
};
void GPUStateCache_SetSink(const GPUStateSink& sink);

// The setters of the drawing and legacy 3D built-ins.
void GR_SetAlphaTestEnable(bool flag);
void GR_SetAlphaTestRef(int32_t ref);
void GR_SetBlendMode(int32_t mode);
void GR_SetBlendModeExt(int32_t source, int32_t destination);
void GR_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_SetCulling(bool flag);
void GR_SetFog(bool enable, uint32_t colour, int32_t start, int32_t end);
void GR_SetLighting(bool flag);
void GR_SetPerspective(bool flag);
void GR_SetShading(bool smooth);
void GR_SetZWriteEnable(bool flag);
void GR_SetZTestEnable(bool flag);
void GR_SetTextureInterpolation(bool flag);
void GR_SetTextureInterpolationStage(int32_t stage, bool flag);
void GR_SetTextureRepeat(bool flag);
void GR_SetTextureRepeatStage(int32_t stage, bool flag);
bool GR_GetAlphaTestEnable();
int32_t GR_GetAlphaTestRef();
bool GR_GetTextureInterpolation();
bool GR_GetTextureRepeat();
bool GR_GetPerspective();
bool GR_GetZTestEnable3D();
void GR_ResetRenderStates();

struct GRFogRecord {
    bool enabled = false;
    uint32_t colour = 0;
    float start = 0.0f;
    float end = 1.0f;
};
const GRFogRecord& GR_GetFog();

// The legacy 3D mode (Part of the legacy 3D transforms); read here, off until they exist.
bool GR_Get3DMode();
void GR_Set3DMode(bool on);
// +1, or -1 while a render target is flipped; projections built for the view and the GUI follow it.
int32_t GR_GetVerticalSign();
