// A little-endian reader over a byte range that fails at its end: once a read
// would leave the range every later read answers 0 and Ok() stays false.
#pragma once

#include <cstdint>
#include <cstring>

class VectorReader {
public:
    VectorReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(data ? size : 0) {}

    bool Ok() const { return m_ok; }
    uint64_t Left() const { return m_size - m_at; }

    uint32_t Word()
    {
        uint32_t value = 0;
        if (const uint8_t* p = Bytes(4))
            std::memcpy(&value, p, 4);
        return value;
    }
    int32_t Int() { return static_cast<int32_t>(Word()); }
    float Float()
    {
        const uint32_t bits = Word();
        float value = 0.0f;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // The next n bytes, or null (and failed) when fewer are left.
    const uint8_t* Bytes(uint64_t n)
    {
        if (!m_ok || n > Left()) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }
    void Skip(uint64_t n) { Bytes(n); }
    // Whether count items of at least size bytes each can still follow; a count
    // that cannot fails the reader before anything is allocated for it.
    bool Holds(uint64_t count, uint64_t size)
    {
        if (m_ok && size != 0 && count > Left() / size)
            m_ok = false;
        return m_ok;
    }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_at = 0;
    bool m_ok = true;
};
