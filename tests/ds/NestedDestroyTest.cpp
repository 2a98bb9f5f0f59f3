// Marked entries destroy the lists and maps they name with their holder, each
// structure at most once, through self-references, cycles and long chains.
#include "CDS_List.h"
#include "CDS_Map.h"
#include "DsTestSupport.h"

#include <pthread.h>

namespace {

using NestedDestroyTest = DsTest;

void AddMarked(int32_t holder, int32_t handle, uint32_t mark)
{
    Val value(handle);
    value.v.kind = mark;
    DsList_Lookup(holder)->Add(&value.v);
}

int32_t LiveStructures()
{
    return DsList_CountLive() + DsMap_CountLive();
}

TEST_F(NestedDestroyTest, AListHoldingItself)
{
    const int32_t l = Handle("ds_list_create");
    Call("ds_list_add", {l, l});
    Call("ds_list_mark_as_list", {l, 0});
    Call("ds_list_clear", {l}); // the list stays: it is being cleared, not destroyed
    EXPECT_EQ(Number("ds_exists", {l, 2}), 1.0);
    EXPECT_EQ(Number("ds_list_size", {l}), 0.0);
    Call("ds_list_add", {l, l});
    Call("ds_list_mark_as_list", {l, 0});
    Call("ds_list_destroy", {l});
    EXPECT_EQ(LiveStructures(), 0);
}

TEST_F(NestedDestroyTest, TwoListsHoldingEachOther)
{
    const int32_t a = Handle("ds_list_create");
    const int32_t b = Handle("ds_list_create");
    AddMarked(a, b, kValueMarkDsList);
    AddMarked(b, a, kValueMarkDsList);
    Call("ds_list_clear", {a}); // destroys b, whose mark back to a is passed over
    EXPECT_EQ(Number("ds_exists", {a, 2}), 1.0);
    EXPECT_EQ(Number("ds_exists", {b, 2}), 0.0);
    const int32_t c = Handle("ds_list_create");
    AddMarked(a, c, kValueMarkDsList);
    AddMarked(c, a, kValueMarkDsList);
    Call("ds_list_destroy", {c});
    EXPECT_EQ(LiveStructures(), 0);
}

TEST_F(NestedDestroyTest, ThreeLevelsOfMarkedListsAndMapsBetween)
{
    const int32_t top = Handle("ds_list_create");
    const int32_t middle = Handle("ds_list_create");
    const int32_t bottom = Handle("ds_list_create");
    AddMarked(top, middle, kValueMarkDsList);
    AddMarked(middle, bottom, kValueMarkDsList);
    auto* map = new CDS_Map();
    const int32_t m = DsMap_FindFreeSlot(map);
    AddMarked(bottom, m, kValueMarkDsMap);
    // The map holds the top list and itself.
    Val key("up"), up(top), self(m);
    up.v.kind = kValueMarkDsList;
    self.v.kind = kValueMarkDsMap;
    map->Add(&key.v, &up.v);
    Val key2("self");
    map->Add(&key2.v, &self.v);
    Call("ds_list_destroy", {top});
    EXPECT_EQ(LiveStructures(), 0);
}

TEST_F(NestedDestroyTest, MarksOutsideTheTableOnlyReleaseTheEntry)
{
    const int32_t l = Handle("ds_list_create");
    AddMarked(l, 40, kValueMarkDsMap);
    AddMarked(l, 40, kValueMarkDsList);
    AddMarked(l, -1, kValueMarkDsList);
    Call("ds_list_clear", {l});
    EXPECT_EQ(Number("ds_list_size", {l}), 0.0);
    EXPECT_EQ(DsList_CountLive(), 1);
}

void* DestroyOnSmallStack(void* handle)
{
    delete DsLists.Take(*static_cast<int32_t*>(handle));
    return nullptr;
}

// A chain destroyed on a thread whose 256 KiB stack a recursion through every
// level could not hold.
TEST_F(NestedDestroyTest, ALongChainIsDestroyedWithoutRecursion)
{
    constexpr int32_t kDepth = 10000;
    const int32_t first = Handle("ds_list_create");
    int32_t previous = first;
    for (int32_t i = 1; i < kDepth; ++i) {
        const int32_t next = DsList_FindFreeSlot(new CDS_List());
        AddMarked(previous, next, kValueMarkDsList);
        previous = next;
    }
    AddMarked(previous, first, kValueMarkDsList);
    EXPECT_EQ(DsList_CountLive(), kDepth);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    int32_t handle = first;
    ASSERT_EQ(pthread_create(&thread, &attributes, &DestroyOnSmallStack, &handle), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(DsList_CountLive(), 0);
}

TEST_F(NestedDestroyTest, AMarkedValueReadBackFromTextIsPlain)
{
    const int32_t l = Handle("ds_list_create");
    const int32_t other = Handle("ds_list_create");
    AddMarked(l, other, kValueMarkDsList);
    const Val text = Call("ds_list_write", {l});
    Call("ds_list_read", {l, text}); // the read clears l first, destroying other
    EXPECT_EQ(Number("ds_exists", {other, 2}), 0.0);
    const int32_t again = Handle("ds_list_create");
    EXPECT_EQ(again, other);
    Call("ds_list_clear", {l}); // the entry read back is a plain number now
    EXPECT_EQ(Number("ds_exists", {again, 2}), 1.0);
}

} // namespace
