// A growable array of plain records held by value, resized to an exact length.
#pragma once

#include "MemoryManager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
class cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

public:
    constexpr cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { SetLength(0); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    // 0 frees the storage; any other length keeps the first records and zeroes new ones.
    void SetLength(int32_t length)
    {
        if (length <= 0) {
            MEM_FREE(m_data);
            m_data = nullptr;
            m_length = 0;
            return;
        }
        const size_t bytes = sizeof(T) * static_cast<size_t>(length);
        auto* data = static_cast<T*>(MEM_REALLOC(m_data, bytes));
        if (!data)
            OutOfMemoryHandler(bytes);
        // A shrunk block keeps its old bytes: records that come back must be zero.
        if (length > m_length)
            std::memset(static_cast<void*>(data + m_length), 0, sizeof(T) * static_cast<size_t>(length - m_length));
        m_data = data;
        m_length = length;
    }

    int32_t Length() const { return m_length; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }

private:
    int32_t m_length = 0;
    T* m_data = nullptr;
};
