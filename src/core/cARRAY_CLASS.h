// A growable array of owned pointers in which a null entry is a free slot: adding
// fills the first free slot below the count before it appends.
#pragma once

#include "MemoryManager.h"

#include <cassert>
#include <cstdint>

// How an array releases the items it owns.
struct DeleteItem {
    template <class T>
    void operator()(T* item) const { delete item; }
};
struct MemFreeItem {
    void operator()(void* item) const { MEM_FREE(item); }
};

template <class T, class Release = DeleteItem>
class cARRAY_CLASS {
public:
    constexpr cARRAY_CLASS() = default;
    cARRAY_CLASS(int32_t capacity, int32_t growStep) { Init(capacity, growStep); }
    ~cARRAY_CLASS() { SetLength(0); }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    // An empty array with room for capacity items; any items held are released.
    void Init(int32_t capacity, int32_t growStep)
    {
        assert(capacity >= 0 && growStep > 0);
        SetLength(0);
        m_growStep = growStep;
        if (capacity > 0) {
            m_data = static_cast<T**>(MEM_ALLOC_CLEAR(sizeof(T*) * static_cast<size_t>(capacity)));
            m_capacity = capacity;
        }
    }

    // The slot index where the item was stored.
    int32_t Add(T* item)
    {
        for (int32_t i = 0; i < m_count; ++i) {
            if (!m_data[i]) {
                m_data[i] = item;
                return i;
            }
        }
        if (m_count == m_capacity)
            Reallocate(m_capacity + m_growStep);
        m_data[m_count] = item;
        return m_count++;
    }

    // Length 0 releases every item and the storage; any other length reallocates
    // to exactly that many slots, new ones null, without releasing items.
    void SetLength(int32_t length)
    {
        if (length <= 0) {
            for (int32_t i = 0; i < m_count; ++i) {
                if (m_data[i])
                    Release()(m_data[i]);
            }
            MEM_FREE(m_data);
            m_data = nullptr;
            m_capacity = m_count = 0;
            return;
        }
        Reallocate(length);
        m_count = length;
    }

    // The item of a slot, null for a free slot or an index outside the count.
    T* Get(int32_t i) const { return i >= 0 && i < m_count ? m_data[i] : nullptr; }
    // Replaces the item of a used slot (the old item is not released); null frees the slot.
    void Set(int32_t i, T* item)
    {
        assert(i >= 0 && i < m_count);
        m_data[i] = item;
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    int32_t GrowStep() const { return m_growStep; }

private:
    void Reallocate(int32_t capacity)
    {
        auto* data = static_cast<T**>(MEM_REALLOC(m_data, sizeof(T*) * static_cast<size_t>(capacity)));
        if (!data)
            OutOfMemoryHandler(sizeof(T*) * static_cast<size_t>(capacity));
        // The block never shrinks: slots that come back into use must read null.
        for (int32_t i = m_capacity; i < capacity; ++i)
            data[i] = nullptr;
        m_data = data;
        m_capacity = capacity;
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_growStep = 8;
    T** m_data = nullptr;
};
