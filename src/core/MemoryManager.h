// Every allocation of the engine: size-class pools for 1..512 bytes and exactly
// 16384, guarded heap blocks for the rest, one lock around all of it except the
// small pooled blocks a thread frees and takes again (they wait in a per-thread
// cache). Callers pass their file and line (kept by nobody; they make call sites
// greppable).
#pragma once

#include "CBucket.h"

#include <cstddef>
#include <cstdint>

namespace MemoryManager {

void* Alloc(size_t size, const char* file, int line, bool clear);
void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
// Never shrinks; a grown block comes back with its tail zeroed. Null (and the old
// block untouched) when the block is not ours or the new one cannot be had.
void* ReAlloc(void* block, size_t size, const char* file, int line);
void Free(void* block);
// True for heap blocks of the manager (aligned ones included); pooled elements answer false.
bool IsManaged(const void* block);

template <class T>
T* ReAllocPtr(T*& variable, size_t size, const char* file, int line)
{
    variable = static_cast<T*>(ReAlloc(variable, size, file, line));
    return variable;
}

void DumpTotal();
void DumpStats();
void NextFrame();
void Init();

// The value-release lock (shared strings and arrays are released under it).
void Lock();

// Bytes held by heap blocks and their number (pooled elements are not counted).
int64_t HeapTotal();
int64_t HeapBlockCount();
// The element size of the pool a block came from, 0 for anything else.
size_t PoolClassOf(const void* block);

} // namespace MemoryManager

void MemoryManager_CreateMutex();
void MemoryManager_Unlock();
void MemoryLog_Event(const char* format, ...);

// Called with (message, 1) when MemoryManager::Alloc cannot serve a request.
using AllocFailureHook = void (*)(const char* message, int fatal);
void MemoryManager_SetAllocFailureHook(AllocFailureHook hook);

void InstallOutOfMemoryHandler();
[[noreturn]] void OutOfMemoryHandler(size_t size);

// Pools used directly by their one user, without the allocator lock.
using PropertyValueBucket = CBucket<16, 1048576, false>;
using InterpreterStackBucket = CBucket<32768, 1048576, false>;
extern PropertyValueBucket PropertyValuePool;
extern InterpreterStackBucket InterpreterStackPool;

#define MEM_ALLOC(size) MemoryManager::Alloc((size), __FILE__, __LINE__, false)
#define MEM_ALLOC_CLEAR(size) MemoryManager::Alloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(block, size) MemoryManager::ReAlloc((block), (size), __FILE__, __LINE__)
#define MEM_FREE(block) MemoryManager::Free(block)
