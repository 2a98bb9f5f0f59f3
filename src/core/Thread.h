// The engine's worker-thread object: running and stop flags that the owner and the
// thread poll without a lock, a "TermMutex" guarding the stop request, and
// best-effort priorities (0 below normal, 1 normal, 2 time-critical).
#pragma once

#include "Mutex.h"

#include <atomic>
#include <cstdint>
#include <thread>

class Thread {
public:
    using Function = uint32_t (*)(Thread* self);

    Thread();
    // A thread still running here is asked to stop and joined: a live thread must
    // never take the process down with it.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // name labels the thread for debuggers (not kept); priority 0, 1 or 2, any
    // other value leaves the default. False when the OS refused the thread.
    bool Start(Function function, void* argument, const char* name, int priority);
    void Join();

    // Owner side: asks the thread to end (under "TermMutex").
    void RequestStop();
    // Thread side: has a stop been asked for?
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

    void* Argument() const { return m_argument; }
    int StartError() const { return m_error; }
    // The code the thread function returned (valid once IsRunning is false).
    uint32_t ExitCode() const { return m_exitCode; }
    Mutex& TermMutex() { return *m_termMutex; }

    // Thread-local slots (the main-thread mark is one).
    static int AllocTlsSlot();
    static void SetTlsValue(int slot, void* value);
    static void* GetTlsValue(int slot);

private:
    static void Entry(Thread* self, int priority, const char* name);

    std::thread m_handle;
    int m_error = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    void* m_argument = nullptr;
    Function m_function = nullptr;
    Mutex* m_termMutex;
    uint32_t m_exitCode = 0;
};

void Thread_SleepMs(int milliseconds);
