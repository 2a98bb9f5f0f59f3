// Start-up: sprindle on Sprindle's data.win from process start to its first
// presented frame, and its resident memory then (VmRSS, VmHWM); 20 runs each,
// median and spread (lowest to highest). Baseline: a bare SDL + GL program opening
// a window of the same size and presenting one cleared frame.
#include "BenchReport.h"
#include "SwapProbe.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 20;

struct Figures {
    std::vector<double> seconds, rssMB, hwmMB;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Spread(const std::vector<double>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return values.empty() ? 0 : *high - *low;
}

bool Measure(const std::vector<std::string>& args, Figures& figures)
{
    for (int i = 0; i < kRuns; ++i) {
        const ProbeRun run = Probe_Run(args, 1, "/tmp/bench_startup_probe.txt");
        if (run.swaps.empty()) {
            std::fprintf(stderr, "startup: %s presented no frame (exit %d)\n", args[0].c_str(), run.code);
            return false;
        }
        figures.seconds.push_back(run.swaps[0] - run.started);
        figures.rssMB.push_back(run.rssKB / 1024.0);
        figures.hwmMB.push_back(run.hwmKB / 1024.0);
    }
    return true;
}

} // namespace

int main()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Figures bare, game;
    if (!Measure({BARE_WINDOW_PATH, "960", "540"}, bare) || !Measure({SPRINDLE_PATH}, game))
        return 1;
    const double bareTime = Median(bare.seconds), gameTime = Median(game.seconds);
    Bench_Report("startup", "bare_first_frame (baseline)", bareTime * 1000, "ms", 1.0);
    Bench_Report("startup", "bare_first_frame_spread", Spread(bare.seconds) * 1000, "ms", 1.0);
    Bench_Report("startup", "sprindle_first_frame (target <= 1.5)", gameTime * 1000, "ms", gameTime / bareTime);
    Bench_Report("startup", "sprindle_first_frame_spread", Spread(game.seconds) * 1000, "ms",
                 Spread(game.seconds) / std::max(1e-9, Spread(bare.seconds)));
    Bench_Report("startup", "bare_rss (baseline)", Median(bare.rssMB), "MB", 1.0);
    Bench_Report("startup", "sprindle_rss (target <= 1.5)", Median(game.rssMB), "MB",
                 Median(game.rssMB) / Median(bare.rssMB));
    Bench_Report("startup", "bare_hwm (baseline)", Median(bare.hwmMB), "MB", 1.0);
    Bench_Report("startup", "sprindle_hwm (target <= 1.5)", Median(game.hwmMB), "MB",
                 Median(game.hwmMB) / Median(bare.hwmMB));
    return 0;
}
