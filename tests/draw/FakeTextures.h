// A texture store standing in for the renderer's pages in tests without a GPU:
// pages keep a copy of their pixels, read-backs copy rectangles out of them.
#pragma once

#include "DrawTextures.h"
#include "MemoryManager.h"

#include <cstring>
#include <map>
#include <vector>

// Keeps pages in a global map keyed by page number and points the DrawTextures hooks at lambdas
// that work on it. FakeTextures_Install has to run before the code under test creates a page, and
// FakeTextures_Remove puts default hooks back. Tests read g_fakePages directly and steer or
// observe the hooks through the other globals.
struct FakePage {
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;
};

inline std::map<int32_t, FakePage> g_fakePages;
// Keeps rising across installs, so a number from an earlier test is not handed out again.
inline int32_t g_nextFakePage = 100;
inline int32_t g_fakeMaxSize = 16384;
// Neither install nor remove resets this, so compare it with an earlier reading.
inline int g_fakeUpdates = 0;
inline uint64_t g_fakeFrame = 1;

inline void FakeTextures_Install()
{
    g_fakePages.clear();
    DrawTextures.createFromPixels = [](int32_t w, int32_t h, const uint8_t* pixels) {
        FakePage page{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h))};
        std::memcpy(page.pixels.data(), pixels, page.pixels.size() * 4);
        g_fakePages[g_nextFakePage] = std::move(page);
        return g_nextFakePage++;
    };
    DrawTextures.free = [](int32_t page) { g_fakePages.erase(page); };
    DrawTextures.readRegion = [](int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) -> uint8_t* {
        const auto found = g_fakePages.find(id);
        // A rectangle may end exactly on the edge: on a page 128 wide, x 100 with w 28 passes and
        // w 29 answers null.
        if (found == g_fakePages.end() || x < 0 || y < 0 || x + w > found->second.width || y + h > found->second.height)
            return nullptr;
        auto* out = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(out + static_cast<size_t>(row) * w,
                        found->second.pixels.data() + static_cast<size_t>(y + row) * found->second.width + x,
                        static_cast<size_t>(w) * 4);
        return reinterpret_cast<uint8_t*>(out);
    };
    DrawTextures.maxTextureSize = [] { return g_fakeMaxSize; };
    DrawTextures.createBlank = [](int32_t w, int32_t h) {
        g_fakePages[g_nextFakePage] = FakePage{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h))};
        return g_nextFakePage++;
    };
    // Points into the page's own vector, so writes change the page at once and the pointer dies
    // with the page.
    DrawTextures.pixels = [](int32_t page) -> uint8_t* {
        const auto found = g_fakePages.find(page);
        return found == g_fakePages.end() ? nullptr : reinterpret_cast<uint8_t*>(found->second.pixels.data());
    };
    // Pixels are written in place through the hook above, leaving nothing to copy here.
    DrawTextures.updateRect = [](int32_t, int32_t, int32_t, int32_t, int32_t) { ++g_fakeUpdates; };
    DrawTextures.frame = [] { return g_fakeFrame; };
}

inline void FakeTextures_Remove()
{
    DrawTextures = DrawTextureHooks();
    g_fakePages.clear();
    g_fakeMaxSize = 16384;
}
