// The buffer table. A slot being filled is marked taken under "Buffer_Alloc" so
// that two creators never get the same index; the buffer is stored outside it.
#include "BufferTable.h"

#include "MemoryManager.h"
#include "Mutex.h"
#include "RuntimeError.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// A slot is null when free, kTaken while reserved, and otherwise holds a buffer the table owns.
Buffer_Standard** g_slots = nullptr;
int32_t g_capacity = 0;

// Marks a slot taken until its buffer is stored.
Buffer_Standard* const kTaken = reinterpret_cast<Buffer_Standard*>(uintptr_t{1});

Mutex& AllocMutex()
{
    static Mutex mutex("Buffer_Alloc");
    return mutex;
}

// Takes the lowest free slot. A full table is copied into one twice as large: with 32 slots in use
// the answer is 32 and the table then has 64. The new block is cleared, as null is what marks a
// slot free.
int32_t TakeSlot()
{
    MutexHold hold(AllocMutex());
    for (int32_t i = 0; i < g_capacity; ++i) {
        if (!g_slots[i]) {
            g_slots[i] = kTaken;
            return i;
        }
    }
    const int32_t first = g_capacity;
    const int32_t grown = g_capacity == 0 ? 32 : g_capacity * 2;
    auto* slots = static_cast<Buffer_Standard**>(MEM_ALLOC_CLEAR(sizeof(Buffer_Standard*) * static_cast<size_t>(grown)));
    if (g_slots)
        std::memcpy(slots, g_slots, sizeof(Buffer_Standard*) * static_cast<size_t>(g_capacity));
    MEM_FREE(g_slots);
    g_slots = slots;
    g_capacity = grown;
    g_slots[first] = kTaken;
    return first;
}

} // namespace

int32_t Buffer_AddToTable(Buffer_Standard* buffer)
{
    static std::atomic<uint64_t> serials{0};
    // The serial is set before the buffer can be found in the table. Counting starts at 1, which
    // keeps 0, BufferRef's default, from naming a buffer.
    buffer->tableSerial = ++serials;
    const int32_t index = TakeSlot();
    g_slots[index] = buffer;
    return index;
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment)
{
    Buffer_Standard* buffer;
    switch (type) {
    case buffer_fixed:
    case buffer_grow:
    case buffer_wrap:
    case buffer_vbuffer:
        buffer = new Buffer_Standard(size, type, alignment);
        break;
    case buffer_fast:
        buffer = new Buffer_Fast(size, type, alignment);
        break;
    default:
        RaiseRuntimeError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, "
                          "buffer_fast, buffer_vbuffer");
        return -1;
    }
    return Buffer_AddToTable(buffer);
}

int32_t Buffer_CreateFromMemory(uint8_t* memory, int32_t size, bool owns)
{
    auto* buffer = new Buffer_Standard(memory, size, buffer_fixed, 1, owns);
    // The memory already has contents, so all of it counts as used; GetRange without wrap copies
    // used bytes only.
    buffer->usedSize = buffer->size;
    return Buffer_AddToTable(buffer);
}

// kTaken is no real address, so a slot still being filled is reported as having no buffer.
Buffer_Standard* Buffer_GetByIndex(int32_t index)
{
    if (index < 0 || index >= g_capacity)
        return nullptr;
    Buffer_Standard* buffer = g_slots[index];
    return buffer == kTaken ? nullptr : buffer;
}

int32_t Buffer_WriteValue(int32_t index, int32_t type, const ScriptValue* value)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer) {
        RaiseRuntimeError("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(type, value);
}

int32_t Buffer_WriteArrayByIndex(int32_t index, const uint8_t* bytes, int32_t count)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer) {
        RaiseRuntimeError("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->WriteArray(buffer_u8, bytes, count);
}

// Slots still marked kTaken are counted too.
int32_t Buffer_CountLive()
{
    int32_t live = 0;
    for (int32_t i = 0; i < g_capacity; ++i)
        live += g_slots[i] != nullptr;
    return live;
}

int32_t Buffer_TableCapacity()
{
    return g_capacity;
}

void Buffer_Destroy(int32_t index)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer)
        return;
    // The slot is emptied before the delete, so a lookup by index no longer yields a buffer that
    // is being destroyed.
    g_slots[index] = nullptr;
    delete buffer;
}

// Puts the table back to its starting state: the next creation allocates 32 slots again.
void Buffer_DeleteAll()
{
    for (int32_t i = 0; i < g_capacity; ++i)
        Buffer_Destroy(i);
    MEM_FREE(g_slots);
    g_slots = nullptr;
    g_capacity = 0;
}
