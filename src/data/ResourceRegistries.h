// Every resource registry at once: the counts the runner reports and the release
// at shutdown (each registry's own free, in one place).
#pragma once

#include <cstdint>

struct ResourceCounts {
    int32_t sprites;
    int32_t backgrounds;
    int32_t paths;
    int32_t scripts;
    int32_t fonts;
    int32_t timeLines;
    int32_t objects;
    int32_t rooms;
};

// The slots in use in each registry.
ResourceCounts Resources_CountUsed();
// At shutdown: every registry and the per-event lists.
void Resources_FreeAll();
