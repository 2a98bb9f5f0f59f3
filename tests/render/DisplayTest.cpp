// Device start-up, the clear, the frame's copy to the back buffer, the failure
// report and a reset context, on a real OpenGL context without a display.
#include "RenderTestSupport.h"

#include "Console.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "TargetStack.h"
#include "ViewportClear.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Expects four bytes per pixel. A fatal assertion in a helper leaves only the helper, so one wrong
// pixel gives one message and the calling test goes on.
void ExpectAll(const std::vector<uint8_t>& pixels, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], r) << "pixel " << i / 4;
        ASSERT_EQ(pixels[i + 1], g) << "pixel " << i / 4;
        ASSERT_EQ(pixels[i + 2], b) << "pixel " << i / 4;
        ASSERT_EQ(pixels[i + 3], a) << "pixel " << i / 4;
    }
}

TEST_F(GLRenderTest, DeviceComesUpWithItsLineAndLimits)
{
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 240, 0));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The name is asked of GL itself, so the expected line fits whichever driver runs the test.
    EXPECT_THAT(out, HasSubstr("OpenGL: Using " + renderer + " device\n"));
    EXPECT_THAT(out, Not(HasSubstr("DirectX11")));
    EXPECT_TRUE(GraphicsDisplay.device);
    EXPECT_TRUE(GraphicsDisplay.swapChain);
    EXPECT_EQ(GraphicsDisplay.backBufferWidth, 320);
    EXPECT_EQ(GraphicsDisplay.backBufferHeight, 240);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    // The driver's limit is capped: 32768 becomes 16384, while 8192 stays 8192.
    EXPECT_EQ(GraphicsDisplay.maxTextureSize, std::min(16384, limit));
    // Only 2..16 samples can be in the mask, and the runner sees the same value.
    EXPECT_EQ(GraphicsDisplay.antiAliasMask & ~0x1Eu, 0u);
    // The mask checked above may hold 0x1E = 2 + 4 + 8 + 16, one bit per sample count, so bit 0
    // for a single sample must be clear.
    EXPECT_EQ(Runner.displayAACapability, static_cast<int32_t>(GraphicsDisplay.antiAliasMask));
    EXPECT_NE(GraphicsDisplay.frameTexture, nullptr);
    EXPECT_NE(GraphicsDisplay.whiteTexture, nullptr);
}

// Colours carry red in the low byte: 0x000000FF is red with alpha 0, and 0xFF00FF00 is opaque
// green.
TEST_F(GLRenderTest, ClearToRedReadsBackExactBytes)
{
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    GR_D3D_Clear(0x000000FF, 1.0f, 0, kClearColour | kClearDepth);
    // The windowless back buffer keeps the alpha byte given (0 here).
    ExpectAll(ReadBack(0, 0, 64, 48), 255, 0, 0, 0);
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, kClearColour);
    ExpectAll(ReadBack(0, 0, 64, 48), 0, 255, 0, 255);
    EXPECT_EQ(GR_D3D_LastClearColour(), 0xFF00FF00u);
}

TEST_F(GLRenderTest, PartialViewportClearsOnlyInside)
{
    ASSERT_TRUE(GR_D3D_Init(nullptr, 32, 32, 0));
    // The whole buffer is made black before the viewport shrinks, because a clear reaches only as
    // far as the viewport.
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, kClearColour);
    GR_D3D_SetViewport(8, 4, 10, 6);
    GR_D3D_Clear(0xFF0000FFu, 0.5f, 0, kClearColour);
    const std::vector<uint8_t> pixels = ReadBack(0, 0, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // x 8 with width 10 covers columns 8 to 17, y 4 with height 6 covers rows 4 to 9.
            // Counted from the bottom the rows would be 22 to 27, so a flipped clear fails.
            const bool inside = x >= 8 && x < 18 && y >= 4 && y < 10;
            ASSERT_EQ(pixels[(y * 32 + x) * 4], inside ? 255 : 0) << x << "," << y;
        }
}

TEST_F(GLRenderTest, FrameIsDrawnOffScreenAndCopiedAtPresent)
{
    ASSERT_TRUE(GR_D3D_Init(nullptr, 40, 30, 0));
    ASSERT_TRUE(Start_Frame());
    EXPECT_EQ(GR_D3D_CurrentTargets().colour[0], GraphicsDisplay.frameTexture);
    GR_D3D_Clear(0xFFFF0000u, 1.0f, 0, kClearColour | kClearDepth);
    // Nothing reaches the back buffer before the end of the frame.
    ExpectAll(ReadBack(0, 0, 40, 30), 0, 0, 0, 255);
    // End_Frame makes the copy: the blue cleared into the frame texture is now in the back buffer,
    // and the target stack is back at level 0.
    ASSERT_TRUE(End_Frame(true));
    ExpectAll(ReadBack(0, 0, 40, 30), 0, 0, 255, 255);
    EXPECT_FALSE(FramePresent.windowNotShown);
    EXPECT_EQ(GR_D3D_TargetLevel(), 0);
}

TEST_F(GLRenderTest, ResetContextRebuildsTheDevice)
{
    ASSERT_TRUE(GR_D3D_Init(nullptr, 16, 16, 0));
    device.SimulateContextReset();
    // One whole frame runs before the state is checked, so the test does not fix whether its start
    // or its end does the rebuilding.
    ASSERT_TRUE(Start_Frame());
    ASSERT_TRUE(End_Frame(true));
    EXPECT_TRUE(GraphicsDisplay.device);
    EXPECT_TRUE(GraphicsDisplay.swapChain);
    ASSERT_NE(GraphicsDisplay.frameTexture, nullptr);
    // A second frame shows that the rebuilt device really draws and presents, beyond its flags
    // being set.
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, kClearColour);
    ASSERT_TRUE(End_Frame(true));
    ExpectAll(ReadBack(0, 0, 16, 16), 0, 255, 0, 255);
}

TEST(CheckResultTest, FailureIsReportedOnTheConsoleWithTheFileCut)
{
    // A lost device silences later reports, as the next test shows, so the state starts afresh
    // here.
    GraphicsDisplay = GraphicsDisplayState{};
    RunnerHeadless = true;
    ::testing::internal::CaptureStdout();
    GR_D3D_CheckResult(GPU_E_INVALIDARG, "pDXGIFactory->CreateSwapChain", "/src/render/GraphicsDisplay.cpp", 499);
    GR_D3D_CheckResult(GPU_OK, "never", "x.cpp", 1);
    GR_D3D_CheckResult(GPU_STATUS_OCCLUDED, "never", "x.cpp", 2);
    // The file is cut at its last slash or backslash, which itself stays; a name with neither is
    // printed whole. An empty call text leaves two spaces after "Call:".
    GR_D3D_CheckResult(GPU_E_FAIL, "", "Files\\Graphics_API\\WinMetro\\Graphics_DisplayM.cpp", 230);
    GR_D3D_CheckResult(GPU_E_FAIL, "c", "plain.cpp", 7);
    const std::string out = ::testing::internal::GetCapturedStdout();
    RunnerHeadless = false;
    EXPECT_EQ(out, "Win32 function failed: HRESULT: 0x80070057\n\nCall: pDXGIFactory->CreateSwapChain at line 499 in "
                   "file /GraphicsDisplay.cpp\n"
                   "Win32 function failed: HRESULT: 0x80004005\n\nCall:  at line 230 in file \\Graphics_DisplayM.cpp\n"
                   "Win32 function failed: HRESULT: 0x80004005\n\nCall: c at line 7 in file plain.cpp\n");
}

TEST(CheckResultTest, DeviceRemovedIsReportedOnceThenNothing)
{
    GraphicsDisplay = GraphicsDisplayState{};
    ::testing::internal::CaptureStdout();
    GR_D3D_CheckResult(GPU_ERROR_DEVICE_REMOVED, "Present", "a/b.cpp", 2202);
    // The first report has marked the device as lost, so this failure must add nothing to the
    // output.
    GR_D3D_CheckResult(GPU_E_FAIL, "after", "a/b.cpp", 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Win32 function failed: HRESULT: 0x887a0005\n\nCall: Present at line 2202 in file /b.cpp\n"
                   "Device lost - reason: 0x887a0005\n\n");
    EXPECT_TRUE(GraphicsDisplay.deviceLost);
    // Clears deviceLost again, which would otherwise keep later tests' failures off the console.
    GraphicsDisplay = GraphicsDisplayState{};
}

} // namespace
