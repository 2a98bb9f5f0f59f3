/*
 * Copies bytes in and out of a fixed circular array. write advances only m_write and read advances
 * only m_read, so the distance between them, modulo the size, is the number of bytes waiting.
 */
#include "RingBuffer.h"

#include "MemoryManager.h"

#include <algorithm>
#include <cstring>

// A ring of 1 could never hold a byte, because one slot stays unused, so smaller sizes become 2.
RingBuffer::RingBuffer(int32_t size) : m_size(size > 1 ? size : 2)
{
    m_data = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(m_size), __FILE__, __LINE__, true));
}

RingBuffer::~RingBuffer()
{
    MemoryManager::Free(m_data);
}

int32_t RingBuffer::available()
{
    MutexHold hold(m_lock);
    return (m_write - m_read + m_size) % m_size;
}

int32_t RingBuffer::read(void* destination, int32_t n)
{
    MutexHold hold(m_lock);
    const int32_t k = std::min((m_write - m_read + m_size) % m_size, std::max(n, 0));
    // The copy splits at the array's end: with size 8, m_read 6 and k 5, 2 bytes come from the end
    // and 3 from the start.
    const int32_t first = std::min(k, m_size - m_read);
    auto* out = static_cast<uint8_t*>(destination);
    std::memcpy(out, m_data + m_read, static_cast<size_t>(first));
    std::memcpy(out + first, m_data, static_cast<size_t>(k - first));
    m_read = (m_read + k) % m_size;
    return k;
}

int32_t RingBuffer::write(const void* source, int32_t n)
{
    MutexHold hold(m_lock);
    // Adding m_size keeps the dividend from going negative: size 8, read 2 and write 5 give 4
    // free.
    const int32_t free = (m_read - m_write - 1 + m_size) % m_size;
    const int32_t k = std::min(free, std::max(n, 0));
    const int32_t first = std::min(k, m_size - m_write);
    const auto* in = static_cast<const uint8_t*>(source);
    std::memcpy(m_data + m_write, in, static_cast<size_t>(first));
    std::memcpy(m_data, in + first, static_cast<size_t>(k - first));
    m_write = (m_write + k) % m_size;
    return k;
}
