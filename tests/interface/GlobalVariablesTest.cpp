// Global variables: reads and writes by id on the global object, the method value
// of an unset global named like a built-in, the flags, and the saved block with
// its golden bytes, its round trip and the blocks it refuses.
#include "CScriptRef.h"
#include "GlobalVariables.h"
#include "IBuffer.h"
#include "InterfaceTestSupport.h"
#include "ObjectAlloc.h"
#include "ObjectTable.h"
#include "ValueBuffer.h"
#include "core/MemoryTestBuffer.h"
#include "core/ValueTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "GlobalBlockVectors.inc"

namespace {

// Two digits make one byte, so "0A1" gives the single byte 10 and the odd digit is dropped. A pair
// such as "zz" makes std::stoi throw.
std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

// Its body does not matter: the test compares its address with the method's native pointer, so it
// must be a different function from NoOpBuiltin.
void NativeShow(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}

class GlobalVariablesTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // The fixture owns this object and g_GlobalObject only borrows it. A test may therefore
        // set the global pointer to null and the object is still deleted in TearDown.
        m_global = new QZObjectBase(8, VALUE_UNSET);
        g_GlobalObject = m_global;
        // The capacity of 8 leaves slots 5 to 7 free, and tests define further globals there.
        Code_Variable_Init(8, 4);
        const char* names[] = {"score", "player_name", "grid", "big", "nothing"};
        for (int32_t i = 0; i < 5; ++i)
            Code_Variable_Define(names[i], kScopeGlobal, i);
        // Brings the flag array back to 10000 entries, since a load in an earlier test can leave
        // it with another length.
        ResetGlobalVariableFlags();
    }

    void TearDown() override
    {
        // Cleared before the delete so that the global pointer does not refer to an object being
        // destroyed.
        g_GlobalObject = nullptr;
        delete m_global;
        InterfaceTest::TearDown();
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // after a refused write.
    static void SetGlobal(int32_t slot, const ScriptValue* value)
    {
        ASSERT_TRUE(SetGlobalVariable(kVariableSlotIdBase + slot, kNoArrayIndex, value));
    }

    // Goes straight to the object's slot instead of through GetGlobalVariable, which lets tests
    // see the flags and the array owner as well.
    ScriptValue* Cell(int32_t slot) { return m_global->GetSlot(slot); }

    // The five globals and three flags of the golden block.
    std::vector<uint8_t> Golden() const { return FromHex(kGlobalBlockHex); }

    QZObjectBase* m_global = nullptr;
};

TEST_F(GlobalVariablesTest, WritesKeepPropertyFlagsAndNewOnesGetSeven)
{
    ScopedValue two(2.0);
    SetGlobal(0, &two.v);
    EXPECT_EQ(Cell(0)->flags, 7u);
    // Lowered by hand to a value that a new slot would not have. The next write also changes the
    // kind from number to string and must still leave the 1.
    Cell(0)->flags = 1;
    ScopedValue text("three");
    SetGlobal(0, &text.v);
    EXPECT_EQ(Cell(0)->flags, 1u);

    ScopedValue out;
    EXPECT_TRUE(GetGlobalVariable(kVariableSlotIdBase, kNoArrayIndex, &out.v));
    EXPECT_STREQ(out.v.str->text, "three");

    ScopedValue element(9.0);
    // The global "grid" has no value yet, so this write has to make the array before it can store
    // the element.
    ASSERT_TRUE(SetGlobalVariable(kVariableSlotIdBase + 2, Index2(1, 1), &element.v));
    EXPECT_TRUE(GetGlobalVariable(kVariableSlotIdBase + 2, Index2(1, 1), &out.v));
    EXPECT_EQ(out.v.real, 9.0);
}

TEST_F(GlobalVariablesTest, ReadsOfUnsetGlobalsMakeNoSlot)
{
    ScopedValue out;
    // Reading a global that was never written succeeds and gives an unset value; it is not
    // reported as a failure.
    EXPECT_TRUE(GetGlobalVariable(kVariableSlotIdBase + 4, kNoArrayIndex, &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNSET);
    // The slot map may not exist before the first write, and a missing map counts as zero entries.
    EXPECT_EQ(m_global->slotMap ? m_global->slotMap->Count() : 0, 0);
}

TEST_F(GlobalVariablesTest, WithoutAGlobalObjectNothingIsRead)
{
    g_GlobalObject = nullptr;
    ScopedValue value(1.0);
    ScopedValue out;
    EXPECT_FALSE(SetGlobalVariable(kVariableSlotIdBase, kNoArrayIndex, &value.v));
    EXPECT_FALSE(GetGlobalVariable(kVariableSlotIdBase, kNoArrayIndex, &out.v));
}

TEST_F(GlobalVariablesTest, AnUnsetGlobalNamedLikeABuiltinReadsAsItsMethod)
{
    Code_Function_Add("scr_move", &NoOpBuiltin, 0);
    Code_Function_Add("show_message", &NativeShow, 1);
    Code_Variable_Define("show_message", kScopeGlobal, 5);
    Code_Variable_Define("scr_move", kScopeGlobal, 6);
    // Index 0 is a valid script, so "scr_move" counts as found and only -1 means there is none.
    // "show_message" gets -1 and falls through to the built-in function.
    InterfaceHooks.findScript = [](const char* name) { return std::strcmp(name, "scr_move") == 0 ? 0 : -1; };

    ScopedValue out;
    EXPECT_TRUE(GetGlobalVariable(kVariableSlotIdBase + 5, kNoArrayIndex, &out.v));
    ASSERT_EQ(ValueKindOf(&out.v), VALUE_OBJECT);
    auto* method = static_cast<CScriptRef*>(out.v.obj);
    EXPECT_EQ(method->kind, OBJECT_KIND_CALLABLE);
    EXPECT_EQ(method->native, &NativeShow);
    // The test disposes of the method itself: out of the object table first, then deleted. Setting
    // the value to undefined afterwards keeps it from pointing at freed memory when it goes out of
    // scope.
    ObjectTable_Remove(method);
    delete method;
    SetUndefined(&out.v);

    EXPECT_TRUE(GetGlobalVariable(kVariableSlotIdBase + 6, kNoArrayIndex, &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_UNSET) << "a script of that name comes first";

    ScopedValue set(1.0);
    SetGlobal(5, &set.v);
    EXPECT_TRUE(GetGlobalVariable(kVariableSlotIdBase + 5, kNoArrayIndex, &out.v));
    EXPECT_EQ(ValueKindOf(&out.v), VALUE_NUMBER) << "a set global is itself";
}

TEST_F(GlobalVariablesTest, FlagsAfterPreparingAndOutsideTheArray)
{
    EXPECT_EQ(GlobalVariableFlagCount(), 10000);
    EXPECT_EQ(GlobalVariableFlag(kVariableSlotIdBase), 0);
    // One id below the first flag and one just past the last, 10000, both answer 0 instead of
    // reading outside the array.
    EXPECT_EQ(GlobalVariableFlag(kVariableSlotIdBase - 1), 0);
    EXPECT_EQ(GlobalVariableFlag(kVariableSlotIdBase + 10000), 0);
    ClearBuiltinVariables();
    EXPECT_EQ(GlobalVariableFlagCount(), 0);
}

TEST_F(GlobalVariablesTest, TheGoldenBlockLoadsAndSavesBackByteForByte)
{
    // Slot 1 starts with another string, so the load must replace an existing value as well as
    // fill empty slots.
    ScopedValue before("replaced by the load");
    SetGlobal(1, &before.v); // flags 7, kept through the load
    MemoryTestBuffer in(Golden());
    ASSERT_TRUE(LoadGlobalVariables(&in));
    EXPECT_EQ(in.BytesLeft(), 0);

    EXPECT_EQ(ValueKindOf(Cell(0)), VALUE_NUMBER);
    EXPECT_EQ(Cell(0)->real, 2.5);
    ASSERT_EQ(ValueKindOf(Cell(1)), VALUE_STRING);
    EXPECT_STREQ(Cell(1)->str->text, "seeds");
    EXPECT_EQ(Cell(1)->flags, 7u);
    ASSERT_EQ(ValueKindOf(Cell(2)), VALUE_ARRAY);
    ASSERT_EQ(Cell(2)->arr->rowCount, 2);
    EXPECT_EQ(Cell(2)->arr->rows[0].length, 2);
    EXPECT_STREQ(Cell(2)->arr->rows[0].elements[1].str->text, "a");
    EXPECT_EQ(Cell(2)->arr->Owner(), Cell(2)) << "the loaded array is owned by its global";
    EXPECT_EQ(ValueKindOf(Cell(3)), VALUE_INT64);
    EXPECT_EQ(Cell(3)->v64, -5);
    EXPECT_EQ(ValueKindOf(Cell(4)), VALUE_UNDEFINED);
    EXPECT_EQ(GlobalVariableFlagCount(), 3);
    // The block holds three flags. The fourth entry asks for one past the end and expects 0.
    const uint8_t flags[] = {1, 0, 1, 0};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(GlobalVariableFlag(kVariableSlotIdBase + i), flags[i]) << i;

    MemoryTestBuffer out;
    ASSERT_TRUE(SaveGlobalVariables(&out));
    EXPECT_EQ(out.bytes, Golden());
}

TEST_F(GlobalVariablesTest, AFreshlyPreparedGameSavesTenThousandFlags)
{
    ScopedValue score(3.0);
    SetGlobal(0, &score.v);
    MemoryTestBuffer out;
    ASSERT_TRUE(SaveGlobalVariables(&out));
    // Flags take four bytes each in the block, so 10000 of them alone make 40000 bytes, and the
    // load must use up every byte.
    MemoryTestBuffer back(out.bytes);
    ASSERT_TRUE(LoadGlobalVariables(&back));
    EXPECT_EQ(back.BytesLeft(), 0);
    EXPECT_EQ(GlobalVariableFlagCount(), 10000);
    EXPECT_EQ(Cell(0)->real, 3.0);
    EXPECT_EQ(ValueKindOf(Cell(4)), VALUE_UNSET) << "an unwritten global comes back unset";
}

// The state the refused blocks must leave alone.
class RefusedBlockTest : public GlobalVariablesTest {
protected:
    void SetUp() override
    {
        GlobalVariablesTest::SetUp();
        ScopedValue keep("kept");
        SetGlobal(0, &keep.v);
    }

    // The golden block would make slot 0 the number 2.5, slot 1 the string "seeds" and the flag
    // count 3. Each check here therefore catches one part of a block that was applied before it
    // was refused.
    void ExpectUnchanged(const std::string& what)
    {
        ASSERT_EQ(ValueKindOf(Cell(0)), VALUE_STRING) << what;
        EXPECT_STREQ(Cell(0)->str->text, "kept") << what;
        EXPECT_EQ(ValueKindOf(Cell(1)), VALUE_UNSET) << what;
        EXPECT_EQ(GlobalVariableFlagCount(), 10000) << what;
    }
};

TEST_F(RefusedBlockTest, AGlobalCountOfAnotherGameIsRefusedWithTheMessage)
{
    // Raises the game's count to six, while the golden block announces five.
    Code_Variable_Define("added_later", kScopeGlobal, 5);
    CapturedErrors errors;
    MemoryTestBuffer in(Golden());
    EXPECT_FALSE(LoadGlobalVariables(&in));
    EXPECT_EQ(CapturedErrors::Messages(), std::vector<std::string>{"Save game format has changed"});
    ExpectUnchanged("six globals against a block of five");
}

TEST_F(RefusedBlockTest, AShortBlockChangesNothing)
{
    CapturedErrors errors;
    const std::vector<uint8_t> golden = Golden();
    // The cuts fall in the global count, inside values, between them and among the flags. To pass
    // at each length, the load must read the whole block before it changes anything.
    for (size_t length = 0; length < golden.size(); ++length) {
        MemoryTestBuffer in(std::vector<uint8_t>(golden.begin(), golden.begin() + static_cast<long>(length)));
        EXPECT_FALSE(LoadGlobalVariables(&in)) << length;
        ExpectUnchanged("cut at " + std::to_string(length));
    }
    // A short block is refused silently; the message belongs to the differing global count.
    EXPECT_TRUE(CapturedErrors::Messages().empty());
}

TEST_F(RefusedBlockTest, AFlagCountBeyondTheBlockIsRefused)
{
    // The count and the five values are valid, so the refusal can come only from the flag count.
    // It announces 2147483647 flags where one follows, and the values already read must not be
    // applied.
    MemoryTestBuffer block;
    WriteInt32ToBuffer(&block, 5);
    for (int32_t i = 0; i < 5; ++i) {
        ScopedValue value(static_cast<double>(i));
        WriteValueToBuffer(&value.v, &block);
    }
    WriteInt32ToBuffer(&block, 0x7FFFFFFF);
    WriteInt32ToBuffer(&block, 1);
    MemoryTestBuffer in(block.bytes);
    EXPECT_FALSE(LoadGlobalVariables(&in));
    ExpectUnchanged("two billion flags announced");
}

TEST_F(GlobalVariablesTest, FlagCountsAndFlagReadings)
{
    // The -1 expects 0 and the 2 expects 1, so a flag is set by a positive number and not by just
    // anything other than zero.
    const struct {
        std::vector<int32_t> items;
        std::vector<uint8_t> flags;
    } cases[] = {
        {{}, {}},                    // no flags: the array is freed
        {{2, -1, 0, 1}, {1, 0, 0, 1}}, // each item read as a truth
    };
    for (const auto& c : cases) {
        MemoryTestBuffer block;
        WriteInt32ToBuffer(&block, 5);
        for (int32_t i = 0; i < 5; ++i) {
            ScopedValue value(1.0);
            WriteValueToBuffer(&value.v, &block);
        }
        WriteInt32ToBuffer(&block, static_cast<int32_t>(c.items.size()));
        for (int32_t item : c.items)
            WriteInt32ToBuffer(&block, item);
        MemoryTestBuffer in(block.bytes);
        ASSERT_TRUE(LoadGlobalVariables(&in));
        ASSERT_EQ(GlobalVariableFlagCount(), static_cast<int32_t>(c.flags.size()));
        for (size_t i = 0; i < c.flags.size(); ++i)
            EXPECT_EQ(GlobalVariableFlag(kVariableSlotIdBase + static_cast<int32_t>(i)), c.flags[i]) << i;
        // Index 4 lies past the end in both cases, with no flags and with four.
        EXPECT_EQ(GlobalVariableFlag(kVariableSlotIdBase + 4), 0);
    }
}

} // namespace
