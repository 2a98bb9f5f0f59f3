// A byte ring shared by a producer thread and a consumer thread: one lock
// ("QZRingBufferMutex") per operation; it holds at most size - 1 bytes (empty when
// the indices are equal, full when the write index is one behind the read index).
#pragma once

#include "Mutex.h"

#include <cstdint>

class RingBuffer {
public:
    explicit RingBuffer(int32_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int32_t available();
    // Bytes copied out: at most what is there.
    int32_t read(void* destination, int32_t n);
    // Bytes stored: at most the free space; the rest is dropped.
    int32_t write(const void* source, int32_t n);

private:
    Mutex m_lock{"QZRingBufferMutex"};
    uint8_t* m_data;
    int32_t m_size;
    int32_t m_read = 0;
    int32_t m_write = 0;
};
