/*
 * Checks the containers and the global tables built from them: slot reuse and growth, list order
 * under removal, cursors, text buffer growth, and repeated setup and teardown. The linked list
 * gets the closest look, since beyond some length it keeps an index that has to agree with its
 * nodes. Deletions are counted through a static counter and cursors are registered in a global
 * list, so tests reset the one and empty the other.
 */
#include "GlobalTables.h"
#include "PointerList.h"
#include "Random.h"
#include "SLinkedList.h"
#include "TextBuffer.h"
#include "cARRAY_CLASS.h"
#include "cARRAY_STRUCTURE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The counter is shared by all instances, so a test sets it to 0 just before the deletions it
// wants to count.
struct Counted {
    ~Counted() { ++deleted; }
    static inline int deleted = 0;
};

TEST(cARRAY_CLASS, AddReusesTheFirstFreeSlotThenGrowsByItsStep)
{
    // Starts with 2 slots and grows by 3: the third Add finds both taken and makes the capacity 5.
    cARRAY_CLASS<Counted> array(2, 3);
    Counted* items[6];
    for (auto& p : items)
        p = new Counted;
    EXPECT_EQ(array.Add(items[0]), 0);
    EXPECT_EQ(array.Add(items[1]), 1);
    EXPECT_EQ(array.Capacity(), 2);
    EXPECT_EQ(array.Add(items[2]), 2);
    EXPECT_EQ(array.Capacity(), 5);
    EXPECT_EQ(array.Count(), 3);

    // Clearing a slot does not delete its item, which is why items[1] is deleted by hand below.
    // Slot 1 is then the first free one, so the next Add takes it and the one after goes to 3.
    array.Set(1, nullptr);
    EXPECT_EQ(array.Add(items[3]), 1);
    EXPECT_EQ(array.Add(items[4]), 3);
    EXPECT_EQ(array.Get(1), items[3]);
    EXPECT_EQ(array.Get(7), nullptr);
    EXPECT_EQ(array.Get(-1), nullptr);
    delete items[1];

    Counted::deleted = 0;
    array.SetLength(0);
    // Slots 0 to 3 held items 0, 3, 2 and 4; items[1] had already left the array and was deleted
    // before the counter was reset.
    EXPECT_EQ(Counted::deleted, 4);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.Capacity(), 0);
    EXPECT_EQ(array.Add(items[5]), 0);
}

TEST(cARRAY_CLASS, SetLengthKeepsItemsAndOwnedTextsAreFreed)
{
    cARRAY_CLASS<char, MemFreeItem> names(8, 8);
    for (int i = 0; i < 3; ++i) {
        auto* text = static_cast<char*>(MEM_ALLOC(8));
        std::strcpy(text, "name");
        names.Add(text);
    }
    // Shrinking does not release the items past the new length: the caller does.
    MEM_FREE(names.Get(2));
    names.SetLength(2);
    EXPECT_EQ(names.Count(), 2);
    EXPECT_STREQ(names.Get(1), "name");
    names.SetLength(5);
    EXPECT_EQ(names.Count(), 5);
    EXPECT_EQ(names.Get(3), nullptr);
    // Slots 2 to 4 came back empty after the regrowth, so the first free one is 2.
    EXPECT_EQ(names.Add(nullptr), 2);
}

TEST(cARRAY_STRUCTURE, LengthsAreExactAndNewRecordsAreZero)
{
    struct Tile {
        int32_t id;
        float x, y;
    };
    cARRAY_STRUCTURE<Tile> tiles;
    tiles.SetLength(4);
    for (int i = 0; i < 4; ++i)
        tiles[i] = Tile{i + 1, 1.5f, 2.5f};
    tiles.SetLength(2);
    EXPECT_EQ(tiles.Length(), 2);
    // Growing back must give zeroed records at 2 and 3, not the ids 3 and 4 they held before the
    // shrink.
    tiles.SetLength(4);
    EXPECT_EQ(tiles[1].id, 2);
    EXPECT_EQ(tiles[2].id, 0);
    EXPECT_EQ(tiles[3].x, 0.0f);
    tiles.SetLength(0);
    EXPECT_EQ(tiles.Data(), nullptr);
}

TEST(SLinkedList, AppendRemoveAndClearModes)
{
    SLinkedList<Counted> list;
    // These live on the stack, so the list holding them may only be emptied with mode 0, which
    // leaves elements alone. Mode 1 deletes them, and mode 2 is used below for MEM_ALLOC blocks.
    Counted a, b, c;
    list.Append(&a);
    auto* middle = list.Append(&b);
    list.Append(&c);
    EXPECT_EQ(list.Count(), 3);
    list.Remove(middle);
    EXPECT_EQ(list.Head()->element, &a);
    EXPECT_EQ(list.Head()->next->element, &c);
    EXPECT_EQ(list.Tail()->prev->element, &a);
    EXPECT_TRUE(list.RemoveElement(&a));
    EXPECT_FALSE(list.RemoveElement(&a));
    EXPECT_EQ(list.Head(), list.Tail());
    list.Clear(0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);

    Counted::deleted = 0;
    list.Append(new Counted);
    list.Append(new Counted);
    list.Clear(1);
    EXPECT_EQ(Counted::deleted, 2);

    SLinkedList<void> blocks;
    blocks.Append(MEM_ALLOC(40));
    blocks.Append(MEM_ALLOC(4000));
    blocks.Clear(2);
    EXPECT_EQ(blocks.Count(), 0);
}

// The list against a vector of the same operations (appends, duplicates among
// them, removals by element and by node, clears), across the lengths where the
// index is built, shrunk and dropped: same order, same first-node removals, and
// links, count and index agreeing after every step.
TEST(SLinkedList, KeepsTheOrderOfAPlainListAcrossItsIndex)
{
    using List = SLinkedList<int>;
    std::vector<int> pool(300);
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 random(7);
    List list;
    std::vector<int*> model;
    // Checks order and internal links together after a step. A failed ASSERT ends only this
    // lambda, so the rounds carry on.
    const auto same = [&](const char* step) {
        std::vector<int*> order;
        for (auto* node = list.Head(); node; node = node->next)
            order.push_back(node->element);
        ASSERT_EQ(order, model) << step;
        ASSERT_EQ(list.Inconsistency(), nullptr) << step;
    };
    bool sawIndex = false;
    for (int round = 0; round < 6000; ++round) {
        const int pick = static_cast<int>(random() % 100);
        // Grow to a few hundred, then shrink to nothing, twice.
        const bool growing = (round / 1500) % 2 == 0;
        // One draw in eight picks among the first 4 elements, which forces duplicates into the
        // list.
        int* element = &pool[random() % (random() % 8 == 0 ? 4 : pool.size())];
        // Appends are 60 in 100 while growing and 25 while shrinking. Values up to 89 remove by
        // element, and the last 10 remove by node.
        if (pick < (growing ? 60 : 25)) {
            list.Append(element);
            model.push_back(element);
            same("append");
        } else if (pick < 90) {
            // About half of the removals aim at an element known to be present; the others may
            // miss, which must return false.
            if (!model.empty() && random() % 2)
                element = model[random() % model.size()];
            const auto at = std::find(model.begin(), model.end(), element);
            EXPECT_EQ(list.RemoveElement(element), at != model.end());
            if (at != model.end())
                model.erase(at);
            same("remove by element");
        } else if (!model.empty()) {
            const size_t at = random() % model.size();
            auto* node = list.Head();
            for (size_t i = 0; i < at; ++i)
                node = node->next;
            list.Remove(node);
            model.erase(model.begin() + static_cast<ptrdiff_t>(at));
            same("remove a node");
        }
        sawIndex = sawIndex || list.Indexed();
        // Round 4000 falls in the second growing phase (4000 / 1500 = 2), so the clear meets a
        // list that is being filled, and 499 more growing rounds follow it.
        if (round == 4000) {
            list.Clear(0);
            model.clear();
            same("clear");
            EXPECT_FALSE(list.Indexed());
            EXPECT_EQ(list.IndexBytes(), 0u);
        }
    }
    // Without this, a changed index threshold could let the test pass while never touching the
    // index.
    EXPECT_TRUE(sawIndex);
}

// A walk's cursor on a node that leaves goes on to the first node that stays and
// keeps the element it stood on; cursors elsewhere are left alone.
TEST(SLinkedList, ARemovalCarriesTheCursorsStandingOnItsNode)
{
    int a = 0, b = 0, c = 0, d = 0;
    for (const bool indexed : {false, true}) {
        SLinkedList<int> list;
        // With 40 fillers the list is long enough to be indexed; the four elements alone are not.
        // Both removal paths must treat cursors alike.
        std::vector<int> filler(indexed ? 40 : 0);
        for (int& f : filler)
            list.Append(&f);
        list.Append(&a);
        auto* nb = list.Append(&b);
        list.Append(&c);
        auto* nd = list.Append(&d);
        ASSERT_EQ(list.Indexed(), indexed);
        SListCursor onB, onD;
        onB.node = nb;
        onD.node = nd;
        // Registration puts the address of a local cursor into a global list, so it must be
        // unregistered before the cursor goes out of scope.
        SListCursor_Register(&onB);
        SListCursor_Register(&onD);
        list.RemoveElement(&b);
        list.RemoveElement(&c);
        // Removing b moved the cursor to c, and removing c moved it on to d, while left still
        // names b.
        EXPECT_EQ(onB.node, nd) << "past both that left";
        EXPECT_EQ(onB.left, &b) << "the first it stood on";
        EXPECT_EQ(onD.node, nd);
        EXPECT_EQ(onD.left, nullptr);
        list.RemoveElement(&d);
        // d was the last node, so there is nothing left to stand on and both cursors run off the
        // end.
        EXPECT_EQ(onB.node, nullptr);
        EXPECT_EQ(onD.left, &d);
        SListCursor_Unregister(&onB);
        SListCursor_Unregister(&onD);
        EXPECT_EQ(SListCursors, nullptr);
    }
}

#ifdef SLIST_VISIT_COUNTER
// Taking elements out in any order steps through no more nodes than building the
// index once and a short list's scans: the cost does not grow with the list. A list
// that scans from its head steps through about n * n / 3.
TEST(SLinkedList, RemovalInAnyOrderDoesNotWalkTheList)
{
    constexpr int kCount = 4000;
    std::vector<int> elements(kCount);
    std::vector<int*> order;
    SLinkedList<int> list;
    for (int& e : elements) {
        list.Append(&e);
        order.push_back(&e);
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    // The counter keeps running across tests, so only the difference counts. The limit is 3 * 4000
    // = 12000 steps, against roughly 5.3 million for scans from the head.
    const uint64_t before = SLinkedList_Visits;
    for (int* e : order)
        ASSERT_TRUE(list.RemoveElement(e));
    for (int* e : {order[0], order[1]})
        EXPECT_FALSE(list.RemoveElement(e)) << "absent";
    EXPECT_LE(SLinkedList_Visits - before, uint64_t{3 * kCount});
    EXPECT_EQ(list.Count(), 0);
}
#endif

TEST(PointerList, StartsWithThirtyTwoEntriesAndDoubles)
{
    PointerList<int> list;
    list.Init();
    EXPECT_EQ(list.Capacity(), 32);
    EXPECT_EQ(list.Data()[31], nullptr);
    int values[70];
    for (int& v : values)
        list.Append(&v);
    // 32 doubles at the 33rd append and again at the 65th, giving 64 and then 128.
    EXPECT_EQ(list.Capacity(), 128);
    EXPECT_EQ(list.Count(), 70);
    EXPECT_EQ(list.At(69), &values[69]);
    EXPECT_EQ(list.At(32), &values[32]);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear forgets the entries but keeps the block for reuse.
    EXPECT_EQ(list.Capacity(), 128);
}

TEST(TextBuffer, GrowsByHalfAgainAndKeepsItsText)
{
    TextBuffer buffer;
    TextBuffer_Reserve(&buffer, 10);
    // Half again of 0 is too small, so the size comes from the need: (0 + 10) * 3 / 2 = 15.
    EXPECT_EQ(buffer.capacity, 15u);
    std::memcpy(buffer.data, "0123456789", 10);
    // Reserve measures from length, so text copied straight into data must be counted here before
    // the next call.
    buffer.length = 10;
    TextBuffer_Reserve(&buffer, 5); // fits
    EXPECT_EQ(buffer.capacity, 15u);
    TextBuffer_Reserve(&buffer, 6); // 15 * 3 / 2 = 22 holds 16
    EXPECT_EQ(buffer.capacity, 22u);
    TextBuffer_Reserve(&buffer, 100); // 33 is too small: (10 + 100) * 3 / 2
    EXPECT_EQ(buffer.capacity, 165u);
    EXPECT_EQ(std::memcmp(buffer.data, "0123456789", 10), 0);
    TextBuffer_Free(&buffer);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(GlobalTables, InitAndFreeRunTwice)
{
    // Only its address is used, cast to an instance pointer. It is no real CInstance, so nothing
    // may look inside it.
    int instanceStandIn = 0;
    // The second round shows that Init starts afresh after Free: the table is empty again and the
    // first random word is 38 although a number was drawn.
    for (int round = 0; round < 2; ++round) {
        GlobalTables_Init();
        EXPECT_EQ(InstanceByIdTable.BucketCount(), 512);
        EXPECT_EQ(InstanceByIdTable.Count(), 0);
        EXPECT_EQ(DepthChangeList.Capacity(), 32);
        EXPECT_EQ(Random_State().words[0], 38u);
        InstanceByIdTable.Insert(100001, reinterpret_cast<CInstance*>(&instanceStandIn));
        ActivationChangeList.Append(reinterpret_cast<CInstance*>(&instanceStandIn));
        Random_Next();
        GlobalTables_Free();
        EXPECT_EQ(InstanceByIdTable.BucketCount(), 0);
        EXPECT_EQ(ActivationChangeList.Count(), 0);
    }
}

} // namespace
