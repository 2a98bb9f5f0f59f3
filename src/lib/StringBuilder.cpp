/*
 * Builds a text in one block that is swapped for a larger one when an append does not fit. Appends
 * go through Reserve for room, then AppendBytes moves length forward and restores the terminator.
 * A swap leaves earlier pointers into the text stale.
 */
#include "StringBuilder.h"

#include "MemoryManager.h"

#include <cstring>

StringBuilder::StringBuilder(size_t initialCapacity)
{
    if (initialCapacity) {
        text = static_cast<char*>(MEM_ALLOC(initialCapacity));
        text[0] = 0;
        capacity = initialCapacity;
    }
}

StringBuilder::~StringBuilder()
{
    MEM_FREE(text);
}

char* StringBuilder::Reserve(size_t n)
{
    // The 1 is the terminator's: with capacity 16 and length 10, 5 more bytes fit, while 6 move
    // the text to a 24-byte block.
    if (capacity > length && n <= capacity - length - 1)
        return text + length;
    size_t grown = (capacity ? capacity : n) * 3 / 2;
    if (grown < length + n + 1)
        grown = (length + n + 1) * 3 / 2;
    auto* block = static_cast<char*>(MEM_ALLOC(grown));
    if (text)
        std::memcpy(block, text, length + 1 <= capacity ? length + 1 : capacity);
    else
        block[0] = 0;
    MEM_FREE(text);
    text = block;
    capacity = grown;
    return text + length;
}

StringBuilder& StringBuilder::AppendBytes(const char* s, size_t n)
{
    char* at = Reserve(n);
    if (n)
        std::memcpy(at, s, n);
    length += n;
    text[length] = 0;
    return *this;
}

StringBuilder& StringBuilder::Append(const char* s)
{
    if (s)
        AppendBytes(s, std::strlen(s));
    return *this;
}

StringBuilder& StringBuilder::AppendChar(char c)
{
    return AppendBytes(&c, 1);
}

char* StringBuilder::Release()
{
    auto* block = static_cast<char*>(MEM_ALLOC(length + 1));
    if (length)
        std::memcpy(block, text, length);
    // An empty builder still yields a one-byte block holding just the terminator.
    block[length] = 0;
    MEM_FREE(text);
    text = nullptr;
    capacity = length = 0;
    return block;
}
