// Generation records.
#include "GCGeneration.h"

#include "MemoryManager.h"

// Manages the storage behind one generation: a remembered set and a root array that doubles when
// full and is refilled from index 0. Reset empties both but leaves the root array allocated for
// reuse, whereas FreeStorage gives the memory back and nulls the pointer, so that PushRoot can
// start a new array.
void GCGeneration::EnsureStorage()
{
    if (rememberedSet.Capacity() == 0)
        rememberedSet.Init(kRememberedSetCapacity);
}

void GCGeneration::FreeStorage()
{
    rememberedSet.Free();
    MEM_FREE(roots);
    roots = nullptr;
    rootCount = rootCapacity = 0;
}

void GCGeneration::Reset()
{
    rootCount = 0;
    rememberedSet.Init(rememberedSet.Capacity() > 0 ? rememberedSet.Capacity() : kRememberedSetCapacity);
    ClearIndexRange();
    lastCollectionFrame = -1;
    baselineVisited = lastVisited = lastFreed = 0;
    freedRatio = kStartFreedRatio;
    previousMaxAge = maxAge = target = 0;
    lastCollectionTime = 0;
}

void GCGeneration::ExtendIndexRange(int32_t index)
{
    if (index < lowestIndex)
        lowestIndex = index;
    if (index > highestIndex)
        highestIndex = index;
}

void GCGeneration::ClearIndexRange()
{
    // Empty means lowest above highest, so the first index sets both ends: ExtendIndexRange(5)
    // gives 5 to 5.
    lowestIndex = 0x7FFFFFFF;
    highestIndex = -1;
}

void GCGeneration::PushRoot(QZObjectBase* object)
{
    if (rootCount >= rootCapacity) {
        int32_t capacity = rootCapacity > 0 ? rootCapacity * 2 : 1;
        size_t bytes = sizeof(QZObjectBase*) * static_cast<size_t>(capacity);
        if (!MemoryManager::ReAllocPtr(roots, bytes, __FILE__, __LINE__))
            OutOfMemoryHandler(bytes);
        rootCapacity = capacity;
    }
    roots[rootCount++] = object;
}
