/*
 * Tests the open-addressing hash map that keeps entries in Robin Hood order, with integer, pointer
 * and string keys. Small cases pin growth, replacement, removal, key comparison and the three ways
 * to walk a map, while a long random run compares it with std::unordered_map.
 * ExpectRobinHoodInvariant checks the layout itself after inserts and removals, since a misplaced
 * entry could go unnoticed by a few lookups. Maps borrow the value pointers, and a null result
 * means that the key is absent.
 */
#include "OpenHashMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using IntMap = OpenHashMap<IntKey, void>;

// Turns a number into a pointer that is compared but never dereferenced. Callers avoid 0, because
// V(0) would look like a missing key.
void* V(intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

// Every entry sits no further from home than the entry before it plus one, and
// every stored key is found where it lies.
template <class Map>
void ExpectRobinHoodInvariant(const Map& map)
{
    // Masking in place of a remainder works only because the capacity is a power of two.
    const int32_t mask = map.Capacity() - 1;
    // Steps from an entry's home to where it lies, wrapping at the end. With capacity 8, home 6
    // and position 1 this gives (8 - 6 + 1) & 7 = 3.
    auto distance = [&](int32_t i) { return (map.Capacity() - (map.At(i).hash & mask) + i) & mask; };
    int32_t occupied = 0;
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        // A stored hash of 0 marks an empty entry.
        if (map.At(i).hash == 0)
            continue;
        ++occupied;
        ASSERT_EQ(map.Find(map.At(i).key), i);
        const int32_t next = (i + 1) & mask;
        if (map.At(next).hash != 0) {
            ASSERT_LE(distance(next), distance(i) + 1);
        }
    }
    ASSERT_EQ(occupied, map.Count());
}

TEST(OpenHashMap, GrowThresholdsAndGrowthPoint)
{
    // The expected thresholds are six tenths of the capacity, rounded down: 8 gives 4.8, so 4, and
    // 128 gives 76.8, so 76.
    EXPECT_EQ(IntMap(8).GrowThreshold(), 4);
    EXPECT_EQ(IntMap(16).GrowThreshold(), 9);
    EXPECT_EQ(IntMap(32).GrowThreshold(), 19);
    EXPECT_EQ(IntMap(128).GrowThreshold(), 76);

    IntMap map(8);
    for (int k = 1; k <= 5; ++k)
        map.Insert(k, V(k));
    // Five entries, one above the threshold of 4, still fit. The sixth insert doubles the
    // capacity.
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Count(), 5);
    map.Insert(6, V(6));
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.GrowThreshold(), 9);
    EXPECT_EQ(map.Count(), 6);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(map.FindValue(k), V(k));
    ExpectRobinHoodInvariant(map);
}

TEST(OpenHashMap, InsertingAnExistingKeyReplacesItsValue)
{
    IntMap map(8);
    map.Insert(42, V(1));
    map.Insert(7, V(2));
    map.Insert(42, V(3));
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.FindValue(42), V(3));
    EXPECT_EQ(map.FindValue(7), V(2));
    EXPECT_EQ(map.Find(8), -1);
}

TEST(OpenHashMap, RemovalShiftsFollowersBack)
{
    // Keys that share a home entry form one long chain.
    IntMap map(64);
    std::vector<int32_t> keys;
    for (int32_t k = 0; keys.size() < 12; ++k) {
        // Keeps only keys whose home is entry 5 of 64. Twelve entries are too few to make the map
        // grow, which would change the homes.
        if ((IntMap::StoredHash(HashIntKey(k)) & 63) == 5)
            keys.push_back(k);
    }
    for (int32_t k : keys)
        map.Insert(k, V(k + 1));
    ExpectRobinHoodInvariant(map);
    // One key goes from the middle of the chain and then its first key, so followers have to close
    // a gap in both places.
    map.RemoveAt(map.Find(keys[3]));
    map.RemoveAt(map.Find(keys[0]));
    EXPECT_EQ(map.Count(), 10);
    EXPECT_EQ(map.Find(keys[3]), -1);
    EXPECT_EQ(map.Find(keys[0]), -1);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i != 0 && i != 3) {
            EXPECT_EQ(map.FindValue(keys[i]), V(keys[i] + 1)) << i;
        }
    }
    ExpectRobinHoodInvariant(map);
}

TEST(OpenHashMap, NegativeKeysStayApartFromTheirMaskedTwins)
{
    IntMap map(8);
    map.Insert(5, V(1));
    // Differs from 5 only in the sign bit, so comparing the full keys is all that separates the
    // two.
    map.Insert(5 | INT32_MIN, V(2)); // same 31-bit stored hash
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.FindValue(5), V(1));
    EXPECT_EQ(map.FindValue(5 | INT32_MIN), V(2));
}

TEST(OpenHashMap, MatchesUnorderedMapOverAMillionRandomOperations)
{
    // The fixed seed makes a failing step repeatable. Half of the operations insert, three tenths
    // remove and a fifth look up.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> keyOf(-200000, 200000);
    std::uniform_int_distribution<int> opOf(0, 9);
    IntMap map(8);
    std::unordered_map<int32_t, intptr_t> oracle;
    for (int n = 0; n < 1000000; ++n) {
        const int32_t key = keyOf(rng);
        const int op = opOf(rng);
        if (op < 5) {
            map.Insert(key, V(n + 1));
            oracle[key] = n + 1;
        } else if (op < 8) {
            const int32_t at = map.Find(key);
            // erase reports whether the key was there, which must agree with what Find said before
            // the map's entry is removed.
            const bool present = oracle.erase(key) == 1;
            ASSERT_EQ(at >= 0, present) << n;
            if (at >= 0)
                map.RemoveAt(at);
        } else {
            auto it = oracle.find(key);
            ASSERT_EQ(map.FindValue(key), it == oracle.end() ? nullptr : V(it->second)) << n;
        }
        ASSERT_EQ(map.Count(), static_cast<int32_t>(oracle.size()));
        // The grow step happens before the count passes threshold + 1.
        ASSERT_LE(map.Count(), map.GrowThreshold() + 1);
    }
    for (const auto& [key, value] : oracle)
        ASSERT_EQ(map.FindValue(key), V(value));
    ExpectRobinHoodInvariant(map);
}

TEST(OpenHashMap, WalksByNthCursorAndTake)
{
    IntMap map(16);
    for (int k = 10; k < 17; ++k)
        map.Insert(k, V(k));

    std::vector<int32_t> byNth;
    int32_t key = 0;
    for (int n = 0; map.GetNth(n, &key); ++n)
        byNth.push_back(key);
    ASSERT_EQ(byNth.size(), 7u);
    // Positions outside the walk, below zero or past the last entry, give null and not a wrapped
    // entry.
    EXPECT_EQ(map.GetNth(-1, &key), nullptr);
    EXPECT_EQ(map.GetNth(8, &key), nullptr);

    IntMap::Cursor cursor;
    std::vector<int32_t> byCursor;
    while (void* v = map.Next(cursor, &key)) {
        EXPECT_EQ(v, V(key));
        byCursor.push_back(key);
    }
    EXPECT_EQ(byCursor, byNth); // both in array order
    EXPECT_EQ(cursor.visited, 7);

    int32_t position = 0;
    std::vector<int32_t> taken;
    // TakeNext removes what it returns, so this walk comes last; the map must end up empty.
    while (map.TakeNext(position, &key))
        taken.push_back(key);
    EXPECT_EQ(taken, byNth);
    EXPECT_EQ(map.Count(), 0);
}

TEST(OpenHashMap, PointerKeysCompareTheWholeAddress)
{
    OpenHashMap<PointerKey, int> map(8);
    int a = 1, b = 2;
    // Equal in the low 40 bits: the same truncated hash, different keys.
    const void* low = reinterpret_cast<const void*>(uintptr_t{0x0000001234567800});
    const void* high = reinterpret_cast<const void*>(uintptr_t{0x0000701234567800});
    ASSERT_EQ(HashPointerKey(low), HashPointerKey(high));
    map.Insert(low, &a);
    map.Insert(high, &b);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.FindValue(low), &a);
    EXPECT_EQ(map.FindValue(high), &b);
}

TEST(OpenHashMap, StringKeysCompareTextsAndHashOnlyKeysDoNot)
{
    OpenHashMap<StringKey, int> names(8);
    int x = 1, y = 2;
    std::string key = "player_speed";
    names.Insert(key.c_str(), &x);
    names.Insert("jump_height", &y);
    std::string probe = "player_speed"; // another copy of the text
    EXPECT_EQ(names.FindValue(probe.c_str()), &x);
    // A prefix of the stored "jump_height" must not match: the whole text counts.
    EXPECT_EQ(names.FindValue("jump"), nullptr);

    // Hash-only maps find any text with an equal hash; texts with other hashes are absent.
    OpenHashMap<StringHashKey, int> byHash(8);
    byHash.Insert("sprPlayer", &x);
    EXPECT_EQ(byHash.FindValue("sprPlayer"), &x);
    EXPECT_EQ(byHash.FindValue("sprEnemy"), nullptr);
}

} // namespace
