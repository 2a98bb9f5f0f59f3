// A real OpenGL device for renderer tests: SDL's windowless "offscreen" driver (set
// by the test's environment), made once per test and released after it.
#pragma once

#include "GLDevice.h"
#include "GPUStateCache.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MainWindow.h"
#include "RenderBatchLink.h"
#include "StateManager.h"
#include "TextureStages.h"
#include "VertexBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Starts the renderer on a 64 x 64 device with the vertex batch wired to it, in plain
// states: no interpolation, no depth test, no blending.
[[nodiscard]] inline bool StartBatchedDevice()
{
    StateManager_InstallAsCacheSink();
    if (!GR_D3D_Init(nullptr, 64, 64, 0))
        return false;
    RenderBatchLink.flush = &VertexBuilder_Flush;
    RenderBatchLink.forgetTexture = &VertexBuilder_ForgetTexture;
    VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
    GPUStateCache::SetDefaults();
    GR_ResetRenderStates();
    GR_SetTextureInterpolation(false);
    GR_SetZTestEnable(false);
    GPUStateCache::SetRenderState(RS_BlendEnable, 0);
    return true;
}

class GLRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GraphicsDisplay = GraphicsDisplayState{};
        GR_Present_ResetState();
        if (!ProbeQuietly())
            GTEST_SKIP() << "no OpenGL 3.3 context (SDL_VIDEODRIVER=offscreen)";
        GR_SetGPUDevice(&device);
    }

    void TearDown() override
    {
        GR_D3D_Shutdown();
        GR_SetGPUDevice(nullptr);
        device.ReleaseDevice();
        MainWindow_Destroy();
    }

    bool ProbeQuietly()
    {
        return MainWindow_InitVideo() && device.Probe();
    }

    std::vector<uint8_t> ReadBack(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0xCD);
        EXPECT_TRUE(device.ReadBackBuffer(x, y, w, h, pixels.data()));
        return pixels;
    }

    GLDevice device;
};
