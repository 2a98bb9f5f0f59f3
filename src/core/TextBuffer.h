// A growable character buffer {data, capacity, length} on the process heap.
#pragma once

#include <cstddef>

struct TextBuffer {
    char* data = nullptr;
    size_t capacity = 0;
    size_t length = 0;
};

// Makes room for n more bytes after the length, growing by half again.
void TextBuffer_Reserve(TextBuffer* buffer, size_t n);
void TextBuffer_Free(TextBuffer* buffer);
