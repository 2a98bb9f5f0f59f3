// The one line every benchmark case prints, and the clock it is timed with:
//   <bench> <case>: <value> <unit> (ratio <r>)
// The ratio compares the case with a baseline measured in the same run.
#pragma once

#include <chrono>
#include <cstdio>

inline void Bench_Report(const char* bench, const char* name, double value, const char* unit, double ratio)
{
    std::printf("%s %s: %.6g %s (ratio %.3f)\n", bench, name, value, unit, ratio);
    std::fflush(stdout);
}

inline double Bench_Seconds()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}
