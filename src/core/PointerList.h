// A plain list of pointers {data, capacity, count} that starts with 32 null
// entries and doubles when full; the main loop's per-step instance lists.
#pragma once

#include "MemoryManager.h"
#include "SelectionStamp.h"

#include <cstdint>
#include <algorithm>
#include <vector>

// Under the sanitizers (the test build) every node a list walk visits is counted, so
// tests can tell a walk that grows with the list from one that does not.
#ifdef ENGINE_ASAN
inline int64_t ListScanSteps = 0;
#define LIST_SCAN_STEP() (++ListScanSteps)
#else
#define LIST_SCAN_STEP() ((void)0)
#endif

template <class T>
class PointerList {
public:
    // The fuzz build's inputs wait a few instances a step: its lists grow from 4.
#ifdef ENGINE_FUZZ_CHECKS
    static constexpr int32_t kInitialCapacity = 4;
#else
    static constexpr int32_t kInitialCapacity = 32;
#endif

    constexpr PointerList() = default;
    ~PointerList() { Free(); }
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    void Init()
    {
        Free();
        m_data = static_cast<T**>(MEM_ALLOC_CLEAR(sizeof(T*) * kInitialCapacity));
        m_capacity = kInitialCapacity;
    }

    void Free()
    {
        MEM_FREE(m_data);
        m_data = nullptr;
        m_capacity = m_count = 0;
    }

    void Append(T* item)
    {
        if (m_count >= m_capacity) {
            int32_t capacity = m_capacity > 0 ? m_capacity * 2 : kInitialCapacity;
            size_t bytes = sizeof(T*) * static_cast<size_t>(capacity);
            if (!MemoryManager::ReAllocPtr(m_data, bytes, __FILE__, __LINE__))
                OutOfMemoryHandler(bytes);
            m_capacity = capacity;
        }
        m_data[m_count++] = item;
    }

    // Forgets the items; the storage stays.
    void Clear() { m_count = 0; }

    bool Contains(const T* item) const
    {
        for (int32_t i = 0; i < m_count; ++i) {
            LIST_SCAN_STEP();
            if (m_data[i] == item)
                return true;
        }
        return false;
    }

    // Drops every entry of the item, keeping the others in order.
    void RemoveAll(const T* item)
    {
        int32_t kept = 0;
        for (int32_t i = 0; i < m_count; ++i) {
            LIST_SCAN_STEP();
            if (m_data[i] != item)
                m_data[kept++] = m_data[i];
        }
        m_count = kept;
    }

    T* At(int32_t i) const { return m_data[i]; }
    T** Data() const { return m_data; }
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

private:
    T** m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

// A PointerList that also knows in constant time which items it holds: lists that
// many writers test for an item before appending it. Readers may take it as a
// PointerList; writers go through this type, which keeps the index.
template <class T>
class IndexedPointerList : public PointerList<T> {
    using Base = PointerList<T>;

public:
    constexpr IndexedPointerList() = default;
    // A list an object's selection reads (the activation and object-change lists):
    // each change moves the selection stamp.
    constexpr explicit IndexedPointerList(bool selects) : m_selects(selects) {}
    ~IndexedPointerList() { Free(); }
    IndexedPointerList(const IndexedPointerList&) = delete;
    IndexedPointerList& operator=(const IndexedPointerList&) = delete;

    void Init()
    {
        Free();
        Base::Init();
    }

    void Free()
    {
        Changed();
        ++m_reshapes;
        Base::Free();
        MEM_FREE(m_slots);
        m_slots = nullptr;
        m_mask = 0;
        m_used = 0;
    }

    void Append(T* item)
    {
        Changed();
        if (static_cast<uint32_t>(m_used + 1) * 2 > m_mask + 1)
            Grow();
        Slot* slot = Find(item);
        if (!slot->item) {
            slot->item = item;
            ++m_used;
        }
        ++slot->entries;
        Base::Append(item);
    }

    // Forgets the items; the storage stays.
    void Clear()
    {
        Changed();
        ++m_reshapes;
        if (m_used > 0) {
            for (int32_t i = 0; i < Base::Count(); ++i)
                Erase(Base::At(i));
        }
        Base::Clear();
    }

    bool Contains(const T* item) const { return m_used > 0 && Find(item)->item != nullptr; }

    // Drops every entry of the item, keeping the others in order; an item that has
    // none costs nothing.
    void RemoveAll(const T* item)
    {
        if (!Contains(item))
            return;
        Changed();
        ++m_reshapes;
        Erase(item);
        Base::RemoveAll(item);
    }

    // Counts every change other than an append: a reader that filed the entries
    // up to some count, at the same value, still holds them where they were.
    uint32_t Reshapes() const { return m_reshapes; }

    // The items held, each counted once.
    int32_t DistinctCount() const { return m_used; }
    // How many entries the item has.
    int32_t Entries(const T* item) const { return m_used > 0 ? Find(item)->entries : 0; }
    // Whether the index holds exactly the list's items with their entry counts (a
    // consistency check; walks both).
    bool IndexAgrees() const
    {
        std::vector<const T*> items(Base::Data(), Base::Data() + Base::Count());
        std::sort(items.begin(), items.end());
        int32_t distinct = 0;
        for (size_t i = 0, run = 0; i < items.size(); i += run) {
            run = 1;
            while (i + run < items.size() && items[i + run] == items[i])
                ++run;
            const Slot* slot = Find(items[i]);
            if (!items[i] || !slot->item || slot->entries != static_cast<int32_t>(run))
                return false;
            ++distinct;
        }
        return distinct == m_used;
    }

private:
    struct Slot {
        const T* item;
        int32_t entries;
    };

    static uint32_t Hash(const T* item)
    {
        uint64_t bits = reinterpret_cast<uintptr_t>(item);
        bits ^= bits >> 29;
        bits *= 0xbf58476d1ce4e5b9ull;
        return static_cast<uint32_t>(bits >> 32);
    }

    Slot* Find(const T* item) const
    {
        for (uint32_t i = Hash(item) & m_mask;; i = (i + 1) & m_mask) {
            if (m_slots[i].item == item || !m_slots[i].item)
                return &m_slots[i];
        }
    }

    // Linear probing's deletion: later members of the run move back into the hole.
    void Erase(const T* item)
    {
        Slot* slot = Find(item);
        if (!slot->item)
            return;
        uint32_t hole = static_cast<uint32_t>(slot - m_slots);
        m_slots[hole] = Slot{};
        --m_used;
        for (uint32_t i = (hole + 1) & m_mask; m_slots[i].item; i = (i + 1) & m_mask) {
            const uint32_t home = Hash(m_slots[i].item) & m_mask;
            // The member may fill the hole when its home is not in (hole, i].
            if (((i - home) & m_mask) >= ((i - hole) & m_mask)) {
                m_slots[hole] = m_slots[i];
                m_slots[i] = Slot{};
                hole = i;
            }
        }
    }

    void Grow()
    {
        Slot* old = m_slots;
        const uint32_t oldSize = old ? m_mask + 1 : 0;
        const uint32_t size = oldSize ? oldSize * 2 : 64;
        m_slots = static_cast<Slot*>(MEM_ALLOC_CLEAR(sizeof(Slot) * size));
        m_mask = size - 1;
        m_used = 0;
        for (uint32_t i = 0; i < oldSize; ++i) {
            if (old[i].item) {
                *Find(old[i].item) = old[i];
                ++m_used;
            }
        }
        MEM_FREE(old);
    }

    void Changed() const
    {
        if (m_selects)
            SelectionStamp_Bump();
    }

    Slot* m_slots = nullptr;
    uint32_t m_mask = 0;
    int32_t m_used = 0;
    uint32_t m_reshapes = 0;
    bool m_selects = false;
};
