// A 64 x 64 GL device with the vertex batch wired to it, as the surface tests need it:
// no interpolation, no depth test, no blending, no application surface yet.
#pragma once

#include "RenderTestSupport.h"

#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "RenderBatchLink.h"
#include "RunnerState.h"
#include "StateManager.h"
#include "SurfaceShadow.h"
#include "Surfaces.h"
#include "TargetStack.h"
#include "TransformState.h"
#include "VertexBuilder.h"

#include <cstdint>
#include <vector>

class SurfaceDeviceTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        if (IsSkipped())
            return;
        m_headless = RunnerHeadless;
        RunnerHeadless = true;
        ASSERT_TRUE(StartBatchedDevice());
        Runner.applicationSurfaceId = kApplicationSurfaceUnset;
        Surfaces_Reset();
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            while (Surface_StackDepth() > 0)
                Surface_ResetTarget();
            VertexBuilder_Flush();
            Surface_FreeAll();
            GR_Texture_FreeAll();
            Surfaces_Reset();
            SurfaceShadow_ForgetAll();
            VertexBuilder_SetTextureBinder(nullptr);
            RenderBatchLink = {};
            GR_ResetMatrices();
            RunnerHeadless = m_headless;
        }
        GLRenderTest::TearDown();
    }

    // A page of w x h pixels, each given by the function.
    template <class F>
    int32_t Page(int32_t w, int32_t h, F pixel)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                pixels[static_cast<size_t>(y) * w + x] = pixel(x, y);
        return GR_Texture_CreateFromPixels(w, h, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
    }

    bool m_headless = false;
};
