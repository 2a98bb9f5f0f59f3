// Handles: lowest-free reuse, growth by 16, the checks against the count, the
// report, ds_exists and the precision, the live counts, and handles taken by
// several threads at once.
#include "CDS_List.h"
#include "CDS_Map.h"
#include "DsTestSupport.h"

#include <algorithm>
#include <set>
#include <thread>

namespace {

using SlotTableTest = DsTest;

// Runs the same steps for four kinds of structure. Each kind has a table of its own, which is why
// the handles start at 0 again in every round.
TEST_F(SlotTableTest, HandlesAreReusedLowestFirstAndTheTableGrowsBySixteen)
{
    for (const char* kind : {"ds_list", "ds_stack", "ds_queue", "ds_priority"}) {
        SCOPED_TRACE(kind);
        const std::string create = std::string(kind) + "_create";
        const std::string destroy = std::string(kind) + "_destroy";
        EXPECT_EQ(Handle(create.c_str()), 0);
        EXPECT_EQ(Handle(create.c_str()), 1);
        EXPECT_EQ(Handle(create.c_str()), 2);
        // This leaves a hole at 1 below the live handle 2. The next create must fill the hole
        // before it goes on to 3.
        Call(destroy.c_str(), {1});
        EXPECT_EQ(Handle(create.c_str()), 1);
        for (int32_t h = 3; h < 16; ++h)
            EXPECT_EQ(Handle(create.c_str()), h);
    }
    // Sixteen live lists fill the table exactly. The next create is the first to need more room:
    // the capacity goes to 32, while the count rises by one to 17.
    EXPECT_EQ(DsLists.capacity, 16);
    EXPECT_EQ(Handle("ds_list_create"), 16);
    EXPECT_EQ(DsLists.capacity, 32);
    EXPECT_EQ(DsLists.count, 17);
    EXPECT_EQ(DsList_CountLive(), 17);
    // Only the list table received a seventeenth entry; the stacks are still at 16.
    EXPECT_EQ(DsStack_CountLive(), 16);
}

TEST_F(SlotTableTest, DestroyedHandlesReportUntilReused)
{
    ReportCapture reports;
    const int32_t a = Handle("ds_list_create");
    const int32_t b = Handle("ds_list_create");
    Call("ds_list_add", {b, 7});
    Call("ds_list_destroy", {a});
    Call("ds_list_destroy", {a}); // in range, empty: silent
    EXPECT_EQ(ReportCapture::Missing(), 0);
    // Destroying the empty slot a second time was silent, but using it for anything else, as here,
    // is reported.
    Call("ds_list_add", {a, 1});
    EXPECT_EQ(ReportCapture::Missing(), 1);
    Call("ds_list_destroy", {5}); // outside the count
    EXPECT_EQ(ReportCapture::Missing(), 2);
    // After reuse the old handle names the new list.
    EXPECT_EQ(Handle("ds_list_create"), a);
    // A handle is only an index, so a stale copy of a now reaches the new list, which is empty.
    EXPECT_EQ(Number("ds_list_size", {a}), 0.0);

    const int32_t s = Handle("ds_stack_create");
    Call("ds_stack_destroy", {s});
    ReportCapture::Clear();
    // Stacks, queues and priority queues are stricter than lists: destroying an empty or never
    // created slot reports each time, which gives three.
    Call("ds_stack_destroy", {s});
    Call("ds_queue_destroy", {0});
    Call("ds_priority_destroy", {0});
    EXPECT_EQ(ReportCapture::Missing(), 3);
}

// The second argument selects the table: 1 for maps, 2 lists, 3 stacks, 4 queues and 6 priority
// queues. An unused number such as 7 gives 0 even for a handle that is live elsewhere.
TEST_F(SlotTableTest, DsExistsNeverReports)
{
    ReportCapture reports;
    EXPECT_EQ(Number("ds_exists", {0, 1}), 0.0);
    const int32_t l = Handle("ds_list_create");
    EXPECT_EQ(Number("ds_exists", {l, 2}), 1.0);
    EXPECT_EQ(Number("ds_exists", {l, 3}), 0.0);
    EXPECT_EQ(Number("ds_exists", {l, 7}), 0.0);
    EXPECT_EQ(Number("ds_exists", {-1, 1}), 0.0);
    for (const char* create : {"ds_stack_create", "ds_queue_create", "ds_priority_create"})
        Call(create);
    EXPECT_EQ(Number("ds_exists", {0, 3}), 1.0);
    EXPECT_EQ(Number("ds_exists", {0, 4}), 1.0);
    EXPECT_EQ(Number("ds_exists", {0, 6}), 1.0);
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

TEST_F(SlotTableTest, SetPrecisionStoresTheMagnitude)
{
    EXPECT_EQ(DsPrecision, 1e-8);
    Call("ds_set_precision", {-0.5});
    EXPECT_EQ(DsPrecision, 0.5);
    const int32_t l = Handle("ds_list_create");
    Call("ds_list_add", {l, 1.0});
    // 1.4 lies 0.4 away from the stored 1.0, within the 0.5 just set, so it is found at index 0.
    // With a precision of 0 even a difference of 1e-9 is too much.
    EXPECT_EQ(Number("ds_list_find_index", {l, 1.4}), 0.0);
    Call("ds_set_precision", {0});
    EXPECT_EQ(Number("ds_list_find_index", {l, 1.000000001}), -1.0);
}

TEST_F(SlotTableTest, ListLookupForOtherSubsystems)
{
    ReportCapture reports;
    const int32_t l = Handle("ds_list_create");
    EXPECT_NE(DsList_Lookup(l), nullptr);
    // A failed lookup returns null and also reports, so the two failing calls make two reports and
    // callers need not add their own.
    EXPECT_EQ(DsList_Lookup(l + 1), nullptr);
    EXPECT_EQ(DsList_Lookup(-1), nullptr);
    EXPECT_EQ(ReportCapture::Missing(), 2);
}

// Two worker threads take map and list slots through the locked paths while the
// main thread creates lists through the built-in: no handle is given twice.
TEST_F(SlotTableTest, ThreadsCreatingStructuresGetDistinctHandles)
{
    constexpr int kEach = 300;
    std::vector<int32_t> mapsA, mapsB, listsA, listsB, listsMain;
    // Each worker writes only to the two vectors it was given, so the slot tables are the one
    // thing the threads share.
    auto worker = [](std::vector<int32_t>* maps, std::vector<int32_t>* lists) {
        for (int i = 0; i < kEach; ++i) {
            maps->push_back(DsMap_FindFreeSlot(new CDS_Map()));
            lists->push_back(DsList_FindFreeSlot(new CDS_List()));
        }
    };
    std::thread a(worker, &mapsA, &listsA);
    std::thread b(worker, &mapsB, &listsB);
    for (int i = 0; i < kEach; ++i)
        listsMain.push_back(Handle("ds_list_create"));
    // Both threads must have finished before their vectors and the live counts are read.
    a.join();
    b.join();
    std::set<int32_t> maps(mapsA.begin(), mapsA.end());
    maps.insert(mapsB.begin(), mapsB.end());
    // A set keeps a repeated handle only once, so the full size of 600, and 900 for the lists, is
    // reached only if no handle was given out twice.
    EXPECT_EQ(maps.size(), 2u * kEach);
    std::set<int32_t> lists(listsA.begin(), listsA.end());
    lists.insert(listsB.begin(), listsB.end());
    lists.insert(listsMain.begin(), listsMain.end());
    EXPECT_EQ(lists.size(), 3u * kEach);
    // The live counts catch the opposite fault: a structure whose slot was overwritten by another
    // thread would be missing here.
    EXPECT_EQ(DsList_CountLive(), 3 * kEach);
    EXPECT_EQ(DsMap_CountLive(), 2 * kEach);
}

TEST_F(SlotTableTest, FreeAllDestroysEverythingAndResetsTheMapHandles)
{
    for (const char* create : {"ds_list_create", "ds_stack_create", "ds_queue_create", "ds_priority_create"})
        for (int i = 0; i < 3; ++i)
            Call(create);
    DsMap_FindFreeSlot(new CDS_Map());
    // Leaves an empty slot in the middle of the table, which the cleanup has to pass over without
    // a report.
    Call("ds_list_destroy", {1});
    // Both variables are set to a value that looks like a map handle, so that the reset to -1 can
    // be seen.
    Runner.asyncLoadMap = 0;
    NetEventMapHandle = 0;
    {
        ReportCapture reports;
        FreeAllDataStructures();
        EXPECT_TRUE(ReportCapture::Reports().empty());
    }
    EXPECT_EQ(DsList_CountLive() + DsStack_CountLive() + DsQueue_CountLive() + DsPriority_CountLive() +
                  DsMap_CountLive() + DsGrid_CountLive(),
              0);
    // The count marks how far the table has been used and not how many lists live, so it is still
    // 3 with every slot empty.
    EXPECT_EQ(DsLists.count, 3); // counts stay
    EXPECT_EQ(Runner.asyncLoadMap, -1);
    EXPECT_EQ(NetEventMapHandle, -1);
}

} // namespace
