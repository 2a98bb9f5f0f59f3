// Size-class pools: equal-sized elements carved from large chunks as they are first
// wanted; freed ones are threaded on a singly linked free list. Pools are
// constant-initialised statics; chunks are never given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(ENGINE_ASAN)
#include <sanitizer/asan_interface.h>
#define BUCKET_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define BUCKET_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define BUCKET_POISON(p, n) ((void)(p), (void)(n))
#define BUCKET_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

class CBucketBase {
public:
    virtual void Reset() = 0;
    virtual bool Validate() = 0;
    virtual size_t ItemSize() const = 0;
    virtual bool Free(void* element) = 0;

protected:
    constexpr CBucketBase() = default;
    ~CBucketBase() = default;
};

namespace BucketDetail {
// Registers a pool chunk so that MemoryManager::Free can find its owner.
void RegisterChunk(void* chunk, size_t bytes, CBucketBase* owner);
[[noreturn]] void PoolCorrupted(size_t elementSize);
[[noreturn]] void OutOfMemory(size_t size);
// A chunk begins with two pointers: the next (older) chunk and the owning pool.
constexpr size_t kChunkHeader = 2 * sizeof(void*);
} // namespace BucketDetail

template <size_t ElementSize, size_t ChunkBytes, bool Registered>
class CBucket final : public CBucketBase {
    static_assert((ElementSize & (ElementSize - 1)) == 0, "element sizes are powers of two");
    static_assert(ElementSize >= sizeof(void*), "an element must hold the free-list link");

public:
    static constexpr size_t kPerChunk = ChunkBytes / ElementSize - 1;
    static constexpr size_t kChunkAlloc = ChunkBytes + ElementSize + BucketDetail::kChunkHeader;

    constexpr CBucket() = default;

    void* Alloc(bool clear)
    {
        if (!m_free && m_uncarved == 0)
            AddChunk();
        void* element = m_free;
        if (element) {
            BUCKET_UNPOISON(element, ElementSize);
            std::memcpy(&m_free, element, sizeof(void*));
        } else {
            // The newest chunk's elements are handed out from the top down as they
            // are first wanted, so that pages nobody has used are never touched.
            element = m_carveBase + --m_uncarved * ElementSize;
            BUCKET_UNPOISON(element, ElementSize);
            if (!clear)
                std::memset(element, 0x78, ElementSize);
        }
        --m_freeCount;
        ++m_usedCount;
        if (clear)
            std::memset(element, 0, ElementSize);
        return element;
    }

    void AddChunk()
    {
        auto* chunk = static_cast<uint8_t*>(std::malloc(kChunkAlloc));
        if (!chunk)
            BucketDetail::OutOfMemory(kChunkAlloc);
        BUCKET_POISON(chunk + BucketDetail::kChunkHeader, kChunkAlloc - BucketDetail::kChunkHeader);
        CBucketBase* owner = Registered ? static_cast<CBucketBase*>(this) : nullptr;
        std::memcpy(chunk, &m_chunks, sizeof(void*));
        std::memcpy(chunk + sizeof(void*), &owner, sizeof(void*));
        m_chunks = chunk;
        if constexpr (Registered)
            BucketDetail::RegisterChunk(chunk, kChunkAlloc, this);

        // Elements align to their own size: the first multiple strictly above the header.
        uintptr_t first = (reinterpret_cast<uintptr_t>(chunk) + BucketDetail::kChunkHeader + ElementSize)
                          & ~static_cast<uintptr_t>(ElementSize - 1);
        m_carveBase = reinterpret_cast<uint8_t*>(first);
        m_uncarved = kPerChunk;
        m_freeCount += static_cast<int32_t>(kPerChunk);
    }

    void Reset() override
    {
        m_chunks = nullptr;
        m_free = nullptr;
        m_carveBase = nullptr;
        m_uncarved = 0;
        m_usedCount = 0;
    }

    bool Validate() override
    {
        for (void* e = m_free; e; e = NextFree(e)) {
            if (!OwnsAddress(e))
                BucketDetail::PoolCorrupted(ElementSize);
        }
        return true;
    }

    size_t ItemSize() const override { return ElementSize; }

    bool Free(void* element) override
    {
        if constexpr (!Registered) {
            if (!OwnsAddress(element))
                return false;
        }
        PushFree(element);
        --m_usedCount;
        return true;
    }

    int32_t UsedCount() const { return m_usedCount; }
    int32_t FreeCount() const { return m_freeCount; }

private:
    static void* NextFree(void* element)
    {
        void* next;
        std::memcpy(&next, element, sizeof(void*));
        return next;
    }

    void PushFree(void* element)
    {
        std::memcpy(element, &m_free, sizeof(void*));
        m_free = element;
        ++m_freeCount;
        BUCKET_POISON(static_cast<uint8_t*>(element) + sizeof(void*), ElementSize - sizeof(void*));
    }

    bool OwnsAddress(const void* p) const
    {
        auto a = reinterpret_cast<uintptr_t>(p);
        for (uint8_t* c = m_chunks; c; c = static_cast<uint8_t*>(NextFree(c))) {
            auto lo = reinterpret_cast<uintptr_t>(c) + BucketDetail::kChunkHeader;
            if (a >= lo && a < lo + ChunkBytes)
                return true;
        }
        return false;
    }

    uint8_t* m_chunks = nullptr;
    void* m_free = nullptr;
    uint8_t* m_carveBase = nullptr; // the newest chunk's first element
    size_t m_uncarved = 0;          // its elements below this index were never handed out
    int32_t m_usedCount = 0;
    int32_t m_freeCount = 0;
};
