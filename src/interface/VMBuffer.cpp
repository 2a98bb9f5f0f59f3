// Releasing a bytecode container.
#include "VMBuffer.h"

#include "InterfaceHooks.h"
#include "MemoryManager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Several units may view one block of code (a function's entry inside its script).
struct Listed {
    // Guards both the map and longest.
    std::mutex lock;
    std::multimap<const uint8_t*, VMBuffer*> byCode;
    // Upper bound on the size of the listed buffers. Unlisting does not lower it, which costs a
    // lookup extra steps but loses no match.
    int32_t longest = 0;
};

Listed& Buffers()
{
    static Listed* listed = new Listed; // outlives the units static objects end with
    return *listed;
}

void Unlist(VMBuffer* buffer)
{
    Listed& listed = Buffers();
    const std::lock_guard<std::mutex> hold(listed.lock);
    // Buffers sharing one code pointer share a key, so the pointer to the buffer decides which
    // entry goes. The code pointer must be the one it was listed under.
    auto [from, to] = listed.byCode.equal_range(buffer->code);
    for (; from != to; ++from) {
        if (from->second == buffer) {
            listed.byCode.erase(from);
            return;
        }
    }
}

} // namespace

void VMBuffer_List(VMBuffer* buffer)
{
    if (!buffer || !buffer->code || buffer->size <= 0 || buffer->listed)
        return;
    Listed& listed = Buffers();
    const std::lock_guard<std::mutex> hold(listed.lock);
    listed.byCode.emplace(buffer->code, buffer);
    listed.longest = std::max(listed.longest, buffer->size);
    buffer->listed = true;
}

void VMBuffer_ForEachHolding(const void* address, void (*visit)(VMBuffer* buffer, int32_t offset))
{
    const auto* at = static_cast<const uint8_t*>(address);
    Listed& listed = Buffers();
    std::vector<std::pair<VMBuffer*, int32_t>> found;
    {
        const std::lock_guard<std::mutex> hold(listed.lock);
        // Walks back from the last buffer starting at or before the address. With code at 100
        // (size 50) and 200 (size 10), address 120 starts at 100 and gives offset 20.
        for (auto it = listed.byCode.upper_bound(at); it != listed.byCode.begin();) {
            --it;
            const intptr_t offset = at - it->first;
            // Offsets only grow on the way back, so no earlier buffer can reach the address
            // either.
            if (offset >= listed.longest)
                break;
            if (offset < it->second->size)
                found.emplace_back(it->second, static_cast<int32_t>(offset));
        }
    }
    // The visits run after the lock is released, so a callback may list a buffer without
    // deadlocking on the mutex.
    for (const auto& [buffer, offset] : found)
        visit(buffer, offset);
}

VMBuffer::~VMBuffer()
{
    // Must come before the code is freed, or a lookup could still find this buffer.
    if (listed)
        Unlist(this);
    MEM_FREE(handlerList);
    MEM_FREE(indexMap);
    MEM_FREE(rawEnds);
    MEM_FREE(nextOffsets);
    MEM_FREE(provedShapes);
    const bool inGameData = viewsGameData || (InterfaceHooks.isInGameData && InterfaceHooks.isInGameData(code));
    if (!inGameData)
        MEM_FREE(code);
}
