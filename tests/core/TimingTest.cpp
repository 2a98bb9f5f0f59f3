#include "Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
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

long InvoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// A run during which the scheduler took the CPU away says nothing about the sleep's
// own precision (the busy wait cannot finish while it is not running), so only runs
// without an involuntary switch are held to the 2 ms bound.
TEST(Timing, SleepLandsOnTime)
{
    Timing_Init();
    std::vector<int64_t> clean;
    int attempts = 0;
    for (; attempts < 300 && clean.size() < 50; ++attempts) {
        const long switches = InvoluntarySwitches();
        const int64_t took = TimedSleep(20000);
        EXPECT_GE(took, 20000);
        if (InvoluntarySwitches() == switches)
            clean.push_back(took);
    }
    if (clean.size() < 10)
        GTEST_SKIP() << "the machine preempted " << attempts - clean.size() << " of " << attempts
                     << " runs: too loaded to judge the sleep's precision";
    for (int64_t t : clean)
        EXPECT_LE(t, 22000);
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
