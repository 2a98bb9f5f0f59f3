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
