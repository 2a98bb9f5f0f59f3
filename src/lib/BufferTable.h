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
int32_t Buffer_WriteValue(int32_t index, int32_t type, const ScriptValue* value);
int32_t Buffer_WriteArrayByIndex(int32_t index, const uint8_t* bytes, int32_t count);
int32_t Buffer_CountLive();
int32_t Buffer_TableCapacity();
// Deletes the buffer without the in-use check.
void Buffer_Destroy(int32_t index);
void Buffer_DeleteAll();
