// The vertex batch on a real OpenGL context: orientation of what lands in a render
// target, clears, and what makes one draw or two.
#include "RenderTestSupport.h"

#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "Matrix44.h"
#include "StateManager.h"
#include "TargetStack.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

GPUTexture* AsBatchTexture(GPUTexture* texture)
{
    return texture;
}

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class VertexBatchTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        if (IsSkipped())
            return;
        StateManager_InstallAsCacheSink();
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
        VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
        GPUStateCache::SetDefaults();
        GR_ResetRenderStates();
    }

    void TearDown() override
    {
        VertexBuilder_Flush();
        VertexBuilder_SetTextureBinder(nullptr);
        GR_D3D_SetColourTarget(0, nullptr);
        GR_D3D_UnbindAllTextures();
        for (GPUTexture* t : made)
            GPUTexture_Destroy(t);
        GR_ResetMatrices();
        GLRenderTest::TearDown();
    }

    GPUTexture* Target(int32_t width, int32_t height)
    {
        GPUTexture* t =
            GPUTexture_CreateEmpty(width, height, 0, kTexCreateRenderTarget | kTexCreateDepth, kTexFormatRGBA8);
        made.push_back(t);
        return t;
    }

    GPUTexture* Texture(int32_t width, int32_t height, const uint32_t* pixels)
    {
        GPUTextureReport report;
        GPUTexture* t = GPUTexture_CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels), width, height, &report);
        made.push_back(t);
        return t;
    }

    // Makes the texture the target with a 2D view of its whole area.
    void DrawInto(GPUTexture* target, int32_t width, int32_t height)
    {
        VertexBuilder_Flush();
        GR_D3D_SetColourTarget(0, target);
        GR_D3D_SetViewport(0, 0, width, height);
        GR_SetViewArea(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
        GR_D3D_Clear(0, 1.0f, 0, kClearColour | kClearDepth);
    }

    static void Rect(float x, float y, float w, float h, uint32_t colour, float z = 0.0f)
    {
        auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleList, nullptr, 16, 6));
        ASSERT_NE(v, nullptr);
        const VertexColoured tl{x, y, z, colour}, tr{x + w, y, z, colour}, br{x + w, y + h, z, colour},
            bl{x, y + h, z, colour};
        v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
    }

    static void TexturedQuad(GPUTexture* texture, float x, float y, float w, float h)
    {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, 24, 6));
        ASSERT_NE(v, nullptr);
        const VertexTextured tl{0, 0, kWhite, x, y, 0}, tr{1, 0, kWhite, x + w, y, 0},
            br{1, 1, kWhite, x + w, y + h, 0}, bl{0, 1, kWhite, x, y + h, 0};
        v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
    }

    std::array<uint8_t, 4> Pixel(GPUTexture* target, int32_t x, int32_t y)
    {
        VertexBuilder_Flush();
        std::array<uint8_t, 4> p{};
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), x, y, 1, 1, p.data()));
        return p;
    }

    std::vector<GPUTexture*> made;
};

using Bytes = std::array<uint8_t, 4>;

TEST_F(VertexBatchTest, CornersAndTheTopLeftTexelLandWhereTheyAreDrawn)
{
    GPUTexture* target = Target(256, 144);
    DrawInto(target, 256, 144);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    Rect(0, 0, 1, 1, kRed);
    Rect(255, 0, 1, 1, kGreen);
    Rect(0, 143, 1, 1, kBlue);
    Rect(255, 143, 1, 1, kWhite);
    const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
    GPUTexture* texture = Texture(2, 2, texels);
    TexturedQuad(AsBatchTexture(texture), 100, 50, 2, 2);
    EXPECT_EQ(Pixel(target, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(target, 255, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(target, 0, 143), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(target, 255, 143), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(target, 1, 1), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(target, 100, 50), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(target, 101, 50), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(target, 100, 51), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(target, 101, 51), (Bytes{255, 255, 255, 255}));
}

TEST_F(VertexBatchTest, TheWindowBackBufferHasTheSameOrientation)
{
    VertexBuilder_Flush();
    GR_D3D_SetColourTarget(0, nullptr);
    GR_D3D_SetViewport(0, 0, 64, 64);
    GR_SetViewArea(0, 0, 64, 64, 0);
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour);
    Rect(0, 0, 1, 1, kRed);
    Rect(63, 63, 1, 1, kGreen);
    VertexBuilder_Flush();
    EXPECT_EQ(ReadBack(0, 0, 1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(ReadBack(63, 63, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
}

// Probes depth by drawing at z 0.5 with "less": pixels pass where the depth is above.
void ProbeDepth(uint32_t colour)
{
    Matrix44 identity;
    Matrix_Identity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    GPUStateCache::SetRenderState(RS_ZTestEnable, 1);
    GPUStateCache::SetRenderState(RS_ZWriteEnable, 0);
    GPUStateCache::SetRenderState(RS_ZFunc, 2);
    auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
    const float c[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        v[i] = {c[i][0], c[i][1], 0.5f, colour};
    VertexBuilder_Flush();
}

TEST_F(VertexBatchTest, AWholeTargetClearSetsDepthOneAPartialOneThePassedDepthInside)
{
    GPUTexture* target = Target(32, 16);
    DrawInto(target, 32, 16);
    GR_D3D_Clear(0xFF000000u, 0.25f, 0, kClearColour | kClearDepth);
    ProbeDepth(kRed);
    EXPECT_EQ(Pixel(target, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(target, 31, 15), (Bytes{255, 0, 0, 255}));

    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_D3D_Clear(0xFF00FF00u, 0.25f, 0, kClearColour | kClearDepth);
    GR_D3D_SetViewport(0, 0, 32, 16);
    ProbeDepth(kBlue);
    EXPECT_EQ(Pixel(target, 0, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(target, 15, 15), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(target, 16, 0), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(target, 31, 15), (Bytes{0, 0, 255, 255}));

    // Colour only in part: the depth stays as it was.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_D3D_Clear(0xFFFFFFFFu, 0.25f, 0, kClearColour);
    GR_D3D_SetViewport(0, 0, 32, 16);
    ProbeDepth(kRed);
    EXPECT_EQ(Pixel(target, 0, 0), (Bytes{255, 0, 0, 255}));
}

TEST_F(VertexBatchTest, ClearsIgnoreALeftoverScissorAndWriteMasks)
{
    GPUTexture* target = Target(8, 8);
    DrawInto(target, 8, 8);
    GR_SetColourWriteEnable(false, false, false, false);
    VertexBuilder_Flush();
    glScissor(0, 0, 1, 1);
    GR_D3D_Clear(0x000000FFu, 1.0f, 0, 7); // draw_clear of red
    EXPECT_EQ(Pixel(target, 7, 7), (Bytes{255, 0, 0, 0}));
    glScissor(0, 0, 1, 1);
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7); // draw_clear_alpha of red, 1
    EXPECT_EQ(Pixel(target, 7, 7), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(target, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ColourWriteEnable), 0u);
}

TEST_F(VertexBatchTest, CompatibleReservationsShareADrawAndAnyChangeSplitsThem)
{
    GPUTexture* target = Target(16, 16);
    DrawInto(target, 16, 16);
    const uint32_t texel = kWhite;
    GPUTexture* a = AsBatchTexture(Texture(1, 1, &texel));
    GPUTexture* b = AsBatchTexture(Texture(1, 1, &texel));
    struct Case {
        const char* name;
        void (*between)(GPUTexture*, GPUTexture*);
        int32_t draws;
    };
    const Case cases[] = {
        {"same texture", [](GPUTexture* t, GPUTexture*) { TexturedQuad(t, 0, 0, 1, 1); }, 1},
        {"texture change", [](GPUTexture*, GPUTexture* u) { TexturedQuad(u, 0, 0, 1, 1); }, 2},
        {"format change", [](GPUTexture*, GPUTexture*) { Rect(0, 0, 1, 1, kRed); }, 2},
        {"render state change",
         [](GPUTexture* t, GPUTexture*) {
             GR_SetBlendMode(1);
             TexturedQuad(t, 0, 0, 1, 1);
         },
         2},
        {"primitive change",
         [](GPUTexture* t, GPUTexture*) {
             auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimLineList, t, 24, 2));
             v[0] = {0, 0, kWhite, 0, 0, 0};
             v[1] = {0, 0, kWhite, 4, 4, 0};
         },
         2},
    };
    for (const Case& c : cases) {
        GR_ResetRenderStates();
        VertexBuilder_Flush();
        const uint32_t before = GR_DrawCount;
        TexturedQuad(a, 2, 2, 4, 4);
        c.between(a, b);
        VertexBuilder_Flush();
        EXPECT_EQ(GR_DrawCount - before, static_cast<uint32_t>(c.draws)) << c.name;
    }
}

TEST_F(VertexBatchTest, AFanIsDrawnAsATriangleListAndStripsAreDrawnAlone)
{
    GPUTexture* target = Target(16, 16);
    DrawInto(target, 16, 16);
    auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleFan, nullptr, 16, 5));
    const float p[5][2] = {{8, 8}, {0, 0}, {16, 0}, {16, 16}, {0, 16}};
    for (int i = 0; i < 5; ++i)
        v[i] = {p[i][0], p[i][1], 0, kGreen};
    VertexBuilder_Flush();
    EXPECT_EQ(device.LastDrawPrimitive(), kPrimTriangleList);
    EXPECT_EQ(device.LastDrawCount(), 9);
    EXPECT_EQ(Pixel(target, 8, 2), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(target, 14, 8), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(target, 8, 14), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(target, 2, 8), (Bytes{0, 0, 0, 0})); // (0, 4, 1) is not part of a fan of 5

    // A strip is flushed by the next reservation whatever it is.
    const uint32_t before = GR_DrawCount;
    VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4);
    std::memset(VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, 16, 0), 0, 0);
    VertexBuilder_Flush();
    EXPECT_EQ(GR_DrawCount - before, 1u);
}

TEST_F(VertexBatchTest, StagingGrowsByThePartsRules)
{
    GPUTexture* target = Target(4, 4);
    DrawInto(target, 4, 4);
    ASSERT_NE(VertexBuilder_AllocVerts(kPrimPointList, nullptr, 16, 20000), nullptr);
    EXPECT_EQ(VertexBuilder_PendingCount(), 20000);
    EXPECT_GE(VertexBuilder_StagingBytes(), 320000u);
    VertexBuilder_ReleaseVerts(20000);
    VertexBuilder_Flush();

    // 6,000 + 6,000 does not fit 8,192: flushed, and the block grows to hold 12,000.
    GPUStateCache::SetDefaults();
    VertexBuilder_Flush();
    uint32_t before = GR_DrawCount;
    auto fill = [](int32_t n) {
        auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimPointList, nullptr, 16, n));
        ASSERT_NE(v, nullptr);
        for (int32_t i = 0; i < n; ++i)
            v[i] = {0.5f, 0.5f, 0, kRed};
    };
    VertexBuilder_FreeStaging();
    fill(6000);
    EXPECT_EQ(VertexBuilder_StagingBytes(), 131072u);
    fill(6000);
    EXPECT_EQ(GR_DrawCount - before, 1u);
    EXPECT_EQ(VertexBuilder_StagingBytes(), 262144u);
    fill(6000);
    EXPECT_EQ(VertexBuilder_PendingCount(), 12000);
    VertexBuilder_Flush();
    EXPECT_EQ(GR_DrawCount - before, 2u);
}

TEST_F(VertexBatchTest, TheRingAppendsWithinAFrameAndReusesInALaterOne)
{
    GPUTexture* target = Target(4, 4);
    DrawInto(target, 4, 4);
    auto batch = [](int32_t n) {
        auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimPointList, nullptr, 16, n));
        for (int32_t i = 0; i < n; ++i)
            v[i] = {0.5f, 0.5f, 0, kRed};
        VertexBuilder_Flush();
    };
    VertexBuilder_CreateBuiltins(); // an empty ring
    const int32_t start = VertexBuilder_RingCount();
    ASSERT_EQ(start, 0);
    // Each batch of 16,384 vertices takes 262,144 bytes: two fit a 589,824-byte buffer.
    for (int i = 0; i < 4; ++i)
        batch(16384);
    EXPECT_EQ(VertexBuilder_RingCount(), start + 2);
    VertexBuilder_BeginFrame();
    for (int i = 0; i < 4; ++i)
        batch(16384);
    EXPECT_EQ(VertexBuilder_RingCount(), start + 2);
    // A batch larger than any buffer gets one of exactly its size.
    batch(40000);
    EXPECT_EQ(VertexBuilder_RingCount(), start + 3);
}

// A list longer than a part is drawn in parts, the device flushed between them: the
// picture is the one drawn rect by rect (overlapping, so a lost or reordered part shows).
TEST_F(VertexBatchTest, ALongTriangleListIsDrawnInPartsWithThePixelsOfOneDrawPerRect)
{
    constexpr int32_t kRects = 5000;
    static_assert(kRects * 6 > 2 * kVertexBuilderSplitVertices);
    const uint32_t colours[] = {kRed, kGreen, kBlue, kWhite, 0xFF00FFFFu};
    auto draw = [&](bool flushEach) {
        for (int32_t i = 0; i < kRects; ++i) {
            Rect(static_cast<float>(i * 7 % 29), static_cast<float>(i * 13 % 31), 3.0f + i % 5, 2.0f + i % 4,
                 colours[(i / 3) % 5]);
            if (flushEach)
                VertexBuilder_Flush();
        }
        VertexBuilder_Flush();
    };
    auto picture = [&](GPUTexture* target) {
        std::vector<uint8_t> pixels(32 * 32 * 4);
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), 0, 0, 32, 32, pixels.data()));
        return pixels;
    };
    GPUTexture* rectByRect = Target(32, 32);
    DrawInto(rectByRect, 32, 32);
    draw(true);
    GPUTexture* inParts = Target(32, 32);
    DrawInto(inParts, 32, 32);
    const uint32_t before = GR_DrawCount;
    draw(false);
    const int32_t vertices = kRects * 6;
    // At least as many draws as parts (the staging block's growth may flush earlier too).
    EXPECT_GE(GR_DrawCount - before, static_cast<uint32_t>(vertices / kVertexBuilderSplitVertices));
    EXPECT_LE(device.LastDrawCount(), kVertexBuilderSplitVertices);
    const std::vector<uint8_t> expected = picture(rectByRect);
    EXPECT_EQ(picture(inParts), expected);
    EXPECT_NE(std::count(expected.begin(), expected.end(), uint8_t{255}), 0);
}

// Quads go to the GPU as four vertices and shared indices; whatever the batch holds,
// the picture is the one drawn with every vertex sent (turned, overlapping, blended
// quads of both shapes, a batch wider than one indexed draw, and batches that are not
// all quads).
TEST_F(VertexBatchTest, QuadsDrawnThroughSharedIndicesHaveThePixelsOfEveryVertexSent)
{
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = (0x40u + i * 12u) << 24 | (i * 16u) << 16 | (255u - i * 9u) << 8 | (i * 40u % 256u);
    GPUTexture* texture = AsBatchTexture(Texture(4, 4, texels));
    const uint32_t colours[] = {kRed, kGreen, kBlue, kWhite, 0x80FFFFFFu, 0xC000FFFFu};
    // Quad i: corners turned by a little, every third one mirrored (culled: a triangle
    // of the wrong winding shows), colours per corner; shape 0 is a b c c d a, 1 is
    // a b c b d c.
    auto quad = [&](VertexTextured* v, int32_t i, int shape) {
        const float angle = 0.05f * static_cast<float>(i % 23);
        const float cx = static_cast<float>(i * 7 % 61) + 0.3f, cy = static_cast<float>(i * 11 % 59) + 0.6f;
        const float w = 2.5f + static_cast<float>(i % 7), h = 1.5f + static_cast<float>(i % 5);
        const float m = i % 3 == 0 ? -1.0f : 1.0f;
        const float dx[4] = {-w * m, w * m, w * m, -w * m}, dy[4] = {-h, -h, h, h};
        const float u[4] = {0, 1, 1, 0}, t[4] = {0, 0, 1, 1};
        VertexTextured c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = {u[k], t[k], colours[(i + k) % 6], cx + dx[k] * std::cos(angle) - dy[k] * std::sin(angle),
                    cy + dx[k] * std::sin(angle) + dy[k] * std::cos(angle), 0};
        if (shape == 0)
            v[0] = c[0], v[1] = c[1], v[2] = c[2], v[3] = c[2], v[4] = c[3], v[5] = c[0];
        else
            v[0] = c[0], v[1] = c[1], v[2] = c[3], v[3] = c[1], v[4] = c[2], v[5] = c[3];
    };
    struct Case {
        const char* name;
        bool indexed; // drawn through the indices when indexing is on
        void (*draw)(GPUTexture*, const decltype(quad)&);
    };
    const Case cases[] = {
        {"quads one by one", true,
         [](GPUTexture* tex, const decltype(quad)& q) {
             for (int32_t i = 0; i < 300; ++i) {
                 q(static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, tex, 24, 6)), i, 0);
             }
         }},
        {"crossing quads", true,
         [](GPUTexture* tex, const decltype(quad)& q) {
             for (int32_t i = 0; i < 300; ++i)
                 q(static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, tex, 24, 6)), i, 1);
         }},
        {"more quads than one indexed draw holds", true,
         [](GPUTexture* tex, const decltype(quad)& q) {
             constexpr int32_t kQuads = kVertexBuilderMaxVerts / 4 + 900;
             auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, tex, 24, kQuads * 6));
             for (int32_t i = 0; i < kQuads; ++i)
                 q(v + i * 6, i, 0);
         }},
        {"the shapes mixed", false,
         [](GPUTexture* tex, const decltype(quad)& q) {
             for (int32_t i = 0; i < 300; ++i)
                 q(static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, tex, 24, 6)), i, i == 150);
         }},
        {"a lone triangle among quads", false,
         [](GPUTexture* tex, const decltype(quad)& q) {
             for (int32_t i = 0; i < 300; ++i) {
                 q(static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, tex, 24, 6)), i, 0);
                 if (i == 200) {
                     auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, tex, 24, 3));
                     v[0] = {0, 0, kGreen, 0, 0, 0}, v[1] = {1, 0, kGreen, 40, 3, 0}, v[2] = {0, 1, kGreen, 5, 50, 0};
                 }
             }
         }},
    };
    auto picture = [&](const Case& c, bool indexing, bool* indexed) {
        VertexBuilder_SetQuadIndexing(indexing);
        GPUTexture* target = Target(64, 64);
        DrawInto(target, 64, 64);
        GR_D3D_Clear(0xFF203040u, 1.0f, 0, kClearColour);
        GR_SetBlendMode(0);
        GPUStateCache::SetRenderState(RS_CullMode, 1);
        c.draw(texture, quad);
        VertexBuilder_Flush();
        GPUStateCache::SetRenderState(RS_CullMode, 0);
        *indexed = device.LastDrawIndexed();
        std::vector<uint8_t> pixels(64 * 64 * 4);
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), 0, 0, 64, 64, pixels.data()));
        VertexBuilder_SetQuadIndexing(true);
        return pixels;
    };
    for (const Case& c : cases) {
        bool indexed = false, plainIndexed = true;
        const std::vector<uint8_t> plain = picture(c, false, &plainIndexed);
        EXPECT_FALSE(plainIndexed) << c.name;
        EXPECT_EQ(picture(c, true, &indexed), plain) << c.name;
        EXPECT_EQ(indexed, c.indexed) << c.name;
        int32_t drawn = 0;
        for (size_t p = 0; p < plain.size(); p += 4)
            drawn += plain[p] != 0x40 || plain[p + 1] != 0x30 || plain[p + 2] != 0x20;
        EXPECT_GT(drawn, 1000) << c.name;
    }
}

// Large textured batches all opaque white draw with the program that leaves the colour
// out: the same pixels as the plain program, flat or through a perspective camera
// (whose interpolation of the colour divides by w), blended and not; one colour that
// is not opaque white, or a small batch, keeps the plain program.
TEST_F(VertexBatchTest, OpaqueWhiteTexturedBatchesDrawWithoutTheColourAndKeepTheirPixels)
{
    uint32_t texels[64];
    for (uint32_t i = 0; i < 64; ++i)
        texels[i] = (i * 4u + 3u) << 24 | (i * 37u % 256u) << 16 | (255u - i * 3u) << 8 | (i * 91u % 256u);
    GPUTexture* texture = AsBatchTexture(Texture(8, 8, texels));
    struct Case {
        const char* name;
        bool perspective, blend, linear;
        uint32_t odd; // the colour of one vertex in the middle
        int32_t quads = 600;
        bool white = true; // drawn with the program without the colour
    };
    const Case cases[] = {
        {"flat, blended", false, true, false, kWhite},
        {"flat, not blended, linear", false, false, true, kWhite},
        {"through a perspective camera", true, true, true, kWhite},
        {"one vertex not opaque", false, true, false, 0xFEFFFFFFu, 600, false},
        {"one vertex not white", false, true, false, 0xFFFFFEFFu, 600, false},
        {"too few vertices to pay for the program", false, true, false, kWhite, 400, false},
    };
    auto picture = [&](const Case& c, bool whiteProgram, GLint* program) {
        VertexBuilder_SetWhiteProgram(whiteProgram);
        GPUTexture* target = Target(64, 64);
        DrawInto(target, 64, 64);
        GR_D3D_Clear(0xFF203040u, 1.0f, 0, kClearColour);
        if (c.perspective) {
            Matrix44 view, projection;
            const float eye[3] = {10, 50, -60}, at[3] = {32, 32, 0}, up[3] = {0, -1, 0};
            Matrix_BuildLookAt(&view, eye, at, up);
            Matrix_BuildPerspectiveFov(&projection, 1.0f, 1.0f, 1.0f, 1000.0f);
            GR_SetMatrices(nullptr, &view, &projection);
        }
        GR_SetBlendMode(0);
        GPUStateCache::SetRenderState(RS_BlendEnable, c.blend ? 1 : 0);
        GR_SetTextureInterpolation(c.linear);
        for (int32_t i = 0; i < c.quads; ++i) {
            auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, 24, 6));
            const float x = static_cast<float>(i * 13 % 57) + 0.25f, y = static_cast<float>(i * 7 % 53) + 0.5f;
            const float w = 3.0f + static_cast<float>(i % 9), h = 2.0f + static_cast<float>(i % 6);
            const float z = static_cast<float>(i % 5) * 3.0f;
            const VertexTextured tl{0, 0, kWhite, x, y, z}, tr{1.5f, 0, kWhite, x + w, y, z},
                br{1.5f, 1.25f, kWhite, x + w, y + h, z + 2}, bl{0, 1.25f, kWhite, x, y + h, z + 2};
            v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
            if (i == 300)
                v[1].colour = c.odd;
        }
        VertexBuilder_Flush();
        glGetIntegerv(GL_CURRENT_PROGRAM, program);
        std::vector<uint8_t> pixels(64 * 64 * 4);
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), 0, 0, 64, 64, pixels.data()));
        GR_ResetMatrices();
        GR_SetTextureInterpolation(false);
        VertexBuilder_SetWhiteProgram(true);
        return pixels;
    };
    GLint plainProgram = 0;
    for (const Case& c : cases) {
        GLint with = 0, without = 0;
        const std::vector<uint8_t> plain = picture(c, false, &without);
        EXPECT_EQ(picture(c, true, &with), plain) << c.name;
        if (c.white)
            EXPECT_NE(with, without) << c.name;
        else
            EXPECT_EQ(with, without) << c.name;
        if (plainProgram == 0)
            plainProgram = without;
        EXPECT_EQ(without, plainProgram) << c.name;
        int32_t drawn = 0;
        for (size_t p = 0; p < plain.size(); p += 4)
            drawn += plain[p] != 0x40 || plain[p + 1] != 0x30 || plain[p + 2] != 0x20;
        EXPECT_GT(drawn, 500) << c.name;
    }
}

// Batches of quads on whole pixels at one texel a pixel go in runs that llvmpipe fills
// as rectangles (blue-first targets, as a window's on X; at most 170 quads a draw, a
// quad across the viewport's edge cut to it, one wholly outside cut to nothing): the
// same pixels as the long draws of the plain program, which it fills as triangles. Any
// other quad keeps the long draws.
TEST_F(VertexBatchTest, WholePixelQuadsGoInRectangleRunsWithThePixelsOfTheLongDraws)
{
    EXPECT_EQ(device.RectangleQuadsPerDraw(), 0); // windowless targets are red first
    device.UseBgraTargets(true);
    ASSERT_EQ(device.RectangleQuadsPerDraw(), 170);
    uint32_t texels[64];
    for (uint32_t i = 0; i < 64; ++i)
        texels[i] = (i % 5 == 0 ? 0xFFu : i * 4u + 3u) << 24 | (i * 37u % 256u) << 16 | (255u - i * 3u) << 8 |
                    (i * 91u % 256u);
    GPUTexture* texture = AsBatchTexture(Texture(8, 8, texels));
    constexpr int32_t kSide = 96, kQuads = 600;
    struct Case {
        const char* name;
        float offset = 0;         // added to every position
        float size = 8;           // pixels a side, for 8 texels
        bool mirrored = false;    // u from 1 to 0
        bool linear = false;      // linear filtering
        bool blend = true;        // blending
        uint32_t tint = kWhite;   // every corner's colour
        bool oddCorner = false;   // every other quad's last corner of another colour
        float viewX = 0;          // the view's left edge
        bool runs = true;         // drawn in rectangle runs
    };
    const Case cases[] = {
        {"whole pixels, blended"},
        {"whole pixels, linear filtering, not blended", 0, 8, false, true, false},
        {"whole pixels, mirrored", 0, 8, true},
        {"tinted, half transparent", 0, 8, false, false, true, 0x80C0A0FFu},
        {"a view scrolled by whole pixels", 0, 8, false, false, true, kWhite, false, 3.0f},
        {"half a pixel off", 0.5f, 8, false, false, true, kWhite, false, 0, false},
        {"a 64th of a pixel off", 1.0f / 64, 8, false, false, true, kWhite, false, 0, false},
        {"two texels a pixel", 0, 4, false, false, true, kWhite, false, 0, false},
        {"scaled up, linear", 0, 12, false, true, true, kWhite, false, 0, false},
        {"a corner of another colour", 0, 8, false, false, true, kWhite, true, 0, false},
        {"a view scrolled by a quarter pixel", 0, 8, false, false, true, kWhite, false, 0.25f, false},
    };
    auto picture = [&](const Case& c, bool runs, bool white, uint64_t* draws, int32_t* last) {
        VertexBuilder_SetRectangleRuns(runs);
        VertexBuilder_SetWhiteProgram(white);
        GPUTexture* target = Target(kSide, kSide);
        DrawInto(target, kSide, kSide);
        GR_SetViewArea(c.viewX, 0, static_cast<float>(kSide), static_cast<float>(kSide), 0);
        GR_D3D_Clear(0xFF203040u, 1.0f, 0, kClearColour);
        GR_SetBlendMode(0);
        GPUStateCache::SetRenderState(RS_BlendEnable, c.blend ? 1 : 0);
        GR_SetTextureInterpolation(c.linear);
        const uint64_t before = device.DrawCalls();
        auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, 24, kQuads * 6));
        for (int32_t i = 0; i < kQuads; ++i, v += 6) {
            // Some quads reach over each edge of the target, a few lie wholly outside it.
            const float far = i % 50 == 7 ? (i % 100 < 50 ? -40.0f : 40.0f + kSide) : 0.0f;
            const float x = static_cast<float>(i * 37 % (kSide + 8)) - 4 + c.offset + far;
            const float y = static_cast<float>(i * 23 % (kSide + 8)) - 4 + c.offset + (i % 3 ? 0.0f : far);
            const float s = c.size, u0 = c.mirrored ? 1.0f : 0.0f, u1 = 1.0f - u0;
            const VertexTextured tl{u0, 0, c.tint, x, y, 0}, tr{u1, 0, c.tint, x + s, y, 0},
                br{u1, 1, c.tint, x + s, y + s, 0}, bl{u0, 1, c.tint, x, y + s, 0};
            v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
            if (c.oddCorner && i % 2 == 0)
                v[4].colour = 0xFF80FFFFu;
        }
        VertexBuilder_Flush();
        *draws = device.DrawCalls() - before;
        *last = device.LastDrawCount();
        std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), 0, 0, kSide, kSide, pixels.data()));
        GR_SetTextureInterpolation(false);
        GPUStateCache::SetRenderState(RS_BlendEnable, 1);
        VertexBuilder_SetRectangleRuns(true);
        VertexBuilder_SetWhiteProgram(true);
        return pixels;
    };
    // The first picture drawn into a new blue-first target format can differ from every
    // later one by a few pixels (the rasterizer's own first variants): left out.
    uint64_t draws = 0;
    int32_t last = 0;
    picture(cases[0], false, false, &draws, &last);
    for (const Case& c : cases) {
        uint64_t longDraws = 0, runDraws = 0;
        int32_t lastRun = 0;
        const std::vector<uint8_t> plain = picture(c, false, false, &longDraws, &last);
        EXPECT_EQ(picture(c, true, true, &runDraws, &lastRun), plain) << c.name;
        EXPECT_EQ(picture(c, true, false, &draws, &last), plain) << c.name << ", plain program";
        EXPECT_EQ(longDraws, 1u) << c.name;
        if (c.runs) {
            // 600 quads, those across an edge cut: four runs.
            EXPECT_EQ(runDraws, 4u) << c.name;
            EXPECT_LE(lastRun, 170 * 6) << c.name;
        } else {
            EXPECT_EQ(runDraws, 1u) << c.name;
        }
        int32_t drawn = 0;
        for (size_t p = 0; p < plain.size(); p += 4)
            drawn += plain[p] != 0x40 || plain[p + 1] != 0x30 || plain[p + 2] != 0x20;
        EXPECT_GT(drawn, 1000) << c.name;
    }
    device.UseBgraTargets(false);
}

// A batch in rectangle runs whose every fragment has full alpha (opaque colours, opaque
// texels under each quad, and their neighbours when filtering reaches them) draws with
// blending off while the blend would keep such fragments as they are: the same pixels
// as blended, over a background of part alpha. Anything else stays blended.
TEST_F(VertexBatchTest, OpaqueQuadsInRectangleRunsDrawTheBlendedPixelsUnblended)
{
    device.UseBgraTargets(true);
    ASSERT_GT(device.RectangleQuadsPerDraw(), 0);
    // Left half opaque, right half of part alpha only.
    uint32_t texels[16 * 16];
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t alpha = x < 8 ? 0xFFu : 40u + x * 9u + y;
            texels[y * 16 + x] = alpha << 24 | (x * 29u + y * 7u) % 256u << 16 | (200u - x * y) % 256u << 8 |
                                 (y * 31u + 5u) % 256u;
        }
    GPUTexture* texture = AsBatchTexture(Texture(16, 16, texels));
    constexpr int32_t kSide = 96, kQuads = 400;
    struct Case {
        const char* name;
        int32_t first = 0, texels = 8; // the texel square each quad draws: from (first, first)
        uint32_t tint = kWhite;
        bool linear = false;
        int32_t blendMode = 0; // 0 normal, 1 additive, -1 blending off
        bool unblended = true; // expected to draw unblended
    };
    const Case cases[] = {
        {"opaque texels"},
        {"opaque texels, an opaque tint", 0, 8, 0xFF60C0A0u},
        {"opaque texels, a tint of half alpha", 0, 8, 0x80FFFFFFu, false, 0, false},
        {"texels of part alpha", 8, 8, kWhite, false, 0, false},
        {"across both halves", 4, 8, kWhite, false, 0, false},
        {"linear filtering, the square's neighbours of part alpha", 2, 6, kWhite, true, 0, false},
        {"linear filtering, opaque all round", 1, 6, kWhite, true},
        {"additive blending", 0, 8, kWhite, false, 1, false},
        {"blending off", 0, 8, kWhite, false, -1, false},
    };
    auto picture = [&](const Case& c, bool opaqueFill, uint64_t* unblended) {
        VertexBuilder_SetOpaqueFill(opaqueFill);
        GPUTexture* target = Target(kSide, kSide);
        DrawInto(target, kSide, kSide);
        GR_D3D_Clear(0x80203040u, 1.0f, 0, kClearColour);
        if (c.blendMode >= 0)
            GR_SetBlendMode(c.blendMode);
        GPUStateCache::SetRenderState(RS_BlendEnable, c.blendMode >= 0 ? 1 : 0);
        GR_SetTextureInterpolation(c.linear);
        const uint64_t before = VertexBuilder_UnblendedBatches();
        auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, 24, kQuads * 6));
        const float u0 = c.first / 16.0f, u1 = (c.first + c.texels) / 16.0f, s = static_cast<float>(c.texels);
        for (int32_t i = 0; i < kQuads; ++i, v += 6) {
            // Some quads reach over each edge of the target.
            const float x = static_cast<float>(i * 37 % (kSide + 8)) - 4;
            const float y = static_cast<float>(i * 23 % (kSide + 8)) - 4;
            const VertexTextured tl{u0, u0, c.tint, x, y, 0}, tr{u1, u0, c.tint, x + s, y, 0},
                br{u1, u1, c.tint, x + s, y + s, 0}, bl{u0, u1, c.tint, x, y + s, 0};
            v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
        }
        VertexBuilder_Flush();
        *unblended = VertexBuilder_UnblendedBatches() - before;
        std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(target), 0, 0, kSide, kSide, pixels.data()));
        GR_SetTextureInterpolation(false);
        GR_SetBlendMode(0);
        GPUStateCache::SetRenderState(RS_BlendEnable, 1);
        VertexBuilder_SetOpaqueFill(true);
        return pixels;
    };
    // The rasterizer's first variants for a new target format can differ by a few pixels.
    uint64_t unblended = 0;
    picture(cases[0], false, &unblended);
    for (const Case& c : cases) {
        uint64_t off = 0, on = 0;
        const std::vector<uint8_t> blended = picture(c, false, &off);
        EXPECT_EQ(picture(c, true, &on), blended) << c.name;
        EXPECT_EQ(off, 0u) << c.name;
        EXPECT_EQ(on, c.unblended ? 1u : 0u) << c.name;
        int32_t drawn = 0;
        for (size_t p = 0; p < blended.size(); p += 4)
            drawn += blended[p] != 0x40 || blended[p + 1] != 0x30 || blended[p + 2] != 0x20;
        EXPECT_GT(drawn, 1000) << c.name;
    }
    // Red-first targets draw no rectangle runs: always blended.
    device.UseBgraTargets(false);
    picture(cases[0], true, &unblended);
    EXPECT_EQ(unblended, 0u);
}

// On a blue-first device, textures are stored blue first as its targets are: texels
// read back, and copied one a pixel into a target by a large opaque batch (the
// rasterizer's straight copy), keep every channel where it was.
TEST_F(VertexBatchTest, TexturesOnABlueFirstDeviceKeepTheirChannels)
{
    device.UseBgraTargets(true);
    uint32_t texels[8 * 8];
    for (uint32_t i = 0; i < 64; ++i)
        texels[i] = 0xFF000000u | (i * 4u) << 16 | (255u - i * 3u) << 8 | (i * 37u % 256u);
    GPUTexture* texture = AsBatchTexture(Texture(8, 8, texels));
    GPUTexture* target = Target(16, 16);
    DrawInto(target, 16, 16);
    GR_SetBlendMode(0);
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    const uint64_t before = VertexBuilder_UnblendedBatches();
    // Enough quads for the program without the colour; the last one shows.
    constexpr int32_t kQuads = 600;
    auto* v = static_cast<VertexTextured*>(VertexBuilder_AllocVerts(kPrimTriangleList, texture, 24, kQuads * 6));
    for (int32_t i = 0; i < kQuads; ++i, v += 6) {
        const float x = static_cast<float>(i % 9);
        const VertexTextured tl{0, 0, kWhite, x, 4, 0}, tr{1, 0, kWhite, x + 8, 4, 0}, br{1, 1, kWhite, x + 8, 12, 0},
            bl{0, 1, kWhite, x, 12, 0};
        v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
    }
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_UnblendedBatches() - before, 1u);
    const int32_t left = (kQuads - 1) % 9;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t t = texels[y * 8 + x];
            const Bytes expected{static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t >> 16),
                                 static_cast<uint8_t>(t >> 24)};
            ASSERT_EQ(Pixel(target, left + x, 4 + y), expected) << x << ", " << y;
        }
    std::vector<uint8_t> read(8 * 8 * 4);
    ASSERT_TRUE(device.ReadTexture(GPUTexture_Object(texture), 0, 0, 8, 8, read.data()));
    EXPECT_EQ(std::memcmp(read.data(), texels, read.size()), 0);
    device.UseBgraTargets(false);
}

} // namespace
