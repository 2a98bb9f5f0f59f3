// The debugger's wire records against bytes made by Python's struct from the
// packet tables (debug_records.golden), and the ids that stand in for arrays,
// objects and code: what they name while it lives, nothing once it is gone or
// when an id of another sort or one never handed out comes back.
#include "Buffer.h"
#include "CCode.h"
#include "CInstance.h"
#include "DebugDumps.h"
#include "DebugStructure.h"
#include "RunnerHooks.h"
#include "DebugGolden.h"
#include "DebugRecords.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "ObjectTable.h"
#include "ScriptValue.h"
#include "VMBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds hand-made values, code units, objects and request bytes to the debugger's writers, id
// tables and readers, and checks the result against golden hex, words built in the test or exact
// lengths. The fixture clears the id table around each test, so ids can be written out as 1 and 2
// in the order of first use. Code units are found while they live, so tests delete theirs before
// the bytes they view go away. Tests that switch Format2Game or the global object put the former
// value back.
std::map<std::string, std::string> Golden()
{
    return ReadGoldenBytes(std::string(VM_TEST_DATA) + "/debug_records.golden");
}

// The payload is written as a real whatever the kind, which lets the tests make bools, marked
// numbers and kinds that have no number of their own.
ScriptValue Number(double real, uint32_t kind = VALUE_NUMBER)
{
    ScriptValue value{};
    value.real = real;
    value.kind = kind;
    return value;
}

class DebugRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ObjectTable_Init();
        // The reference test names ids 1 and 2 outright, which holds only if numbering starts
        // afresh here.
        DebugRefs_Clear();
    }
    void TearDown() override { DebugRefs_Clear(); }

    // Writes the case through fill and compares it with the golden line.
    template <class Fill>
    void Expect(const char* name, Fill fill)
    {
        Buffer_Standard reply;
        fill(&reply);
        EXPECT_EQ(Hex(reply), golden.at(name)) << name;
    }

    std::map<std::string, std::string> golden = Golden();
};

TEST_F(DebugRecordsTest, ValueRecordsMatchTheTables)
{
    ScriptValue nullText{};
    nullText.kind = VALUE_STRING;
    // The value is a string whose text pointer is null, which is not the same as an empty text.
    nullText.str = new RefString(static_cast<const char*>(nullptr));
    ScriptValue text{};
    // The accented letter is two bytes in UTF-8, so these five letters take six bytes and a length
    // counted in letters would be wrong.
    MakeStringValue(&text, "h\xC3\xA9llo");
    ScriptValue i32{};
    i32.kind = VALUE_INT32;
    i32.v32 = -5;
    ScriptValue i64{};
    i64.kind = VALUE_INT64;
    // All eight bytes differ, so a swapped half or a wrong byte order shows in the hex.
    i64.v64 = 0x0123456789ABCDEF;
    ScriptValue minus2 = i64;
    minus2.v64 = -2;
    ScriptValue undefined{};
    SetUndefined(&undefined);
    ScriptValue unset{};
    SetUnset(&unset);

    Expect("string_null_text", [&](Buffer_Standard* b) { Debug_WriteValue(&nullText, b); });
    Expect("string_text", [&](Buffer_Standard* b) { Debug_WriteValue(&text, b); });
    Expect("int32_minus_5", [&](Buffer_Standard* b) { Debug_WriteValue(&i32, b); });
    Expect("int64", [&](Buffer_Standard* b) { Debug_WriteValue(&i64, b); });
    Expect("int64_minus_2", [&](Buffer_Standard* b) { Debug_WriteValue(&minus2, b); });
    // The number behind the undefined value shows where the first record ends: a byte too many or
    // too few would shift it.
    Expect("undefined_then_number", [&](Buffer_Standard* b) {
        Debug_WriteValue(&undefined, b);
        const ScriptValue two = Number(2.5);
        Debug_WriteValue(&two, b);
    });
    Expect("bool_true", [&](Buffer_Standard* b) {
        const ScriptValue yes = Number(1.0, VALUE_BOOL);
        Debug_WriteValue(&yes, b);
    });
    Expect("unset", [&](Buffer_Standard* b) { Debug_WriteValue(&unset, b); });
    Expect("vec3_null_iterator", [&](Buffer_Standard* b) {
        // All three kinds carry the real 7.0, so the golden line also fixes what becomes of a
        // payload under each kind.
        for (uint32_t kind : {VALUE_VEC3, VALUE_NULL, VALUE_ITERATOR}) {
            ScriptValue value = Number(7.0, kind);
            Debug_WriteValue(&value, b);
        }
    });
    Expect("marked_number", [&](Buffer_Standard* b) {
        // The mark is a bit joined to the kind, so a writer that compares the whole field with
        // VALUE_NUMBER would not recognise this value.
        const ScriptValue marked = Number(3.0, VALUE_NUMBER | kValueMarkDsMap);
        Debug_WriteValue(&marked, b);
    });
    // Only the two string values own a payload; the others hold plain numbers or nothing.
    FreeValuePayload(&nullText);
    FreeValuePayload(&text);
}

TEST_F(DebugRecordsTest, ListsTextsAndFieldsMatchTheTables)
{
    Expect("counted_list_and_absent", [](Buffer_Standard* b) {
        DebugCountedList list(b);
        // The caller writes an item's bytes itself and then reports it with Add. Finish closes the
        // list before anything else goes into the buffer.
        for (int32_t item : {7, -1, 9}) {
            DebugWrite_S32(b, item);
            list.Add();
        }
        list.Finish();
        DebugWrite_Absent(b);
    });
    Expect("null_text", [](Buffer_Standard* b) { DebugWrite_Text(b, nullptr); });
    Expect("fields", [](Buffer_Standard* b) {
        DebugWrite_U8(b, 0xAB);
        DebugWrite_U16(b, 0xBEEF);
        DebugWrite_U32(b, 0xBE11C0DE);
        DebugWrite_S32(b, -2);
        DebugWrite_F32(b, 1.5f);
        DebugWrite_F64(b, -0.25);
        // This value has no bits in its low half, so a writer that kept 32 bits would send only
        // zeros.
        DebugWrite_U64(b, uint64_t{1} << 40);
    });
}

TEST_F(DebugRecordsTest, ReferencesAreIdsThatAreLookedUp)
{
    ScriptValue array{};
    array.kind = VALUE_ARRAY;
    array.arr = CreateRefArray(&array);
    ScriptValue object{};
    object.kind = VALUE_OBJECT;
    object.obj = AllocObjectBase(0, VALUE_UNSET, false);
    // The array is written twice with the object between, so its second record must repeat the
    // first id rather than take a third.
    Expect("array_object_array", [&](Buffer_Standard* b) {
        Debug_WriteValue(&array, b);
        Debug_WriteValue(&object, b);
        Debug_WriteValue(&array, b);
    });
    ScriptValue nullArray{};
    nullArray.kind = VALUE_ARRAY;
    Expect("null_array", [&](Buffer_Standard* b) { Debug_WriteValue(&nullArray, b); });

    // Arrays and objects draw ids from one sequence: the array came first and is 1, the object is
    // 2.
    EXPECT_EQ(DebugRef_FindArray(1), array.arr);
    EXPECT_EQ(DebugRef_FindObject(2), object.obj);
    // An id of another sort, one never handed out and 0 name nothing.
    EXPECT_EQ(DebugRef_FindObject(1), nullptr);
    EXPECT_EQ(DebugRef_FindArray(2), nullptr);
    EXPECT_EQ(DebugRef_FindArray(99), nullptr);
    EXPECT_EQ(DebugRef_FindObject(0), nullptr);

    // The game lets both go: the array lives on for the debugger until the
    // prune, the object's id stops naming it as soon as it is freed.
    RefArray* held = array.arr;
    ReleaseRefArray(array.arr, &array);
    FreeObject(object.obj, false);
    // Only the address is compared: the table's own hold on the array is what keeps it findable
    // after the release.
    EXPECT_EQ(DebugRef_FindArray(1), held);
    EXPECT_EQ(DebugRef_FindObject(2), nullptr);
    // The prune drops the array, which nobody but the debugger holds now, and the entry of the
    // freed object, leaving the table empty.
    DebugRefs_Prune();
    EXPECT_EQ(DebugRef_FindArray(1), nullptr);
    EXPECT_EQ(DebugRefs_Count(), 0);
    // A new object in the freed one's memory gets a new id; the old stays unknown.
    QZObjectBase* again = AllocObjectBase(0, VALUE_UNSET, false);
    const uint64_t newId = DebugRef_Object(again);
    // Numbering goes on after the prune although the count is back at 0; a reused 2 would make an
    // old id name the wrong object.
    EXPECT_NE(newId, 2u);
    EXPECT_EQ(DebugRef_FindObject(newId), again);
    EXPECT_EQ(DebugRef_FindObject(2), nullptr);
    FreeObject(again, false);
}

TEST_F(DebugRecordsTest, PointerIdsNeverGrowPastTheirLimit)
{
    // The address is made up and serves only as a key, so it must not be read through.
    const uint64_t first = DebugRef_Pointer(reinterpret_cast<void*>(0x1000));
    EXPECT_EQ(DebugRef_Pointer(reinterpret_cast<void*>(0x1000)), first);
    EXPECT_EQ(DebugRef_FindArray(first), nullptr);
    EXPECT_EQ(DebugRef_FindObject(first), nullptr);
    // These are 70000 different addresses, 4464 more than the limit checked below. With p at 256
    // the first address, 0x1000, comes round again.
    for (uintptr_t p = 1; p <= 70000; ++p)
        DebugRef_Pointer(reinterpret_cast<void*>(p * 16));
    EXPECT_LE(DebugRefs_Count(), 65536);
}

TEST_F(DebugRecordsTest, CodeAddressesNameTheBlockAndItsOffset)
{
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(16));
    auto makeUnit = [bytes](int32_t index, int32_t start) {
        auto* unit = new CCode(index, 0);
        unit->bytecode = new VMBuffer();
        unit->bytecode->code = bytes;
        unit->bytecode->size = 16;
        // Both units point at the same 16 bytes, which the test frees itself, so the buffers must
        // be marked as mere views.
        unit->bytecode->viewsGameData = true;
        unit->startOffset = start;
        return unit;
    };
    CCode* owner = makeUnit(5, 0);
    CCode* inside = makeUnit(9, 8);
    // The high word is the unit's index plus one, here 5 + 1, which leaves 0 free to mean no code.
    // The low word is the byte offset.
    const uint64_t block = uint64_t{6} << 32;
    EXPECT_EQ(Debug_CodeAddress(owner), block);
    // A function inside another unit's block carries that block's id.
    EXPECT_EQ(Debug_CodeAddress(inside), block);
    // Offsets count from the start of the block, not of the function: the inner unit starts at
    // byte 8, so its first instruction is block | 8.
    EXPECT_EQ(Debug_CodeAddress(inside, inside->startOffset), block | 8);

    int32_t offset = -1;
    // Byte 12 lies within the inner function too, yet the answer is the unit that starts the
    // block.
    EXPECT_EQ(Debug_FindCode(block | 12, &offset), owner);
    EXPECT_EQ(offset, 12);
    // In turn: one byte past the 16-byte block, the id the inner unit (9 + 1) would have if it
    // owned a block, zero, and an index no unit has.
    for (uint64_t unknown : {block | 16, uint64_t{10} << 32, uint64_t{0}, uint64_t{0xFFFFFFFF} << 32})
        EXPECT_EQ(Debug_FindCode(unknown, &offset), nullptr) << std::hex << unknown;
    delete inside;
    delete owner;
    EXPECT_EQ(Debug_FindCode(block, &offset), nullptr);
    // The bytes go last, after both units that view them.
    MemoryManager::Free(bytes);
}

TEST_F(DebugRecordsTest, RequestTextsStayWithinTheirBytes)
{
    struct Case {
        std::string bytes;
        const char* text; // null: refused
    };
    // The explicit lengths keep the zeros inside the literals, where a plain conversion would stop
    // at the first. A count of 0 must give an empty text and not null, since null means refused;
    // the last case has too few bytes for the count itself.
    const Case cases[] = {
        {std::string("\x04\0\0\0abc\0", 8), "abc"},
        {std::string("\x04\0\0\0abcd", 8), "abcd"},          // no zero of its own
        {std::string("\x00\0\0\0", 4), ""},
        {std::string("\x05\0\0\0abc\0", 8), nullptr},        // longer than the request
        {std::string("\xFF\xFF\xFF\xFF", 4), nullptr},
        {std::string("\x04\0", 2), nullptr},
    };
    for (const Case& c : cases) {
        DebugRequest request(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int64_t>(c.bytes.size()));
        // The text is a separate allocation that belongs to the caller, and it gets a closing zero
        // even where the request had none.
        char* text = Debug_ReadString(request);
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_FALSE(request.Failed());
        MemoryManager::Free(text);
    }
    // A count larger than the items the request holds reads as 0 and fails it.
    const uint32_t words[3] = {5, 1, 2};
    DebugRequest counted(reinterpret_cast<const uint8_t*>(words), sizeof words);
    // The count claims five items of 4 bytes, 20 in all, but only 8 bytes follow it.
    EXPECT_EQ(counted.Count(4), 0);
    EXPECT_TRUE(counted.Failed());
    // Words are still left, yet the read gives 0: once failed, a request stays failed.
    EXPECT_EQ(counted.U32(), 0u);
}

TEST_F(DebugRecordsTest, GameStructureCarriesEachUnitsBytecodePaddedToFourBytes)
{
    // Units of 6 and 8 bytes, and a function inside the first one's block.
    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    uint8_t eight[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    auto makeUnit = [](int32_t index, uint8_t* bytes, int32_t size, int32_t start, const char* name) {
        auto* unit = new CCode(index, 0);
        unit->bytecode = new VMBuffer();
        unit->bytecode->code = bytes;
        unit->bytecode->size = size;
        // The bytes are arrays on the stack, so deleting a unit must not free them.
        unit->bytecode->viewsGameData = true;
        unit->startOffset = start;
        unit->name = name;
        return unit;
    };
    // The order of creation matters, since the packet lists the newest unit first and the expected
    // bytes below are built in that order.
    CCode* first = makeUnit(3, six, 6, 0, "kzl_Script_six");
    CCode* second = makeUnit(4, eight, 8, 0, "kzl_Script_eight");
    CCode* inside = makeUnit(5, six, 6, 4, "kzl_Script_inner");

    Buffer_Standard reply;
    Debug_SendGameStructure(nullptr, &reply);
    uint32_t head[8];
    ASSERT_GE(reply.position, static_cast<int32_t>(sizeof head));
    std::memcpy(head, reply.data, sizeof head);
    EXPECT_EQ(head[0], 0xBE11C0DEu);
    // The second word is the length of the whole packet, the head included.
    EXPECT_EQ(head[1], static_cast<uint32_t>(reply.position));
    EXPECT_EQ(head[2], 2u);
    EXPECT_EQ(head[3], 0x5645525Fu);
    EXPECT_EQ(head[4], 9u);
    EXPECT_EQ(head[5], 6u);
    EXPECT_EQ(head[6], 0x434F4445u);
    // The count covers every living unit, so one left over from another test would break it.
    EXPECT_EQ(head[7], 3u);
    // Most recent first: the function (no block of its own), then 8 bytes, then 6 and two zeros.
    std::string expected;
    auto word = [&expected](uint32_t value) { expected.append(reinterpret_cast<const char*>(&value), 4); };
    auto text = [&](const char* t) {
        // As in the request texts, the length includes the closing zero.
        word(static_cast<uint32_t>(std::strlen(t) + 1));
        expected.append(t, std::strlen(t) + 1);
    };
    // Each line is one record: index, name, bytecode length, bytes. The inner function sends
    // length 0, as its bytes travel with the unit that owns the block.
    word(5), text("kzl_Script_inner"), word(0);
    word(4), text("kzl_Script_eight"), word(8), expected.append(reinterpret_cast<char*>(eight), 8);
    // The length stays 6 though 8 bytes are sent, so a reader has to round it up to a multiple of
    // four to find the next record.
    word(3), text("kzl_Script_six"), word(6), expected.append(reinterpret_cast<char*>(six), 6), expected.append(2, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.data) + sizeof head, expected.size()), expected);
    delete inside;
    delete second;
    delete first;
}

// Words of a reply, for the lists whose items are all four-byte fields.
std::vector<uint32_t> Words(const Buffer_Standard& reply)
{
    // Up to three bytes left over at the end would be dropped, so this suits only replies whose
    // length is a multiple of four.
    std::vector<uint32_t> words(static_cast<size_t>(reply.position) / 4);
    std::memcpy(words.data(), reply.data, words.size() * 4);
    return words;
}

TEST_F(DebugRecordsTest, UnsetGlobalsAreLeftOutAndUnsetLocalsSent)
{
    QZObjectBase* globals = AllocObjectBase(0, VALUE_UNSET, false);
    globals->EnsureSlotMap();
    ScriptValue* set = globals->GetOrAllocSlot(3);
    set->kind = VALUE_INT32;
    set->v32 = 9;
    // Slot 4 exists but holds the unset kind, which is the case the globals skip and the locals
    // keep.
    SetUnset(globals->GetOrAllocSlot(4));
    QZObjectBase* saved = g_GlobalObject;
    g_GlobalObject = globals;
    const bool format2 = Format2Game;
    Format2Game = false;
    Buffer_Standard reply;
    Debug_WriteGlobals(&reply, true);
    // Old runtime: no name field; the unset slot 4 is not counted.
    EXPECT_EQ(Words(reply), (std::vector<uint32_t>{1, 3, VALUE_INT32, 9}));

    // New runtime: the name goes once after a game-structure packet, then u32 0.
    Format2Game = true;
    Debug_ResetGlobalNameMarks(8);
    Buffer_Standard first;
    Debug_WriteGlobals(&first, true);
    // That makes 27 bytes, which is no whole number of words, so only the length is compared here.
    EXPECT_EQ(first.position, 4 + 4 + 4 + 7 + 8) << "count, slot, \"<null>\" with its length, value";
    Buffer_Standard second;
    Debug_WriteGlobals(&second, true);
    // The same variable again: a single 0 now stands where the name's length and text were.
    EXPECT_EQ(Words(second), (std::vector<uint32_t>{1, 3, 0, VALUE_INT32, 9}));
    Buffer_Standard unwanted;
    Debug_WriteGlobals(&unwanted, false);
    // With the flag false the list is still present, as a count of 0.
    EXPECT_EQ(Words(unwanted), (std::vector<uint32_t>{0}));
    Debug_FreeGlobalNameMarks();
    Format2Game = format2;
    // The former global object is put back before the test's own one is freed at the end, so the
    // global never points at freed memory.
    g_GlobalObject = saved;

    // Locals keep their unset slots, as kind 0x00FFFFFF with no payload.
    Buffer_Standard locals;
    // The same object now serves as the locals. Their ids are the slot number plus 200000, so slot
    // 3 becomes 200003.
    Debug_WriteLocals(&locals, globals, true);
    const std::vector<uint32_t> setFirst = {2, 200003, VALUE_INT32, 9, 200004, 0x00FFFFFF};
    const std::vector<uint32_t> unsetFirst = {2, 200004, 0x00FFFFFF, 200003, VALUE_INT32, 9};
    const std::vector<uint32_t> words = Words(locals);
    // Either order is accepted, because the order in which the slots are visited is not part of
    // the format.
    EXPECT_TRUE(words == setFirst || words == unsetFirst) << words.size();
    FreeObject(globals, false);
}

TEST_F(DebugRecordsTest, InstanceRecordsHaveALayerOnlyInTheNewRuntime)
{
    auto* instance = new CInstance(3, 4, 77, 0, false);
    ScriptValue* variable = instance->GetOrAllocSlot(5);
    // Whatever the slot held is released before its kind and payload are overwritten, or a payload
    // it owned would be lost.
    ReleaseValue(variable);
    variable->kind = VALUE_INT32;
    variable->v32 = -5;
    const bool format2 = Format2Game;
    for (const bool newRuntime : {true, false}) {
        Format2Game = newRuntime;
        Buffer_Standard reply;
        Debug_WriteInstance(&reply, instance);
        // 80 or 79 four-byte fields, then {count 1, id 100005, int32 -5}.
        const int32_t fields = newRuntime ? 80 : 79;
        // Checked with ASSERT because the copy below reads up to this length: 336 bytes in the new
        // runtime, 332 in the old.
        ASSERT_EQ(reply.position, fields * 4 + 16) << newRuntime;
        int32_t tail[4];
        std::memcpy(tail, reply.data + fields * 4, sizeof tail);
        EXPECT_EQ(tail[0], 1);
        // An instance variable's id is its slot number plus 100000, where locals add 200000.
        EXPECT_EQ(tail[1], 100005);
        EXPECT_EQ(tail[2], VALUE_INT32);
        EXPECT_EQ(tail[3], -5);
    }
    Format2Game = format2;
    delete instance;
}

} // namespace
