// Bytecode: games packed from bytecode (bench/BytecodeGame.h) played by the bare
// runner, against the same logic in LÖVE (bench/peers/bytecode, whose loop does not
// sleep: each side times its own frames and nothing else), alternating runs, the
// median of each taken. Cases: N movers (x += vx; y += vy; two bounds tests) for
// N = 0, 1,000, 10,000 and 100,000, and a mixed case a game developer would write.
// The checksum (sum of x at the end) must equal the peer's. The events case (N
// instances whose Step is one exit) and the movers' instruction count (from a model of
// the movers run here) give ns per dispatched event and per executed instruction.
// The movers up to 10,000 also run in `lua5.4` (bench/peers/bytecode_lua: the same
// step as a plain loop, timed in-process), in the same alternating rounds: a mover
// step's time is (frame of N - frame of 0) / N on each side.
// BENCH_RUNS (3) sets the runs per case, BENCH_CASE one case by name, BENCH_FRAMES the
// measured frames of every case (a profiler's short run), BENCH_KEEP keeps the packed games.
#include "BenchPeer.h"
#include "BenchProcess.h"
#include "BenchReport.h"
#include "BytecodeGame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytecode_game::Case;

struct Figure {
    double microseconds = -1;
    std::string checksum;
};

Figure Parse(const std::string& seen, const char* tag)
{
    Figure figure;
    const size_t at = seen.rfind(tag);
    if (at == std::string::npos || (at > 0 && seen[at - 1] != '\n'))
        return figure;
    const char* rest = seen.c_str() + at + std::strlen(tag);
    char* end = nullptr;
    figure.microseconds = std::strtod(rest, &end);
    while (*end == ' ')
        ++end;
    const char* stop = end;
    while (*stop && *stop != '\n' && *stop != '\r')
        ++stop;
    figure.checksum.assign(static_cast<const char*>(end), stop);
    return figure;
}

std::string Arguments(const Case& run)
{
    return run.kind + " " + std::to_string(run.count) + " " + std::to_string(run.warm) + " " +
           std::to_string(run.frames);
}

Figure PlayRunner(const fs::path& file)
{
    int code = 0;
    const std::string seen = Bench_Capture({RUNNER_PATH, "-game", file.string()}, &code);
    Figure figure = Parse(seen, "bench ");
    if (code != 0 || figure.microseconds <= 0) {
        std::fprintf(stderr, "the runner failed (%d) on %s:\n%s", code, file.c_str(), seen.c_str());
        figure.microseconds = -1;
    }
    return figure;
}

// The movers as a plain loop in lua5.4.
Figure PlayLua(const std::string& lua, const Case& run)
{
    int code = 0;
    const std::string seen =
        Bench_Capture({lua, (fs::path(BENCH_PEERS_DIR) / "bytecode_lua" / "movers.lua").string(),
                       std::to_string(run.count), std::to_string(run.warm), std::to_string(run.frames)},
                      &code);
    Figure figure = Parse(seen, "peer ");
    if (code != 0 || figure.microseconds < 0) {
        std::fprintf(stderr, "lua5.4 failed (%d) on %s:\n%s", code, Arguments(run).c_str(), seen.c_str());
        figure.microseconds = -1;
    }
    return figure;
}

Figure PlayPeer(const std::string& love, const Case& run)
{
    int code = 0;
    const std::string seen = Bench_Capture({love, (fs::path(BENCH_PEERS_DIR) / "bytecode").string(), run.kind,
                                            std::to_string(run.count), std::to_string(run.warm),
                                            std::to_string(run.frames)},
                                           &code);
    Figure figure = Parse(seen, "peer ");
    if (code != 0 || figure.microseconds <= 0) {
        std::fprintf(stderr, "the peer failed (%d) on %s:\n%s", code, Arguments(run).c_str(), seen.c_str());
        figure.microseconds = -1;
    }
    return figure;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The instructions the movers' Step runs over the measured frames, and the sum of x the
// game ends with, from a model of the movers (the same arithmetic in the same order).
struct MoverModel {
    double instructions = 0;
    double sum = 0;
};

MoverModel ModelMovers(const Case& run)
{
    // Move: two adds of 4 instructions each, then per axis: the first test (4
    // instructions), when it fails the second (4), when either holds the negation (3).
    MoverModel model;
    const int steps = run.warm + run.frames - 1;  // mover steps before the last Begin Step
    for (int i = 0; i < run.count; ++i) {
        double p[2] = {static_cast<double>(bytecode_game::StartX(i)), static_cast<double>(bytecode_game::StartY(i))};
        double v[2] = {std::fmod(p[0], 7) - 2.75, std::fmod(p[1], 5) - 1.75};
        const double limit[2] = {bytecode_game::kRoomWidth, bytecode_game::kRoomHeight};
        for (int s = 1; s <= steps; ++s) {
            double count = 8;
            for (int a = 0; a < 2; ++a)
                p[a] = p[a] + v[a];
            for (int a = 0; a < 2; ++a) {
                count += 4;
                bool bounce = p[a] < 0;
                if (!bounce) {
                    count += 4;
                    bounce = p[a] > limit[a];
                }
                if (bounce) {
                    v[a] = -v[a];
                    count += 3;
                }
            }
            if (s >= run.warm)
                model.instructions += count;
        }
        model.sum += p[0];
    }
    return model;
}

// Checksums are compared as numbers: the runner's text and the peer's may differ in zeros.
bool SameSum(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && std::strtod(a.c_str(), nullptr) == std::strtod(b.c_str(), nullptr);
}

struct Result {
    double runnerUs = -1, peerUs = -1, luaUs = -1;
};

// A figure taken as the difference of two cases' frames. The peer's such difference can
// be smaller than its frame-to-frame noise (a JIT-compiled call costs about a
// nanosecond): a ratio of it would say nothing true, so none is printed then.
void ReportDifference(const char* name, double ours, double theirs, bool peer)
{
    if (!peer || (theirs > 0 && ours > 0)) {
        Bench_Report("bytecode", name, ours, "ns", peer ? theirs / ours : 0.0);
        return;
    }
    std::printf("bytecode %s: %.6g ns (no ratio: the peer's difference, %.3g ns, is within its noise)\n", name, ours,
                theirs);
    std::fflush(stdout);
}

} // namespace

int main()
{
    const char* only = std::getenv("BENCH_CASE");
    const char* runsText = std::getenv("BENCH_RUNS");
    const int runs = std::max(1, runsText && *runsText ? std::atoi(runsText) : 3);
    const std::string love = Peer_Love();
    const std::string lua = Peer_Program("BENCH_LUA", "lua5.4");
    std::vector<std::pair<std::string, Case>> cases = {
        {"movers-0", {"movers", 0, 100, 2000}},         {"movers-1000", {"movers", 1000, 50, 1000}},
        {"movers-10000", {"movers", 10000, 20, 300}},   {"movers-100000", {"movers", 100000, 5, 40}},
        {"events-10000", {"events", 10000, 20, 300}},   {"mixed", {"mixed", 1000, 20, 500}},
    };
    if (const char* frames = std::getenv("BENCH_FRAMES"); frames && std::atoi(frames) > 0)
        for (auto& named : cases)
            named.second.frames = std::atoi(frames);
    char pattern[] = "/tmp/bench_bytecodeXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::pair<std::string, Result>> results;
    bool failed = false;
    for (const auto& [name, run] : cases) {
        if (only && *only && name != only)
            continue;
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        for (const char* image : {"square32.png", "square8.png"})
            fs::copy_file(fs::path(BENCH_CONTENT_DIR) / image, folder / image, fs::copy_options::overwrite_existing);
        const fs::path file = folder / "bench.win";
        if (!Bench_Pack(GAMEPACK_PATH, folder, bytecode_game::Manifest(run), file))
            return 1;
        const bool withLua = !lua.empty() && run.kind == "movers" && run.count <= 10000;
        std::vector<double> ours, theirs, luas;
        std::string ourSum, theirSum, luaSum;
        for (int r = 0; r < runs; ++r) {
            const Figure mine = PlayRunner(file);
            if (mine.microseconds < 0)
                return 1;
            ours.push_back(mine.microseconds);
            ourSum = mine.checksum;
            if (withLua) {
                const Figure plain = PlayLua(lua, run);
                if (plain.microseconds < 0)
                    return 1;
                luas.push_back(plain.microseconds);
                luaSum = plain.checksum;
            }
            if (love.empty())
                continue;
            const Figure peer = PlayPeer(love, run);
            if (peer.microseconds < 0)
                return 1;
            theirs.push_back(peer.microseconds);
            theirSum = peer.checksum;
        }
        if (run.kind == "movers" && std::strtod(ourSum.c_str(), nullptr) != ModelMovers(run).sum) {
            std::fprintf(stderr, "bytecode %s: the runner's checksum %s is not the model's %.2f\n", name.c_str(),
                         ourSum.c_str(), ModelMovers(run).sum);
            failed = true;
        }
        Result result;
        result.runnerUs = Median(ours);
        if (withLua) {
            result.luaUs = Median(luas);
            if (!SameSum(ourSum, luaSum)) {
                std::fprintf(stderr, "bytecode %s: checksum %s, lua5.4's %s\n", name.c_str(), ourSum.c_str(),
                             luaSum.c_str());
                failed = true;
            }
        }
        const double fps = run.frames * 1e6 / result.runnerUs;
        if (love.empty()) {
            Peer_Skip("bytecode", name.c_str(), "love is not installed");
        } else {
            result.peerUs = Median(theirs);
            if (!SameSum(ourSum, theirSum)) {
                std::fprintf(stderr, "bytecode %s: checksum %s, the peer's %s\n", name.c_str(), ourSum.c_str(),
                             theirSum.c_str());
                failed = true;
            }
            Peer_Report("bytecode", name.c_str(), fps, "fps", result.peerUs / result.runnerUs);
        }
        results.emplace_back(name, result);
    }
    // Per event and per instruction: the time a frame of N instances takes over an empty
    // frame's, against the same difference in the peer.
    auto find = [&results](const char* name) -> const Result* {
        for (const auto& [n, r] : results)
            if (n == name)
                return &r;
        return nullptr;
    };
    auto perFrame = [&cases](const char* name, double us) {
        for (const auto& [n, run] : cases)
            if (n == name)
                return us / run.frames;
        return 0.0;
    };
    const Result* empty = find("movers-0");
    // A mover step's whole cost in a frame (its event, its code and the other
    // per-instance stages) against lua5.4 stepping the same movers in a loop; the
    // ratio is lua5.4's time over the runner's (above 1 the runner is faster).
    for (const auto& [name, count] : {std::pair{"movers-1000", 1000}, std::pair{"movers-10000", 10000}}) {
        const Result* movers = find(name);
        if (!movers || !empty)
            continue;
        const double ours = (perFrame(name, movers->runnerUs) - perFrame("movers-0", empty->runnerUs)) * 1000 / count;
        if (lua.empty() || movers->luaUs < 0 || empty->luaUs < 0) {
            std::printf("bytecode ns-per-mover-step-%d: %.6g ns (no lua5.4 to compare with)\n", count, ours);
            continue;
        }
        const double theirs = (perFrame(name, movers->luaUs) - perFrame("movers-0", empty->luaUs)) * 1000 / count;
        Bench_Report("bytecode", (std::string("vs-lua-ns-per-mover-step-") + std::to_string(count)).c_str(), ours, "ns",
                     theirs / ours);
    }
    if (const Result* events = find("events-10000"); events && empty) {
        const double ours = (perFrame("events-10000", events->runnerUs) - perFrame("movers-0", empty->runnerUs)) * 1000 / 10000;
        const double theirs = (perFrame("events-10000", events->peerUs) - perFrame("movers-0", empty->peerUs)) * 1000 / 10000;
        ReportDifference("ns-per-event (baseline: the peer's step call)", ours, theirs, !love.empty());
    }
    // The movers' Step over the events' one-instruction Step: what the other instructions cost.
    if (const Result* movers = find("movers-10000"), *events = find("events-10000"); movers && events) {
        Case run;
        for (const auto& [n, named] : cases)
            if (n == "movers-10000")
                run = named;
        const double instructions = ModelMovers(run).instructions - 10000.0 * run.frames;
        const double ours = (movers->runnerUs - events->runnerUs) * 1000 / instructions;
        const double theirs = (movers->peerUs - events->peerUs) * 1000 / instructions;
        ReportDifference("ns-per-instruction (baseline: the peer's mover time per instruction)", ours, theirs,
                         !love.empty());
    }
    if (!std::getenv("BENCH_KEEP"))
        fs::remove_all(dir);
    else
        std::fprintf(stderr, "bytecode: the games are kept in %s\n", pattern);
    return failed ? 1 : 0;
}
