// Raw memory for compiled code and the code module's empty services.
#include "CodeRuntime.h"

#include "MemoryManager.h"

void* RuntimeAlloc(size_t size)
{
    return MEM_ALLOC(size);
}

void* RuntimeReAlloc(void* block, size_t size)
{
    return MEM_REALLOC(block, size);
}

void RuntimeFree(void* block)
{
    MEM_FREE(block);
}

void RuntimeFreeArray(void* block)
{
    MEM_FREE(block);
}

const char* CallStackString()
{
    return "";
}

void Code_ShutdownHook() {}
