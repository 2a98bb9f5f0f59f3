// The two clocks the engine's tick and the mixer share: the tick time stamped
// into every source a play starts, and the last mix time (the audio clock base)
// from which the mixer delays a start inside its next pass. Microseconds.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int64_t> g_AudioTickTime;
extern std::atomic<int64_t> g_LastMixTime;
