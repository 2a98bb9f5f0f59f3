/*
 * Exercises the allocator from its macros down to the bucket pools beneath them. Small requests go
 * to size classes and wait in a per-thread cache once freed, while other sizes become heap blocks
 * that are counted in running totals. The tests tell these routes apart by asking for the class of
 * an address, by comparing addresses after a free, and by reading the totals. Those totals, the
 * caches and the failure hook are shared by the whole process, so tests measure against a starting
 * value and free what they take. Cases that must end the process run as death tests.
 */
#include "MemoryManager.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Boundary {
    size_t size;
    size_t poolClass; // 0: heap block, SIZE_MAX: null
};

// Each size sits on or beside an edge between two routes. For example 512 is the last size of the
// small classes and 513 goes to the heap, while 16384 has a pool of its own that neither 16383 nor
// 16385 uses.
TEST(MemoryManager, SizeBoundariesPickPoolOrHeap)
{
    const Boundary cases[] = {
        {0, SIZE_MAX}, {1, 8},     {8, 8},       {9, 16},      {17, 32},     {33, 64},    {65, 128},
        {129, 256},    {257, 512}, {512, 512},   {513, 0},     {16383, 0},   {16384, 16384},
        {16385, 0},
    };
    for (const Boundary& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = MEM_ALLOC(c.size);
        if (c.poolClass == SIZE_MAX) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MemoryManager::PoolClassOf(p), c.poolClass);
        // Managed means a heap block here, so the answer must be the opposite of having a pool
        // class.
        EXPECT_EQ(MemoryManager::IsManaged(p), c.poolClass == 0);
        if (c.poolClass) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.poolClass, 0u) << "pool elements align to their size";
        }
        // Writing every requested byte shows that the whole size is usable, not just the address.
        std::memset(p, 0xAB, c.size);
        MEM_FREE(p);
    }
}

TEST(MemoryManager, ClearZeroesPooledClassAndHeapRequest)
{
    // Dirty a 64-byte element and give it back, so the next one is reused memory.
    void* dirty = MEM_ALLOC(64);
    std::memset(dirty, 0xFF, 64);
    MEM_FREE(dirty);
    auto* pooled = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(40));
    // The loop runs to 64 although 40 bytes were asked for, because a clear request zeroes the
    // whole element of its class.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(pooled[i], 0) << i;
    MEM_FREE(pooled);

    // 3000 lies above the small classes, so this takes the heap route to the same promise.
    auto* heap = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(3000));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(heap[i], 0) << i;
    MEM_FREE(heap);
}

// A small block freed on a thread is what that thread's next request of its class
// gets (no lock either way), cleared when asked, with the class it had in its pool.
TEST(MemoryManager, AFreedSmallBlockServesTheNextRequestOfItsClass)
{
    // Both sizes of a row round up to the same class, in either order: 9 and 16 both land in class
    // 16, and so do 16 and 12.
    const struct {
        size_t freed, asked, poolClass;
    } cases[] = {
        {1, 8, 8},       {8, 3, 8},         {9, 16, 16},   {16, 12, 16},  {17, 32, 32},  {33, 64, 64},
        {64, 40, 64},    {65, 128, 128},    {129, 256, 256}, {256, 200, 256}, {257, 512, 512}, {512, 300, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freed);
        auto* block = static_cast<uint8_t*>(MEM_ALLOC(c.freed));
        std::memset(block, 0xC3, c.freed);
        MEM_FREE(block);
        // For class 8 this asks for 100 bytes, which is class 128, and otherwise for 4 bytes,
        // which is class 8. It can therefore never take the block under test.
        void* other = MEM_ALLOC(c.poolClass == 8 ? 100 : 4); // another class between them
        auto* again = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(c.asked));
        EXPECT_EQ(again, block);
        EXPECT_EQ(MemoryManager::PoolClassOf(again), c.poolClass);
        for (size_t i = 0; i < c.poolClass; ++i)
            ASSERT_EQ(again[i], 0) << i;
        std::memset(again, 0x3C, c.asked);
        MEM_FREE(again);
        auto* dirty = static_cast<uint8_t*>(MEM_ALLOC(c.asked));
        EXPECT_EQ(dirty, block);
        // Requests no longer than a pointer are skipped, since the link has overwritten all their
        // bytes. Asking for 12 on a 64-bit build checks byte 11, which lies behind the link.
        if (c.asked > sizeof(void*)) { // the first word held the cache's link
            EXPECT_EQ(dirty[c.asked - 1], 0x3C) << "only a clear request is cleared";
        }
        MEM_FREE(dirty);
        MEM_FREE(other);
    }
}

// Blocks a thread freed and still held for itself go back to their pool when it ends,
// where the next thread to need the class finds them.
TEST(MemoryManager, ABlockCachedOnAThreadThatEndsGoesBackToItsPool)
{
    constexpr int kBlocks = 40;
    void* freed[kBlocks];
    // The join matters: the blocks go back when the thread ends, so the requests below must not
    // start earlier.
    std::thread([&freed] {
        for (void*& p : freed)
            p = MEM_ALLOC(200);
        for (void* p : freed)
            MEM_FREE(p);
    }).join();
    // This thread's own cache holds at most 64 blocks of the class; past those, the pool.
    std::vector<void*> taken;
    // That makes 104 requests. Even if this thread's cache starts full and serves 64 of them, 40
    // still reach the pool, just enough to bring back all 40 blocks.
    for (int i = 0; i < 64 + kBlocks; ++i)
        taken.push_back(MEM_ALLOC(200));
    // Only addresses are compared, so the freed pointers are never read through.
    for (void* p : freed)
        EXPECT_NE(std::find(taken.begin(), taken.end(), p), taken.end()) << p;
    for (void* p : taken)
        MEM_FREE(p);
}

// A registered pool other than the manager's own classes gets its blocks back through
// MEM_FREE, not into a thread's cache of the same size.
TEST(MemoryManager, AnotherRegisteredPoolGetsItsBlocksBack)
{
    static CBucket<64, 8192, true> pool;
    void* element = pool.Alloc(false);
    EXPECT_EQ(MemoryManager::PoolClassOf(element), 64u);
    MEM_FREE(element);
    // The count drops at once. A block parked in a thread's cache would not have reached this pool
    // yet.
    EXPECT_EQ(pool.UsedCount(), 0);
    EXPECT_EQ(pool.Alloc(false), element);
}

#if defined(ENGINE_ASAN)
void TouchACachedBlock()
{
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(48));
    MEM_FREE(block);
    // Byte 20 is inside the 48 requested and behind the link in the first word, so the write hits
    // poisoned memory.
    block[20] = 1;
}

TEST(MemoryManagerDeathTest, ABlockWaitingInTheCacheIsPoisoned)
{
    EXPECT_DEATH(TouchACachedBlock(), "use-after-poison");
}
#endif

TEST(MemoryManager, ReallocNeverShrinksAndZeroesTheGrownTail)
{
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(20));
    ASSERT_EQ(MemoryManager::PoolClassOf(block), 32u);
    // Fills all 32 bytes of the element, not only the 20 requested, because the move below must
    // carry the whole element over.
    for (int i = 0; i < 32; ++i)
        block[i] = static_cast<uint8_t>(i + 1);

    // 30 still fits the 32-byte element, so the block stays where it is. A size of 0 also returns
    // the block and does not free it, unlike what some C libraries do.
    EXPECT_EQ(MEM_REALLOC(block, 30), block);
    EXPECT_EQ(MEM_REALLOC(block, 0), block);

    auto* moved = static_cast<uint8_t*>(MEM_REALLOC(block, 40));
    ASSERT_NE(moved, block);
    EXPECT_EQ(MemoryManager::PoolClassOf(moved), 64u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(moved[i], i + 1);
    // The new element is 64 bytes, so the zeroed tail runs past the 40 requested.
    for (int i = 32; i < 64; ++i)
        EXPECT_EQ(moved[i], 0);

    // Moves from a pool to the heap. The old element held 64 bytes, so the newly grown part starts
    // at 64.
    auto* heap = static_cast<uint8_t*>(MEM_REALLOC(moved, 600));
    EXPECT_TRUE(MemoryManager::IsManaged(heap));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(heap[i], i + 1);
    for (int i = 64; i < 600; ++i)
        ASSERT_EQ(heap[i], 0);
    MEM_FREE(heap);
}

// The memory comes back zeroed although no clear was asked for, so callers can grow from null and
// rely on zeros.
TEST(MemoryManager, ReallocOfNullIsClearedAllocation)
{
    auto* p = static_cast<uint8_t*>(MEM_REALLOC(nullptr, 700));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(p[i], 0);
    MEM_FREE(p);
}

TEST(MemoryManager, ReallocOfForeignBlockIsRefused)
{
    void* foreign = std::malloc(100);
    testing::internal::CaptureStdout();
    // The refusal leaves the old block alone, so the caller still owns it and has to free it.
    EXPECT_EQ(MEM_REALLOC(foreign, 200), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Why are we reallocing a block that we didn't alloc?!\n");
    // Free hands a foreign block to the C library.
    MEM_FREE(foreign);
}

TEST(MemoryManager, HeapTotalsCountHeapBlocksOnly)
{
    const int64_t start = MemoryManager::HeapTotal();
    const int64_t blocks = MemoryManager::HeapBlockCount();
    // 100 bytes is pooled and 5000 is not. The first loop must leave the total alone and the
    // second must return what it adds.
    for (int i = 0; i < 100; ++i)
        MEM_FREE(MEM_ALLOC(100));
    for (int i = 0; i < 100; ++i)
        MEM_FREE(MEM_ALLOC(5000));
    EXPECT_EQ(MemoryManager::HeapTotal(), start);

    void* big = MEM_ALLOC(1000);
    // The total grows by exactly the requested 1000 bytes, with no bookkeeping or rounding
    // included.
    EXPECT_EQ(MemoryManager::HeapTotal(), start + 1000);
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks + 1);
    MEM_FREE(big);
    EXPECT_EQ(MemoryManager::HeapTotal(), start);
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks);
}

std::string DumpTotalText()
{
    testing::internal::CaptureStdout();
    MemoryManager::DumpTotal();
    return testing::internal::GetCapturedStdout();
}

TEST(MemoryManager, DumpTotalPrintsDecimalAndHex)
{
    const int64_t start = MemoryManager::HeapTotal();
    void* big = MEM_ALLOC(1000);
    char expected[128];
    // The hex part is padded to at least eight digits: a total of 1000 prints as 1000(0x000003e8).
    std::snprintf(expected, sizeof expected, "Total memory used = %lld(0x%08llx) bytes\n",
                  static_cast<long long>(start + 1000), static_cast<unsigned long long>(start + 1000));
    EXPECT_EQ(DumpTotalText(), expected);
    MEM_FREE(big);
}

TEST(MemoryManager, AlignedBlocksAreAlignedAndFreeTheirUnderlyingBlock)
{
    const int64_t start = MemoryManager::HeapTotal();
    for (size_t alignment : {16u, 64u, 256u, 4096u}) {
        SCOPED_TRACE(alignment);
        auto* p = static_cast<uint8_t*>(MemoryManager::AllocAligned(2000, alignment, __FILE__, __LINE__, true));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        EXPECT_TRUE(MemoryManager::IsManaged(p));
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(p[i], 0);
        // The request is padded by alignment - 1 bytes so that an aligned address always fits
        // inside: 2000 bytes at 16 count as 2015, and at 4096 as 6095.
        EXPECT_EQ(MemoryManager::HeapTotal(), start + 2000 + static_cast<int64_t>(alignment) - 1);

        // Growing keeps the contents; the usable size behind the aligned address counts.
        p[0] = 7;
        p[1999] = 9;
        auto* grown = static_cast<uint8_t*>(MEM_REALLOC(p, 2000));
        EXPECT_EQ(grown, p);
        // 9000 exceeds even the largest padded block of 6095 bytes, so this has to grow for each
        // alignment.
        grown = static_cast<uint8_t*>(MEM_REALLOC(p, 9000));
        EXPECT_EQ(grown[0], 7);
        EXPECT_EQ(grown[1999], 9);
        MEM_FREE(grown);
        EXPECT_EQ(MemoryManager::HeapTotal(), start);
    }
    void* small = MemoryManager::AllocAligned(24, 32, __FILE__, __LINE__, false);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 32, 0u);
    EXPECT_FALSE(MemoryManager::IsManaged(small)) << "a pooled block never needs moving";
    MEM_FREE(small);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 16, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(10, 24, __FILE__, __LINE__, false), nullptr) << "not a power of two";
}

// The hook is a plain function pointer and its lambda cannot capture, so it reports through these
// globals.
std::string g_hookText;
int g_hookFatal = 0;

TEST(MemoryManager, OversizedRequestReportsThroughTheHook)
{
    MemoryManager_SetAllocFailureHook([](const char* text, int fatal) {
        g_hookText = text;
        g_hookFatal = fatal;
    });
    // Adding more than 8 bytes to this size would wrap round to a tiny one, so the request must
    // fail and not come back as a small block.
    const size_t huge = SIZE_MAX - 8;
    EXPECT_EQ(MEM_ALLOC(huge), nullptr);
    EXPECT_EQ(g_hookText, "Memory allocation failed: Attempting to allocate " + std::to_string(huge) + " bytes\n");
    EXPECT_EQ(g_hookFatal, 1);
    // The hook is global, so it is taken out again before other tests run.
    MemoryManager_SetAllocFailureHook(nullptr);
}

TEST(MemoryManager, FreeOfNullDoesNothing)
{
    const int64_t start = MemoryManager::HeapTotal();
    MEM_FREE(nullptr);
    EXPECT_EQ(MemoryManager::HeapTotal(), start);
}

TEST(MemoryManagerDeathTest, OutOfMemoryHandlerEndsTheProcess)
{
    // The statement runs in a child process, so the headless flag set there does not leak into
    // later tests.
    EXPECT_EXIT(
        {
            RunnerHeadless = true;
            OutOfMemoryHandler(123);
        },
        testing::ExitedWithCode(255), "");
}

TEST(CBucket, ChunksHoldTheirElementCounts)
{
    // One element's worth of each chunk is not handed out: 262144 / 16384 is 16 and leaves 15, and
    // 131072 / 8 is 16384 and leaves 16383.
    EXPECT_EQ((CBucket<16384, 262144, true>::kPerChunk), 15u);
    EXPECT_EQ((CBucket<8, 131072, true>::kPerChunk), 16383u);

    static CBucket<16384, 262144, false> pool; // static: chunks are never given back
    void* first = pool.Alloc(false);
    EXPECT_EQ(pool.FreeCount(), 14);
    EXPECT_EQ(pool.UsedCount(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16384, 0u);
    void* others[14];
    for (void*& p : others)
        p = pool.Alloc(false);
    EXPECT_GT(others[0], others[13]) << "a fresh chunk hands out from the top down";
    EXPECT_EQ(pool.FreeCount(), 0);
    // The first chunk's 15 elements are all taken, so this request adds a chunk of 15 and uses
    // one, leaving 14 free.
    pool.Alloc(false); // a second chunk
    EXPECT_EQ(pool.FreeCount(), 14);
    EXPECT_TRUE(pool.Validate());
}

TEST(CBucket, PrivatePoolRefusesForeignAddresses)
{
    static CBucket<32, 4096, false> pool;
    void* element = pool.Alloc(true);
    int outside = 0;
    // An address outside the pool's chunks is reported by the result and changes no count, so a
    // caller can tell that the block was not taken.
    EXPECT_FALSE(pool.Free(&outside));
    EXPECT_EQ(pool.UsedCount(), 1);
    EXPECT_TRUE(pool.Free(element));
    EXPECT_EQ(pool.UsedCount(), 0);
}

void CorruptFreeListAndValidate()
{
    static CBucket<32, 4096, false> pool;
    void* element = pool.Alloc(false);
    static uint64_t stray[4] = {};
    void* link = &stray;
    pool.Free(element);
    // The first word of a free element is its link to the next one. It has to be overwritten after
    // the free, which would otherwise store a fresh link over it. The list now leads to memory
    // outside the pool.
    std::memcpy(element, &link, sizeof link);
    pool.Validate();
}

TEST(CBucketDeathTest, ValidateEndsTheProcessOnAStrayFreeEntry)
{
    EXPECT_DEATH(CorruptFreeListAndValidate(), "corrupt");
}

} // namespace
