// A growable text {text, capacity, length} in a memory-manager block, growing by
// half again; owned by whoever declares it (freed by its destructor unless released).
#pragma once

#include <cstddef>

struct StringBuilder {
    char* text = nullptr;
    size_t capacity = 0;
    size_t length = 0;

    StringBuilder() = default;
    explicit StringBuilder(size_t initialCapacity);
    ~StringBuilder();
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // Room for n more bytes (and a terminator); answers the write position.
    char* Reserve(size_t n);
    // Appends a zero-terminated text (null: nothing), keeping the text terminated.
    StringBuilder& Append(const char* s);
    StringBuilder& AppendBytes(const char* s, size_t n);
    StringBuilder& AppendChar(char c);
    // The text ("" when empty); stays owned by the builder.
    const char* Text() const { return text ? text : ""; }
    // Hands the text over in a block of exactly length + 1 bytes; the builder is empty.
    char* Release();
};
