// Ending the process on the spot (a fatal run-time error, an interpreter error, a
// game file that cannot be found): every thread the program started is stopped and
// joined first, so that none still runs while exit destroys what it uses, and no
// joinable thread object is destroyed (which would abort instead of exiting).
#pragma once

// Each owner of threads installs its stop at start-up and removes it at shutdown.
// A stop ends its owner's threads and waits for them (briefly: a thread that
// cannot stop in time is let go); it may run when none are running, and again.
struct ProcessExitHookTable {
    void (*stopHttp)() = nullptr;
    void (*stopAudio)() = nullptr;
};
extern ProcessExitHookTable ProcessExitHooks;

// The installed stops, then the collector's thread. Runs once; later calls return.
void Process_StopThreads();
// Process_StopThreads, standard output flushed, then exit with the code.
[[noreturn]] void Process_Exit(int code);
