// Pools, heap blocks and the chunk table. Heap blocks are known by address (a set
// of live blocks), never by probing the bytes in front of a pointer: in front of a
// foreign block sit the C library's own headers.
#include "MemoryManager.h"

#include "Console.h"
#include "ReentrantLock.h"
#include "RunnerHooks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

PropertyValueBucket PropertyValuePool;
InterpreterStackBucket InterpreterStackPool;

namespace {

constexpr uint32_t kGuard1 = 0xDEADC0DE;
constexpr uint32_t kGuard2 = 0xBAADB00B;
constexpr uint32_t kAlignedMark = 0x1234ABCD;

// 32 bytes in front of every heap block. The size word keeps its 32-bit place
// (saturated) and the whole 64-bit size follows the guard words.
struct HeapHeader {
    uint32_t zero;
    uint32_t size32;
    uint32_t guard1;
    uint32_t guard2;
    uint64_t size;
    uint64_t unused;
};
static_assert(sizeof(HeapHeader) == 32);
constexpr size_t kHeapHeader = sizeof(HeapHeader);

constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<512, 2097152, true> g_pool512;
constinit CBucket<16384, 262144, true> g_pool16384;

// The chunk table: every registered chunk by ascending address, with its pool and,
// for the pools below, the thread caches' class. A table is never changed once
// published, so a free finds a block's pool without the lock; a registration
// publishes a new copy. Old copies stay (a thread may still be searching one):
// chunks are large and never given back, so there are few of them.
struct ChunkSpan {
    uintptr_t first;
    uintptr_t last;
    CBucketBase* owner;
    int32_t cachedClass; // -1: not a cached class
};
struct ChunkTable {
    const ChunkTable* older;
    int32_t count;
    const ChunkSpan* spans;
};
std::atomic<const ChunkTable*> g_chunks{nullptr};

// The pools whose blocks wait in thread caches: 8 .. 512 bytes.
constexpr int kCachedClasses = 7;
constexpr size_t kLargestCached = 512;
constinit CBucketBase* const kCachedPools[kCachedClasses] = {&g_pool8, &g_pool16, &g_pool32, &g_pool64,
                                                   &g_pool128, &g_pool256, &g_pool512};

bool g_poolsEnabled = false;
bool g_poolCorruption = false;

int64_t g_heapTotal = 0;
int64_t g_heapBlocks = 0;
int32_t g_frame = 0;

// Addresses are kept disguised so that the leak checker of sanitizer builds does not
// count this bookkeeping as a reference to the blocks.
struct BlockKey {
    uintptr_t disguised;
    explicit BlockKey(const void* p) : disguised(reinterpret_cast<uintptr_t>(p) ^ kDisguise) {}
    void* Address() const { return reinterpret_cast<void*>(disguised ^ kDisguise); }
    bool operator==(const BlockKey&) const = default;
    static constexpr uintptr_t kDisguise = 0xA5A5A5A5A5A5A5A5u;
};
struct BlockKeyHash {
    size_t operator()(const BlockKey& k) const { return std::hash<uintptr_t>()(k.disguised); }
};

std::unordered_set<BlockKey, BlockKeyHash>* g_liveHeap = nullptr;
std::unordered_map<BlockKey, BlockKey, BlockKeyHash>* g_alignedBlocks = nullptr; // aligned -> underlying

AllocFailureHook g_allocFailureHook = nullptr;

// The allocator lock and the value-release lock (the second is the script values').
constinit ReentrantLock g_allocatorLock;
constinit ReentrantLock g_releaseLock;

class AllocatorHold {
public:
    AllocatorHold() { g_allocatorLock.Lock(); }
    ~AllocatorHold() { g_allocatorLock.Unlock(); }
    AllocatorHold(const AllocatorHold&) = delete;
    AllocatorHold& operator=(const AllocatorHold&) = delete;
};

// Live-block bookkeeping outlives every static destructor: made once, never destroyed.
void EnsureBookkeeping()
{
    if (!g_liveHeap) {
        g_liveHeap = new std::unordered_set<BlockKey, BlockKeyHash>();
        g_alignedBlocks = new std::unordered_map<BlockKey, BlockKey, BlockKeyHash>();
    }
}

// The span each thread last found near an address: frees keep hitting the same few
// chunks. A span never changes once published, so a hint never goes stale.
constexpr int kSpanHints = 16;
constinit thread_local const ChunkSpan* t_spanHints[kSpanHints] = {};

const ChunkSpan* ChunkTable_Find(const void* address)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    const ChunkSpan*& hint = t_spanHints[(a >> 17) % kSpanHints];
    if (hint && a >= hint->first && a <= hint->last)
        return hint;
    const ChunkTable* table = g_chunks.load(std::memory_order_acquire);
    if (!table)
        return nullptr;
    int32_t low = 0, high = table->count;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (table->spans[middle].first <= a)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0 || a > table->spans[low - 1].last)
        return nullptr;
    hint = &table->spans[low - 1];
    return hint;
}

CBucketBase* ChunkTable_FindOwner(const void* address)
{
    const ChunkSpan* span = ChunkTable_Find(address);
    return span ? span->owner : nullptr;
}

// Per-thread caches of pooled blocks: a block freed on a thread waits there for
// that thread's next request of its class, so the common small allocation and
// free take no lock. A full class gives half its blocks back to the pool under
// one lock; a thread that ends gives back all of them. Pooled blocks are not in
// the heap totals, so the totals are the same whether a block waits here or in
// its pool.
constexpr int32_t kCacheDepth = 64;
enum CacheState : int32_t { kCacheUnused, kCacheOpen, kCacheClosed };
struct ThreadCache {
    void* head[kCachedClasses];
    int32_t count[kCachedClasses];
    CacheState state;
};
constinit thread_local ThreadCache t_cache = {};

constexpr size_t ClassBytes(int cachedClass)
{
    return size_t{8} << cachedClass;
}

// Moves count blocks of a class from the cache to its pool; the caller holds the lock.
void SpillCache(ThreadCache& cache, int cachedClass, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        void* element = cache.head[cachedClass];
        BUCKET_UNPOISON(element, sizeof(void*));
        std::memcpy(&cache.head[cachedClass], element, sizeof(void*));
        kCachedPools[cachedClass]->Free(element);
    }
    cache.count[cachedClass] -= count;
}

void CloseThreadCache();

struct ThreadCacheCloser {
    ~ThreadCacheCloser() { CloseThreadCache(); }
};

void OpenThreadCache(ThreadCache& cache)
{
    static thread_local ThreadCacheCloser closer;
    (void)&closer;
    cache.state = kCacheOpen;
}

void* CacheAlloc(size_t size, bool clear)
{
    const int cachedClass = size <= 8 ? 0 : static_cast<int>(std::bit_width(size - 1)) - 3;
    ThreadCache& cache = t_cache;
    void* element = cache.head[cachedClass];
    if (!element)
        return nullptr;
    BUCKET_UNPOISON(element, ClassBytes(cachedClass));
    std::memcpy(&cache.head[cachedClass], element, sizeof(void*));
    --cache.count[cachedClass];
    if (clear)
        std::memset(element, 0, ClassBytes(cachedClass));
    return element;
}

bool CacheFree(void* block)
{
    ThreadCache& cache = t_cache;
    if (cache.state == kCacheClosed)
        return false;
    const ChunkSpan* span = ChunkTable_Find(block);
    if (!span || span->cachedClass < 0)
        return false;
    const int cachedClass = span->cachedClass;
    if (cache.state == kCacheUnused)
        OpenThreadCache(cache);
    if (cache.count[cachedClass] == kCacheDepth) {
        AllocatorHold hold;
        SpillCache(cache, cachedClass, kCacheDepth / 2);
    }
    std::memcpy(block, &cache.head[cachedClass], sizeof(void*));
    cache.head[cachedClass] = block;
    ++cache.count[cachedClass];
    BUCKET_POISON(static_cast<uint8_t*>(block) + sizeof(void*), ClassBytes(cachedClass) - sizeof(void*));
    return true;
}

void CloseThreadCache()
{
    ThreadCache& cache = t_cache;
    cache.state = kCacheClosed;
    AllocatorHold hold;
    for (int c = 0; c < kCachedClasses; ++c)
        SpillCache(cache, c, cache.count[c]);
}

void* PoolAlloc(size_t size, bool clear)
{
    if (!g_poolsEnabled)
        return nullptr;
    if (size <= 8) return g_pool8.Alloc(clear);
    if (size <= 16) return g_pool16.Alloc(clear);
    if (size <= 32) return g_pool32.Alloc(clear);
    if (size <= 64) return g_pool64.Alloc(clear);
    if (size <= 128) return g_pool128.Alloc(clear);
    if (size <= 256) return g_pool256.Alloc(clear);
    if (size <= 512) return g_pool512.Alloc(clear);
    if (size == 16384) return g_pool16384.Alloc(clear);
    return nullptr;
}

void* AllocBlock(size_t size, bool clear)
{
    AllocatorHold hold;
    if (void* p = PoolAlloc(size, clear))
        return p;
    if (size > SIZE_MAX - kHeapHeader)
        return nullptr;
    void* raw = clear ? std::calloc(1, size + kHeapHeader) : std::malloc(size + kHeapHeader);
    if (!raw)
        OutOfMemoryHandler(size + kHeapHeader);
    HeapHeader header{};
    header.size32 = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    header.guard1 = kGuard1;
    header.guard2 = kGuard2;
    header.size = size;
    std::memcpy(raw, &header, sizeof header);
    void* block = static_cast<uint8_t*>(raw) + kHeapHeader;
    EnsureBookkeeping();
    g_liveHeap->insert(BlockKey(block));
    g_heapTotal += static_cast<int64_t>(size);
    ++g_heapBlocks;
    return block;
}

uint64_t HeapBlockSize(const void* block)
{
    HeapHeader header;
    std::memcpy(&header, static_cast<const uint8_t*>(block) - kHeapHeader, sizeof header);
    return header.size;
}

// Caller holds the allocator lock and has removed the block from the live set.
void ReleaseHeapBlock(void* block)
{
    g_heapTotal -= static_cast<int64_t>(HeapBlockSize(block));
    --g_heapBlocks;
    std::free(static_cast<uint8_t*>(block) - kHeapHeader);
}

// Present usable size of a block of ours, or false for a foreign one.
bool PresentSize(const void* block, size_t* size)
{
    if (CBucketBase* owner = ChunkTable_FindOwner(block)) {
        *size = owner->ItemSize();
        return true;
    }
    if (!g_liveHeap)
        return false;
    if (g_liveHeap->count(BlockKey(block))) {
        *size = HeapBlockSize(block);
        return true;
    }
    auto it = g_alignedBlocks->find(BlockKey(block));
    if (it == g_alignedBlocks->end())
        return false;
    const void* base = it->second.Address();
    size_t distance = static_cast<const uint8_t*>(block) - static_cast<const uint8_t*>(base);
    *size = HeapBlockSize(base) - distance;
    return true;
}

void NewHandler()
{
    OutOfMemoryHandler(0);
}

// Runs with the C library's initialisers, ahead of any static initialiser of the engine.
__attribute__((constructor(101))) void InstallAtStart()
{
    InstallOutOfMemoryHandler();
}

} // namespace

namespace BucketDetail {

void RegisterChunk(void* chunk, size_t bytes, CBucketBase* owner)
{
    AllocatorHold hold;
    const ChunkTable* current = g_chunks.load(std::memory_order_relaxed);
    const int32_t count = current ? current->count : 0;
    const size_t size = sizeof(ChunkTable) + sizeof(ChunkSpan) * (static_cast<size_t>(count) + 1);
    void* storage = std::malloc(size);
    if (!storage)
        OutOfMemory(size);
    auto* spans = reinterpret_cast<ChunkSpan*>(static_cast<uint8_t*>(storage) + sizeof(ChunkTable));
    const auto first = reinterpret_cast<uintptr_t>(chunk);
    int32_t at = 0;
    while (at < count && current->spans[at].first <= first)
        ++at;
    if (count > 0) {
        std::memcpy(spans, current->spans, sizeof(ChunkSpan) * static_cast<size_t>(at));
        std::memcpy(spans + at + 1, current->spans + at, sizeof(ChunkSpan) * static_cast<size_t>(count - at));
    }
    int32_t cachedClass = -1;
    for (int c = 0; c < kCachedClasses; ++c)
        if (kCachedPools[c] == owner)
            cachedClass = c;
    spans[at] = ChunkSpan{first, first + bytes - 1, owner, cachedClass};
    auto* table = new (storage) ChunkTable{current, count + 1, spans};
    g_chunks.store(table, std::memory_order_release);
    std::memcpy(static_cast<uint8_t*>(chunk) + sizeof(void*), &owner, sizeof owner);
}

void PoolCorrupted(size_t elementSize)
{
    g_poolCorruption = true;
    std::fprintf(stderr, "Memory pool of %zu-byte blocks is corrupt\n", elementSize);
    std::fflush(stderr);
    std::abort();
}

void OutOfMemory(size_t size)
{
    OutOfMemoryHandler(size);
}

} // namespace BucketDetail

namespace MemoryManager {

void* Alloc(size_t size, const char* /*file*/, int /*line*/, bool clear)
{
    if (size == 0)
        return nullptr;
    if (size <= kLargestCached)
        if (void* cached = CacheAlloc(size, clear))
            return cached;
    void* block = AllocBlock(size, clear);
    if (!block && g_allocFailureHook) {
        char text[1024];
        std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                      static_cast<unsigned long long>(size));
        g_allocFailureHook(text, 1);
    }
    return block;
}

void* AllocAligned(size_t size, size_t alignment, const char* /*file*/, int /*line*/, bool clear)
{
    if (size == 0)
        return nullptr;
    if (alignment == 0)
        alignment = 1;
    if ((alignment & (alignment - 1)) != 0 || alignment > 0x40000000u || size > SIZE_MAX - alignment)
        return nullptr;
    AllocatorHold hold;
    void* base = AllocBlock(size + alignment - 1, false);
    if (!base)
        return nullptr;
    auto address = reinterpret_cast<uintptr_t>(base);
    uintptr_t aligned = (address + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    if (aligned != address) {
        uint32_t mark[2] = {kAlignedMark, static_cast<uint32_t>(aligned - address) | 0x80000000u};
        std::memcpy(reinterpret_cast<void*>(aligned - sizeof mark), mark, sizeof mark);
        EnsureBookkeeping();
        g_alignedBlocks->emplace(BlockKey(reinterpret_cast<void*>(aligned)), BlockKey(base));
    }
    if (clear)
        std::memset(reinterpret_cast<void*>(aligned), 0, size);
    return reinterpret_cast<void*>(aligned);
}

void* ReAlloc(void* block, size_t size, const char* file, int line)
{
    if (!block)
        return Alloc(size, file, line, true);
    AllocatorHold hold;
    size_t present = 0;
    if (!PresentSize(block, &present)) {
        DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }
    if (present >= size)
        return block;
    void* grown = Alloc(size, file, line, true);
    if (!grown)
        return nullptr;
    std::memcpy(grown, block, present);
    Free(block);
    return grown;
}

void Free(void* block)
{
    if (!block || CacheFree(block))
        return;
    AllocatorHold hold;
    if (CBucketBase* owner = ChunkTable_FindOwner(block); owner && owner->Free(block))
        return;
    if (g_liveHeap && g_liveHeap->erase(BlockKey(block))) {
        ReleaseHeapBlock(block);
        return;
    }
    if (g_alignedBlocks) {
        if (auto it = g_alignedBlocks->find(BlockKey(block)); it != g_alignedBlocks->end()) {
            void* base = it->second.Address();
            g_alignedBlocks->erase(it);
            g_liveHeap->erase(BlockKey(base));
            ReleaseHeapBlock(base);
            return;
        }
    }
    std::free(block);
}

bool IsManaged(const void* block)
{
    AllocatorHold hold;
    return g_liveHeap && (g_liveHeap->count(BlockKey(block)) || g_alignedBlocks->count(BlockKey(block)));
}

void DumpTotal()
{
    int64_t total;
    {
        AllocatorHold hold;
        total = g_heapTotal;
    }
    OutputConsole->Output("Total memory used = %" PRId64 "(0x%08" PRIx64 ") bytes\n", total,
                          static_cast<uint64_t>(total));
}

void DumpStats() {}

void NextFrame()
{
    AllocatorHold hold;
    ++g_frame;
}

void Init()
{
    AllocatorHold hold;
    g_poolsEnabled = true;
}

void Lock()
{
    g_releaseLock.Lock();
}

int64_t HeapTotal()
{
    AllocatorHold hold;
    return g_heapTotal;
}

int64_t HeapBlockCount()
{
    AllocatorHold hold;
    return g_heapBlocks;
}

size_t PoolClassOf(const void* block)
{
    AllocatorHold hold;
    CBucketBase* owner = ChunkTable_FindOwner(block);
    return owner ? owner->ItemSize() : 0;
}

} // namespace MemoryManager

void MemoryManager_CreateMutex()
{
    // The lock is constant-initialised: there is nothing left to create.
}

void MemoryManager_Unlock()
{
    g_releaseLock.Unlock();
}

void MemoryLog_Event(const char* /*format*/, ...) {}

void MemoryManager_SetAllocFailureHook(AllocFailureHook hook)
{
    AllocatorHold hold;
    g_allocFailureHook = hook;
}

void InstallOutOfMemoryHandler()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::set_new_handler(&NewHandler);
    MemoryManager::Init();
}

void OutOfMemoryHandler(size_t size)
{
    if (!RunnerHeadless)
        ShowMessageBox("Out of Memory!", "Fatal Memory Error");
    std::printf("Out of Memory allocating %zu bytes\n", size);
    std::fflush(stdout);
    std::_Exit(-1);
}
