// Clock on CLOCK_MONOTONIC; the coarse wait is clock_nanosleep (relative).
#include "Timing.h"

#include "RunnerHooks.h"

#include <cerrno>
#include <ctime>

int32_t SleepMargin = 10;

namespace {

int64_t g_startNs = 0;
const TimingClock* g_clock = nullptr;

int64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void CoarseWaitMs(int64_t ms)
{
    if (g_clock) {
        g_clock->waitMs(ms);
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

// The fine wait's last stretch, spun: a sleep on a quiet machine wakes well within it
// (on a busy one a spin is preempted as often as a sleep is late).
constexpr int64_t kFineSpinMicroseconds = 250;
// The longest sleep between two readings: messages are still pumped this often.
constexpr int64_t kFineStepMicroseconds = 4000;

// A test's clock moves only when read: the fine wait just reads it.
void FineWaitMicroseconds(int64_t microseconds)
{
    if (g_clock)
        return;
    timespec ts{0, static_cast<long>(microseconds) * 1000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

} // namespace

void Timing_Init()
{
    g_startNs = MonotonicNs();
}

int64_t Timing_Time()
{
    if (g_clock)
        return g_clock->now();
    return (MonotonicNs() - g_startNs) / 1000;
}

void Timing_Sleep(int64_t d)
{
    if (d <= 0)
        return;
    if (d >= 3000000)
        d = 3000000;
    const int64_t start = Timing_Time();
    const int64_t end = start + d;

    const int64_t margin = SleepMargin > 0 ? SleepMargin : 0;
    const int64_t coarseMs = (d - margin * 1000) / 1000;
    if (coarseMs > 0)
        CoarseWaitMs(coarseMs);

    // The fine wait: messages are pumped and the clock read until the end. Up to the
    // spun stretch the thread sleeps between readings instead of holding a core, in few
    // steps: every wake-up costs a switch of task.
    for (;;) {
        ProcessMessages();
        const int64_t now = Timing_Time();
        if (now >= end || now < start)
            break;
        const int64_t rest = end - now - kFineSpinMicroseconds;
        if (rest > 0)
            FineWaitMicroseconds(rest < kFineStepMicroseconds ? rest : kFineStepMicroseconds);
    }
}

void Timing_SleepWrapper(int64_t d)
{
    Timing_Sleep(d);
}

void Timing_SetClock(const TimingClock* clock)
{
    g_clock = clock && clock->now && clock->waitMs ? clock : nullptr;
}
