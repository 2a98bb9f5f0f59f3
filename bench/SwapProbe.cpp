// Preloaded into a program to see its frames from outside: every SDL_GL_SwapWindow
// is timed on the system-wide monotonic clock. At the first one it also notes the
// program's resident memory. After BENCH_PROBE_FRAMES swaps (default 1) it writes
// what it saw to BENCH_PROBE_OUT and ends the program at once:
//   rss <kB> hwm <kB>
//   <seconds> <process CPU seconds>      one line per swap
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using SwapFn = void (*)(SDL_Window*);

double Monotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor time of every thread of the program so far.
double ProcessCpu()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// VmRSS and VmHWM from /proc/self/status, in kB.
std::string Memory()
{
    long rss = 0, hwm = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                rss = std::atol(line + 6);
            else if (std::strncmp(line, "VmHWM:", 6) == 0)
                hwm = std::atol(line + 6);
        }
        std::fclose(status);
    }
    return "rss " + std::to_string(rss) + " hwm " + std::to_string(hwm) + "\n";
}

struct Probe {
    SwapFn real = nullptr;
    long wanted = 1;
    std::string memory;
    std::vector<double> swaps;
    std::vector<double> cpu;
};

Probe& State()
{
    static Probe probe;
    return probe;
}

void Finish(const Probe& probe)
{
    std::string text = probe.memory;
    char line[96];
    for (size_t i = 0; i < probe.swaps.size(); ++i) {
        std::snprintf(line, sizeof line, "%.9f %.9f\n", probe.swaps[i], probe.cpu[i]);
        text += line;
    }
    if (const char* path = std::getenv("BENCH_PROBE_OUT")) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            for (size_t done = 0; done < text.size();) {
                const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
                if (wrote <= 0)
                    break;
                done += static_cast<size_t>(wrote);
            }
            close(fd);
        }
    }
    _exit(0);
}

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    Probe& probe = State();
    if (!probe.real) {
        probe.real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
        if (const char* frames = std::getenv("BENCH_PROBE_FRAMES"))
            probe.wanted = std::max(1L, std::atol(frames));
        probe.swaps.reserve(static_cast<size_t>(probe.wanted));
        probe.cpu.reserve(static_cast<size_t>(probe.wanted));
    }
    if (probe.real)
        probe.real(window);
    probe.swaps.push_back(Monotonic());
    probe.cpu.push_back(ProcessCpu());
    if (probe.swaps.size() == 1)
        probe.memory = Memory();
    if (static_cast<long>(probe.swaps.size()) >= probe.wanted)
        Finish(probe);
}
