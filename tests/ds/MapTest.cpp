// Maps: key hashing and matching, bucket order against an independent oracle
// (gen_map_order.py), the operations, the map built-ins with their messages and
// the older map text.
#include "CDS_List.h"
#include "CDS_Map.h"
#include "DsEventMaps.h"
#include "DsTestSupport.h"
#include "MemoryManager.h"

namespace {

// One key in either of two forms. text chooses the field that counts: true takes name, false takes
// number, and the other field is never looked at by KeyOf.
struct MapKey {
    bool text;
    const char* name;
    double number;
};
#include "DsMapOrder.inc"

using MapTest = DsTest;

Val KeyOf(const MapKey& key)
{
    return key.text ? Val(key.name) : Val(key.number);
}

// Kinds are compared first, so the number 5 and the text "5" differ here as they do in the map.
// Numbers are compared with == and not within DsPrecision, so a neighbouring key that is merely
// close still fails the test.
bool SameKey(const Val& a, const Val& b)
{
    return a.Kind() == b.Kind() && (a.Kind() == VALUE_STRING ? a.Text() == b.Text() : a.Real() == b.Real());
}

// Walks the map by feeding each key returned back into ds_map_find_next and compares every step
// with the expected order. The ends are checked too: nothing precedes the first key and nothing
// follows the last.
TEST_F(MapTest, IterationFollowsTheBucketOrderOfTheOracle)
{
    const int32_t m = Handle("ds_map_create");
    // A result of 1 means the key was new, so this loop also proves that no two entries of
    // kMapKeys count as the same key. A duplicate would shorten the walk below.
    for (const MapKey& key : kMapKeys)
        EXPECT_EQ(Number("ds_map_add", {m, KeyOf(key), 1}), 1.0);
    Val key = Call("ds_map_find_first", {m});
    // kMapOrder holds positions in kMapKeys, not keys: its first entry says which key the walk
    // must meet first.
    for (int index : kMapOrder) {
        // This must be an ASSERT: the next key is looked up from this one, so after one wrong key
        // the later comparisons would mean nothing.
        ASSERT_TRUE(SameKey(key, KeyOf(kMapKeys[index]))) << index;
        key = Call("ds_map_find_next", {m, key});
    }
    // An undefined key here shows that the walk ended exactly with the oracle's list and that the
    // map holds no further key.
    EXPECT_TRUE(key.IsUndefined());
    EXPECT_TRUE(SameKey(Call("ds_map_find_last", {m}), KeyOf(kMapKeys[kMapOrder[199]])));
    EXPECT_TRUE(SameKey(Call("ds_map_find_previous", {m, KeyOf(kMapKeys[kMapOrder[1]])}),
                        KeyOf(kMapKeys[kMapOrder[0]])));
    EXPECT_TRUE(Call("ds_map_find_previous", {m, KeyOf(kMapKeys[kMapOrder[0]])}).IsUndefined());
    EXPECT_TRUE(Call("ds_map_find_next", {m, "absent"}).IsUndefined());

    // The text form writes its pairs in the same order.
    const Val text = Call("ds_map_write", {m});
    // The copy receives its keys in written order, not in the order of kMapKeys. Equal text on
    // writing again shows that this difference in insertion does not change the walk.
    const int32_t copy = Handle("ds_map_create");
    Call("ds_map_read", {copy, text});
    EXPECT_EQ(Call("ds_map_write", {copy}).Text(), text.Text());
}

// Works on a CDS_Map directly with two different texts that share one hash. Matching by hash alone
// would mix them up in Delete, Exists, Add and Find, so each is tried with both present and absent
// twins.
TEST_F(MapTest, DeletingAnAbsentKeyKeepsItsCrcTwin)
{
    const Val present(kCrcTwins[0]), absent(kCrcTwins[1]);
    // The rest of the test depends on this: if the hashes differed, the calls below would pass
    // without ever meeting a collision.
    EXPECT_EQ(DsMap_KeyHash(&present.v), DsMap_KeyHash(&absent.v));
    CDS_Map map;
    map.Add(&present.v, P(Val(1)));
    EXPECT_FALSE(map.Delete(&absent.v));
    EXPECT_TRUE(map.Exists(&present.v));
    EXPECT_FALSE(map.Exists(&absent.v));
    // Adding the twin must make a second entry rather than be refused as a repeat, hence the size
    // of 2.
    map.Add(&absent.v, P(Val(2)));
    EXPECT_EQ(map.Size(), 2);
    EXPECT_TRUE(map.Delete(&absent.v));
    // The value 1 went in with the first twin, so reading it back shows that the delete took the
    // other entry.
    EXPECT_EQ(map.Find(&present.v)->value.real, 1.0);
}

// Settles which keys share an entry. Add returns true only for a key the map does not hold yet, so
// each true below stands for one more entry.
TEST_F(MapTest, WhichKeysAreOneKey)
{
    CDS_Map map;
    map.Add(P(Val(5)), P(Val("number")));
    EXPECT_TRUE(map.Add(P(Val("5")), P(Val("string"))));
    EXPECT_EQ(map.Size(), 2);
    // The entry was stored under a real 5 and is found with an Int32 5: the integer form of a
    // number leads to the same key.
    EXPECT_STREQ(ValueStringText(&map.Find(P(Val::Int32(5)))->value), "number");
    EXPECT_TRUE(map.Add(P(Val(0.0)), P(Val(1))));
    // In C++ 0.0 == -0.0 holds, yet the sign bit differs and the map keeps both, so keys are not
    // matched by plain numeric equality.
    EXPECT_TRUE(map.Add(P(Val(-0.0)), P(Val(2)))); // two keys
    EXPECT_TRUE(map.Add(P(Val::Bool(true)), P(Val(3))));
    EXPECT_TRUE(map.Exists(P(Val(1.0)))); // true and the number 1 are one key
    // The key lies 1e-12 away from the 1 stored through true, far inside the default precision of
    // 1e-8. It is still new, so the tolerance does not merge such keys.
    EXPECT_TRUE(map.Add(P(Val(1.0 + 1e-12)), P(Val(4)))); // within the precision, other bits
    // The six are 5, "5", 0.0, -0.0, true and 1 + 1e-12.
    EXPECT_EQ(map.Size(), 6);
}

TEST_F(MapTest, AddSetReplaceAndDelete)
{
    ReportCapture reports;
    const int32_t m = Handle("ds_map_create");
    EXPECT_EQ(Number("ds_map_add", {m, "a", 1}), 1.0);
    // Adding a key that is present returns 0 and leaves the old value, so the lookup that follows
    // still gives 1 and not 2.
    EXPECT_EQ(Number("ds_map_add", {m, "a", 2}), 0.0);
    EXPECT_EQ(Call("ds_map_find_value", {m, "a"}).Real(), 1.0);
    // Replacing an absent key returns 0 but stores the pair all the same; the second call finds
    // "b" and therefore returns 1.
    EXPECT_EQ(Number("ds_map_replace", {m, "b", 5}), 0.0);
    EXPECT_EQ(Number("ds_map_replace", {m, "b", 6}), 1.0);
    // The post form returns the value held before, here 1, while storing 3. With no earlier value,
    // as for "c", it returns the new one, 9.
    EXPECT_EQ(Number("ds_map_set_post", {m, "a", 3}), 1.0);
    EXPECT_EQ(Number("ds_map_set_post", {m, "c", 9}), 9.0);
    EXPECT_EQ(Number("ds_map_set_pre", {m, "d", 4}), 4.0);
    Call("ds_map_set", {m, "a", 7});
    EXPECT_EQ(Call("ds_map_find_value", {m, "a"}).Real(), 7.0);
    // The four keys are a, b, c and d. The repeated writes to a and b added no entries.
    EXPECT_EQ(Number("ds_map_size", {m}), 4.0);
    Call("ds_map_delete", {m, "a"});
    EXPECT_EQ(Number("ds_map_exists", {m, "a"}), 0.0);
    EXPECT_TRUE(Call("ds_map_find_value", {m, "a"}).IsUndefined());
    EXPECT_TRUE(ReportCapture::Reports().empty());

    // With a bad handle ds_map_set_pre still returns the value it was given, whereas ds_map_add
    // returns 0. Each reports once, which makes the 2 below.
    EXPECT_EQ(Number("ds_map_set_pre", {-1, "k", 7}), 7.0);
    EXPECT_EQ(Number("ds_map_add", {-1, "k", 7}), 0.0);
    EXPECT_EQ(ReportCapture::Missing(), 2);
    const int32_t empty = Handle("ds_map_create");
    EXPECT_TRUE(Call("ds_map_find_first", {empty}).IsUndefined());
    EXPECT_EQ(Number("ds_map_empty", {empty}), 1.0);
    // m has lost "a" by now, so b, c and d are copied and the size becomes 3.
    Call("ds_map_copy", {empty, m});
    EXPECT_EQ(Number("ds_map_size", {empty}), 3.0);
}

TEST_F(MapTest, NestedValuesAndTheirMessages)
{
    ReportCapture reports;
    const int32_t m = Handle("ds_map_create");
    // These lists take the handles 0 to 3. The calls below rely on that: 3 names a live list and 9
    // lies outside the table.
    for (int i = 0; i < 4; ++i)
        Call("ds_list_create");
    // The text "3" is refused although list 3 exists: the add form wants a number. Nothing is
    // stored under "l", which leaves the key free for the replace calls.
    EXPECT_EQ(Number("ds_map_add_list", {m, "l", "3"}), 0.0);
    EXPECT_EQ(ReportCapture::Count("Invalid list index for value"), 1);
    EXPECT_EQ(Number("ds_map_add_list", {m, "l", 9}), 0.0);
    EXPECT_EQ(ReportCapture::Count("Invalid list index for value"), 2);
    // Unlike the add form, the replace form accepts the text "3". The 1 returned by the next call
    // proves that the pair went in.
    EXPECT_EQ(Number("ds_map_replace_list", {m, "l", "3"}), 0.0); // added, not replaced
    EXPECT_EQ(Number("ds_map_replace_list", {m, "l", 3}), 1.0);
    // The mark sits in the kind of the stored value and is visible only through DsMap_Lookup.
    // ds_map_find_value hands out a plain number, so scripts never see the mark.
    EXPECT_EQ(DsMap_Lookup(m)->Find(P(Val("l")))->value.kind, kValueMarkDsList | VALUE_NUMBER);
    const Val plain = Call("ds_map_find_value", {m, "l"});
    EXPECT_EQ(plain.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(plain.Real(), 3.0);

    // Replacing with the map itself has its own message and is refused, while ds_map_add_map below
    // accepts the same map as a value.
    EXPECT_EQ(Number("ds_map_replace_map", {m, "x", m}), 0.0);
    EXPECT_EQ(ReportCapture::Count("Unable to use same map for replace"), 1);
    EXPECT_EQ(Number("ds_map_replace_map", {m, "x", 5}), 0.0);
    EXPECT_EQ(ReportCapture::Count("Invalid map index for value"), 1);
    const int32_t inner = Handle("ds_map_create");
    EXPECT_EQ(Number("ds_map_add_map", {m, "inner", inner}), 1.0);
    EXPECT_EQ(Number("ds_map_add_map", {m, "self", m}), 1.0); // allowed; destroyed once
    EXPECT_EQ(Number("ds_map_add_list", {m, "l2", 2}), 1.0);

    // Destroying m takes along what its marked values name: the map inner, list 3 under "l" and
    // list 2 under "l2". List 1 was never put into the map and lives on.
    Call("ds_map_destroy", {m});
    EXPECT_EQ(Number("ds_exists", {inner, 1}), 0.0);
    EXPECT_EQ(Number("ds_exists", {3, 2}), 0.0);
    EXPECT_EQ(Number("ds_exists", {2, 2}), 0.0);
    EXPECT_EQ(Number("ds_exists", {1, 2}), 1.0);
    // The messages provoked above are still recorded and would hide whether the second destroy is
    // silent.
    ReportCapture::Clear();
    Call("ds_map_destroy", {m}); // in range, empty: silent
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

// A requested bucket count of zero or less gives 256, a power of two such as 8 is kept, 100 is
// raised to 128, and a huge request stops at kDsMapMaxBuckets.
TEST_F(MapTest, BucketCountsOfCreate)
{
    const int32_t a = Handle("ds_map_create", {0});
    const int32_t b = Handle("ds_map_create", {-5});
    const int32_t c = Handle("ds_map_create", {100});
    const int32_t d = Handle("ds_map_create", {8});
    const int32_t e = Handle("ds_map_create", {2147483647});
    EXPECT_EQ(DsMap_Lookup(a)->BucketCount(), 256);
    EXPECT_EQ(DsMap_Lookup(b)->BucketCount(), 256);
    EXPECT_EQ(DsMap_Lookup(c)->BucketCount(), 128);
    EXPECT_EQ(DsMap_Lookup(d)->BucketCount(), 8);
    EXPECT_EQ(DsMap_Lookup(e)->BucketCount(), kDsMapMaxBuckets);
    // Fifty keys go into a map created with 8 buckets, so more keys than buckets must neither lose
    // entries nor make them impossible to find.
    for (int i = 0; i < 50; ++i)
        Call("ds_map_add", {d, i, i});
    EXPECT_EQ(Number("ds_map_size", {d}), 50.0);
    EXPECT_EQ(Call("ds_map_find_value", {d, 49}).Real(), 49.0);
}

TEST_F(MapTest, OlderMapText)
{
    CDS_Map map;
    // The record reads as flag, key and value: 61 is the hex code of "a", and 3FF0000000000000
    // holds the bits of the double 1.0, high byte first.
    ASSERT_TRUE(map.ReadFromString("1:61:3FF0000000000000", false));
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(map.Find(P(Val("a")))->value.real, 1.0);

    // Both strings, a number key, a repeated key kept twice, and a number token
    // longer than 8 bytes that stops after the eighth.
    ASSERT_TRUE(map.ReadFromString("3:6162:7A,0:4000000000000000:6869,1:61:4008000000000000AAAAAAAA,1:61:00", false));
    // The result is 4 and not 5, so reading drops the pair left by the first call before it adds
    // its own.
    EXPECT_EQ(map.Size(), 4);
    EXPECT_STREQ(ValueStringText(&map.Find(P(Val("ab")))->value), "z");
    // The flag 0 makes both sides numbers, so even the short token 6869 yields a number and not
    // the text its bytes would spell.
    EXPECT_EQ(map.Find(P(Val(2.0)))->value.kind, static_cast<uint32_t>(VALUE_NUMBER));
    // Of the two entries for "a" the lookup meets the first, 4008000000000000, which is 3.0. The
    // digits after its sixteenth change nothing.
    EXPECT_EQ(map.Find(P(Val("a")))->value.real, 3.0);
}

// Covers the functions that other code calls with handles. Three families behave differently on
// trouble: the Checked and Direct ones return false silently, while the last group of adders
// reports a bad handle.
TEST_F(MapTest, ServicesAndBuildersByHandle)
{
    ReportCapture reports;
    // A triple with a null text stores its number, otherwise its text. The repeated "id" is
    // ignored: two entries result and "id" keeps 4, not 9.
    const DsMapTriple triples[] = {{"id", 4, nullptr}, {"url", 0, "http://x"}, {"id", 9, nullptr}};
    const int32_t m = DsMap_CreateFromTriples(3, triples);
    EXPECT_EQ(Number("ds_map_size", {m}), 2.0);
    EXPECT_EQ(Call("ds_map_find_value", {m, "id"}).Real(), 4.0);
    EXPECT_EQ(Call("ds_map_find_value", {m, "url"}).Text(), "http://x");
    const int32_t empty = DsMap_CreateFromTriples(0, nullptr);
    EXPECT_EQ(Number("ds_map_size", {empty}), 0.0);
    DsMap_Destroy(empty);

    EXPECT_FALSE(DsMap_AddRealChecked(m, nullptr, 1));
    EXPECT_FALSE(DsMap_AddRealChecked(-1, "k", 1));
    // The Checked form returns true for the key "id", which is already there, so true does not
    // mean that an entry was added. Only "k" raises the size, from 2 to 3.
    EXPECT_TRUE(DsMap_AddRealChecked(m, "id", 1));
    EXPECT_TRUE(DsMap_AddRealChecked(m, "k", 1));
    EXPECT_EQ(Number("ds_map_size", {m}), 3.0);

    EXPECT_TRUE(DsMap_AddRealDirect(m, "r", 2.5));
    // The Direct form does return false for a key that is present, and the stored 2.5 is kept.
    EXPECT_FALSE(DsMap_AddRealDirect(m, "r", 3.5));
    EXPECT_TRUE(DsMap_AddStringDirect(m, "s", "t"));
    EXPECT_EQ(Call("ds_map_find_value", {m, "r"}).Real(), 2.5);
    Call("ds_map_destroy", {m});
    EXPECT_FALSE(DsMap_AddRealDirect(m, "r", 1)); // the slot is empty: nothing added
    EXPECT_EQ(DsMap_Lookup(m), nullptr);
    EXPECT_TRUE(ReportCapture::Reports().empty());

    const int32_t result = DsMap_Create();
    // 1 << 40 does not fit into 32 bits, and the kind checked below shows that the entry stays an
    // INT64 and is not turned into a double.
    DsMap_AddInt64(result, "id", int64_t{1} << 40);
    DsMap_AddInt(result, "n", 3);
    DsMap_AddString(result, "name", "item");
    DsMap_AddReal(result, "x", 0.5);
    EXPECT_EQ(Call("ds_map_find_value", {result, "id"}).Kind(), static_cast<uint32_t>(VALUE_INT64));
    const int32_t items = DsList_Create();
    Call("ds_list_add", {items, 1, 2});
    const int32_t item = DsMap_Create();
    // The map becomes entry 2, after the values 1 and 2, and carries the map mark, so the list now
    // owns it.
    DsList_AddMap(items, item);
    EXPECT_EQ(Number("ds_list_size", {items}), 3.0);
    EXPECT_EQ(DsList_Lookup(items)->GetValue(2)->kind, kValueMarkDsMap);
    DsMap_AddList(result, "items", items);
    DsMap_Destroy(result);
    // Destroying result must reach items through its mark, and item through the mark inside items.
    // The sum is 0 only if every earlier structure of this test is gone as well.
    EXPECT_EQ(DsMap_CountLive() + DsList_CountLive(), 0);

    const int32_t ids = DsList_Create();
    Call("ds_list_destroy", {ids});
    DsList_AddInt64(ids, 5);
    DsList_AddMap(ids, 0);
    DsList_Clear(ids);
    DsMap_AddReal(-1, "x", 1);
    // One report comes from each of the three list calls on the destroyed handle and one from the
    // map call on -1.
    EXPECT_EQ(ReportCapture::Missing(), 4);

    const int32_t q = Handle("ds_queue_create");
    Call("ds_queue_enqueue", {q, 1, 2});
    EXPECT_EQ(DsQueue_Size(q), 2);
    EXPECT_EQ(DsQueue_Size(-1), 0);
    Val out;
    DsQueue_Dequeue(q, &out.v);
    EXPECT_EQ(out.Real(), 1.0);
}

} // namespace
