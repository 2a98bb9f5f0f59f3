// A plain list of pointers {data, capacity, count} that starts with 32 null
// entries and doubles when full; the main loop's per-step instance lists.
#pragma once

#include "MemoryManager.h"

#include <cstdint>

template <class T>
class PointerList {
public:
    static constexpr int32_t kInitialCapacity = 32;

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
        for (int32_t i = 0; i < m_count; ++i)
            if (m_data[i] == item)
                return true;
        return false;
    }

    // Drops every entry of the item, keeping the others in order.
    void RemoveAll(const T* item)
    {
        int32_t kept = 0;
        for (int32_t i = 0; i < m_count; ++i)
            if (m_data[i] != item)
                m_data[kept++] = m_data[i];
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
