// Frame pacing of the frame tick: 180 ticks of an empty room at speed 60, with no
// renderer (the tick sleeps to its rate). Prints the mean frame period and the 99th
// percentile of the deviation from 16,667 us, each as a ratio to 16,667 us.
#include "BenchReport.h"

#include "CRoom.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "MainLoop.h"
#include "RunnerState.h"
#include "Timing.h"

#include <algorithm>
#include <cmath>
#include <vector>

int main()
{
    constexpr int kFrames = 180;
    constexpr double kTarget = 1000000.0 / 60.0;
    Timing_Init();
    GlobalTables_Init();
    CRoom room;
    room.speed = 60;
    Runner.currentRoom = &room;
    CurrentRoomInstances = &room.instances;
    Runner.running = true;
    Mainloop_Init();
    std::vector<double> periods;
    int64_t last = Timing_Time();
    for (int i = 0; i < kFrames; ++i) {
        Mainloop_Process();
        const int64_t now = Timing_Time();
        periods.push_back(static_cast<double>(now - last));
        last = now;
    }
    double sum = 0.0;
    std::vector<double> deviations;
    for (double p : periods) {
        sum += p;
        deviations.push_back(std::fabs(p - kTarget));
    }
    std::sort(deviations.begin(), deviations.end());
    const double mean = sum / kFrames;
    const double p99 = deviations[static_cast<size_t>(kFrames * 99 / 100)];
    Bench_Report("frame_pacing", "mean_period", mean, "us", mean / kTarget);
    Bench_Report("frame_pacing", "p99_deviation", p99, "us", p99 / kTarget);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    GlobalTables_Free();
    return 0;
}
