// The quit signals. The handler only stores: an atomic exchange and the quit flag,
// or _exit for the second signal, all safe inside a signal handler.
#include "QuitSignals.h"

#include "RunnerHooks.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<int> g_pending{0};
std::atomic<bool> g_undelivered{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void OnQuitSignal(int signal)
{
    if (g_pending.exchange(signal) != 0)
        _exit(128 + signal);
    g_undelivered.store(true, std::memory_order_relaxed);
    RunnerQuitRequested.store(true, std::memory_order_relaxed);
}

} // namespace

void QuitSignals_Install()
{
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The terminal closed: the program ends as asked, never killed mid-save.
    sigaction(SIGHUP, &action, nullptr);
    // A write past a file-size limit then fails with EFBIG, which the writer
    // reports and survives, instead of the signal killing the game mid-save.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool QuitSignals_Pending()
{
    return g_pending.load(std::memory_order_relaxed) != 0;
}

bool QuitSignals_TakeQuit()
{
    return g_undelivered.exchange(false, std::memory_order_relaxed);
}

void QuitSignals_Reset()
{
    g_pending.store(0, std::memory_order_relaxed);
    g_undelivered.store(false, std::memory_order_relaxed);
}
