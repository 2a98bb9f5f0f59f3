// Many threads allocating and freeing at once: totals must come back, and the
// sanitizer builds must stay silent.
#include "MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

void Churn(unsigned seed, std::chrono::steady_clock::time_point until, std::atomic<long>* operations)
{
    std::mt19937 rng(seed);
    const size_t sizes[] = {1, 7, 8, 24, 100, 500, 512, 513, 2000, 16384, 16385, 70000};
    std::vector<std::pair<uint8_t*, size_t>> held;
    long done = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 256; ++i, ++done) {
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
                    p = static_cast<uint8_t*>(MEM_REALLOC(p, size * 2));
                    ASSERT_EQ(p[size - 1], static_cast<uint8_t>(seed));
                    MEM_FREE(p);
                } else {
                    MEM_FREE(p);
                }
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
    for (auto& t : threads)
        t.join();
    EXPECT_GT(operations.load(), 8 * 256);
    EXPECT_EQ(MemoryManager::HeapTotal(), startTotal);
    EXPECT_EQ(MemoryManager::HeapBlockCount(), startBlocks);
}

} // namespace
