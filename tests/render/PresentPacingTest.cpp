// The pacing rules of the present, driven through a layer that records each present
// and takes a chosen time in a swap with interval 1 (the wait for the blank).
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "NullDevice.h"
#include "Timing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

class PacedDevice : public NullDevice {
public:
    GPUResult Present(int32_t interval) override
    {
        intervals.push_back(interval);
        calls += 'p';
        if (inSwap && interval == 1 && waitMicroseconds > 0)
            Timing_Sleep(waitMicroseconds);
        return NullDevice::Present(interval);
    }
    bool CanWaitForVBlank() override { return vblank; }
    bool WaitsInSwap() override { return inSwap; }
    void WaitForVBlank() override
    {
        calls += 'w';
        if (waitMicroseconds > 0)
            Timing_Sleep(waitMicroseconds);
    }
    void ShowWindow() override { ++shows; }
    int32_t WindowDisplay() const override { return display; }

    std::vector<int32_t> intervals;
    int64_t waitMicroseconds = 0;
    bool vblank = true;
    bool inSwap = true; // else the layer waits in WaitForVBlank, before the present
    std::string calls;  // 'w' a wait of the layer's own, 'p' a present
    int shows = 0;
    int32_t display = 0;
};

class PacingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Timing_Init();
        GraphicsDisplay = GraphicsDisplayState{};
        GR_Present_ResetState();
        GR_SetGPUDevice(&device);
        ::testing::internal::CaptureStdout();
        GR_D3D_Init(nullptr, 32, 32, kInitVsync);
        ::testing::internal::GetCapturedStdout();
        // A fast display keeps the test short: 1000 Hz, 1000 frames a second.
        FramePresent.refreshRate = 1000.0f;
        FramePresent.targetFrameRate = 1000;
    }
    void TearDown() override
    {
        GR_D3D_Shutdown();
        GR_SetGPUDevice(nullptr);
    }
    PacedDevice device;
};

TEST_F(PacingTest, SwapIntervalZeroMakesNoWaitAndPresentsWithZero)
{
    FramePresent.swapInterval = 0;
    EXPECT_TRUE(GR_D3D_WaitForVBlank());
    End_Frame(true);
    ASSERT_EQ(device.intervals.size(), 1u);
    EXPECT_EQ(device.intervals[0], 0);
}

TEST_F(PacingTest, FirstPresentShowsTheWindowTenTimesThenNever)
{
    End_Frame(true);
    End_Frame(true);
    EXPECT_EQ(device.shows, 10);
    EXPECT_FALSE(FramePresent.windowNotShown);
}

TEST_F(PacingTest, DisplayResetCountdownPresentsNothing)
{
    FramePresent.displayResetCountdown = 1;
    FramePresent.swapInterval = 1;
    End_Frame(true);
    EXPECT_TRUE(device.intervals.empty());
    // Without a present the wait's timing record is still kept.
    End_Frame(false);
    EXPECT_TRUE(device.intervals.empty());
    EXPECT_NE(FramePresent.lastWaitEnd, -1);
}

TEST_F(PacingTest, TenLongWaitsRevertToSleepTimingOnceAndAMoveBringsItBack)
{
    // Waits of 1.5 refresh periods inside frames of 10 periods: never late, always long.
    FramePresent.targetFrameRate = 100;
    FramePresent.swapInterval = 1;
    device.waitMicroseconds = 1500;
    ::testing::internal::CaptureStdout();
    // A frame made late by a busy machine presents without a wait and records none,
    // so keep presenting until the tenth long wait has been recorded.
    for (int i = 0; i < 200 && !FramePresent.vsyncTimingDisabled; ++i)
        End_Frame(true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "Vsync wait times out of bounds - reverting to sleep based timing\n";
    EXPECT_THAT(out, HasSubstr(line));
    EXPECT_EQ(out.find(line), out.rfind(line));
    EXPECT_TRUE(FramePresent.vsyncTimingDisabled);
    EXPECT_EQ(FramePresent.longWaits, 0);
    // While reverted, the present uses the vsync flag as its interval and makes no wait.
    EXPECT_EQ(device.intervals.back(), 1);
    device.display = 1;
    End_Frame(true);
    EXPECT_FALSE(FramePresent.vsyncTimingDisabled);
}

// A layer without swap control waits for the blank itself: every wait comes just
// before its present, and its waits are measured like the swap's.
TEST_F(PacingTest, LayerWaitingByItselfWaitsBeforeEachPresentAndItsLongWaitsRevert)
{
    FramePresent.targetFrameRate = 100;
    FramePresent.swapInterval = 1;
    device.inSwap = false;
    device.waitMicroseconds = 1500;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 200 && !FramePresent.vsyncTimingDisabled; ++i)
        End_Frame(true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Vsync wait times out of bounds - reverting to sleep based timing\n"));
    EXPECT_TRUE(FramePresent.vsyncTimingDisabled);
    // Late frames present without a wait; no wait is ever left without its present.
    EXPECT_GE(std::count(device.calls.begin(), device.calls.end(), 'w'), 10);
    EXPECT_EQ(device.calls.find("ww"), std::string::npos);
    EXPECT_EQ(device.calls.back(), 'p');
    EXPECT_EQ(device.intervals.back(), 1);
}

TEST_F(PacingTest, OutputWithoutVBlankRevertsWithOneLine)
{
    FramePresent.swapInterval = 1;
    device.vblank = false;
    ::testing::internal::CaptureStdout();
    End_Frame(true);
    GR_Present_EnableVsyncTiming();
    End_Frame(true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line =
        "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";
    EXPECT_THAT(out, HasSubstr(line));
    EXPECT_EQ(out.find(line), out.rfind(line));
    EXPECT_TRUE(FramePresent.vsyncTimingDisabled);
}

TEST_F(PacingTest, LateFrameMakesNoWaitButPresentsWithOne)
{
    FramePresent.swapInterval = 1;
    End_Frame(true);
    Timing_Sleep(5000); // five frame periods of work
    EXPECT_TRUE(GR_D3D_WaitForVBlank());
    FramePresent.drift = 0;
    Timing_Sleep(5000);
    End_Frame(true);
    EXPECT_EQ(device.intervals.back(), 1);
}

// A test clock whose OS waits are counted, presenting at 60 Hz; with no margin every
// sleep of a millisecond or more makes one wait.
struct CountedWaits {
    static inline int64_t now = 0;
    static inline int32_t waits = 0;

    CountedWaits()
    {
        now = 1000000;
        waits = 0;
        Timing_SetClock(&fake);
        SleepMargin = 0;
        FramePresent.targetFrameRate = 60;
        FramePresent.refreshRate = 60.0f;
        FramePresent.swapInterval = 1;
    }
    ~CountedWaits()
    {
        SleepMargin = margin;
        Timing_SetClock(nullptr);
    }

    TimingClock fake{[] { return now++; }, [](int64_t ms) {
                         ++waits;
                         now += ms * 1000;
                     }};
    int32_t margin = SleepMargin;
};

// Once the present has gone to sleep timing, the tick's sleep paces every frame: a
// frame that is not presented (it leads into a room switch) makes no wait of its own.
TEST_F(PacingTest, UnderSleepTimingAFrameWithoutPresentMakesNoWait)
{
    CountedWaits clock;
    int32_t& waits = CountedWaits::waits;
    End_Frame(true); // the first present also takes in the display (and enables vblank timing)
    FramePresent.vsyncTimingDisabled = true;
    waits = 0;
    End_Frame(false);
    const int32_t underSleepTiming = waits;
    FramePresent.vsyncTimingDisabled = false;
    End_Frame(false); // with vblank timing the same frame waits
    const int32_t underVBlankTiming = waits - underSleepTiming;
    EXPECT_EQ(underSleepTiming, 0);
    EXPECT_EQ(underVBlankTiming, 1);
}

// The first frame has nothing before it to be paced against: its present makes no
// sleep, and the next frame, presented at once, sleeps towards its blank.
TEST_F(PacingTest, FirstPresentMakesNoSleepTheNextOneDoes)
{
    CountedWaits clock;
    int32_t& waits = CountedWaits::waits;
    End_Frame(true);
    const int32_t first = waits;
    End_Frame(true);
    const int32_t second = waits - first;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(device.intervals.size(), 2u);
}

} // namespace
