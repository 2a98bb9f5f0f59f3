// Vertex buffers that scripts fill vertex by vertex in a vertex format: a growing CPU
// block, submitted through the vertex batch each time it is drawn or frozen into a
// static GPU buffer. Handles index the buffer table; deleted slots are reused.
#pragma once

#include <cstdint>

struct GPUVertexBuffer;

constexpr uint64_t kVertexBufferDefaultSize = 32768;
constexpr uint64_t kVertexBufferMinSize = 256;
// The largest block a buffer may grow to: sizes from scripts stop here.
constexpr uint64_t kVertexBufferMaxBytes = uint64_t{1} << 31;

struct VertexBuffer {
    uint8_t* data = nullptr; // null once frozen
    uint64_t capacity = 0;
    uint64_t writePosition = 0;
    int32_t elementIndex = 0;
    int32_t elementsPerVertex = 0;
    uint32_t writtenMask = 0;
    int32_t vertexCount = 0;
    bool frozen = false;
    int64_t builderFormat = -1; // the format of the vertex_begin in progress
    int64_t submitFormat = -1;  // the format of the last vertex_end
    GPUVertexBuffer* gpu = nullptr;

    // Room for bytes more after the write position (growth by half plus the
    // request); false when it cannot be had.
    bool Reserve(uint64_t bytes);
    bool Freeze();
    void Destroy();
};

// A new buffer of max(size, 256) bytes; -1 when it cannot be made.
int32_t VertexBuffer_Create(uint64_t size);
VertexBuffer* VertexBuffer_Get(int64_t handle);
void VertexBuffer_Delete(int64_t handle);
void VertexBuffer_FreeAll();
// Releases every frozen buffer's GPU buffer (device loss, shutdown): a frozen buffer
// then draws nothing, its CPU copy having gone when it froze.
void VertexBuffer_ReleaseAllGPU();
int32_t VertexBuffer_TableSize();

// Swaps the writers, vertex_submit and vertex_freeze for their fast forms (true) or
// the checked ones.
void VertexBuffer_SetReleaseMode(bool release);

// The piece sizes of the last vertex_submit that went through the batch (tests).
struct VertexSubmitPieces {
    int32_t count = 0;
    int32_t sizes[8] = {};
};
const VertexSubmitPieces& VertexBuffer_LastSubmitPieces();

void RegisterVertexBufferBuiltins();
// The byte buffers' view of vertex buffers (the library's buffer copies).
void VertexBuffer_InstallBufferHooks();
void VertexBuffer_RemoveBufferHooks();
