// A real OpenGL device for renderer tests: SDL's windowless "offscreen" driver (set
// by the test's environment), made once per test and released after it.
#pragma once

#include "GLDevice.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MainWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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
