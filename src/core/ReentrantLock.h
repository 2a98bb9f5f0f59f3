// A re-entrant lock for sections a few instructions long that are taken very often
// (the memory manager's two locks): one atomic exchange to take it when free and
// one to give it back, a short spin when another thread holds it, then a sleep
// until it is given back. Constant-initialised, so it needs no creation.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class ReentrantLock {
public:
    constexpr ReentrantLock() = default;
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;

    void Lock()
    {
        const void* me = ThreadToken();
        // Only this thread stores its own token, so reading it back means it holds the lock.
        if (m_owner.load(std::memory_order_relaxed) == me) {
            ++m_depth;
            return;
        }
        int32_t expected = kFree;
        if (!m_word.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            Contend();
        m_owner.store(me, std::memory_order_relaxed);
        m_depth = 1;
    }

    // Only by the holder.
    void Unlock()
    {
        if (--m_depth > 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        if (m_word.exchange(kFree, std::memory_order_release) == kWaited)
            m_word.notify_one();
    }

    bool HeldByThisThread() const { return m_owner.load(std::memory_order_relaxed) == ThreadToken(); }

private:
    enum : int32_t { kFree, kHeld, kWaited };
    static constexpr int kSpins = 200;

    static const void* ThreadToken()
    {
        static constinit thread_local char token = 0;
        return &token;
    }

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    void Contend()
    {
        for (int spin = 0; spin < kSpins; ++spin) {
            Pause();
            int32_t expected = kFree;
            if (m_word.load(std::memory_order_relaxed) == kFree &&
                m_word.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
        // Marked as waited for, so that the holder wakes a sleeper when it gives the lock back.
        while (m_word.exchange(kWaited, std::memory_order_acquire) != kFree)
            m_word.wait(kWaited, std::memory_order_relaxed);
    }

    std::atomic<int32_t> m_word{kFree};
    std::atomic<const void*> m_owner{nullptr};
    int32_t m_depth = 0;
};
