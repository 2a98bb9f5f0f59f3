// Legacy 3D shapes on a real OpenGL context, read back: a block under the
// orthographic set-up lands where 2D drawing would put it, and a recording replays
// at its position under the world matrix.
#include "RenderTestSupport.h"

#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsRecorder.h"
#include "Legacy3D.h"
#include "StateManager.h"
#include "TargetStack.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <array>

namespace {

using Bytes = std::array<uint8_t, 4>;

uint32_t g_colour = 0xFF00FF00u;

uint32_t DrawColour()
{
    return g_colour;
}

class Legacy3DDrawTest : public GLRenderTest {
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
        GR_3D_Reset();
        Legacy3DHooks.drawColour = &DrawColour;
        m_target = GPUTexture_CreateEmpty(32, 32, 0, kTexCreateRenderTarget | kTexCreateDepth, kTexFormatRGBA8);
        VertexBuilder_Flush();
        GR_D3D_SetColourTarget(0, m_target);
        GR_D3D_SetViewport(0, 0, 32, 32);
        GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour | kClearDepth);
        GR_3D_SetProjectionOrtho(0, 0, 32, 32, 0);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            VertexBuilder_Flush();
            GR_3D_Reset();
            Legacy3DHooks = Legacy3DHookTable{};
            VertexBuilder_SetTextureBinder(nullptr);
            GR_D3D_SetColourTarget(0, nullptr);
            GR_D3D_UnbindAllTextures();
            GPUTexture_Destroy(m_target);
            GR_ResetMatrices();
        }
        GLRenderTest::TearDown();
    }

    Bytes Pixel(int32_t x, int32_t y)
    {
        VertexBuilder_Flush();
        Bytes p{};
        EXPECT_TRUE(device.ReadTexture(GPUTexture_Object(m_target), x, y, 1, 1, p.data()));
        return p;
    }

    GPUTexture* m_target = nullptr;
};

TEST_F(Legacy3DDrawTest, ABlockUnderTheOrthographicSetUpReadsBackWhere2DWouldPutIt)
{
    g_colour = 0xFF00FF00u;
    // x 4..12, y 4..20: (0, 0) is the top-left corner and y grows downwards.
    GR_3D_DrawBlock(4, 4, 0, 12, 20, 8, -1, 1, 1);
    EXPECT_EQ(Pixel(8, 12), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(8, 5), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(8, 2), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(8, 24), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(20, 12), (Bytes{0, 0, 0, 255}));
}

TEST_F(Legacy3DDrawTest, ARecordingReplaysAtItsPositionUnderTheWorldMatrix)
{
    g_colour = 0xFF0000FFu;
    GraphicsRecorder recorder;
    recorder.colourKey = g_colour & ~1u;
    GR_3D_SetRecorder(&recorder);
    GR_3D_DrawBlock(0, 0, 0, 6, 6, 6, -1, 1, 1);
    GR_3D_SetRecorder(nullptr);
    EXPECT_EQ(Pixel(3, 3), (Bytes{0, 0, 0, 255}));

    GR_3D_TransformSetTranslation(-10, 0, 0);
    recorder.Draw(20, 20, 0);
    // Vertices that take the draw colour lose bit 0 of red: it marks them.
    EXPECT_EQ(Pixel(13, 23), (Bytes{254, 0, 0, 255}));
    EXPECT_EQ(Pixel(23, 23), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(3, 3), (Bytes{0, 0, 0, 255}));

    // Another draw colour: the recorded vertices follow it.
    recorder.ReplaceColour(0xFFFF0000u);
    recorder.Draw(20, 0, 0);
    EXPECT_EQ(Pixel(13, 3), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(13, 23), (Bytes{254, 0, 0, 255}));
}

} // namespace
