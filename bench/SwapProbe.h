// Running a program with the swap probe preloaded (SwapProbe.cpp) and reading what
// it saw: the time and the program's processor time at every presented frame, and the
// memory at the first.
#pragma once

#include "BenchProcess.h"

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

struct ProbeRun {
    double started = 0;              // monotonic seconds, just before the spawn
    std::vector<double> swaps;       // monotonic seconds after each presented frame
    std::vector<double> cpu;         // the program's processor seconds then
    long rssKB = 0, hwmKB = 0;       // at the first frame
    int code = -1;
};

inline double Probe_Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs args with the probe until it has seen frames presented frames; needs a
// window (Xvfb), since the offscreen driver presents nothing.
inline ProbeRun Probe_Run(const std::vector<std::string>& args, long frames, const std::string& out)
{
    setenv("LD_PRELOAD", SWAP_PROBE_PATH, 1);
    setenv("BENCH_PROBE_FRAMES", std::to_string(frames).c_str(), 1);
    setenv("BENCH_PROBE_OUT", out.c_str(), 1);
    std::remove(out.c_str());
    ProbeRun run;
    run.started = Probe_Now();
    const int pid = Bench_Spawn(args, -1);
    // A program that never presents (no window: SDL's offscreen driver swaps nothing)
    // is stopped after a minute rather than waited for.
    while (pid > 0) {
        int status = 0;
        const int done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (done < 0)
            break;
        if (Probe_Now() - run.started > 60) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(2000);
    }
    unsetenv("LD_PRELOAD");
    std::ifstream in(out);
    std::string word;
    if (in >> word && word == "rss")
        in >> run.rssKB >> word >> run.hwmKB;
    for (double at, cpu; in >> at >> cpu;) {
        run.swaps.push_back(at);
        run.cpu.push_back(cpu);
    }
    return run;
}
