// Arrays: sharing, owners, copy-on-write, growth, the out-of-range record and the
// owner fields of value blocks that move.
#include "MemoryManager.h"
#include "ScriptValue.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Messages = std::vector<std::string>;

// Returns -1 for a missing element, so the caller's comparison fails instead of reading through a
// null pointer. No test here stores -1.
double NumberAt(ScriptValue* array, int32_t index)
{
    ScriptValue* element = GetArrayElement(array, index);
    EXPECT_NE(element, nullptr) << index;
    if (!element)
        return -1;
    EXPECT_EQ(ValueKindOf(element), VALUE_NUMBER) << index;
    return element->real;
}

// Leaves an array [first, second] in slot 0 of outer with no owner: the value it was
// built in has been released.
void StoreOwnerlessPair(ScriptValue* outer, double first, double second)
{
    // The writes make inner the owner, and the indexed store gives slot 0 a second reference. When
    // inner leaves scope the count falls back to 1 and the owner is cleared, since it named inner.
    ScopedValue inner;
    WriteNumber(&inner.v, 0, first);
    WriteNumber(&inner.v, 1, second);
    WriteIndexedValue(outer, &inner.v, 0);
}

void SelfAssignKeepsCountAndOwner()
{
    ScopedValue a;
    WriteNumber(&a.v, 0, 1);
    // With a single reference, releasing the target before taking the source would free the array
    // that is being assigned.
    AssignValue(&a.v, &a.v);
    EXPECT_EQ(a.v.arr->refCount.load(), 1);
    EXPECT_EQ(a.v.arr->Owner(), &a.v);
}

void AssignOnlyHoldersStringElement()
{
    ScopedValue a;
    {
        // The block ends before the assignment, so the array element is the string's sole holder
        // by then.
        ScopedValue text("element");
        WriteIndexedValue(&a.v, &text.v, 0);
    }
    // The source element lies inside the array that this assignment releases. The string must gain
    // its new reference before the old array goes, or both would be freed together.
    AssignValue(&a.v, GetArrayElement(&a.v, 0));
    ASSERT_EQ(ValueKindOf(&a.v), VALUE_STRING);
    EXPECT_STREQ(ValueStringText(&a.v), "element");
    EXPECT_EQ(a.v.str->refCount.load(), 1);
}

void AssignOnlyHoldersArrayElement()
{
    ScopedValue a;
    StoreOwnerlessPair(&a.v, 7, 8);
    // The raw pointer is fetched first because the assignment below frees the element it is read
    // from.
    RefArray* inner = GetArrayElement(&a.v, 0)->arr;
    EXPECT_EQ(inner->Owner(), nullptr);
    // Assigning from an array without an owner makes the source element the owner. That element
    // then dies with the outer array, and the owner must be cleared with it or it would point into
    // freed memory.
    AssignValue(&a.v, GetArrayElement(&a.v, 0));
    ASSERT_EQ(a.v.arr, inner);
    EXPECT_EQ(inner->refCount.load(), 1);
    EXPECT_EQ(inner->Owner(), nullptr) << "the element it came from was freed with the outer array";
    EXPECT_EQ(NumberAt(&a.v, 1), 8);

    // The element as owner (an indexed read makes it one), then freed the same way.
    ScopedValue b;
    StoreOwnerlessPair(&b.v, 1, 2);
    {
        // The block drops x again, so the inner array is back to one holder while its element
        // stays recorded as owner.
        ScopedValue x;
        ReadIndexedValue(&x.v, &b.v, 0);
    }
    EXPECT_EQ(GetArrayElement(&b.v, 0)->arr->Owner(), GetArrayElement(&b.v, 0));
    AssignValue(&b.v, GetArrayElement(&b.v, 0));
    EXPECT_EQ(b.v.arr->Owner(), nullptr);

    // Without an owner the next holder's write is still copy-on-write when shared.
    ScopedValue c;
    AssignValue(&c.v, &a.v);
    EXPECT_EQ(inner->Owner(), &a.v);
    // The assignment made a the owner, so c is a sharer that does not own the array, and its write
    // goes to a copy.
    WriteNumber(&c.v, 0, 99);
    EXPECT_EQ(NumberAt(&a.v, 0), 7);
    EXPECT_EQ(NumberAt(&c.v, 0), 99);
}

void OwnerAfterCopyAndRelease()
{
    ScopedValue b, d;
    {
        ScopedValue c;
        WriteNumber(&c.v, 0, 1);
        CopyValue(&b.v, &c.v);
        EXPECT_EQ(c.v.arr->Owner(), &c.v) << "a copy leaves an existing owner alone";
        EXPECT_EQ(c.v.arr->refCount.load(), 2);
    }
    // The owner named c, which has been released. The array lives on through b, but b does not
    // inherit ownership just by holding it.
    EXPECT_EQ(b.v.arr->Owner(), nullptr);
    CopyValue(&d.v, &b.v);
    EXPECT_EQ(b.v.arr->Owner(), &b.v) << "the source of a copy owns an array without owner";
    FreeValuePayload(&b.v);
    // The reference was dropped by the line above; marking b undefined keeps its own cleanup from
    // dropping it a second time.
    SetUndefined(&b.v);
    EXPECT_EQ(d.v.arr->Owner(), nullptr);
    EXPECT_EQ(d.v.arr->refCount.load(), 1);
    EXPECT_EQ(NumberAt(&d.v, 0), 1);
}

void Index40000MakesTwoRows()
{
    ScopedValue a;
    // A row spans 32000 indexes, so 40000 is row 1, column 8000. Row 1 therefore needs 8001
    // elements, while row 0 exists but has no storage.
    WriteNumber(&a.v, 40000, 5);
    ASSERT_EQ(a.v.arr->rowCount, 2);
    EXPECT_EQ(a.v.arr->rows[0].length, 0);
    EXPECT_EQ(a.v.arr->rows[0].elements, nullptr);
    EXPECT_EQ(a.v.arr->rows[1].length, 8001);
    EXPECT_EQ(NumberAt(&a.v, 40000), 5);
    // Index 39999 lies in the gap that the write skipped, and such elements read as the number 0.
    EXPECT_EQ(NumberAt(&a.v, 32000 + 7999), 0);
    EXPECT_EQ(a.v.arr->Owner(), &a.v);
}

void TwoDimensionalWriteOnEmptyValue()
{
    ScopedValue a;
    // The combined index is 2 * 32000 + 5 = 64005. Only the row written to gets elements, six of
    // them for columns 0 to 5.
    WriteNumber(&a.v, Index2(2, 5), 3);
    ASSERT_EQ(a.v.arr->rowCount, 3);
    EXPECT_EQ(a.v.arr->rows[0].length, 0);
    EXPECT_EQ(a.v.arr->rows[1].length, 0);
    EXPECT_EQ(a.v.arr->rows[2].length, 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(NumberAt(&a.v, Index2(2, i)), 0);
    EXPECT_EQ(NumberAt(&a.v, Index2(2, 5)), 3);
}

void CopyThenWriteThroughCopy()
{
    ScopedValue a, b;
    WriteNumber(&a.v, 0, 10);
    AssignValue(&b.v, &a.v);
    EXPECT_EQ(a.v.arr->refCount.load(), 2);
    // The array has two holders and b is not its owner, so b gets its own copy with itself as
    // owner and the count on a's array returns to 1.
    WriteNumber(&b.v, 0, 1);
    EXPECT_NE(b.v.arr, a.v.arr);
    EXPECT_EQ(NumberAt(&a.v, 0), 10);
    EXPECT_EQ(NumberAt(&b.v, 0), 1);
    EXPECT_EQ(a.v.arr->refCount.load(), 1);
    EXPECT_EQ(b.v.arr->Owner(), &b.v);
}

void CopyThenWriteThroughOwner()
{
    ScopedValue a, b;
    WriteNumber(&a.v, 0, 10);
    AssignValue(&b.v, &a.v);
    // Ownership decides here, not the count: a owns the array, so its write lands in place and b
    // sees it although two values share the array.
    WriteNumber(&a.v, 0, 1);
    EXPECT_EQ(b.v.arr, a.v.arr) << "the owner writes in place";
    EXPECT_EQ(NumberAt(&b.v, 0), 1);
    EXPECT_EQ(a.v.arr->refCount.load(), 2);
}

void OutOfRangeReadRecordsIt()
{
    CapturedErrors errors;
    // d starts as a string so that the failed read below can be seen to replace it with the number
    // 0 instead of leaving the old value.
    ScopedValue a, d("replaced");
    WriteNumber(&a.v, 2, 9);
    EXPECT_EQ(ArrayElementAt(&a.v, 5), nullptr);
    // Index 32000 is row 1, column 0. The array has one row, so the first index is reported and
    // the column is not reached.
    EXPECT_EQ(ArrayElementAt(&a.v, 32000), nullptr);
    EXPECT_EQ(errors.Messages(), (Messages{"second index out of bounds request 0,5 maximum size is 3",
                                           "first index out of bounds request 1 maximum size is 1"}));

    // This read reports failure through its result and the global record. It adds no message,
    // which is why the count at the end is still 2.
    EXPECT_FALSE(ReadIndexedValue(&d.v, &a.v, 5));
    EXPECT_EQ(ValueKindOf(&d.v), VALUE_NUMBER);
    EXPECT_EQ(d.v.real, 0);
    // A reference to the global record, so the checks further down see the state after the latest
    // access.
    const ArrayOutOfRangeRecord& r = g_ArrayOutOfRange;
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second, 5);
    EXPECT_EQ(r.rowCount, 1);
    EXPECT_EQ(r.rowLength, 3);

    EXPECT_FALSE(ReadIndexedValue(&d.v, &a.v, Index2(3, 0)));
    EXPECT_EQ(r.rowCount, 1);
    EXPECT_EQ(r.rowLength, -1) << "that row does not exist";
    EXPECT_EQ(a.v.arr->rowCount, 1) << "an out-of-range read never grows";

    // A successful read clears the flag, so the record tells about the last access and has to be
    // looked at before the next one.
    EXPECT_TRUE(ReadIndexedValue(&d.v, &a.v, 2));
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(d.v.real, 9);
    EXPECT_EQ(errors.Messages().size(), 2u);
}

void NegativeIndexStoresNothing()
{
    ScopedValue a;
    WriteNumber(&a.v, 0, 4);
    // The division gives row -1, column 0. Nothing is stored or grown, and the record reports
    // length -1 because that row does not exist.
    WriteNumber(&a.v, -32000, 1);
    const ArrayOutOfRangeRecord& r = g_ArrayOutOfRange;
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.first, -1);
    EXPECT_EQ(r.second, 0);
    EXPECT_EQ(r.rowCount, 1);
    EXPECT_EQ(r.rowLength, -1);
    EXPECT_EQ(a.v.arr->rowCount, 1);
    EXPECT_EQ(a.v.arr->rows[0].length, 1);

    WriteNumber(&a.v, -1, 1); // row 0, column -1
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second, -1);
    // Row 0 does exist, so its real length of 1 is recorded although the column is out of range.
    EXPECT_EQ(r.rowLength, 1);
    EXPECT_EQ(GetArrayElementForWrite(&a.v, -32000), nullptr);
    // The index is 32000 - 1 = 31999, the last column of row 0, which is still valid. The write
    // access grows row 0 up to it, and the plain lookup then finds the same element.
    ScriptValue* last = GetArrayElementForWrite(&a.v, Index2(1, 0) - 1);
    EXPECT_EQ(last, GetArrayElement(&a.v, 31999));
    EXPECT_EQ(NumberAt(&a.v, 0), 4);
}

void NoIndexReadSharesTheHolder()
{
    ScopedValue a, d;
    WriteNumber(&a.v, 0, 1);
    // The marker asks for the whole value, so d takes a reference to the same array instead of an
    // element.
    EXPECT_TRUE(ReadIndexedValue(&d.v, &a.v, kArrayNoIndex));
    EXPECT_EQ(d.v.arr, a.v.arr);
    EXPECT_EQ(a.v.arr->refCount.load(), 2);
    // Source and target are the same value here; dropping the old reference without care would
    // lose a count or free the array.
    WriteIndexedValue(&d.v, &d.v, kArrayNoIndex);
    EXPECT_EQ(a.v.arr->refCount.load(), 2) << "a whole-value self store changes nothing";
}

void NonArraysAndUnsetValues()
{
    CapturedErrors errors;
    ScopedValue number(3.0), d, unset;
    SetUnset(&unset.v);
    // Lookups on a non-array differ: ArrayElementAt hands back the value itself as if it were the
    // element, while GetArrayElement below returns null.
    EXPECT_EQ(ArrayElementAt(&number.v, 0), &number.v);
    EXPECT_TRUE(ReadIndexedValue(&d.v, &number.v, 1));
    EXPECT_EQ(d.v.real, 3);
    EXPECT_TRUE(ReadIndexedValue(&d.v, &number.v, kArrayNoIndex));
    EXPECT_EQ(GetArrayElement(&unset.v, 0), nullptr);
    EXPECT_EQ(GetArrayElement(&number.v, 0), nullptr);
    // Five calls leave three messages, compared in the order they were raised; the whole-value
    // read and one lookup stay quiet.
    EXPECT_EQ(errors.Messages(), (Messages{"trying to index variable that is not an array",
                                           "trying to index a variable which is not an array",
                                           "ARRAY argument is unset"}));
}

void WritesTurnOtherKindsIntoArrays()
{
    ScopedValue text("gone"), keep;
    // The second holder keeps the string alive, so its count can be read after text has let go of
    // it: 2 before, 1 after.
    AssignValue(&keep.v, &text.v);
    text.v.flags = 7;
    // Asking for a writable element replaces the string by an array and clears the flags, unlike
    // the indexed store further down, which keeps them.
    ASSERT_NE(GetArrayElementForWrite(&text.v, 2), nullptr);
    EXPECT_EQ(ValueKindOf(&text.v), VALUE_ARRAY);
    EXPECT_EQ(text.v.flags, 0u);
    EXPECT_EQ(text.v.arr->rows[0].length, 3);
    EXPECT_EQ(keep.v.str->refCount.load(), 1) << "the old string was released";

    ScopedValue flagged(1.0);
    flagged.v.flags = 7;
    flagged.v.kind |= kValueMarkDsMap;
    WriteNumber(&flagged.v, 0, 2);
    EXPECT_EQ(flagged.v.flags, 7u) << "an indexed store keeps the flags";
    // Compared with the raw kind, so the map mark must be gone once the value has become an array.
    EXPECT_EQ(flagged.v.kind, uint32_t{VALUE_ARRAY});
}

void CopyOnWriteIsOneLevelDeep()
{
    ScopedValue a, b;
    {
        ScopedValue text("shared");
        WriteIndexedValue(&a.v, &text.v, 1);
    }
    StoreOwnerlessPair(&a.v, 1, 2);
    RefArray* inner = GetArrayElement(&a.v, 0)->arr;
    AssignValue(&b.v, &a.v);
    // b does not own the outer array, so this write copies the row. The copied elements still
    // refer to the same inner array and string, which raises both counts to 2, and a's row keeps
    // its length of 2.
    WriteNumber(&b.v, 2, 3);
    ASSERT_NE(b.v.arr, a.v.arr);
    EXPECT_EQ(GetArrayElement(&b.v, 0)->arr, inner);
    EXPECT_EQ(inner->refCount.load(), 2);
    EXPECT_EQ(inner->Owner(), GetArrayElement(&a.v, 0)) << "the source element owns it";
    EXPECT_EQ(GetArrayElement(&b.v, 1)->str, GetArrayElement(&a.v, 1)->str);
    EXPECT_EQ(GetArrayElement(&a.v, 1)->str->refCount.load(), 2);
    EXPECT_EQ(a.v.arr->rows[0].length, 2);
}

// The cases are plain functions returning void because the ASSERT macros leave the function they
// stand in. A failed case thus ends early and the loop goes on with the next one.
struct EdgeCase {
    const char* name;
    void (*run)();
};

TEST(RefArray, EdgeCases)
{
    const EdgeCase cases[] = {
        {"self-assign keeps counts and owner", SelfAssignKeepsCountAndOwner},
        {"assigning the only holder's string element", AssignOnlyHoldersStringElement},
        {"assigning the only holder's array element", AssignOnlyHoldersArrayElement},
        {"the owner after a copy and after its release", OwnerAfterCopyAndRelease},
        {"index 40000 gives rows 0 and 1, row 1 of length 8001", Index40000MakesTwoRows},
        {"a[2,5] on an empty value", TwoDimensionalWriteOnEmptyValue},
        {"b = a; b[0] = 1 copies", CopyThenWriteThroughCopy},
        {"b = a; a[0] = 1 writes in place", CopyThenWriteThroughOwner},
        {"the out-of-range record", OutOfRangeReadRecordsIt},
        {"index -32000 stores nothing", NegativeIndexStoresNothing},
        {"the no-index marker shares the holder", NoIndexReadSharesTheHolder},
        {"non-arrays and unset values", NonArraysAndUnsetValues},
        {"indexed writes into other kinds", WritesTurnOtherKindsIntoArrays},
        {"copy-on-write is one level deep", CopyOnWriteIsOneLevelDeep},
    };
    for (const EdgeCase& c : cases) {
        // Adds the case name to each failure reported inside the function.
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(RefArray, CombinedIndexSplitsTowardZero)
{
    // Quotient and remainder both take the sign of the index, so -1 is row 0, column -1. INT32_MIN
    // splits as -67108 * 32000 - 27648, and joining the two parts again gives the index.
    const struct {
        int32_t index, first, second;
    } cases[] = {
        {0, 0, 0},          {31999, 0, 31999},  {32000, 1, 0},     {40000, 1, 8000},
        {-1, 0, -1},        {-32000, -1, 0},    {-32001, -1, -1},  {INT32_MIN, -67108, -27648},
        {INT32_MAX, 67108, 27647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArrayIndexFirst(c.index), c.first) << c.index;
        EXPECT_EQ(ArrayIndexSecond(c.index), c.second) << c.index;
    }
}

TEST(RefArray, OwnerFollowsItsValueWhenTheRowMoves)
{
    ScopedValue outer, x;
    StoreOwnerlessPair(&outer.v, 1, 2);
    // The indexed read makes the element in outer the owner, since the array had none, and leaves
    // x as a second holder.
    ReadIndexedValue(&x.v, &outer.v, 0);
    RefArray* inner = x.v.arr;
    // Kept for comparing addresses; once the row has moved it must not be read through.
    ScriptValue* before = GetArrayElement(&outer.v, 0);
    ASSERT_EQ(inner->Owner(), before);

    WriteNumber(&outer.v, 500, 1); // the row outgrows its pooled block
    ScriptValue* after = GetArrayElement(&outer.v, 0);
    ASSERT_NE(after, before);
    // Owners are stored as the address of a value. When the row moves, the inner array must
    // follow, or the write through the moved element below would no longer count as the owner's.
    EXPECT_EQ(inner->Owner(), after);

    WriteNumber(&x.v, 0, 42); // not the owner: copies
    EXPECT_EQ(NumberAt(after, 0), 1);
    WriteNumber(after, 0, 43); // the owner: in place
    EXPECT_EQ(after->arr, inner);
    EXPECT_EQ(NumberAt(after, 0), 43);
}

TEST(RefArray, StoringAnElementOfTheGrowingRowReadsItBeforeTheMove)
{
    ScopedValue a;
    {
        ScopedValue text("keep");
        WriteIndexedValue(&a.v, &text.v, 0);
    }
    // The source pointer refers to the row that grows from 1 to 601 elements. The string must be
    // taken before the block moves, or it would be read from released memory; afterwards both
    // slots share it.
    WriteIndexedValue(&a.v, GetArrayElement(&a.v, 0), 600);
    EXPECT_STREQ(ValueStringText(GetArrayElement(&a.v, 600)), "keep");
    EXPECT_EQ(GetArrayElement(&a.v, 0)->str->refCount.load(), 2);
}

TEST(RefArray, GrowValueBlockRelocatesOrClearsOwners)
{
    auto* block = static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(2 * sizeof(ScriptValue)));
    WriteNumber(&block[0], 0, 1);
    // Gives the array a second holder in the same block while block[0] stays the owner.
    CopyValue(&block[1], &block[0]);
    RefArray* array = block[0].arr;
    ASSERT_EQ(array->Owner(), &block[0]);

    // The block is handed over: it comes from the memory manager, and from here on only the
    // returned address may be used. The 62 added slots must read as the number 0.
    ScriptValue* grown = GrowValueBlock(block, 2, 64);
    ASSERT_NE(grown, block);
    EXPECT_EQ(array->Owner(), &grown[0]);
    for (int i = 2; i < 64; ++i) {
        EXPECT_EQ(grown[i].kind, uint32_t{VALUE_NUMBER});
        EXPECT_EQ(grown[i].real, 0);
    }

    // An owner that named a slot now holding something else is cleared.
    ScriptValue moved[2];
    // A bitwise copy stands for a block that has been moved. It takes no references, so moved and
    // grown now name the same two counted ones.
    std::memcpy(static_cast<void*>(moved), grown, sizeof moved);
    SetReal(&moved[0], 5);
    // The owner is the old address of slot 0, which maps to moved[0]. That slot now holds a
    // number, so there is no array value left to point to.
    RelocateArrayOwners(moved, 2, grown);
    EXPECT_EQ(array->Owner(), nullptr);

    // The array has two references and gets two releases: one through moved[1] and one through
    // grown[0]. Their bitwise twins must not be released as well.
    FreeValuePayload(&moved[1]);
    FreeValuePayload(&grown[0]);
    MEM_FREE(grown);
}

} // namespace
