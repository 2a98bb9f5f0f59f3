// The character buffer grows on the process heap, not through the memory manager.
#include "TextBuffer.h"

#include "MemoryManager.h"

#include <cstdlib>
#include <cstring>

void TextBuffer_Reserve(TextBuffer* buffer, size_t n)
{
    // Growing on every call would multiply the block by 1.5 per append.
    if (buffer->length + n <= buffer->capacity)
        return;
    size_t capacity = (buffer->capacity != 0 ? buffer->capacity : n) * 3 / 2;
    if (capacity < buffer->length + n)
        capacity = (buffer->length + n) * 3 / 2;
    auto* data = static_cast<char*>(std::malloc(capacity));
    if (!data)
        OutOfMemoryHandler(capacity);
    if (buffer->data)
        std::memcpy(data, buffer->data, buffer->capacity);
    std::free(buffer->data);
    buffer->data = data;
    buffer->capacity = capacity;
}

void TextBuffer_Free(TextBuffer* buffer)
{
    std::free(buffer->data);
    *buffer = TextBuffer{};
}
