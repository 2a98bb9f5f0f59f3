// The state manager: the drawing state in the GPU layer's terms, with dirty groups
// that are rebuilt just before the batch draws. The GPU state cache sends it what
// changed; a few callers set it directly around their own drawing (save, restore).
#pragma once

#include <cstdint>

// Dirty group bits.
constexpr uint32_t kSMMatrices = 0x1;
constexpr uint32_t kSMBlend = 0x2;
constexpr uint32_t kSMDepthStencil = 0x4;
constexpr uint32_t kSMRasterizer = 0x8;
constexpr uint32_t kSMSampler0 = 0x10; // << stage
constexpr uint32_t kSMPixelMaterial = 0x1000;
constexpr uint32_t kSMVertexMaterial = 0x2000;
constexpr uint32_t kSMLighting = 0x4000;
constexpr uint32_t kSMAllButMatricesAndLighting = 0x3FFE;

struct StateValues {
    uint32_t srcBlend = 2, destBlend = 1, srcBlendAlpha = 2, destBlendAlpha = 1;
    uint32_t colourWriteMask = 15;
    bool blendEnable = false;
    bool depthEnable = true;
    uint32_t depthFunc = 4;
    bool depthWrite = true;
    bool lighting = true;
    uint32_t cullMode = 0;
    uint32_t fillMode = 3;
    uint32_t magFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t minFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t mipFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t addressU[8] = {};
    uint32_t addressV[8] = {};
    float minMip[8] = {};
    float maxMip[8] = {16, 16, 16, 16, 16, 16, 16, 16};
    float mipBias[8] = {};
    uint32_t maxAniso[8] = {16, 16, 16, 16, 16, 16, 16, 16};
    bool alphaTestEnable = false;
    uint32_t alphaRef = 0;
    bool fogEnable = false;
    uint32_t fogColour = 0;
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool stencilEnable = false;
    uint32_t stencilRef = 0, stencilReadMask = 0xFFFFFFFFu, stencilWriteMask = 0xFFFFFFFFu;
    uint32_t stencilFunc = 8, stencilFail = 1, stencilDepthFail = 1, stencilPass = 1;
};

// The built-in shaders' constant buffers, as their uniform blocks lay them out (std140).
struct MatrixConstants {
    float worldmat[16];
    float worldviewmat[16];
    float worldviewprojmat[16];
};
static_assert(sizeof(MatrixConstants) == 192);

struct LightConstants {
    float posdir[3];
    float range;
    float diffusecol[4];
};

struct LightingConstants {
    float ambientcol[4];
    LightConstants dirlights[8];
    LightConstants pointlights[8];
};
static_assert(sizeof(LightingConstants) == 528);

struct PixelMaterialConstants {
    uint32_t fogenable;
    float fogcol[3]; // three floats: a vec3 would start at 16 in std140
    uint32_t alphatestenable;
    float alpharef;
    float pad[2];
};
static_assert(sizeof(PixelMaterialConstants) == 32);

struct VertexMaterialConstants {
    uint32_t lightingenable;
    uint32_t fogenable;
    float fogstart;
    float rcpfogrange;
};
static_assert(sizeof(VertexMaterialConstants) == 16);

// What the lights put into the lighting constants: slot i enabled fills entry i of
// its kind's array; every other entry is {0, 1, 0, 1, 0, 0, 0, 0}.
struct LightSlot {
    bool enabled = false;
    int32_t kind = 0; // 0 directional, 1 point
    float posdir[3] = {0, 0, 0};
    float range = 0.0f;
    float colour[4] = {0, 0, 0, 0};
};

class StateManager {
public:
    static void SetRenderState(int32_t id, uint32_t value);
    static void SetSamplerState(int32_t stage, int32_t kind, uint32_t value);
    static void Flush(bool fixedFunction);
    static void Reset();
    static void Save();
    static void Restore();
    static void ReleaseStateObjects();
    static void ReleaseAll();
    static void MarkDirty(uint32_t groups);
    static uint32_t Dirty();
    static StateValues& Values();
    // Whether a texture is bound at a stage: its sampler is built only then. The
    // texture stages tell it; binding a texture to an empty stage marks the stage.
    static void SetStageBound(int32_t stage, bool bound);
    static bool Lighting();
    // Whether blending is on and its factors leave every fragment of full alpha as it is
    // (source weighed 1, destination 0, for colour and alpha): such fragments draw the
    // same pixels with blending off, which a software rasterizer fills much faster.
    static bool BlendKeepsOpaque();
    // While on, blending is sent off; only for draws whose every fragment has full alpha.
    static void SetOpaqueFill(bool on);

    // Constant buffers (uploaded by Flush with the fixed-function flag).
    static void UpdateMatrixConstants();
    static void UpdateVertexMaterialConstants();
    static void UpdateLightingConstants();
    static void UpdatePixelConstants();
    static void SetLight(int32_t slot, const LightSlot& light);
    static void SetAmbientColour(const float rgba[4]);
    static const LightSlot& Light(int32_t slot); // slot 0-7
    static const float* AmbientColour();
    // The last values uploaded (tests).
    static const MatrixConstants& MatrixData();
    static const VertexMaterialConstants& VertexMaterialData();
    static const LightingConstants& LightingData();
    static const PixelMaterialConstants& PixelMaterialData();
};

// The engine's numbers, which are Direct3D's, after its mapping rules.
uint32_t StateManager_MapBlend(uint32_t factor);
uint32_t StateManager_MapBlendAlpha(uint32_t factor);
uint32_t StateManager_MapCompare(uint32_t func);
uint32_t StateManager_MapStencilOp(uint32_t op);

// Sends the cache's flushed states to the state manager (start-up).
void StateManager_InstallAsCacheSink();
