// The library's asynchronous jobs ride on the world's request list: a record per
// job whose per-frame hook runs the job once and whose completion hands back its
// event map.
#include "LibWiring.h"

#include "AsyncRequests.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "FileWhitelist.h"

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

} // namespace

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
