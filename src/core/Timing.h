// The microsecond clock and the precise sleep of the frame loop.
#pragma once

#include <cstdint>

// Milliseconds of a sleep left to busy waiting (default 10; never negative).
extern int32_t SleepMargin;

void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
// Sleeps d microseconds (at most three seconds): an OS wait for all but the
// sleep margin, then a busy wait that pumps the window messages.
void Timing_Sleep(int64_t microseconds);
void Timing_SleepWrapper(int64_t microseconds);

// Test seam: a clock of the test's own. now answers microseconds; waitMs stands in
// for the OS wait of the coarse part of a sleep. Null puts the system's clock back.
struct TimingClock {
    int64_t (*now)() = nullptr;
    void (*waitMs)(int64_t milliseconds) = nullptr;
};
void Timing_SetClock(const TimingClock* clock);
