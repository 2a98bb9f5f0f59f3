// Small services that compiled code and the runtime's own listings use: raw
// memory, the call-stack text, stepping through a name map by position.
#pragma once

#include "OpenHashMap.h"

#include <cstddef>
#include <cstdint>

// Memory-manager blocks, not cleared.
void* RuntimeAlloc(size_t size);
void* RuntimeReAlloc(void* block, size_t size);
void RuntimeFree(void* block);
void RuntimeFreeArray(void* block);

// The call stack as text: always "".
const char* CallStackString();

// The code module's shutdown step; there is nothing to release.
void Code_ShutdownHook();

// From position on, the first occupied entry (its key through key); the position
// is left just past it. Null once the position passes the capacity.
template <class KeyKind, class T>
const typename OpenHashMap<KeyKind, T>::Entry* HashMap_Next(const OpenHashMap<KeyKind, T>& map, int32_t& position,
                                                            typename KeyKind::Type* key)
{
    for (; position >= 0 && position < map.Capacity(); ++position) {
        const auto& entry = map.At(position);
        if (entry.hash >= 1) {
            ++position;
            if (key)
                *key = entry.key;
            return &entry;
        }
    }
    return nullptr;
}
