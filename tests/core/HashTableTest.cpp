/*
 * Checks a table from integer keys to value pointers, where the low bits of a key pick the bucket
 * and entries chain in insertion order, duplicates included. The tests look at the chains through
 * Buckets() as well as through Find and Delete, so the layout is part of what they fix. The table
 * holds pointers to the caller's values, and the mode given to Clear decides whether they are
 * destroyed or released with it.
 */
#include "HashTable.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <vector>

namespace {

struct Tracked {
    explicit Tracked(int id) : id(id) {}
    virtual ~Tracked() { ++destroyed; }
    int id;
    static inline int destroyed = 0;
};

TEST(HashTable, DuplicateKeysChainInInsertionOrderAndDeleteTheOlderFirst)
{
    HashTable<int> table(16);
    int a = 1, b = 2, c = 3;
    table.Insert(5, &a);
    table.Insert(5, &b);
    table.Insert(21, &c); // same bucket as 5 (21 AND 15)
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.Find(5), &a);
    EXPECT_EQ(table.Find(21), &c);

    const HashBucket& bucket = table.Buckets()[5];
    EXPECT_EQ(bucket.first->value, &a);
    EXPECT_EQ(bucket.first->next->value, &b);
    // The chain is now 5 (a), 5 (b), 21 (c): different keys share it in plain insertion order, so
    // the last node belongs to key 21.
    EXPECT_EQ(bucket.last->value, &c);
    EXPECT_EQ(bucket.last->prev->value, &b);

    EXPECT_TRUE(table.Delete(5));
    EXPECT_EQ(table.Find(5), &b);
    EXPECT_TRUE(table.Delete(5));
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_FALSE(table.Delete(5));
    EXPECT_EQ(table.Count(), 1);
    // Only key 21 is left, so both ends must point to the same node.
    EXPECT_EQ(table.Buckets()[5].first, table.Buckets()[5].last);
}

TEST(HashTable, RehashKeepsEveryKeysEntriesInOrder)
{
    HashTable<int> table(4);
    std::vector<int> values(40);
    // The keys run from -3 to 9. Key -3 gets four entries (i = 0, 13, 26, 39) and the others
    // three.
    for (int i = 0; i < 40; ++i)
        table.Insert(i % 13 - 3, &values[i]); // three or four entries per key, negative keys too
    table.Rehash(64);
    EXPECT_EQ(table.Count(), 40);
    EXPECT_EQ(table.BucketCount(), 64);
    for (int key = -3; key < 10; ++key) {
        EXPECT_EQ(table.Find(key), &values[key + 3]);
        // Deleting the first entry of a key uncovers the next one inserted.
        for (int i = key + 3; i < 40; i += 13) {
            EXPECT_EQ(table.Find(key), &values[i]);
            EXPECT_TRUE(table.DeleteEntry(key, &values[i]));
        }
        EXPECT_EQ(table.Find(key), nullptr);
    }
    EXPECT_EQ(table.Count(), 0);
    int v = 0;
    table.Insert(70, &v);
    // 70 AND 63 is 6. The mask of the first four buckets would have given 2.
    EXPECT_EQ(table.Buckets()[70 & 63].first->value, &v);
}

TEST(HashTable, NegativeKeysUseTheLowBits)
{
    HashTable<int> table(8);
    int v = 0;
    table.Insert(-1, &v);
    // -1 AND 7 is 7, so keys -1 and 7 share a bucket. Find compares the whole key and does not mix
    // them up.
    EXPECT_EQ(table.Buckets()[7].first->key, -1);
    EXPECT_EQ(table.Find(-1), &v);
    EXPECT_EQ(table.Find(7), nullptr);
}

TEST(HashTable, IteratorVisitsEveryValueOnceInBucketOrder)
{
    HashTable<int> table(8);
    std::vector<int> values(20);
    for (int i = 0; i < 20; ++i) {
        values[i] = i;
        table.Insert(i * 3, &values[i]);
    }
    HashTable<int>::Cursor cursor;
    std::vector<int> seen;
    while (int* v = table.IteratorNext(cursor))
        seen.push_back(*v);
    EXPECT_EQ(cursor.bucket, -1);
    EXPECT_EQ(cursor.node, nullptr);
    ASSERT_EQ(seen.size(), 20u);
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 20u);
    // A value v was stored under key v * 3, which gives back its bucket. Keys 0 and 24 share
    // bucket 0, so neighbours may be equal.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE((seen[i - 1] * 3) & 7, (seen[i] * 3) & 7);

    HashTable<int> empty(4);
    HashTable<int>::Cursor none;
    EXPECT_EQ(empty.IteratorNext(none), nullptr);
}

TEST(HashTable, ClearModesTreatTheValues)
{
    // The counter runs on through the blocks below: 6 after mode 1, 9 after mode 3, and still 9
    // after mode 0.
    Tracked::destroyed = 0;
    {
        HashTable<Tracked> table(4);
        for (int i = 0; i < 6; ++i)
            table.Insert(i, new Tracked(i));
        table.Clear(1);
        EXPECT_EQ(Tracked::destroyed, 6);
        EXPECT_EQ(table.Count(), 0);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(table.Buckets()[b].first, nullptr);
    }
    {
        HashTable<Tracked> table(4);
        for (int i = 0; i < 3; ++i) {
            // Built in place in a block from MEM_ALLOC, so a plain delete would not match the
            // allocation. Mode 3 is for such values.
            void* block = MEM_ALLOC(sizeof(Tracked));
            table.Insert(i, new (block) Tracked(i));
        }
        table.Clear(3);
        EXPECT_EQ(Tracked::destroyed, 9);
    }
    {
        // A void value has no destructor to run, so mode 2 deals with raw blocks alone.
        HashTable<void> table(4);
        for (int i = 0; i < 3; ++i)
            table.Insert(i, MEM_ALLOC(100));
        table.Clear(2);
        EXPECT_EQ(table.Count(), 0);
    }
    {
        // Lives on the stack, so the table must leave it alone. Its own destructor runs only after
        // the check.
        Tracked kept(0);
        HashTable<Tracked> table(4);
        table.Insert(1, &kept);
        table.Clear(0);
        EXPECT_EQ(table.Count(), 0);
        EXPECT_EQ(Tracked::destroyed, 9);
    }
}

TEST(HashTable, InitAgainStartsEmpty)
{
    HashTable<int> table(8);
    int v = 0;
    table.Insert(1, &v);
    table.Init(32);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.BucketCount(), 32);
    EXPECT_EQ(table.Find(1), nullptr);
    table.Free();
    // With no buckets left, a lookup must still answer null.
    EXPECT_EQ(table.Find(1), nullptr);
    EXPECT_EQ(table.BucketCount(), 0);
}

} // namespace
