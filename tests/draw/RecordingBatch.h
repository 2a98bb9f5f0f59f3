// A vertex batch that records what the drawing code reserves: each reservation's
// kind, page, vertex size and vertices (as 24-byte records; 16-byte ones keep
// u = v = 0).
#pragma once

#include "DrawBatch.h"

#include <cstring>
#include <set>
#include <vector>

struct RecordedDraw {
    int32_t kind;
    int32_t page;
    uint32_t size;
    std::vector<uint8_t> bytes;

    int32_t Count() const { return static_cast<int32_t>(bytes.size() / size); }
    // x, y, colour of vertex i.
    float X(int32_t i) const { return Field(i, size == 16 ? 0 : 12); }
    float Y(int32_t i) const { return Field(i, size == 16 ? 4 : 16); }
    float U(int32_t i) const { return size == 16 ? 0.0f : Field(i, 0); }
    float V(int32_t i) const { return size == 16 ? 0.0f : Field(i, 4); }
    uint32_t Colour(int32_t i) const
    {
        uint32_t c = 0;
        std::memcpy(&c, bytes.data() + static_cast<size_t>(i) * size + (size == 16 ? 12 : 8), 4);
        return c;
    }
    float Field(int32_t i, size_t at) const
    {
        float f = 0;
        std::memcpy(&f, bytes.data() + static_cast<size_t>(i) * size + at, 4);
        return f;
    }
};

inline std::vector<RecordedDraw> g_draws;
inline std::vector<uint8_t> g_batchStore;
inline int g_flushes = 0;
inline std::set<int32_t> g_existingPages;

// Reservations are recorded when the next one is made or on Take.
inline void* RecordingAlloc(int32_t kind, int32_t page, uint32_t size, int32_t count)
{
    g_draws.push_back({kind, page, size, std::vector<uint8_t>(static_cast<size_t>(count) * size)});
    return g_draws.back().bytes.data();
}

inline void RecordingBatch_Install()
{
    g_draws.clear();
    g_flushes = 0;
    g_existingPages = {0, 3};
    DrawBatch.alloc = RecordingAlloc;
    DrawBatch.flush = [] { ++g_flushes; };
    DrawBatch.pageExists = [](int32_t page) { return g_existingPages.count(page) != 0; };
    DrawBatch.pageSize = [](int32_t, float* w, float* h) {
        *w = 256.0f;
        *h = 256.0f;
        return true;
    };
}

inline void RecordingBatch_Remove()
{
    DrawBatch = DrawBatchHooks();
    g_draws.clear();
}
