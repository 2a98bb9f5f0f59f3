// Chained scratch blocks: each new block is half again the size of the last (or of
// the request), so the chain stays short. Main thread only.
#include "ScratchText.h"

#include "MemoryManager.h"

namespace {

struct ScratchBlock {
    ScratchBlock* previous;
    size_t capacity;
    size_t used;
    // the text bytes follow
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};

constexpr size_t kFirstBlockCapacity = 1024;

ScratchBlock* g_current = nullptr;

ScratchBlock* NewBlock(size_t n, ScratchBlock* previous)
{
    size_t capacity = previous ? previous->capacity * 3 / 2 : kFirstBlockCapacity;
    if (capacity < n * 3 / 2)
        capacity = n * 3 / 2;
    auto* block = static_cast<ScratchBlock*>(MEM_ALLOC(sizeof(ScratchBlock) + capacity));
    block->previous = previous;
    block->capacity = capacity;
    block->used = 0;
    return block;
}

void FreeChain(ScratchBlock* block)
{
    while (block) {
        ScratchBlock* previous = block->previous;
        MEM_FREE(block);
        block = previous;
    }
}

} // namespace

bool ScratchTextHeld = false;

char* ScratchText_Alloc(size_t n)
{
    if (!g_current || g_current->used + n > g_current->capacity)
        g_current = NewBlock(n, g_current);
    char* text = g_current->Data() + g_current->used;
    g_current->used += n;
    ScratchTextHeld = true;
    return text;
}

void ScratchText_Empty()
{
    ScratchTextHeld = false;
    if (!g_current)
        return;
    FreeChain(g_current->previous);
    g_current->previous = nullptr;
    g_current->used = 0;
}

void ScratchText_Free()
{
    FreeChain(g_current);
    g_current = nullptr;
    ScratchTextHeld = false;
}
