// Code units bound to the compiled code table by index, the code-unit list, the
// code table, code execution, and script records with their stored text.
#include "CCode.h"
#include "CScript.h"
#include "CStream.h"
#include "InterfaceTestSupport.h"
#include "MemoryManager.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "VMBuffer.h"
#include "core/ValueTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs code units and script records against a small compiled table installed by the fixture,
// where a unit's or script's index picks the row to bind. Executing a bound unit calls that row's
// function, which logs here, while a unit with no row falls back to its bytecode through the
// interpreter hook. Units also live in a linked list and in a separate growable table whose
// positions are not code indices. Several tests hand over heap objects and rely on the receiver to
// free them, with the sanitizers as the check.
std::vector<std::string> Calls;
// Made-up addresses that serve as identities: the event functions compare them and do not read
// through them.
CInstance* const SelfMark = reinterpret_cast<CInstance*>(0x1000);
CInstance* const OtherMark = reinterpret_cast<CInstance*>(0x2000);

void StepEvent(CInstance* self, CInstance* other)
{
    // A wrong or swapped argument shows as a question mark in the log, so one string comparison
    // checks both pointers.
    Calls.push_back(std::string("step ") + (self == SelfMark ? "self" : "?") + (other == OtherMark ? " other" : " ?"));
}

void CreateEvent(CInstance*, CInstance*)
{
    Calls.emplace_back("create");
}

ScriptValue* SecondsScript(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue**)
{
    SetReal(result, 0);
    return result;
}

// Row order is the code index: the script is 0, Step 1 and Create 2. The closing null row is not
// counted.
CompiledCodeEntry Table[] = {
    {"kzl_Script_seconds", {.script = &SecondsScript}},
    {"kzl_Object_oPlayer_Step_0", {.event = &StepEvent}},
    {"kzl_Object_oPlayer_Create_0", {.event = &CreateEvent}},
    {nullptr, {.event = nullptr}},
};

CompiledCodeDescriptor Descriptor()
{
    CompiledCodeDescriptor d{};
    // Leaves out the null row, so index 3 is out of range although the array has a fourth element.
    d.codeCount = 3;
    d.code = Table;
    return d;
}

class CodeUnitTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        Calls.clear();
        m_descriptor = Descriptor();
        CompiledCode_Install(&m_descriptor);
    }
    void TearDown() override
    {
        // The flag is global and one test raises it, so it is cleared before the next test can see
        // it.
        ErrorState.errorRaised = false;
        InterfaceTest::TearDown();
    }
    // Kept as a member so that the address given to CompiledCode_Install stays valid for the whole
    // test.
    CompiledCodeDescriptor m_descriptor{};
};

TEST_F(CodeUnitTest, UnitTakesNameAndEntryOfItsIndex)
{
    CCode step(1, 0);
    EXPECT_STREQ(step.name, "kzl_Object_oPlayer_Step_0");
    EXPECT_EQ(step.compiledEntry, &Table[1]);
    EXPECT_EQ(step.kind, kCodeKindCompiled);
    EXPECT_EQ(step.word3, 1);
    EXPECT_STREQ(step.text, "");
    EXPECT_EQ(step.bytecode, nullptr);
    EXPECT_EQ(step.value.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(step.value.real, 0.0);
    // The second argument chooses the kind: 0 gives the plain compiled kind, and 1 the alternative
    // one.
    CCode flagged(2, 1);
    EXPECT_EQ(flagged.kind, kCodeKindCompiledAlt);
    // An index the table does not have binds nothing.
    CCode outside(3, 0);
    EXPECT_EQ(outside.compiledEntry, nullptr);
    EXPECT_EQ(outside.name, nullptr);
}

TEST_F(CodeUnitTest, CodeListHoldsUnitsMadeWithAnIndex)
{
    // Counts are compared with this starting value, so units that already exist do not matter.
    const int32_t before = CodeList_Count();
    auto* a = new CCode(0, 0);
    auto* b = new CCode(1, 0);
    EXPECT_EQ(CodeList_Count(), before + 2);
    // New units go in at the head, so the list runs from newest to oldest.
    EXPECT_EQ(CodeList_Head(), b);
    EXPECT_EQ(b->next, a);

    auto* loose = new CCode(-1, 0);
    EXPECT_EQ(CodeList_Count(), before + 2);
    delete loose;
    EXPECT_EQ(CodeList_Count(), before + 2) << "a unit made with -1 leaves the list alone";
    EXPECT_EQ(CodeList_Head(), b);

    // Removes the head, so its successor a must take its place.
    delete b;
    EXPECT_EQ(CodeList_Head(), a);
    delete a;
    EXPECT_EQ(CodeList_Count(), before);
}

TEST_F(CodeUnitTest, CodeTableGrowsFromTheCodeCountAndMakesNoUnitForMinusOne)
{
    // The result is the position in the table, not the code index: code 1 lands at position 0. The
    // -1 below still uses up a position, which stays null.
    EXPECT_EQ(Code_Add(1, 0), 0);
    EXPECT_EQ(Code_Add(-1, 0), 1);
    EXPECT_EQ(Code_Add(2, 0), 2);
    EXPECT_EQ(Code_Add(0, 0), 3) << "(3 * 3 + 1) / 2 = 5 entries after the first growth";
    ASSERT_NE(Code_GetEntry(0), nullptr);
    EXPECT_STREQ(Code_GetEntry(0)->name, "kzl_Object_oPlayer_Step_0");
    EXPECT_EQ(Code_GetEntry(1), nullptr);
    EXPECT_STREQ(Code_GetEntry(3)->name, "kzl_Script_seconds");
    EXPECT_EQ(Code_GetEntry(-1), nullptr);
    // Position 4 lies inside the five allocated entries but past the four in use, so the bound has
    // to be the count and not the capacity.
    EXPECT_EQ(Code_GetEntry(4), nullptr);
    EXPECT_EQ(Code_TableCount(), 4);
}

TEST_F(CodeUnitTest, WithoutCompiledCodeOrCodeChunkEntriesAreEmpty)
{
    CompiledCode_Install(nullptr);
    // A position is still handed out, but no unit is made for it. Once the hook reports a code
    // chunk, the same call does make one.
    EXPECT_EQ(Code_Add(0, 0), 0);
    EXPECT_EQ(Code_GetEntry(0), nullptr);
    InterfaceHooks.gameHasCodeChunk = [] { return true; };
    EXPECT_EQ(Code_Add(0, 0), 1);
    EXPECT_NE(Code_GetEntry(1), nullptr);
}

TEST_F(CodeUnitTest, ExecuteCallsTheCompiledEventWithSelfAndOther)
{
    CCode step(1, 0);
    // Raised beforehand, so finding it clear afterwards shows that the execution reset it.
    ErrorState.errorRaised = true;
    EXPECT_TRUE(Code_Execute(SelfMark, OtherMark, &step, nullptr, nullptr));
    EXPECT_EQ(Calls, std::vector<std::string>{"step self other"});
    EXPECT_FALSE(ErrorState.errorRaised) << "each execution starts with the flag clear";

    CodeOldExec = true;
    EXPECT_TRUE(Code_Execute(SelfMark, OtherMark, &step, nullptr, nullptr));
    EXPECT_EQ(Calls.size(), 1u) << "-oldexec runs nothing";
    // The switch is global and would silence every later execution in the process.
    CodeOldExec = false;

    // The unit is still bound to its Step entry, so only the kind can stop it. The values 0 and 4
    // sit just outside the accepted range.
    step.kind = 0;
    EXPECT_TRUE(Code_ExecuteOrReport(SelfMark, OtherMark, &step, nullptr, nullptr));
    step.kind = 4;
    EXPECT_TRUE(Code_ExecuteOrErrorValue(SelfMark, OtherMark, &step, nullptr, nullptr));
    EXPECT_EQ(Calls.size(), 1u) << "kinds other than 1 to 3 run nothing";
}

TEST_F(CodeUnitTest, ConstantUnitCopiesItsValueIntoTheResult)
{
    CCode constant(-1, 0);
    constant.kind = kCodeKindConstant;
    MakeStringValue(&constant.value, "constant text");
    // The result already holds a string, so the copy has to replace a live payload and not just
    // fill an empty value.
    ScopedValue result("old");
    EXPECT_TRUE(Code_Execute(SelfMark, OtherMark, &constant, &result.v, nullptr));
    ASSERT_EQ(ValueKindOf(&result.v), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(result.v.str->text, "constant text");
    EXPECT_EQ(result.v.str, constant.value.str) << "shared, not copied";
}

// One shared log for the interpreter and the profiler hooks, so that their relative order can be
// checked. It is static because Run and the lambdas have no object to reach it through.
struct BytecodeSpy {
    static inline std::vector<std::string> events;
    static void Run(CCode* unit, CInstance*, CInstance*, ScriptValue* result, ScriptValue*)
    {
        events.push_back("run " + std::to_string(unit->index));
        SetReal(result, 5);
    }
};

TEST_F(CodeUnitTest, UnboundUnitWithBytecodeRunsInTheInterpreterInsideAProfilerSample)
{
    // The log outlives a test, so entries from an earlier run are dropped first.
    BytecodeSpy::events.clear();
    InterfaceHooks.runBytecode = &BytecodeSpy::Run;
    InterfaceHooks.profilerActive = [] { return true; };
    InterfaceHooks.profileBegin = [](int32_t index) { BytecodeSpy::events.push_back("begin " + std::to_string(index)); };
    InterfaceHooks.profileEnd = [](int32_t index) { BytecodeSpy::events.push_back("end " + std::to_string(index)); };
    // Index 7 is beyond the three rows, so nothing is bound, but the unit keeps the number and
    // passes it to the hooks.
    CCode unit(7, 0);
    ASSERT_EQ(unit.compiledEntry, nullptr);
    ScriptValue result;
    SetUndefined(&result);
    Code_Execute(SelfMark, OtherMark, &unit, &result, nullptr);
    // The profiler is active, yet not even its begin and end are called when there is nothing to
    // run.
    EXPECT_TRUE(BytecodeSpy::events.empty()) << "no bytecode: nothing to run";

    unit.bytecode = new VMBuffer;
    unit.bytecode->size = 8;
    unit.bytecode->code = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(8));
    Code_Execute(SelfMark, OtherMark, &unit, &result, nullptr);
    EXPECT_EQ(BytecodeSpy::events, (std::vector<std::string>{"begin 7", "run 7", "end 7"}));
    EXPECT_EQ(result.real, 5.0);
}

TEST_F(CodeUnitTest, BytecodeInsideTheGameDataIsNotFreedWithItsBuffer)
{
    // Static storage lets the hook's lambda use the array without a capture.
    static uint8_t image[16];
    InterfaceHooks.isInGameData = [](const void* p) {
        return p >= static_cast<const void*>(image) && p < static_cast<const void*>(image + sizeof image);
    };
    auto* inData = new VMBuffer;
    // Points into the middle of the image, so the check must be on the range; comparing with the
    // start address would miss it.
    inData->code = image + 4;
    inData->handlerList = MEM_ALLOC(32);
    delete inData; // frees the handler list only; ASan would catch a free of image
    auto* owned = new VMBuffer;
    owned->code = static_cast<uint8_t*>(MEM_ALLOC(64));
    delete owned; // LeakSanitizer would catch the code left behind
}

TEST_F(CodeUnitTest, ScriptCompilesToTheEntryOfItsCodeIndex)
{
    CScript script("<default>");
    script.LoadFromChunk("seconds", 0);
    EXPECT_STREQ(script.Name(), "seconds");
    EXPECT_EQ(script.CodeIndex(), 0);
    // Loading records just the name and the code index; the table row is bound later, by Compile.
    EXPECT_EQ(script.CompiledEntry(), nullptr);
    EXPECT_TRUE(script.Compile());
    ASSERT_NE(script.CompiledEntry(), nullptr);
    EXPECT_STREQ(script.CompiledEntry()->name, "kzl_Script_seconds");
    EXPECT_EQ(script.CompiledEntry()->script, &SecondsScript);
    EXPECT_EQ(script.GetCode(), nullptr);

    CScript outside("<default>");
    outside.LoadFromChunk("ghost", 99);
    EXPECT_TRUE(outside.Compile()) << "binding always answers true";
    EXPECT_EQ(outside.CompiledEntry(), nullptr);
}

TEST_F(CodeUnitTest, CompiledScriptTextIsEmpty)
{
    CScript script("seconds");
    // The text is a fresh block that the caller must free, even when it is empty.
    char* text = script.GetText();
    EXPECT_STREQ(text, "");
    MEM_FREE(text);
}

// The stored text comes back through the scrambler's inverse.
TEST_F(CodeUnitTest, StoredScriptTextIsUnscrambled)
{
    // The scrambler's permutation, read off its inverse.
    CStream identity(256);
    // Passes every byte value once through the inverse. If byte 5 came back as 9, then 9 must
    // scramble to 5, so the loop below stores 5 at position 9. This works because the mapping
    // depends on the byte's value and not on its place in the stream.
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<uint8_t>(i);
        identity.Write(&byte, 1);
    }
    identity.Descramble(kScriptTextKey, 0, 0);
    uint8_t scramble[256];
    for (int i = 0; i < 256; ++i)
        scramble[identity.GetMemory()[i]] = static_cast<uint8_t>(i);

    CStream plain;
    plain.WriteString("return argument0 * 2;");
    // Allocated on the heap because the script takes it over; the test does not delete it.
    auto* stored = new CStream;
    for (int32_t i = 0; i < plain.GetSize(); ++i) {
        const uint8_t byte = scramble[plain.GetMemory()[i]];
        stored->Write(&byte, 1);
    }
    CScript script("double_it");
    script.SetTextStream(stored);
    char* text = script.GetText();
    EXPECT_STREQ(text, "return argument0 * 2;");
    MEM_FREE(text);
    char* again = script.GetText();
    EXPECT_STREQ(again, "return argument0 * 2;") << "the stored stream is left as it was";
    MEM_FREE(again);
}

TEST_F(CodeUnitTest, LoadingAgainDropsTheTextStreamAndCodeUnit)
{
    auto* script = new CScript("x");
    script->SetTextStream(new CStream(8));
    script->SetCode(new CCode(-1, 0));
    // Must free both the stream and the unit set above. The empty text below shows that the old
    // stream is no longer used.
    script->LoadFromChunk("y", 2);
    EXPECT_EQ(script->GetCode(), nullptr);
    char* text = script->GetText();
    EXPECT_STREQ(text, "");
    MEM_FREE(text);
    // Gives the script a unit again, since loading dropped the first, so that the deletion has a
    // part to free.
    script->SetCode(new CCode(-1, 0));
    CScript_Delete(script); // its parts go with it (LeakSanitizer watches)
    CScript_Delete(nullptr);
}

} // namespace
