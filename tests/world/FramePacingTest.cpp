// The frame tick's pacing on a clock of the test's own: the sleep to the room speed
// measured from the frame start, the vsync rule, and what happens once the
// presentation has gone to sleep-based timing.
#include "CRoom.h"
#include "FrameRenderer.h"
#include "FrameTimer.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "MainLoop.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every reading takes a microsecond (so a busy wait ends); the OS wait takes what it
// was asked for plus an oversleep.
struct Fake {
    static inline int64_t now = 0;
    static inline int64_t oversleep = 0;
    static inline std::vector<int64_t> work; // microseconds of each frame's work, cycled
    static inline size_t frame = 0;
    static inline std::vector<int64_t> presents;
    static inline bool sleepTiming = false;
    static inline int32_t refresh = 0;
    static inline std::vector<int32_t> intervals;
    static inline std::vector<int32_t> rates;

    static int64_t Now() { return now++; }
    static void WaitMs(int64_t ms) { now += ms * 1000 + oversleep; }
    static bool EndFrame(bool)
    {
        if (!work.empty())
            now += work[frame++ % work.size()];
        presents.push_back(now);
        return true;
    }
};

class FramePacingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fake::now = 5000000;
        Fake::oversleep = 0;
        Fake::work = {4000};
        Fake::frame = 0;
        Fake::presents.clear();
        Fake::sleepTiming = false;
        Fake::refresh = 0;
        Fake::intervals.clear();
        Fake::rates.clear();
        Timing_SetClock(&m_clock);
        GlobalTables_Init();
        m_room.speed = 60;
        Runner.currentRoom = &m_room;
        CurrentRoomInstances = &m_room.instances;
        Runner.running = true;
        FrameRenderer = FrameRendererTable{};
        FrameRenderer.endFrame = &Fake::EndFrame;
        FrameRenderer.sleepTiming = [] { return Fake::sleepTiming; };
        FrameRenderer.refreshRate = [] { return Fake::refresh; };
        FrameRenderer.setSwapInterval = [](int32_t interval) { Fake::intervals.push_back(interval); };
        FrameRenderer.setFrameRate = [](int32_t rate) { Fake::rates.push_back(rate); };
        FrameTick = FrameTickState{};
        Mainloop_Init();
    }
    void TearDown() override
    {
        FrameRenderer = FrameRendererTable{};
        Runner.currentRoom = nullptr;
        CurrentRoomInstances = nullptr;
        GlobalTables_Free();
        Timing_SetClock(nullptr);
    }
    // Time between consecutive presents, from the second frame on.
    static std::vector<int64_t> Intervals(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            Mainloop_Process();
        std::vector<int64_t> out;
        for (size_t i = 2; i < Fake::presents.size(); ++i)
            out.push_back(Fake::presents[i] - Fake::presents[i - 1]);
        return out;
    }
    TimingClock m_clock{&Fake::Now, &Fake::WaitMs};
    CRoom m_room;
};

TEST_F(FramePacingTest, SleepTimingPacesEveryFrameToTheRoomSpeed)
{
    // A display of 60 Hz whose vertical blank cannot be waited for: the tick's own sleep
    // must stay, or the frames follow only the work.
    Fake::sleepTiming = true;
    Fake::refresh = 60;
    Fake::oversleep = 3000; // the OS wait overruns, within the 10 ms margin
    for (int64_t interval : Intervals(30)) {
        EXPECT_GE(interval, 16666);
        EXPECT_LE(interval, 16666 + 30);
    }
    EXPECT_TRUE(Fake::intervals.empty()) << "the vsync rule ran under sleep timing";
    EXPECT_GT(FrameTick.sleepTime, 12000);
}

TEST_F(FramePacingTest, TheSleepCountsTheWorkAlreadyDone)
{
    // Frames of uneven work start on the same 16,666 us grid; the present of each lands
    // its own work after the start.
    Fake::sleepTiming = true;
    Fake::work = {2000, 12000, 7000};
    Intervals(31);
    for (size_t i = 3; i < Fake::presents.size(); ++i) {
        const int64_t startGap = (Fake::presents[i] - Fake::work[i % 3]) - (Fake::presents[i - 1] - Fake::work[(i - 1) % 3]);
        EXPECT_GE(startGap, 16666) << i;
        EXPECT_LE(startGap, 16666 + 30) << i;
    }
}

TEST_F(FramePacingTest, AFrameLongerThanThePeriodMakesNoSleepAndTheNextIsPacedAgain)
{
    Fake::sleepTiming = true;
    Fake::work = {4000, 4000, 25000, 4000, 4000, 4000};
    const std::vector<int64_t> gaps = Intervals(12);
    // gaps[0] ends the long frame; the frame after it starts at once, and the one after
    // that is a whole period later.
    EXPECT_GE(gaps[0], 16666 + 21000);
    EXPECT_LE(gaps[1], 4000 + 30);
    EXPECT_GE(gaps[2], 16666);
    EXPECT_LE(gaps[2], 16666 + 30);
}

TEST_F(FramePacingTest, WithVBlankWaitsTheRuleDropsTheSleepAndRaisesTheInterval)
{
    Fake::refresh = 60;
    Mainloop_Process();
    EXPECT_EQ(FrameTick.sleepTime, 0);
    ASSERT_FALSE(Fake::intervals.empty());
    EXPECT_EQ(Fake::intervals.back(), 1);
    // 144 Hz against 60: no whole multiple near, the tick sleeps.
    Fake::refresh = 144;
    Mainloop_Process();
    EXPECT_GT(FrameTick.sleepTime, 0);
    EXPECT_EQ(Fake::intervals.back(), 0);
}

TEST_F(FramePacingTest, TheRateInUseReachesThePresentation)
{
    Mainloop_Process();
    m_room.speed = 30;
    Mainloop_Process();
    EXPECT_EQ(Fake::rates, (std::vector<int32_t>{60, 30}));
}

// A frame timer's target below 1, at 1 and far above any sleep: the rate is paced
// from the double and published clamped; no integer conversion may overflow (this
// file's code and the loop's are built with float-cast-overflow checks under the
// sanitizers).
TEST_F(FramePacingTest, FrameTimerTargetsFromHalfAFrameToAMillionASecond)
{
    struct Case {
        double target;
        int32_t published;
        int64_t interval; // 0: whatever the work takes
    };
    const Case cases[] = {{0.5, 1, 1000000}, {1.0, 1, 1000000}, {1000000.0, 1000000, 0}, {1e300, 1000000, 0}};
    for (const Case& c : cases)
        for (int32_t refresh : {0, 60}) {
            TearDown();
            SetUp();
            Format2Game = true;
            Fake::sleepTiming = refresh == 0;
            Fake::refresh = refresh;
            FrameTimer.SetFPS(c.target);
            const std::vector<int64_t> gaps = Intervals(6);
            ASSERT_FALSE(gaps.empty());
            for (int64_t gap : gaps) {
                if (c.interval) {
                    EXPECT_GE(gap, c.interval) << c.target;
                    EXPECT_LE(gap, c.interval + 4000 + 30) << c.target;
                } else {
                    EXPECT_LE(gap, 4000 + 30) << c.target;
                }
            }
            ASSERT_FALSE(Fake::rates.empty());
            EXPECT_EQ(Fake::rates.back(), c.published) << c.target;
            EXPECT_EQ(FrameTick.frameRate, c.published);
            EXPECT_GE(FrameTick.sleepTime, 0);
            EXPECT_LE(FrameTick.sleepTime, 1000000);
            Format2Game = false;
            FrameTimer.SetFPS(0.0);
        }
}

} // namespace
