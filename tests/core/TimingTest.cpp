#include "Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Nanoseconds this thread has spent runnable but not running (0 when the kernel
// does not say), and the count of involuntary switches.
struct SchedulerDelay {
    int64_t waitedNs = 0;
    long preemptions = 0;
};

SchedulerDelay ReadSchedulerDelay()
{
    SchedulerDelay delay;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long running = 0, waited = 0;
        if (std::fscanf(f, "%lld %lld", &running, &waited) == 2)
            delay.waitedNs = waited;
        std::fclose(f);
    }
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    delay.preemptions = usage.ru_nivcsw;
    return delay;
}

// A run during which the scheduler kept the thread waiting (preempted in the busy
// wait, or woken late from the coarse wait) says nothing about the sleep's own
// precision, so only undisturbed runs are held to the 2 ms bound.
TEST(Timing, SleepLandsOnTime)
{
    Timing_Init();
    std::vector<int64_t> clean;
    int attempts = 0;
    for (; attempts < 300 && clean.size() < 50; ++attempts) {
        const SchedulerDelay before = ReadSchedulerDelay();
        const int64_t took = TimedSleep(20000);
        const SchedulerDelay after = ReadSchedulerDelay();
        EXPECT_GE(took, 20000);
        if (after.preemptions == before.preemptions && after.waitedNs - before.waitedNs < 500000)
            clean.push_back(took);
    }
    if (clean.size() < 10)
        GTEST_SKIP() << "the scheduler delayed " << attempts - clean.size() << " of " << attempts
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
