// One hostile input in a child process: the child's peak resident memory above
// what it held when the work began (VmHWM after the peak is reset through
// /proc/self/clear_refs), the wall time the parent saw, and a line the work
// answers with. A crash or sanitizer stop shows as a child that did not exit 0.
// Under AddressSanitizer freed blocks stay resident for a while (its quarantine),
// so VmHWM counts everything the work ever touched; the peak of live heap bytes is
// then taken from the sanitizer's allocator as well, for bounds on copies alive at
// once.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if defined(ENGINE_ASAN)
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace hostile {

struct Outcome {
    bool exited = false;
    int64_t peakBytes = -1;
    int64_t livePeakBytes = -1; // live heap bytes (the resident peak without a sanitizer)
    double seconds = 0;
    std::string answer;
};

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 when missing.
inline int64_t StatusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    return -1;
}

#if defined(ENGINE_ASAN)
inline size_t& LivePeak()
{
    static size_t peak = 0;
    return peak;
}

inline void NoteAllocation(const volatile void*, size_t)
{
    const size_t now = __sanitizer_get_current_allocated_bytes();
    if (now > LivePeak())
        LivePeak() = now;
}
#endif

inline Outcome Run(const std::function<std::string()>& work)
{
    int fds[2];
    Outcome outcome;
    if (pipe(fds) != 0)
        return outcome;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const int64_t base = StatusBytes("VmRSS");
#if defined(ENGINE_ASAN)
        const size_t liveBase = __sanitizer_get_current_allocated_bytes();
        LivePeak() = liveBase;
        __sanitizer_install_malloc_and_free_hooks(NoteAllocation, [](const volatile void*) {});
#endif
        const std::string answer = work();
        const int64_t peak = StatusBytes("VmHWM") - base;
#if defined(ENGINE_ASAN)
        const int64_t live = static_cast<int64_t>(LivePeak() - liveBase);
#else
        const int64_t live = peak;
#endif
        const std::string report = std::to_string(peak) + " " + std::to_string(live) + "\n" + answer;
        if (write(fds[1], report.data(), report.size()) < 0)
            _exit(3);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const size_t end = report.find('\n');
    if (end != std::string::npos) {
        outcome.peakBytes = std::atoll(report.c_str());
        const size_t gap = report.find(' ');
        outcome.livePeakBytes = gap < end ? std::atoll(report.c_str() + gap + 1) : -1;
        outcome.answer = report.substr(end + 1);
    }
    return outcome;
}

} // namespace hostile
