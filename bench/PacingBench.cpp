// Pacing: 600 frames of Sprindle's menu at 60 frames a second in a real window; the
// 50th, 99th and 99.9th percentile of how far each frame-to-frame interval lies
// from 16.67 ms. The ratio compares each with its target (1 ms at the 99th, 2 ms at
// the 99.9th; the median against the 99th's).
#include "BenchReport.h"
#include "SwapProbe.h"

#include <algorithm>
#include <cmath>
#include <vector>

int main()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The first 60 frames (start-up, the first room) are not counted.
    const int warm = 60, frames = 600;
    const ProbeRun run = Probe_Run({SPRINDLE_PATH}, warm + frames + 1, "/tmp/bench_pacing_probe.txt");
    if (static_cast<int>(run.swaps.size()) < warm + frames + 1) {
        std::fprintf(stderr, "pacing: sprindle presented %zu frames (exit %d)\n", run.swaps.size(), run.code);
        return 1;
    }
    std::vector<double> off;
    for (int i = warm + 1; i <= warm + frames; ++i)
        off.push_back(std::fabs((run.swaps[i] - run.swaps[i - 1]) * 1000 - 1000.0 / 60));
    std::sort(off.begin(), off.end());
    auto at = [&off](double p) { return off[std::min(off.size() - 1, static_cast<size_t>(p * off.size()))]; };
    Bench_Report("pacing", "p50_off_16.67ms", at(0.5), "ms", at(0.5) / 1.0);
    Bench_Report("pacing", "p99_off_16.67ms (target <= 1 ms)", at(0.99), "ms", at(0.99) / 1.0);
    Bench_Report("pacing", "p99.9_off_16.67ms (target <= 2 ms)", at(0.999), "ms", at(0.999) / 2.0);
    return 0;
}
