#include "Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

int64_t TimedSleep(int64_t microseconds)
{
    const int64_t start = Timing_Time();
    Timing_Sleep(microseconds);
    return Timing_Time() - start;
}

TEST(Timing, ClockIsMonotonicMicroseconds)
{
    Timing_Init();
    const int64_t a = Timing_Time();
    const int64_t b = Timing_Time();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}

TEST(Timing, SleepLandsOnTime)
{
    Timing_Init();
    std::vector<int64_t> took;
    for (int i = 0; i < 50; ++i)
        took.push_back(TimedSleep(20000));
    for (int64_t t : took)
        EXPECT_GE(t, 20000);
    std::sort(took.begin(), took.end());
    EXPECT_LE(took[took.size() / 2], 22000) << "median";
    // A loaded machine may preempt the busy wait now and then, but not often.
    EXPECT_LE(std::count_if(took.begin(), took.end(), [](int64_t t) { return t > 22000; }), 5);
}

TEST(Timing, NonPositiveSleepReturnsAtOnceAndLongSleepIsCapped)
{
    Timing_Init();
    EXPECT_LT(TimedSleep(-1), 1000);
    EXPECT_LT(TimedSleep(0), 1000);
    // Shorter than the margin: all busy wait.
    const int64_t shortSleep = TimedSleep(5000);
    EXPECT_GE(shortSleep, 5000);
    const int64_t capped = TimedSleep(5000000);
    EXPECT_GE(capped, 3000000);
    EXPECT_LT(capped, 3500000);
}

} // namespace
