#include "Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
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
// does not say), the count of involuntary switches, and the time the machine's
// processors were held by the host of a virtual machine (steal, in clock ticks,
// which the thread's own figures do not see).
struct SchedulerDelay {
    int64_t waitedNs = 0;
    long preemptions = 0;
    long long stolenTicks = 0;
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
    if (std::FILE* f = std::fopen("/proc/stat", "r")) {
        long long user, nice, system, idle, iowait, irq, softirq, steal;
        if (std::fscanf(f, "cpu %lld %lld %lld %lld %lld %lld %lld %lld", &user, &nice, &system, &idle, &iowait, &irq,
                        &softirq, &steal) == 8)
            delay.stolenTicks = steal;
        std::fclose(f);
    }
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
        if (after.preemptions == before.preemptions && after.waitedNs - before.waitedNs < 500000 &&
            after.stolenTicks == before.stolenTicks)
            clean.push_back(took);
    }
    if (clean.size() < 10)
        GTEST_SKIP() << "the scheduler delayed " << attempts - clean.size() << " of " << attempts
                     << " runs: too loaded to judge the sleep's precision";
    // A run can still be delayed in ways the counters miss (an interrupt, another
    // core's cache traffic): nine in ten land within 2 ms, and none is far off.
    size_t late = 0;
    for (int64_t t : clean) {
        late += t > 22000;
        EXPECT_LE(t, 40000);
    }
    EXPECT_LE(late * 10, clean.size()) << late << " of " << clean.size() << " clean runs were over 2 ms late";
}

// The margin is waited out mostly asleep: a frame's sleep of 16.7 ms with the default
// 10 ms margin costs its thread about half a millisecond of processor time, not the
// margin spun away. The thread's own processor clock is the measure (unaffected by
// other work on the machine); wall time only bounds it from below.
TEST(Timing, TheMarginIsWaitedOutWithoutHoldingTheProcessor)
{
    Timing_Init();
    const int32_t margin = SleepMargin;
    SleepMargin = 10;
    auto threadSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    constexpr int kSleeps = 30;
    const double cpuBefore = threadSeconds();
    int64_t slept = 0;
    for (int i = 0; i < kSleeps; ++i)
        slept += TimedSleep(16667);
    const double cpu = threadSeconds() - cpuBefore;
    SleepMargin = margin;
    EXPECT_GE(slept, kSleeps * 16667);
    // Spinning the margin would cost 10 ms of 16.7 (60 %); a quarter leaves room for a
    // slow machine's wake-ups and clock reads.
    EXPECT_LT(cpu, 0.25 * static_cast<double>(slept) * 1e-6) << "processor " << cpu << " s in " << slept << " us";
}

// Every wake-up in the margin is a switch of task, which on a virtual machine costs
// more than the few clock readings around it: a frame's sleep wakes a handful of
// times, not once a millisecond. The kernel's count of the thread's voluntary
// switches is the measure.
TEST(Timing, TheMarginIsWaitedOutInAFewWakeUps)
{
    Timing_Init();
    const int32_t margin = SleepMargin;
    SleepMargin = 10;
    auto switches = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    constexpr int kSleeps = 30;
    const long before = switches();
    for (int i = 0; i < kSleeps; ++i)
        EXPECT_GE(TimedSleep(16667), 16667);
    const long woken = switches() - before;
    SleepMargin = margin;
    // The coarse wait, three steps of the margin and a spare: a millisecond's steps
    // took eleven.
    EXPECT_LE(woken, 6 * kSleeps) << woken << " wake-ups in " << kSleeps << " sleeps";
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

namespace {

// A clock of the test's own: every reading takes a microsecond, and the OS wait takes
// what it was asked for plus an oversleep.
struct FakeClock {
    static inline int64_t now = 0;
    static inline int64_t oversleep = 0;
    static inline std::vector<int64_t> waits;
    static int64_t Now() { return now++; }
    static void WaitMs(int64_t ms)
    {
        waits.push_back(ms);
        now += ms * 1000 + oversleep;
    }
};

class TimingOnAFakeClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClock::now = 1000000;
        FakeClock::oversleep = 0;
        FakeClock::waits.clear();
        m_margin = SleepMargin;
        Timing_SetClock(&m_clock);
    }
    void TearDown() override
    {
        Timing_SetClock(nullptr);
        SleepMargin = m_margin;
    }
    // How long a sleep took on the fake clock.
    static int64_t Took(int64_t microseconds)
    {
        const int64_t start = FakeClock::now;
        Timing_Sleep(microseconds);
        return FakeClock::now - start;
    }
    TimingClock m_clock{&FakeClock::Now, &FakeClock::WaitMs};
    int32_t m_margin = 10;
};

TEST_F(TimingOnAFakeClock, TheOSWaitLeavesTheMarginToTheBusyWait)
{
    struct Row {
        int64_t sleep;
        int32_t margin;
        std::vector<int64_t> waits; // milliseconds asked of the OS
    };
    const Row rows[] = {
        {20000, 10, {10}}, {5000, 10, {}},    {20000, 0, {20}},      {10999, 1, {9}},
        {16666, 10, {6}},  {0, 10, {}},       {-1, 10, {}},          {5000000, 10, {2990}},
    };
    for (const Row& row : rows) {
        SleepMargin = row.margin;
        FakeClock::waits.clear();
        const int64_t took = Took(row.sleep);
        EXPECT_EQ(FakeClock::waits, row.waits) << row.sleep << " with margin " << row.margin;
        const int64_t wanted = std::clamp<int64_t>(row.sleep, 0, 3000000);
        EXPECT_GE(took, wanted) << row.sleep;
        EXPECT_LE(took, wanted + 5) << row.sleep;
    }
}

TEST_F(TimingOnAFakeClock, AnOversleepWithinTheMarginEndsOnTime)
{
    SleepMargin = 10;
    FakeClock::oversleep = 4000;
    EXPECT_LE(Took(16666), 16666 + 5);
    // Beyond the margin the OS wait has already overrun the end: the sleep returns at once.
    FakeClock::oversleep = 12000;
    const int64_t took = Took(16666);
    EXPECT_GE(took, 6000 + 12000);
    EXPECT_LE(took, 6000 + 12000 + 5);
}

TEST_F(TimingOnAFakeClock, AClockThatGoesBackEndsTheWait)
{
    static int64_t readings = 0;
    readings = 0;
    TimingClock backwards{[]() -> int64_t { return ++readings < 3 ? 5000 : 10; }, &FakeClock::WaitMs};
    Timing_SetClock(&backwards);
    SleepMargin = 10;
    Timing_Sleep(2000);
    EXPECT_EQ(readings, 3);
}

} // namespace
