// Loading and shutting down valid games of about 0.3, 3 and 30 MB, packed with
// gamepack: objects with events in short parent chains, rooms with instances and
// time lines with moments. The runner is started on each (-headless ends the run
// once the game is loaded); the load time runs until it prints what it loaded,
// the exit time from there to its exit, and its peak memory is its own maximum
// resident size. Ratios: exit against load for each game, and each figure's
// growth from the 3 MB game to the 30 MB one (a linear loader grows about 10x).
#include "BenchProcess.h"
#include "BenchReport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Measure {
    double bytes = 0;
    double load = 0;
    double exit = 0;
    double peakMB = 0;
};

// A game of `units` objects (8 events each, parents in chains of 100), units / 10
// rooms of 20 instances and units / 10 time lines of 10 moments.
std::string Manifest(int units)
{
    std::string text = "{\"header\": {\"version\": 17, \"roomOrder\": [0]},\n\"objects\": [";
    for (int i = 0; i < units; ++i) {
        text += i ? ",\n" : "";
        text += "{\"name\": \"obj_" + std::to_string(i) + "\", \"parent\": " + std::to_string(i % 100 ? i - 1 : -1) +
                ", \"events\": [";
        for (int e = 0; e < 8; ++e)
            text += (e ? "," : "") + std::string("{\"type\": ") + std::to_string(e) + ", \"code\": " +
                    std::to_string(i * 8 + e) + "}";
        text += "]}";
    }
    text += "],\n\"rooms\": [";
    for (int r = 0; r < units / 10; ++r) {
        text += r ? ",\n" : "";
        text += "{\"name\": \"rm_" + std::to_string(r) + "\", \"instances\": [";
        for (int k = 0; k < 20; ++k)
            text += (k ? "," : "") + std::string("{\"x\": ") + std::to_string(k * 8) + ", \"y\": 16, \"object\": " +
                    std::to_string((r * 20 + k) % units) + ", \"id\": " + std::to_string(100001 + r * 20 + k) +
                    ", \"code\": " + std::to_string(k) + "}";
        text += "]}";
    }
    text += "],\n\"timeLines\": [";
    for (int t = 0; t < units / 10; ++t) {
        text += t ? ",\n" : "";
        text += "{\"name\": \"tl_" + std::to_string(t) + "\", \"moments\": [";
        for (int m = 0; m < 10; ++m)
            text += (m ? "," : "") + std::string("{\"step\": ") + std::to_string(m * 10) + ", \"code\": " +
                    std::to_string(m) + "}";
        text += "]}";
    }
    return text + "]}\n";
}

bool Pack(const fs::path& folder, int units, const fs::path& file)
{
    return Bench_Pack(GAMEPACK_PATH, folder, Manifest(units), file);
}

// The runner's output is read as it comes: the "Loaded" line marks the end of the load.
bool Play(const fs::path& file, Measure& m)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const double start = Bench_Seconds();
    rusage usage{};
    const int pid = Bench_Spawn({SPRINDLE_PATH, "-game", file.string(), "-headless"}, pipeEnds[1]);
    if (pid <= 0)
        return false;
    std::string seen;
    double loaded = 0;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(got));
        if (loaded == 0 && seen.find("\nLoaded \"") != std::string::npos)
            loaded = Bench_Seconds();
    }
    close(pipeEnds[0]);
    const int code = Bench_Wait(pid, &usage);
    const double end = Bench_Seconds();
    if (code != 0 || loaded == 0) {
        std::fprintf(stderr, "load: the runner failed on %s:\n%s", file.c_str(), seen.c_str());
        return false;
    }
    m.bytes = static_cast<double>(fs::file_size(file));
    m.load = loaded - start;
    m.exit = end - loaded;
    m.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return true;
}

} // namespace

int main()
{
    // The runner's start-up is timed, not an audio device's.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char pattern[] = "/tmp/bench_loadXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    const struct {
        const char* name;
        int units;
    } games[] = {{"0.3MB", 400}, {"3MB", 4000}, {"30MB", 40000}};
    Measure measures[3];
    bool sound = true;
    for (int g = 0; g < 3 && sound; ++g) {
        const fs::path file = dir / (std::string(games[g].name) + ".win");
        sound = Pack(dir / games[g].name, games[g].units, file) && Play(file, measures[g]);
        if (!sound)
            break;
        const Measure& m = measures[g];
        const std::string name = games[g].name;
        Bench_Report("load", (name + " file").c_str(), m.bytes / 1e6, "MB", 1.0);
        Bench_Report("load", (name + " load").c_str(), m.load, "s", 1.0);
        Bench_Report("load", (name + " exit (ratio to load, target <= 1.2)").c_str(), m.exit, "s", m.exit / m.load);
        Bench_Report("load", (name + " peak memory (ratio to file)").c_str(), m.peakMB, "MB", m.peakMB * 1e6 / m.bytes / 1.048576);
    }
    if (sound) {
        const Measure& small = measures[1];
        const Measure& large = measures[2];
        const double size = large.bytes / small.bytes;
        Bench_Report("load", "3MB to 30MB file growth", size, "x", size);
        Bench_Report("load", "3MB to 30MB load growth (target <= 11)", large.load, "s", large.load / small.load);
        Bench_Report("load", "3MB to 30MB exit growth (target <= 11)", large.exit, "s", large.exit / small.exit);
        Bench_Report("load", "3MB to 30MB peak memory growth", large.peakMB, "MB", large.peakMB / small.peakMB);
    }
    fs::remove_all(dir);
    return sound ? 0 : 1;
}
