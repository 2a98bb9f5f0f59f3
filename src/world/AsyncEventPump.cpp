// The asynchronous stage: finished records become other events, with async_load
// holding the result's map for exactly the event.
#include "AsyncRequests.h"

#include "CDS_Map.h"
#include "CObjectType.h"
#include "DsSlots.h"
#include "EventDispatch.h"
#include "EventStamp.h"
#include "ObjectLists.h"
#include "RunnerState.h"

#include <algorithm>

namespace {

bool Deliverable(int32_t subtype)
{
    return (subtype >= 60 && subtype <= 64) || subtype == 66 || subtype == 67 || (subtype >= 69 && subtype <= 75);
}

// The map async_load names (if any) is destroyed after its event; async_load -1.
void DropAsyncLoad()
{
    if (Runner.asyncLoadMap >= 0)
        delete DsMaps.Take(Runner.asyncLoadMap);
    Runner.asyncLoadMap = -1;
}

void Deliver(HTTP_REQ_CONTEXT* record)
{
    Runner.asyncLoadMap = -1;
    if (record->completion) {
        const int32_t subtype = record->completion(record, record->userData, &Runner.asyncLoadMap);
        if (subtype >= 60)
            PerformAsyncEvent(subtype);
    }
    DropAsyncLoad();
    if (record->cleanup)
        record->cleanup(record);
    delete record;
}

void Progress(HTTP_REQ_CONTEXT* record)
{
    Runner.asyncLoadMap = -1;
    PerformAsyncEvent(HttpProgressMap(record, record->userData, &Runner.asyncLoadMap));
    DropAsyncLoad();
}

} // namespace

void PerformAsyncEvent(int32_t subtype)
{
    if (!Deliverable(subtype))
        return;
    EventStage stage;
    for (int32_t i = 0; i < ObjectLists_Count(kEventOther, subtype); ++i) {
        CObjectType* type = ObjectType_Find(ObjectLists_Entry(kEventOther, subtype, i));
        if (!type)
            continue;
        for (auto* node = type->ownInstances.Head(); node;) {
            auto* next = node->next;
            CInstance* instance = node->element;
            if (!instance->IsMarked() && !instance->IsDeactivated() && !stage.Skips(instance))
                PerformEvent(instance, instance, instance->objectIndex, kEventOther, subtype);
            node = next;
        }
    }
}

void AsyncEventPump()
{
    if (AsyncRequestHooks.platformPoll)
        AsyncRequestHooks.platformPoll();
    if (AsyncRequestHooks.httpPoll)
        AsyncRequestHooks.httpPoll();

    MutexHold http(HttpMutex());
    DsMutexLock ds;
    // Records made by this pass's own events wait for the next pass, so an event
    // that posts another cannot keep the pass going.
    int32_t lastId = -1;
    for (HTTP_REQ_CONTEXT* r = AsyncRequestHead; r; r = r->next)
        lastId = std::max(lastId, r->id);
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* record = AsyncRequestHead;
    while (record) {
        HTTP_REQ_CONTEXT* next = record->next;
        if (!record->active || record->id > lastId) {
            previous = record;
            record = next;
            continue;
        }
        if (record->frameHook)
            record->frameHook(record);
        const int32_t status = record->status.load(std::memory_order_acquire);
        if (status == kAsyncStatusDownloading && record->completion) {
            Progress(record);
        } else if (status == kAsyncStatusFinished) {
            (previous ? previous->next : AsyncRequestHead) = record->next;
            Deliver(record);
            // Only the pump deletes records, so the previous one is still linked;
            // records linked meanwhile are newer than lastId and wait.
            record = previous ? previous->next : AsyncRequestHead;
            continue;
        }
        previous = record;
        record = record->next;
    }
}
