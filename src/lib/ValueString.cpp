/*
 * Renders a value into a temporary buffer that ValueToText may replace as it grows, then copies
 * the text into an exactly sized block for the caller.
 */
#include "ValueString.h"

#include "MemoryManager.h"
#include "ValueText.h"

#include <cstring>

void ValueToTextBuffer(const ScriptValue* value, size_t startingSize, char** out)
{
    int32_t capacity = static_cast<int32_t>(startingSize ? startingSize : 1);
    char* start = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    start[0] = 0;
    char* position = start;
    ValueToText(&position, &start, &capacity, value);
    // Measured from start as it is after the call, since ValueToText receives the addresses of all
    // three buffer variables.
    const size_t length = static_cast<size_t>(position - start);
    auto* trimmed = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(trimmed, start, length);
    trimmed[length] = 0;
    MEM_FREE(start);
    *out = trimmed;
}

char* ValueToAllocatedString(const ScriptValue* value)
{
    char* text = nullptr;
    ValueToTextBuffer(value, 256, &text);
    return text;
}
