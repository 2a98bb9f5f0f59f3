// The asynchronous request list and its pump: posting from many threads, a
// download's progress events, re-entrant posting from inside an event, which
// subtypes are performed, and async_load around the events.
#include "AsyncRequests.h"
#include "BufferTable.h"
#include "CDS_Map.h"
#include "DataStructures.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "EventDispatch.h"
#include "GlobalTables.h"
#include "MainLoop.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "WorldTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace worldtest;

// A number of the async_load map; -1 when the key is absent.
double Field(const char* key)
{
    // A missing map gives -2, which keeps it apart from -1 for a key that is absent or whose value
    // is not a number.
    CDS_Map* map = DsMap_Lookup(Runner.asyncLoadMap);
    if (!map)
        return -2;
    ScriptValue k;
    MakeStringValue(&k, key);
    const DsMapPair* pair = map->Find(&k);
    // The key is only needed for the search. The pair belongs to the map, so it can still be read
    // after the key's payload is freed.
    FreeValuePayload(&k);
    return pair && pair->value.kind == VALUE_NUMBER ? pair->value.real : -1;
}

// Worker threads call this as well as the main thread. The caller passes the map on with a
// request, and the pump destroys it after the event.
int32_t MakeMap(double thread, double seq)
{
    const DsMapTriple triples[] = {{"thread", thread, nullptr}, {"seq", seq, nullptr}};
    return DsMap_CreateFromTriples(2, triples);
}

class AsyncEventPumpTest : public EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        // The per-event lists count object indices up to the registry's number.
        for (int i = 0; i < 3; ++i) {
            // Adding an object raises the registry's number. The type it made is then taken out
            // and deleted, which leaves indices 0 to 2 free for the named types below.
            const int32_t index = Object_Add();
            CObjectType* made = ObjectTypeTable.Find(index);
            ObjectTypeTable.DeleteEntry(index, made);
            delete made;
        }
        m_parent = AddNamedType(0, "oParent");
        m_child = AddNamedType(1, "oChild", m_parent);
        m_other = AddNamedType(2, "oOther");
        Runner.asyncLoadMap = -1;
    }
    void TearDown() override
    {
        // Requests go first because freeing a record also destroys its response header map, which
        // needs the data structures to be still in place.
        AsyncRequests_FreeAll();
        ObjectLists_Free();
        DataStructures_Remove();
        EventScene::TearDown();
        Object_Init();
    }
    // Tests call this after their last Define and before they place instances, so the lists are
    // built from the complete set of events, inherited ones included.
    void Build()
    {
        Inherit({m_parent, m_child, m_other});
        ObjectLists_BuildType(kEventOther, 75);
    }
    static bool ListEmpty()
    {
        // Other threads may be linking new records at the head, so even this single read takes the
        // mutex.
        MutexHold hold(HttpMutex());
        return AsyncRequestHead == nullptr;
    }

    CObjectType* m_parent = nullptr;
    CObjectType* m_child = nullptr;
    CObjectType* m_other = nullptr;
};

// Builds the map for a finished download. Its status of 0 tells the final event from progress
// events, which carry 1; the return value selects the event subtype.
int32_t FinalHttpMap(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const DsMapTriple triples[] = {{"id", static_cast<double>(record->id), nullptr}, {"status", 0, nullptr}};
    *asyncLoad = DsMap_CreateFromTriples(2, triples);
    return kAsyncEventHttp;
}

TEST_F(AsyncEventPumpTest, ThreadsPostWhileADownloadProgresses)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 1250;
    std::vector<std::vector<double>> seen(kThreads);
    int insideWithoutMap = 0;
    Define(m_other, kEventOther, kAsyncEventSaveLoad, [&](CInstance*, CInstance*) {
        // Without a map Field would return -2, and the cast below would turn that into an index
        // far outside the vector.
        if (Runner.asyncLoadMap < 0) {
            ++insideWithoutMap;
            return;
        }
        seen[static_cast<size_t>(Field("thread"))].push_back(Field("seq"));
    });
    std::vector<std::pair<double, double>> http; // (id, status)
    Define(m_other, kEventOther, kAsyncEventHttp,
           [&](CInstance*, CInstance*) { http.emplace_back(Field("id"), Field("status")); });
    Build();
    InRoom(2);

    // The constructor links the record into the request list, and the pump deletes it once it has
    // finished. The test must not delete it, nor touch it after that pass.
    auto* download = new HTTP_REQ_CONTEXT("http://example.invalid/f", 64, &FinalHttpMap, nullptr, nullptr, false);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable is captured by value, since it changes while the threads run.
        threads.emplace_back([t, &running] {
            for (int i = 0; i < kEach; ++i)
                CreateAsyncEventWithMap(MakeMap(t, i), kAsyncEventSaveLoad);
            // The count drops only after the thread's last post. The main loop reads it before it
            // looks at the list, so zero running and an empty list mean nothing more can arrive.
            --running;
        });
    }
    int passes = 0;
    bool outsideOk = true;
    while (running > 0 || !ListEmpty()) {
        // Passes 3, 4 and 5 see the record downloading and give one progress event each; pass 6
        // sees it finished and gives the final one. The unfinished record keeps the list
        // non-empty, so the loop always reaches that pass.
        if (passes == 3)
            download->status.store(kAsyncStatusDownloading, std::memory_order_release);
        if (passes == 6)
            download->status.store(kAsyncStatusFinished, std::memory_order_release);
        AsyncEventPump();
        outsideOk = outsideOk && Runner.asyncLoadMap == -1;
        ++passes;
    }
    for (std::thread& thread : threads)
        thread.join();
    AsyncEventPump();

    EXPECT_TRUE(outsideOk);
    EXPECT_EQ(insideWithoutMap, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(kEach)) << t;
        // Each thread's events must arrive in the order it posted them. How the threads interleave
        // is left open.
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(seen[static_cast<size_t>(t)][static_cast<size_t>(i)], i);
    }
    // Three progress events with "status" 1, then the final one, all with one id.
    ASSERT_EQ(http.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(http[i].second, 1.0);
    EXPECT_EQ(http[3].second, 0.0);
    for (const auto& event : http)
        EXPECT_EQ(event.first, http[0].first);
    EXPECT_EQ(DsMap_CountLive(), 0);
}

TEST_F(AsyncEventPumpTest, AnEventThatPostsAnotherRequestIsDeliveredInALaterPass)
{
    std::atomic<bool> done{false};
    // A deadlock inside the pump would never reach an expectation, so this thread aborts the
    // process after 300 waits of 100 ms, about 30 seconds.
    std::thread watchdog([&done] {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done)
            std::abort();
    });
    int events = 0;
    Define(m_other, kEventOther, kAsyncEventHttp, [&](CInstance*, CInstance*) {
        ++events;
        // What ds_map_* built-ins do inside an event: the maps under "DsMutex".
        {
            // The lock ends with this block, before the new record is created.
            DsMutexLock hold;
            DsMap_AddRealChecked(Runner.asyncLoadMap, "seen", 1);
        }
        auto* next = new HTTP_REQ_CONTEXT("http://example.invalid/next", 0, &FinalHttpMap, nullptr, nullptr, false);
        // The new record is already finished, so only the pump's own rule keeps it out of the
        // current pass. If it were taken at once, each event would post the next and the pass
        // would never end.
        next->status.store(kAsyncStatusFinished, std::memory_order_release);
    });
    Build();
    InRoom(2);
    auto* first = new HTTP_REQ_CONTEXT("http://example.invalid/first", 0, &FinalHttpMap, nullptr, nullptr, false);
    first->status.store(kAsyncStatusFinished, std::memory_order_release);
    AsyncEventPump();
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(ListEmpty());
    AsyncEventPump();
    // The second event has posted a third record, which stays in the list until TearDown frees it.
    EXPECT_EQ(events, 2);
    done = true;
    watchdog.join();
}

// The wanted subtype travels in the record's user pointer as a plain integer, so one callback can
// serve every subtype in the test.
int32_t AnswerWith(HTTP_REQ_CONTEXT*, void* subtype, int32_t* asyncLoad)
{
    *asyncLoad = MakeMap(0, 0);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(subtype));
}

int g_cleanups = 0;

TEST_F(AsyncEventPumpTest, WhichSubtypesArePerformed)
{
    std::vector<int32_t> performed;
    // The range runs one past the performed subtypes at both ends. Every subtype has a handler, so
    // a gap in the result comes from the pump and not from a missing event.
    for (int32_t k = 59; k <= 76; ++k)
        Define(m_other, kEventOther, k, [&performed, k](CInstance*, CInstance*) { performed.push_back(k); });
    Build();
    InRoom(2);
    g_cleanups = 0;
    for (int32_t k = 59; k <= 76; ++k) {
        new HTTP_REQ_CONTEXT(nullptr, 0, &AnswerWith, [](HTTP_REQ_CONTEXT*) { ++g_cleanups; },
                             reinterpret_cast<void*>(static_cast<intptr_t>(k)), true);
    }
    {
        // The records are marked finished in one walk under the list's mutex, after all 18 are
        // linked.
        MutexHold hold(HttpMutex());
        for (HTTP_REQ_CONTEXT* r = AsyncRequestHead; r; r = r->next)
            r->status.store(kAsyncStatusFinished);
    }
    AsyncEventPump();
    // Subtypes 59, 65, 68 and 76 are missing. The ascending order also shows that the oldest
    // record is served first, although the list starts with the newest.
    EXPECT_EQ(performed, (std::vector<int32_t>{60, 61, 62, 63, 64, 66, 67, 69, 70, 71, 72, 73, 74, 75}));
    EXPECT_EQ(g_cleanups, 18); // every record, 59 included, is cleaned up and deleted
    EXPECT_TRUE(ListEmpty());
    // The callback made a map for all 18 records, so the four that performed nothing must have had
    // theirs destroyed too.
    EXPECT_EQ(DsMap_CountLive(), 0);
    EXPECT_EQ(Runner.asyncLoadMap, -1);
}

TEST_F(AsyncEventPumpTest, AnInheritedEventRunsOncePerInstance)
{
    std::vector<int32_t> ids;
    // Only the parent defines the event. The child's instance reaches it by inheritance and must
    // not be visited a second time through the parent's type.
    Define(m_parent, kEventOther, kAsyncEventHttp, [&](CInstance* self, CInstance*) { ids.push_back(self->id); });
    Build();
    CInstance* parent = InRoom(0);
    CInstance* child = InRoom(1);
    // This instance has the same type as the child but is deactivated, so its id must not turn up
    // in the list.
    CInstance* off = InRoom(1, kInstanceDeactivated);
    (void)off;
    CreateAsyncEventWithMap(MakeMap(0, 0), kAsyncEventHttp);
    AsyncEventPump();
    EXPECT_EQ(ids, (std::vector<int32_t>{parent->id, child->id}));
}

TEST_F(AsyncEventPumpTest, RecordsAndPayloads)
{
    auto* record = new HTTP_REQ_CONTEXT("http://u", 4, nullptr, nullptr, nullptr, false);
    auto* second = new HTTP_REQ_CONTEXT("http://v", 0, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(second->id, record->id + 1);
    EXPECT_EQ(AsyncRequestHead, second); // newest first
    EXPECT_EQ(record->buffer[3], 0xFF);
    EXPECT_EQ(record->httpStatus, 200);
    EXPECT_EQ(record->contentLength, -1);
    EXPECT_NE(DsMap_Lookup(record->responseHeaders), nullptr);
    // One response header map for each of the two records.
    EXPECT_EQ(DsMap_CountLive(), 2);
    record->contentLength = 100;
    record->bytesReceived = 40;
    int32_t asyncLoad = -1;
    EXPECT_EQ(HttpProgressMap(record, nullptr, &asyncLoad), 62);
    Runner.asyncLoadMap = asyncLoad;
    EXPECT_EQ(Field("sizeDownloaded"), 40.0);
    EXPECT_EQ(Field("contentLength"), 100.0);
    EXPECT_EQ(Field("status"), 1.0);
    // Only the global is reset. The progress map itself stays alive and is counted in the totals
    // below.
    Runner.asyncLoadMap = -1;

    // The pump destroys a lent buffer through this hook. No event is defined here, so the buffer
    // must go even when nothing handles the request.
    AsyncRequestHooks.bufferDestroy = Buffer_Destroy;
    const int32_t lent = Buffer_Create(4, buffer_fixed, 1);
    CreateAsyncEventWithMapAndBuffer(MakeMap(0, 0), lent, kAsyncEventSaveLoad);
    AsyncEventPump();
    EXPECT_EQ(Buffer_GetByIndex(lent), nullptr);
    AsyncRequestHooks = AsyncRequestHookTable{};
    // The two unfinished records stay; the posted one and its maps are gone.
    EXPECT_EQ(DsMap_CountLive(), 3);
    // The three maps are two header maps and the progress map. Freeing the records takes the
    // header maps and leaves the one made by the direct call.
    AsyncRequests_FreeAll();
    EXPECT_EQ(DsMap_CountLive(), 1);
}

// A buffer lent to an event is destroyed after it by identity: an event that
// deleted it and made a buffer of its own in its place keeps that one.
TEST_F(AsyncEventPumpTest, ALentBufferGoesAfterItsEventAndNoOtherBuffer)
{
    int32_t made = -1;
    int32_t lent = -1;
    Define(m_other, kEventOther, kAsyncEventSaveLoad, [&](CInstance*, CInstance*) {
        lent = static_cast<int32_t>(Field("seq"));
        // Destroying the lent buffer frees its index and the next create takes it over, so
        // destroying by index after the event would hit the wrong buffer.
        Buffer_Destroy(lent);
        made = Buffer_Create(4, buffer_fixed, 1);
    });
    Build();
    InRoom(2);
    AsyncRequestHooks.bufferDestroy = Buffer_Destroy;
    const int32_t buffer = Buffer_Create(4, buffer_fixed, 1);
    // The buffer's index is also sent as "seq", which is how the handler learns what to delete.
    CreateAsyncEventWithMapAndBuffer(MakeMap(0, buffer), buffer, kAsyncEventSaveLoad);
    AsyncEventPump();
    // The hooks are global, so they are put back to their defaults before later tests run.
    AsyncRequestHooks = AsyncRequestHookTable{};
    EXPECT_EQ(lent, buffer);
    EXPECT_EQ(made, buffer) << "the event's own buffer took the lent one's index";
    EXPECT_NE(Buffer_GetByIndex(made), nullptr);
    Buffer_DeleteAll();
}

// The pump runs as the step's asynchronous stage once installed.
TEST_F(AsyncEventPumpTest, TheStepRunsThePump)
{
    int events = 0;
    Define(m_other, kEventOther, kAsyncEventSaveLoad, [&](CInstance*, CInstance*) { ++events; });
    Build();
    InRoom(2);
    // Nothing here calls the pump directly: the event can only come through the stage that DoAStep
    // runs. Removing it afterwards must clear the stage pointer again.
    AsyncRequests_Install();
    CreateAsyncEventWithMap(MakeMap(0, 0), kAsyncEventSaveLoad);
    DoAStep();
    AsyncRequests_Remove();
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(ListEmpty());
    EXPECT_EQ(StepStages.asyncPump, nullptr);
}

} // namespace
