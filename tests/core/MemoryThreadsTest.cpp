// Many threads allocating and freeing at once: totals must come back, and the
// sanitizer builds must stay silent.
#include "MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// Allocates, resizes and frees at random until the deadline. Each block is filled with the
// thread's seed, so a block shared with another thread would show a foreign byte.
void Churn(unsigned seed, std::chrono::steady_clock::time_point until, std::atomic<long>* operations)
{
    std::mt19937 rng(seed);
    // The sizes cover several pool classes and both sides of the pool limits, such as 512 and 513
    // or 16384 and 16385.
    const size_t sizes[] = {1, 7, 8, 24, 100, 500, 512, 513, 2000, 16384, 16385, 70000};
    std::vector<std::pair<uint8_t*, size_t>> held;
    long done = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 256; ++i, ++done) {
            // Two draws in three allocate, so the list tends to grow until it holds 512 blocks,
            // where freeing is forced.
            if (held.empty() || (rng() % 3 != 0 && held.size() < 512)) {
                size_t size = sizes[rng() % std::size(sizes)];
                auto* p = static_cast<uint8_t*>(MEM_ALLOC(size));
                ASSERT_NE(p, nullptr);
                std::memset(p, static_cast<int>(seed), size);
                held.emplace_back(p, size);
            } else {
                size_t at = rng() % held.size();
                auto [p, size] = held[at];
                ASSERT_EQ(p[0], static_cast<uint8_t>(seed));
                ASSERT_EQ(p[size - 1], static_cast<uint8_t>(seed));
                if (rng() % 4 == 0) {
                    // The old pointer may be dead after this, but its copy in the list is dropped
                    // just below. The last byte of the old size must have survived the doubling.
                    p = static_cast<uint8_t*>(MEM_REALLOC(p, size * 2));
                    ASSERT_EQ(p[size - 1], static_cast<uint8_t>(seed));
                    MEM_FREE(p);
                } else {
                    MEM_FREE(p);
                }
                // Fills the gap with the last entry, which avoids shifting the list; its order
                // does not matter.
                held[at] = held.back();
                held.pop_back();
            }
        }
    }
    for (auto [p, size] : held)
        MEM_FREE(p);
    operations->fetch_add(done);
}

TEST(MemoryManagerThreads, EightThreadsChurnAndTotalsComeBack)
{
    const int64_t startTotal = MemoryManager::HeapTotal();
    const int64_t startBlocks = MemoryManager::HeapBlockCount();
    std::atomic<long> operations{0};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back(Churn, t + 1, until, &operations);
    // The totals can only be compared once every thread has freed the blocks it still held.
    for (auto& t : threads)
        t.join();
    // Operations are counted in batches of 256, so passing 2048 means that some thread got beyond
    // its first batch.
    EXPECT_GT(operations.load(), 8 * 256);
    EXPECT_EQ(MemoryManager::HeapTotal(), startTotal);
    EXPECT_EQ(MemoryManager::HeapBlockCount(), startBlocks);
}

// Blocks made on one thread and freed on others wait in those threads' caches and are
// handed out again there: no block may ever be handed out while another holder still
// has it. Every live block carries its own pattern, checked when it is freed.
TEST(MemoryManagerThreads, BlocksFreedOnOtherThreadsAreNeverHandedOutTwice)
{
    struct Block {
        uint8_t* p;
        size_t size;
        // Fills the whole block. Workers 1 to 4 use 0x10 to 0x4F and the main thread 0x80 to 0xBF,
        // so marks of different threads never coincide.
        uint8_t mark;
    };
    const int64_t startTotal = MemoryManager::HeapTotal();
    std::mutex lock;
    std::vector<Block> passed;
    std::atomic<bool> done{false};
    std::atomic<long> corrupt{0};
    // Stops at the first wrong byte, so a damaged block counts once.
    auto check = [&corrupt](const Block& b) {
        for (size_t i = 0; i < b.size; ++i)
            if (b.p[i] != b.mark) {
                corrupt.fetch_add(1);
                return;
            }
    };
    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<Block> own;
        for (;;) {
            std::vector<Block> taken;
            {
                // The lock covers only the swap. Checking and freeing run outside it, so the
                // workers really use the allocator at the same time.
                std::lock_guard<std::mutex> hold(lock);
                taken.swap(passed);
            }
            // Leaving needs both an empty list and the flag. Blocks can still arrive between the
            // swap and the load of the flag, so the last worker may leave some behind.
            if (taken.empty() && done.load())
                break;
            for (const Block& b : taken) {
                check(b);
                MEM_FREE(b.p);
                // Take one of the same size at once: it comes from this thread's cache.
                const auto mark = static_cast<uint8_t>(seed * 16 + rng() % 16);
                Block mine{static_cast<uint8_t*>(MEM_ALLOC(b.size)), b.size, mark};
                std::memset(mine.p, mine.mark, mine.size);
                own.push_back(mine);
            }
            // Keeps up to 300 blocks alive and retires the oldest first, which gives a block
            // handed out twice time to be overwritten before its check.
            while (own.size() > 300) {
                check(own.front());
                MEM_FREE(own.front().p);
                own.erase(own.begin());
            }
            std::this_thread::yield();
        }
        for (const Block& b : own) {
            check(b);
            MEM_FREE(b.p);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t)
        threads.emplace_back(worker, t);
    std::mt19937 rng(99);
    // Only 600 is a heap size here; the others go through the pools and caches.
    const size_t sizes[] = {3, 8, 16, 24, 50, 64, 100, 128, 200, 256, 400, 512, 600};
    // Every fifth block stays with the main thread until the end: 10 of 50 per round, 4000 in all.
    // They must keep their marks while the workers recycle the rest.
    std::vector<Block> kept;
    for (int round = 0; round < 400; ++round) {
        std::vector<Block> made;
        for (int i = 0; i < 50; ++i) {
            const size_t size = sizes[rng() % std::size(sizes)];
            Block b{static_cast<uint8_t*>(MEM_ALLOC(size)), size, static_cast<uint8_t>(0x80 + rng() % 64)};
            std::memset(b.p, b.mark, size);
            (i % 5 == 0 ? kept : made).push_back(b);
        }
        std::lock_guard<std::mutex> hold(lock);
        passed.insert(passed.end(), made.begin(), made.end());
    }
    // Set only after the last batch is in the list, so a worker cannot take a pause between rounds
    // for the end.
    done.store(true);
    for (auto& t : threads)
        t.join();
    // Frees what arrived after the workers' last look. No lock is needed once they are joined.
    for (const Block& b : passed) {
        check(b);
        MEM_FREE(b.p);
    }
    for (const Block& b : kept) {
        check(b);
        MEM_FREE(b.p);
    }
    EXPECT_EQ(corrupt.load(), 0);
    // Pooled blocks do not enter this total, so it vouches for the 600-byte blocks, while the
    // marks vouch for all sizes.
    EXPECT_EQ(MemoryManager::HeapTotal(), startTotal);
}

} // namespace
