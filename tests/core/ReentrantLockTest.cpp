// The memory manager's lock: re-entrant for its holder, exclusive between threads,
// and a thread that waits long enough sleeps until the holder gives it back.
#include "ReentrantLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(ReentrantLock, NestedHoldsKeepOtherThreadsOutUntilTheLastRelease)
{
    static ReentrantLock lock;
    std::atomic<bool> entered{false};
    lock.Lock();
    lock.Lock();
    EXPECT_TRUE(lock.HeldByThisThread());
    std::thread other([&] {
        EXPECT_FALSE(lock.HeldByThisThread());
        lock.Lock();
        entered.store(true);
        lock.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered.load());
    lock.Unlock();
    EXPECT_TRUE(lock.HeldByThisThread()) << "one hold is left";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered.load()) << "the other thread waits for the outer hold too";
    lock.Unlock();
    EXPECT_FALSE(lock.HeldByThisThread());
    other.join();
    EXPECT_TRUE(entered.load());
}

// Eight threads add to a plain counter under nested holds: every addition must land.
// Long holds now and then send waiters to sleep, so both ways in are used.
TEST(ReentrantLock, ManyThreadsCountUnderNestedHolds)
{
    static ReentrantLock lock;
    long counter = 0;
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < kRounds; ++i) {
                lock.Lock();
                const long seen = counter;
                lock.Lock();
                counter = seen + 1;
                if ((i + t) % 4000 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                lock.Unlock();
                lock.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

} // namespace
