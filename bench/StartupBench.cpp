// Start-up: sprindle on Sprindle's data.win from process start to its first
// presented frame, and its resident memory then (VmRSS, VmHWM); 20 runs each,
// median and spread (lowest to highest). Baseline: a bare SDL + GL program opening
// a window of the same size (1024 x 576) and presenting one cleared frame. Peer: LÖVE's minimal
// game (bench/peers/minimal), timed and read by the same probe; the three programs
// take turns, so a drift in the machine's speed reaches each alike.
#include "BenchPeer.h"
#include "BenchReport.h"
#include "SwapProbe.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 20;

struct Figures {
    std::vector<std::string> args;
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

bool MeasureOnce(Figures& figures)
{
    const ProbeRun run = Probe_Run(figures.args, 1, "/tmp/bench_startup_probe.txt");
    if (run.swaps.empty()) {
        std::fprintf(stderr, "startup: %s presented no frame (exit %d)\n", figures.args[0].c_str(), run.code);
        return false;
    }
    figures.seconds.push_back(run.swaps[0] - run.started);
    figures.rssMB.push_back(run.rssKB / 1024.0);
    figures.hwmMB.push_back(run.hwmKB / 1024.0);
    return true;
}

} // namespace

int main()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // LÖVE plays sound through OpenAL: its null device stands where SDL's dummy
    // driver stands for the runner (with no device at all it would skip its audio).
    setenv("ALSOFT_DRIVERS", "null", 1);
    const std::string love = Peer_Love();
    Figures bare, game, peer;
    bare.args = {BARE_WINDOW_PATH, "1024", "576"}; // Sprindle's window
    game.args = {SPRINDLE_PATH};
    peer.args = {love, (std::filesystem::path(BENCH_PEERS_DIR) / "minimal").string()};
    bool peerOk = !love.empty();
    for (int i = 0; i < kRuns; ++i) {
        if (!MeasureOnce(bare) || !MeasureOnce(game))
            return 1;
        peerOk = peerOk && MeasureOnce(peer);
    }
    const double bareTime = Median(bare.seconds), gameTime = Median(game.seconds);
    Bench_Report("startup", "bare_first_frame (baseline)", bareTime * 1000, "ms", 1.0);
    Bench_Report("startup", "bare_first_frame_spread", Spread(bare.seconds) * 1000, "ms", 1.0);
    Bench_Report("startup", "sprindle_first_frame (target <= 1.3)", gameTime * 1000, "ms", gameTime / bareTime);
    Bench_Report("startup", "sprindle_first_frame_spread", Spread(game.seconds) * 1000, "ms",
                 Spread(game.seconds) / std::max(1e-9, Spread(bare.seconds)));
    Bench_Report("startup", "bare_rss (baseline)", Median(bare.rssMB), "MB", 1.0);
    Bench_Report("startup", "sprindle_rss (target <= 1.5)", Median(game.rssMB), "MB",
                 Median(game.rssMB) / Median(bare.rssMB));
    Bench_Report("startup", "bare_hwm (baseline)", Median(bare.hwmMB), "MB", 1.0);
    Bench_Report("startup", "sprindle_hwm (target <= 1.5)", Median(game.hwmMB), "MB",
                 Median(game.hwmMB) / Median(bare.hwmMB));
    if (love.empty()) {
        Peer_Skip("startup", "minimal", "love is not installed");
        return 0;
    }
    if (!peerOk) {
        Peer_Skip("startup", "minimal", "the peer presented no frame");
        return 0;
    }
    // Ratios peer / runner: above 1 the runner starts sooner and holds less (the
    // targets: at least 1 / 0.7 for both).
    Bench_Report("startup", "love_minimal_first_frame", Median(peer.seconds) * 1000, "ms",
                 Median(peer.seconds) / bareTime);
    Bench_Report("startup", "love_minimal_rss", Median(peer.rssMB), "MB", Median(peer.rssMB) / Median(bare.rssMB));
    Peer_Report("startup", "minimal", gameTime * 1000, "ms", Median(peer.seconds) / gameTime);
    Peer_Report("startup", "minimal_rss", Median(game.rssMB), "MB",
                Median(peer.rssMB) / Median(game.rssMB));
    return 0;
}
