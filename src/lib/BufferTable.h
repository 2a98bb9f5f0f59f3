// The buffer table scripts address buffers through: lowest free slot first, 32
// slots to start, doubling when full.
#pragma once

#include "Buffer.h"

#include <cstdint>

// A new buffer of the type in a new slot: its index, or -1 after the unknown-type
// message.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A fixed buffer over the memory (alignment 1, used size = size) in a new slot.
int32_t Buffer_CreateFromMemory(uint8_t* memory, int32_t size, bool owns);
// Places a buffer made elsewhere in a new slot; the table owns it.
int32_t Buffer_AddToTable(Buffer_Standard* buffer);
// The buffer of an index, or null.
Buffer_Standard* Buffer_GetByIndex(int32_t index);
// A buffer as work that finishes later holds it: its index and the number the
// table gave it when it was stored, which no later buffer at that index shares.
struct BufferRef {
    int32_t index = -1;
    uint64_t serial = 0;
};
// The identity of the buffer at the index now; {-1, 0} when there is none.
BufferRef Buffer_RefOf(int32_t index);
// The buffer the identity names, or null once it is gone, whatever took its index.
Buffer_Standard* Buffer_GetByRef(const BufferRef& ref);
int32_t Buffer_WriteValue(int32_t index, int32_t type, const ScriptValue* value);
int32_t Buffer_WriteArrayByIndex(int32_t index, const uint8_t* bytes, int32_t count);
int32_t Buffer_CountLive();
int32_t Buffer_TableCapacity();
// Deletes the buffer without the in-use check.
void Buffer_Destroy(int32_t index);
void Buffer_DeleteAll();
