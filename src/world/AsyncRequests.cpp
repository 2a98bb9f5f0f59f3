// Records of the asynchronous request list and the posting functions.
#include "AsyncRequests.h"

#include "CDS_Map.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "FileWhitelist.h"
#include "MainLoop.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <cstring>

// Keeps the linked list of asynchronous requests and the ids they carry. A record links itself
// when constructed and stays until the pump, or AsyncRequests_FreeAll at shutdown, unlinks it,
// runs its cleanup and deletes it. Posting an event wraps a map and an optional buffer in a
// payload, whose completion hands over the map and whose cleanup releases both.
HTTP_REQ_CONTEXT* AsyncRequestHead = nullptr;
AsyncRequestHookTable AsyncRequestHooks;

namespace {

int32_t g_nextRequestId = 0;

} // namespace

Mutex& HttpMutex()
{
    static Mutex lock("HttpMutex");
    return lock;
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url_, int32_t bufferSize_, AsyncCompletionFn completion_,
                                   AsyncCleanupFn cleanup_, void* userData_, bool appendAtEnd)
{
    MutexHold http(HttpMutex());
    DsMutexLock ds;
    if (bufferSize_ > 0) {
        buffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(bufferSize_)));
        std::memset(buffer, 0xFF, static_cast<size_t>(bufferSize_));
        bufferSize = bufferSize_;
    }
    // The pump walks from the head, so appended records are delivered in posting order, while
    // those put in front come newest first.
    if (appendAtEnd && AsyncRequestHead) {
        HTTP_REQ_CONTEXT* last = AsyncRequestHead;
        while (last->next)
            last = last->next;
        last->next = this;
    } else {
        next = AsyncRequestHead;
        AsyncRequestHead = this;
    }
    completion = completion_;
    cleanup = cleanup_;
    userData = userData_;
    url = DuplicateString(url_);
    // AsyncRequests_TakeId draws on the same counter: if it hands out 4, the next record gets 5.
    id = g_nextRequestId++;
    responseHeaders = DsMap_FindFreeSlot(new CDS_Map());
}

int32_t AsyncRequests_TakeId()
{
    MutexHold http(HttpMutex());
    return g_nextRequestId++;
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MutexHold http(HttpMutex());
    MEM_FREE(buffer);
    MEM_FREE(url);
    if (responseHeaders >= 0) {
        DsMutexLock ds;
        delete DsMaps.Take(responseHeaders);
    }
}

void CreateAsyncEventWithMap(int32_t map, int32_t subtype)
{
    CreateAsyncEventWithMapAndBuffer(map, -1, subtype);
}

void CreateAsyncEventWithMapAndBuffer(int32_t map, int32_t buffer, int32_t subtype)
{
    auto* payload = new AsyncPayload{map, subtype, buffer >= 0 ? Buffer_RefOf(buffer) : BufferRef{}};
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, &AsyncPayload_Complete, &AsyncPayload_Free, payload, true);
    // Until this store the linked record is kAsyncStatusNew, which the pump does not deliver.
    record->status.store(kAsyncStatusFinished, std::memory_order_release);
}

int32_t AsyncPayload_Complete(HTTP_REQ_CONTEXT*, void* payload, int32_t* asyncLoad)
{
    const auto* p = static_cast<const AsyncPayload*>(payload);
    *asyncLoad = p->map;
    return p->subtype;
}

void AsyncPayload_Free(HTTP_REQ_CONTEXT* record)
{
    auto* payload = static_cast<AsyncPayload*>(record->userData);
    if (!payload)
        return;
    // After an event the pump has already dropped the map async_load names; a record freed at
    // shutdown had no event, so its map goes here.
    if (payload->map >= 0) {
        DsMutexLock ds;
        delete DsMaps.Take(payload->map);
    }
    if (AsyncRequestHooks.bufferDestroy && Buffer_GetByRef(payload->buffer))
        AsyncRequestHooks.bufferDestroy(payload->buffer.index);
    delete payload;
    record->userData = nullptr;
}

int32_t HttpProgressMap(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const DsMapTriple triples[] = {
        {"id", static_cast<double>(record->id), nullptr},
        {"status", 1, nullptr},
        {"url", 0, record->url ? record->url : ""},
        {"contentLength", static_cast<double>(record->contentLength), nullptr},
        {"sizeDownloaded", static_cast<double>(record->bytesReceived), nullptr},
    };
    *asyncLoad = DsMap_CreateFromTriples(5, triples);
    return kAsyncEventHttp;
}

void AsyncRequests_FreeAll()
{
    MutexHold http(HttpMutex());
    // Each record is unlinked before its cleanup because the destructor does not unlink. The
    // destructor locks HttpMutex again on this thread, so the mutex must allow re-entry.
    while (HTTP_REQ_CONTEXT* record = AsyncRequestHead) {
        AsyncRequestHead = record->next;
        if (record->cleanup)
            record->cleanup(record);
        delete record;
    }
}

void AsyncRequests_Install()
{
    StepStages.asyncPump = &AsyncEventPump;
}

void AsyncRequests_Remove()
{
    StepStages.asyncPump = nullptr;
    AsyncRequests_FreeAll();
    // Reset only after the records are freed, because AsyncPayload_Free destroys their buffers
    // through bufferDestroy.
    AsyncRequestHooks = AsyncRequestHookTable{};
    FileWhitelist_Free(&FileReadWhitelist);
    FileWhitelist_Free(&FileWriteWhitelist);
}
