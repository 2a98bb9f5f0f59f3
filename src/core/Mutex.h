// The engine's lock: recursive on one thread, named at the call site for readers
// of the code (the name is a label and is not kept).
#pragma once

#include <mutex>

class Mutex {
public:
    explicit Mutex(const char* name);
    ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Builds a lock in place inside storage that has not been constructed yet
    // (locks created lazily by the module that owns them).
    static Mutex* Create(void* storage, const char* name);

    bool Lock();
    void Unlock();

private:
    std::recursive_mutex m_section;
};

// Scoped Lock/Unlock.
class MutexHold {
public:
    explicit MutexHold(Mutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~MutexHold() { m_mutex.Unlock(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    Mutex& m_mutex;
};
