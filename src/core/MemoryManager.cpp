// Pools, heap blocks and the chunk table. Heap blocks are known by address (a set
// of live blocks), never by probing the bytes in front of a pointer: in front of a
// foreign block sit the C library's own headers.
#include "MemoryManager.h"

#include "Console.h"
#include "Mutex.h"
#include "RunnerHooks.h"

#include <algorithm>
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

// Chunk table: ascending {first, last} address pairs of every registered chunk.
uintptr_t* g_chunkTable = nullptr;
int g_chunkCount = 0;
int g_chunkCapacity = 0;

bool g_poolsEnabled = false;
bool g_poolsSetUp = false;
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

Mutex& AllocatorLock()
{
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* lock = Mutex::Create(storage, "MemoryManagerMutex");
    return *lock;
}

Mutex& ReleaseLock()
{
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* lock = Mutex::Create(storage, "MemoryManagerMutex");
    return *lock;
}

// Live-block bookkeeping outlives every static destructor: made once, never destroyed.
void EnsureBookkeeping()
{
    if (!g_liveHeap) {
        g_liveHeap = new std::unordered_set<BlockKey, BlockKeyHash>();
        g_alignedBlocks = new std::unordered_map<BlockKey, BlockKey, BlockKeyHash>();
    }
}

CBucketBase* ChunkTable_FindOwner(const void* address)
{
    if (g_chunkCount == 0)
        return nullptr;
    auto a = reinterpret_cast<uintptr_t>(address);
    uintptr_t* end = g_chunkTable + 2 * g_chunkCount;
    uintptr_t* pos = std::lower_bound(g_chunkTable, end, a);
    if (pos == end || (pos - g_chunkTable) % 2 == 0)
        return nullptr;
    CBucketBase* owner;
    std::memcpy(&owner, reinterpret_cast<void*>(pos[-1] + sizeof(void*)), sizeof owner);
    return owner;
}

void* PoolAlloc(size_t size, bool clear)
{
    if (!g_poolsEnabled)
        return nullptr;
    if (!g_poolsSetUp) {
        g_chunkCapacity = 16;
        g_chunkTable = static_cast<uintptr_t*>(std::malloc(2 * sizeof(uintptr_t) * g_chunkCapacity));
        if (!g_chunkTable)
            OutOfMemoryHandler(2 * sizeof(uintptr_t) * g_chunkCapacity);
        g_poolsSetUp = true;
    }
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
    MutexHold hold(AllocatorLock());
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
    if (g_chunkCount + 1 >= g_chunkCapacity) {
        int capacity = g_chunkCapacity * 3 / 2;
        auto* grown = static_cast<uintptr_t*>(std::realloc(g_chunkTable, 2 * sizeof(uintptr_t) * capacity));
        if (!grown)
            OutOfMemory(2 * sizeof(uintptr_t) * capacity);
        g_chunkTable = grown;
        g_chunkCapacity = capacity;
    }
    auto first = reinterpret_cast<uintptr_t>(chunk);
    int at = 0;
    while (at < g_chunkCount && g_chunkTable[2 * at] <= first)
        ++at;
    std::memmove(g_chunkTable + 2 * (at + 1), g_chunkTable + 2 * at, 2 * sizeof(uintptr_t) * (g_chunkCount - at));
    g_chunkTable[2 * at] = first;
    g_chunkTable[2 * at + 1] = first + bytes - 1;
    ++g_chunkCount;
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
    MutexHold hold(AllocatorLock());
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
    MutexHold hold(AllocatorLock());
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
    if (!block)
        return;
    MutexHold hold(AllocatorLock());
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
    MutexHold hold(AllocatorLock());
    return g_liveHeap && (g_liveHeap->count(BlockKey(block)) || g_alignedBlocks->count(BlockKey(block)));
}

void DumpTotal()
{
    int64_t total;
    {
        MutexHold hold(AllocatorLock());
        total = g_heapTotal;
    }
    OutputConsole->Output("Total memory used = %" PRId64 "(0x%08" PRIx64 ") bytes\n", total,
                          static_cast<uint64_t>(total));
}

void DumpStats() {}

void NextFrame()
{
    MutexHold hold(AllocatorLock());
    ++g_frame;
}

void Init()
{
    MutexHold hold(AllocatorLock());
    g_poolsEnabled = true;
}

void Lock()
{
    ReleaseLock().Lock();
}

int64_t HeapTotal()
{
    MutexHold hold(AllocatorLock());
    return g_heapTotal;
}

int64_t HeapBlockCount()
{
    MutexHold hold(AllocatorLock());
    return g_heapBlocks;
}

size_t PoolClassOf(const void* block)
{
    MutexHold hold(AllocatorLock());
    CBucketBase* owner = ChunkTable_FindOwner(block);
    return owner ? owner->ItemSize() : 0;
}

} // namespace MemoryManager

void MemoryManager_CreateMutex()
{
    (void)ReleaseLock();
}

void MemoryManager_Unlock()
{
    ReleaseLock().Unlock();
}

void MemoryLog_Event(const char* /*format*/, ...) {}

void MemoryManager_SetAllocFailureHook(AllocFailureHook hook)
{
    MutexHold hold(AllocatorLock());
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
