// The asynchronous request list: records of results made outside the step (HTTP
// responses, dialog answers, loaded audio groups, buffer saves, platform calls),
// guarded by "HttpMutex", which the asynchronous event pump turns into other
// events 60 to 75 with async_load holding a data-structure map.
#pragma once

#include "BufferTable.h"
#include "Mutex.h"

#include <atomic>
#include <cstdint>

// Always taken before "DsMutex", never inside it.
Mutex& HttpMutex();

// Record states; the pump acts on downloading and finished only.
constexpr int32_t kAsyncStatusNew = 1;
constexpr int32_t kAsyncStatusDownloading = 3;
constexpr int32_t kAsyncStatusSent = 5;
constexpr int32_t kAsyncStatusFinished = 7;
constexpr int32_t kAsyncStatusWaitPost = 8;
constexpr int32_t kAsyncStatusWaitGet = 9;
constexpr int32_t kAsyncStatusWaitRequest = 10;

// Other-event subtypes of asynchronous results.
constexpr int32_t kAsyncEventImageLoaded = 60;
constexpr int32_t kAsyncEventHttp = 62;
constexpr int32_t kAsyncEventSaveLoad = 72;
constexpr int32_t kAsyncEventSystem = 75;

struct HTTP_REQ_CONTEXT;
// The event subtype to perform (below 60: none); may store a map index into asyncLoad.
using AsyncCompletionFn = int32_t (*)(HTTP_REQ_CONTEXT* record, void* userData, int32_t* asyncLoad);
using AsyncCleanupFn = void (*)(HTTP_REQ_CONTEXT* record);
using AsyncFrameHookFn = void (*)(HTTP_REQ_CONTEXT* record);

struct HTTP_REQ_CONTEXT {
    // Under "HttpMutex" then "DsMutex": links the record (at the head, or after the
    // last record when appendAtEnd), takes the next id and makes the empty
    // response-header map. A buffer of bufferSize bytes is filled with 0xFF.
    HTTP_REQ_CONTEXT(const char* url, int32_t bufferSize, AsyncCompletionFn completion, AsyncCleanupFn cleanup,
                     void* userData, bool appendAtEnd);
    // Frees the buffer, the URL and the response-header map; does not unlink.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    bool active = true;
    // Producers may set it on any thread without the lock: stored with release,
    // read by the pump with acquire.
    std::atomic<int32_t> status{kAsyncStatusNew};
    AsyncCompletionFn completion = nullptr;
    AsyncCleanupFn cleanup = nullptr;
    AsyncFrameHookFn frameHook = nullptr;
    void* userData = nullptr;
    char* url = nullptr;
    int32_t id = 0;
    int32_t httpStatus = 200;
    int32_t responseHeaders = -1;
    uint8_t* buffer = nullptr;
    int32_t bufferSize = 0;
    // A download's worker counts these while the pump reads them for its progress
    // map; a claimed length may pass 2 GiB.
    std::atomic<int32_t> bytesReceived{0};
    std::atomic<int64_t> contentLength{-1};
};

// The list's head (newest first unless appended at the end), under "HttpMutex".
extern HTTP_REQ_CONTEXT* AsyncRequestHead;

// Takes the next request id for a request that links no record of its own yet
// (a platform back end answers it later with a record carrying this id).
int32_t AsyncRequests_TakeId();

// What the list needs of subsystems built beside or above it. A null field is an
// absent service.
struct AsyncRequestHookTable {
    void (*platformPoll)() = nullptr;       // platform services, before the lock
    void (*httpPoll)() = nullptr;           // HTTP workers: finished ones get status 7
    void (*bufferDestroy)(int32_t buffer) = nullptr; // the built-in library's Buffer_Destroy
};
extern AsyncRequestHookTable AsyncRequestHooks;

// The payload of a posted event: {map, subtype, buffer or none}. The buffer is
// held by identity: one the event's scripts deleted is not destroyed again, nor
// the one that took its index since.
struct AsyncPayload {
    int32_t map;
    int32_t subtype;
    BufferRef buffer;
};

// Posts a finished record delivering the map as async_load to other event subtype
// at a later asynchronous stage; the map (and the buffer) are destroyed afterwards.
// Any thread; with a buffer, the main thread only.
void CreateAsyncEventWithMap(int32_t map, int32_t subtype);
void CreateAsyncEventWithMapAndBuffer(int32_t map, int32_t buffer, int32_t subtype);
int32_t AsyncPayload_Complete(HTTP_REQ_CONTEXT* record, void* payload, int32_t* asyncLoad);
void AsyncPayload_Free(HTTP_REQ_CONTEXT* record);
// The progress map of a download: "id", "status" 1, "url", "contentLength",
// "sizeDownloaded"; answers 62.
int32_t HttpProgressMap(HTTP_REQ_CONTEXT* record, void* userData, int32_t* asyncLoad);

// The step's asynchronous stage.
void AsyncEventPump();
// Other event subtype on every instance whose object has it (60 to 64, 66, 67 and
// 69 to 75 only), without the gates of a pending room change.
void PerformAsyncEvent(int32_t subtype);

// Shutdown: every record left is cleaned up and deleted without an event.
void AsyncRequests_FreeAll();
// Installs the pump as the step's asynchronous stage.
void AsyncRequests_Install();
// The world's shutdown step for the list: the records, the hooks and the file
// whitelists.
void AsyncRequests_Remove();
