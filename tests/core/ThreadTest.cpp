/*
 * Runs real worker threads to check starting, stopping, joining, the main thread mark and the
 * mutex. Workers get their data through Argument(), and the tests join them before reading final
 * results. The stop request is cooperative: a worker ends when its own loop sees it.
 */
#include "RunnerHooks.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// The argument must be the atomic counter the test passed to Start. The return value 42 is what
// ExitCode reports after the join.
uint32_t CountUntilStopped(Thread* self)
{
    auto* counter = static_cast<std::atomic<int>*>(self->Argument());
    while (!self->StopRequested()) {
        counter->fetch_add(1);
        Thread_SleepMs(1);
    }
    return 42;
}

TEST(Thread, RunsUntilAskedToStopAndReportsItsCode)
{
    for (int priority : {0, 1, 2, 7}) {
        SCOPED_TRACE(priority);
        // Declared before the thread, so it is destroyed after it and the worker never touches a
        // dead counter.
        std::atomic<int> counter{0};
        Thread thread;
        ASSERT_TRUE(thread.Start(&CountUntilStopped, &counter, "Counter Thread", priority));
        EXPECT_TRUE(thread.IsRunning());
        while (counter.load() < 3)
            Thread_SleepMs(1);
        thread.RequestStop();
        thread.Join();
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(thread.ExitCode(), 42u);
    }
}

TEST(Thread, DestructorStopsAndJoinsARunningThread)
{
    std::atomic<int> counter{0};
    {
        Thread thread;
        ASSERT_TRUE(thread.Start(&CountUntilStopped, &counter, "Left Running", 1));
        while (counter.load() == 0)
            Thread_SleepMs(1);
    }
    SUCCEED() << "the process is still here";
}

TEST(Thread, MainThreadMarkIsClearOnWorkers)
{
    MarkMainThread();
    EXPECT_TRUE(IsMainThread());
    // Static so that the lambda needs no capture and can serve as a plain thread function. -1
    // means the worker has not run.
    static std::atomic<int> seenOnWorker{-1};
    Thread thread;
    ASSERT_TRUE(thread.Start(
        [](Thread*) -> uint32_t {
            seenOnWorker = IsMainThread() ? 1 : 0;
            return 0;
        },
        nullptr, "Mark Check", 1));
    thread.Join();
    EXPECT_EQ(seenOnWorker.load(), 0);
    EXPECT_TRUE(IsMainThread());
}

TEST(Mutex, IsRecursiveOnOneThread)
{
    Mutex lock("TestMutex");
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Lock());
    lock.Unlock();
    lock.Unlock();

    // And exclusive across threads.
    int shared = 0;
    Thread a, b;
    struct Job {
        Mutex* lock;
        int* shared;
    } job{&lock, &shared};
    auto add = [](Thread* self) -> uint32_t {
        auto* j = static_cast<Job*>(self->Argument());
        for (int i = 0; i < 100000; ++i) {
            MutexHold hold(*j->lock);
            // A plain int: without the lock, increments from the two threads could be lost and the
            // sum would fall short of 2 * 100000.
            ++*j->shared;
        }
        return 0;
    };
    ASSERT_TRUE(a.Start(add, &job, "Adder A", 1));
    ASSERT_TRUE(b.Start(add, &job, "Adder B", 1));
    a.Join();
    b.Join();
    EXPECT_EQ(shared, 200000);
}

} // namespace
