#include "GlobalTables.h"
#include "PointerList.h"
#include "Random.h"
#include "SLinkedList.h"
#include "TextBuffer.h"
#include "cARRAY_CLASS.h"
#include "cARRAY_STRUCTURE.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Counted {
    ~Counted() { ++deleted; }
    static inline int deleted = 0;
};

TEST(cARRAY_CLASS, AddReusesTheFirstFreeSlotThenGrowsByItsStep)
{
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

    array.Set(1, nullptr);
    EXPECT_EQ(array.Add(items[3]), 1);
    EXPECT_EQ(array.Add(items[4]), 3);
    EXPECT_EQ(array.Get(1), items[3]);
    EXPECT_EQ(array.Get(7), nullptr);
    EXPECT_EQ(array.Get(-1), nullptr);
    delete items[1];

    Counted::deleted = 0;
    array.SetLength(0);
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

TEST(PointerList, StartsWithThirtyTwoEntriesAndDoubles)
{
    PointerList<int> list;
    list.Init();
    EXPECT_EQ(list.Capacity(), 32);
    EXPECT_EQ(list.Data()[31], nullptr);
    int values[70];
    for (int& v : values)
        list.Append(&v);
    EXPECT_EQ(list.Capacity(), 128);
    EXPECT_EQ(list.Count(), 70);
    EXPECT_EQ(list.At(69), &values[69]);
    EXPECT_EQ(list.At(32), &values[32]);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 128);
}

TEST(TextBuffer, GrowsByHalfAgainAndKeepsItsText)
{
    TextBuffer buffer;
    TextBuffer_Reserve(&buffer, 10);
    EXPECT_EQ(buffer.capacity, 15u);
    std::memcpy(buffer.data, "0123456789", 10);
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
    int instanceStandIn = 0;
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
