// What the buffers need of subsystems built above the library: surfaces and
// vertex buffers (the renderer), the write whitelist (the world), and the
// asynchronous request list that finishes buffer saves and loads (the world).
// Their owners install them at start-up; a null entry is an absent service.
#pragma once

#include <cstdint>

// A vertex buffer as the buffer copies see it.
struct BufferVertexSource {
    const uint8_t* data = nullptr;
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t formatId = -1;
};

// A piece of work that the request pump runs once on the main thread, then
// completes: Complete answers the other-event subtype to perform (below 60: none)
// and may store an async_load map handle. Deleted by the list after completion,
// or at shutdown without it.
class AsyncJob {
public:
    virtual ~AsyncJob() = default;
    virtual void Process() = 0;
    virtual int32_t Complete(int32_t requestId, int32_t* asyncLoad) = 0;
};

struct BufferHookTable {
    bool (*surfaceExists)(int32_t surface) = nullptr;
    int32_t (*surfaceWidth)(int32_t surface) = nullptr;
    int32_t (*surfaceHeight)(int32_t surface) = nullptr;
    // A new memory-manager block of width x height 32-bit pixels, red in the lowest
    // byte; null when unreadable.
    uint8_t* (*readSurface)(int32_t surface) = nullptr;
    // Writes width x height 32-bit pixels into the surface's texture.
    bool (*writeSurface)(int32_t surface, const uint8_t* pixels) = nullptr;
    // False when there is no such vertex buffer.
    bool (*vertexBuffer)(int32_t index, BufferVertexSource* out) = nullptr;
    // The vertex size of a format in bytes, 0 for an unknown format.
    int32_t (*vertexFormatSize)(int32_t formatId) = nullptr;
    // Adds a directory to the write whitelist.
    void (*whitelistWriteDirectory)(const char* fullPath) = nullptr;
    // Lists the job and answers its request id (the list owns the job); -1 when
    // there is no list (the job is then deleted).
    int32_t (*startJob)(AsyncJob* job) = nullptr;
};
extern BufferHookTable BufferHooks;

// Hands a job to the request list.
int32_t AsyncJob_Start(AsyncJob* job);
