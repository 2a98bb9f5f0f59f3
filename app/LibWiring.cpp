// The library's asynchronous jobs ride on the world's request list: a record per
// job whose per-frame hook runs the job once and whose completion hands back its
// event map.
#include "LibWiring.h"

#include "AsyncRequests.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "FileWhitelist.h"
#include "HttpSupport.h"

#include <cstdint>

namespace {

void ProcessJob(HTTP_REQ_CONTEXT* record)
{
    if (record->status.load(std::memory_order_acquire) == kAsyncStatusFinished)
        return;
    static_cast<AsyncJob*>(record->userData)->Process();
    record->status.store(kAsyncStatusFinished, std::memory_order_release);
}

int32_t CompleteJob(HTTP_REQ_CONTEXT* record, void* userData, int32_t* asyncLoad)
{
    return static_cast<AsyncJob*>(userData)->Complete(record->id, asyncLoad);
}

void FreeJob(HTTP_REQ_CONTEXT* record)
{
    delete static_cast<AsyncJob*>(record->userData);
    record->userData = nullptr;
}

int32_t StartJob(AsyncJob* job)
{
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, CompleteJob, FreeJob, job, true);
    MutexHold http(HttpMutex());
    record->frameHook = ProcessJob;
    return record->id;
}

void WhitelistWriteDirectory(const char* path)
{
    FileWhitelist_Add(&FileWriteWhitelist, path, true);
}

HttpRequestView ViewOf(const HTTP_REQ_CONTEXT* request)
{
    HttpRequestView view;
    view.id = request->id;
    view.url = request->url;
    view.httpStatus = request->httpStatus;
    view.responseHeaders = request->responseHeaders;
    view.data = request->buffer;
    view.dataSize = request->buffer ? request->bytesReceived : 0;
    return view;
}

} // namespace

int32_t HttpGetFile_Complete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    request->userData = nullptr;
    return HttpGetFile_Finish(ViewOf(request), static_cast<char*>(userData), asyncLoad);
}

int32_t HttpRequestToBuffer_Complete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad)
{
    const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
    return HttpRequestToBuffer_Finish(ViewOf(request), index, asyncLoad);
}

void RequestList_RemoveAndDelete(HTTP_REQ_CONTEXT* request)
{
    for (HTTP_REQ_CONTEXT** link = &AsyncRequestHead; *link; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            break;
        }
    }
    delete request;
}

void LibWiring_Install()
{
    BufferHooks.startJob = StartJob;
    BufferHooks.whitelistWriteDirectory = WhitelistWriteDirectory;
    AsyncRequestHooks.bufferDestroy = Buffer_Destroy;
}

void LibWiring_Remove()
{
    AsyncRequestHooks.bufferDestroy = nullptr;
    BufferHooks.whitelistWriteDirectory = nullptr;
    BufferHooks.startJob = nullptr;
}
