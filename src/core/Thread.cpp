// Thread over std::thread; priorities map to what an unprivileged Linux process
// may do (a higher nice value, SCHED_FIFO where allowed) and refusals are ignored.
#include "Thread.h"

#include "RunnerHooks.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Runs one function per Thread object on a std::thread: Start stores the function and argument
// before the thread exists, and Entry names it, applies the priority and makes the call. Stopping
// is cooperative, since RequestStop only sets a flag for the function to poll, so Join and the
// destructor wait until the function returns. Slot numbers are shared by the process, while the
// values behind them belong to each thread.
constexpr int kTlsSlots = 64;
std::atomic<int> g_tlsSlotCount{0};
thread_local void* t_tlsValues[kTlsSlots];

void ApplyPriority(int priority)
{
    if (priority == 0) {
        pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
        // -1 is also a valid nice value, so only errno, cleared first, tells a failure.
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0)
            (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + 2);
    } else if (priority == 2) {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
}

} // namespace

Thread::Thread() : m_termMutex(new Mutex("TermMutex")) {}

Thread::~Thread()
{
    if (m_handle.joinable()) {
        RequestStop();
        m_handle.join();
    }
    delete m_termMutex;
}

bool Thread::Start(Function function, void* argument, const char* name, int priority)
{
    // A finished thread stays joinable, so a restart needs Join first even when IsRunning is
    // already false.
    if (m_handle.joinable())
        return false;
    m_argument = argument;
    m_function = function;
    m_stop.store(false, std::memory_order_release);
    // Set before the thread exists: a later store could overwrite the false of a function that has
    // already returned.
    m_running.store(true, std::memory_order_release);
    try {
        m_handle = std::thread(&Thread::Entry, this, priority, name);
    } catch (const std::system_error& e) {
        m_error = e.code().value();
        m_running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void Thread::Entry(Thread* self, int priority, const char* name)
{
    if (int slot = MainThreadSlot(); slot >= 0)
        SetTlsValue(slot, nullptr);
    if (name) {
        // Linux refuses names over 15 characters plus the terminator, so longer ones are cut.
        char shortName[16];
        std::strncpy(shortName, name, sizeof shortName - 1);
        shortName[sizeof shortName - 1] = '\0';
        pthread_setname_np(pthread_self(), shortName);
    }
    ApplyPriority(priority);
    self->m_exitCode = self->m_function(self);
    // Stored after the exit code, so whoever reads false through IsRunning also sees that code.
    self->m_running.store(false, std::memory_order_release);
}

void Thread::Join()
{
    if (m_handle.joinable())
        m_handle.join();
}

void Thread::RequestStop()
{
    MutexHold hold(*m_termMutex);
    m_stop.store(true, std::memory_order_release);
}

int Thread::AllocTlsSlot()
{
    int slot = g_tlsSlotCount.fetch_add(1, std::memory_order_relaxed);
    // The count keeps rising past the limit: the 65th call gets 64 and answers -1.
    return slot < kTlsSlots ? slot : -1;
}

void Thread::SetTlsValue(int slot, void* value)
{
    if (slot >= 0 && slot < kTlsSlots)
        t_tlsValues[slot] = value;
}

void* Thread::GetTlsValue(int slot)
{
    return (slot >= 0 && slot < kTlsSlots) ? t_tlsValues[slot] : nullptr;
}

void Thread_SleepMs(int milliseconds)
{
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted sleep leaves the remaining time in ts, so the loop resumes with that rather
    // than the full time.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
