// The constant forms (push.i k with its conv.i.v, and with a compare after) and the
// boolean forms of and, or and xor against the general routines: the fast loop runs
// the handler list, the stepping loop each slot's general routine. Every operand
// kind runs in both and must show the same values and raise the same errors; a run
// with a breakpoint armed inside goes piece by piece.
#include "VMFormsScene.h"

#include "CodeFunction.h"
#include "DebugLink.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "VMHandlers.h"
#include "VMInstructions.h"
#include "VMSupport.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace constantforms {

using Words = vmtest::Words;

constexpr int kD = 0, kI = 2, kL = 3, kB = 4, kV = 5;

std::vector<std::string>& g_shown = g_formsShown;
int g_pauses = 0;

enum Builtin : int32_t { kShow, kText, kUndefined, kArray };

void NewArray(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
    ScriptValue one;
    SetReal(&one, 1);
    WriteIndexedValue(result, &one, 0);
}

Words Show(int32_t count = 1)
{
    return Join({Call(kShow, count), {0x9E050000u}});
}

uint32_t SetVV(int kind)
{
    return 0x15550000u | static_cast<uint32_t>(kind) << 8;
}

// and (0x0E), or (0x0F), xor (0x10) of two booleans, in a mode.
uint32_t Logic(uint32_t opcode, int mode = 0, int left = kB, int right = kB)
{
    return opcode << 24 | static_cast<uint32_t>(left) << 20 | static_cast<uint32_t>(right) << 16 |
           static_cast<uint32_t>(mode) << 8;
}

Words PushBool(int32_t word)
{
    return {0xC0040000u, static_cast<uint32_t>(word)};
}

struct Operand {
    const char* name;
    Words push; // leaves a variable-typed value
};

Words Number(double value)
{
    return Join({PushD(value), {Conv(kD, kV)}});
}

std::vector<Operand> Operands()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"number 2.5", Number(2.5)},
        {"number -0", Number(-0.0)},
        {"number nan", Number(nan)},
        {"number inf", Number(inf)},
        {"number -inf", Number(-inf)},
        {"number 960", Number(960)},
        {"number 960 + epsilon / 2", Number(960 + 0.000005)},
        {"number -32768", Number(-32768)},
        {"bool true", Join({PushBool(1), {Conv(kB, kV)}})},
        {"int32 -4", Join({{0xC0020000u, static_cast<uint32_t>(-4)}, {Conv(kI, kV)}})},
        {"int64 2^40", Join({PushL(int64_t{1} << 40), {Conv(kL, kV)}})},
        {"int64 max", Join({PushL(std::numeric_limits<int64_t>::max()), {Conv(kL, kV)}})},
        {"int64 min", Join({PushL(std::numeric_limits<int64_t>::min()), {Conv(kL, kV)}})},
        {"string 7", Join({PushD(0), {Conv(kD, kV)}, Call(kText, 1)})},
        {"string abc", Join({PushD(1), {Conv(kD, kV)}, Call(kText, 1)})},
        {"undefined", Call(kUndefined, 0)},
        {"array", Call(kArray, 0)},
    };
}

class VMConstantFormsTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins();
        Code_Function_Add("vm_array", NewArray, 0);
    }
    void TearDown() override
    {
        DebugLinkSources.pauseProfiler = nullptr;
        VMFormsScene::TearDown();
    }
    std::vector<std::string>& Shown() override { return g_shown; }

    // The routines the pre-decoder picks for each instruction of words.
    static std::vector<VMHandler> Picked(const Words& words)
    {
        int32_t count = 0;
        for (size_t i = 0; i < words.size(); i += static_cast<size_t>(VM_InstructionLength(words[i])) / 4)
            ++count;
        Unit unit = MakeUnit(words);
        if (!VMBuffer_BuildHandlerList(unit->bytecode, "decode"))
            return {};
        const auto* list = static_cast<VMHandler*>(unit->bytecode->handlerList);
        return {list, list + count};
    }
};

// A value, then push.i k; conv.i.v; set.v.v kind, the boolean shown as a variable.
Words CompareWithConstant(const Words& push, int16_t k, int kind)
{
    return Join({push, {PushI(k), Conv(kI, kV), SetVV(kind), Conv(kB, kV)}, Show()});
}

TEST_F(VMConstantFormsTest, ThePreDecoderPicksTheFormsOnlyForTheShapesTheyCover)
{
    struct Case {
        const char* what;
        Words words;
        size_t position;
        bool constant; // a constant form at position
        VMHandler handler; // or this routine there (null: not looked at)
    };
    const std::vector<Case> cases = {
        {"push.i; conv.i.v", {PushI(3), Conv(kI, kV)}, 0, true, nullptr},
        {"push.i; conv.i.v; set.v.v <", Join({Number(1), {PushI(3), Conv(kI, kV), SetVV(1)}}), 2, true, nullptr},
        {"push.i; conv.i.v; set.v.v kind 7", Join({Number(1), {PushI(3), Conv(kI, kV), SetVV(7)}}), 2, true, nullptr},
        {"push.i; conv.i.v in script mode", {PushI(3), Conv(kI, kV, 1)}, 0, false, nullptr},
        {"push.i; conv.i.d", {PushI(3), Conv(kI, kD)}, 0, false, nullptr},
        {"push.i alone", {PushI(3), 0x9E020000u}, 0, false, nullptr},
        {"and.b.b", Join({PushBool(1), PushBool(0), {Logic(0x0E)}}), 2, false, &DoAndBools},
        {"or.b.b", Join({PushBool(1), PushBool(0), {Logic(0x0F)}}), 2, false, &DoOrBools},
        {"xor.b.b", Join({PushBool(1), PushBool(0), {Logic(0x10)}}), 2, false, &DoXorBools},
        {"and.b.b in script mode", Join({PushBool(1), PushBool(0), {Logic(0x0E, 1)}}), 2, false, &DoAnd},
        {"or.i.i", Join({{PushI(1), PushI(2)}, {Logic(0x0F, 0, kI, kI)}}), 2, false, &DoOr},
    };
    for (const Case& c : cases) {
        const std::vector<VMHandler> picked = Picked(c.words);
        ASSERT_GT(picked.size(), c.position) << c.what << " is refused";
        EXPECT_EQ(VM_IsConstantForm(picked[c.position]), c.constant) << c.what;
        if (c.handler) {
            EXPECT_EQ(picked[c.position], c.handler) << c.what;
        }
        // The pieces after keep their own routines: a branch may land on any.
        for (size_t after = c.position + 1; after < picked.size(); ++after)
            EXPECT_FALSE(VM_IsConstantForm(picked[after])) << c.what << " at " << after;
    }
}

TEST_F(VMConstantFormsTest, ComparesWithAConstantAgreeWithThePiecesForEveryOperandKind)
{
    CInstance* self = InRoom(kObject);
    for (const Operand& operand : Operands()) {
        for (const int16_t k : {int16_t{0}, int16_t{-3}, int16_t{960}, int16_t{32767}, int16_t{-32768}}) {
            for (int kind = 1; kind <= 6; ++kind) {
                const Words words = CompareWithConstant(operand.push, k, kind);
                RunBoth(words, self,
                        std::string(operand.name) + " against " + std::to_string(k) + ", kind " + std::to_string(kind));
            }
        }
    }
    // The number itself, and a compare read by a branch as a game's code has it.
    for (const int16_t k : {int16_t{0}, int16_t{-1}, int16_t{32767}, int16_t{-32768}})
        EXPECT_EQ(RunBoth(Join({{PushI(k), Conv(kI, kV)}, Show()}), self, "push " + std::to_string(k)).shown,
                  std::vector<std::string>{std::to_string(k)});
    // Not taken: 4 + 3 words, then the jump over the taken 4 + 3.
    const Words branch = Join({Number(-2), {PushI(0), Conv(kI, kV), SetVV(1), 0xB7000000u | 9u}, Number(0), Show(),
                               {0xB6000000u | 8u}, Number(1), Show()});
    EXPECT_EQ(RunBoth(branch, self, "x < 0 then a branch").shown, std::vector<std::string>{"1"});
}

TEST_F(VMConstantFormsTest, BooleanLogicAgreesWithTheGeneralRoutineForEveryPairOfWords)
{
    CInstance* self = InRoom(kObject);
    // Boolean words other than 0 and 1 can come from code: each is read by its truth.
    const int32_t words[] = {0, 1, 2, -1};
    for (const uint32_t opcode : {0x0Eu, 0x0Fu, 0x10u}) {
        for (const int32_t a : words) {
            for (const int32_t b : words) {
                const Words code = Join({PushBool(a), PushBool(b), {Logic(opcode), Conv(kB, kV)}, Show()});
                RunBoth(code, self,
                        "op " + std::to_string(opcode) + " of " + std::to_string(a) + " and " + std::to_string(b));
            }
        }
    }
    // (x < 0) or (x > 960) as compiled code has it, for numbers and what no form takes.
    for (const Operand& operand : Operands()) {
        const Words code = Join({operand.push, {PushI(0), Conv(kI, kV), SetVV(1)}, operand.push,
                                 {PushI(960), Conv(kI, kV), SetVV(6), Logic(0x0F), Conv(kB, kV)}, Show()});
        RunBoth(code, self, std::string("bounds of ") + operand.name);
    }
    EXPECT_EQ(RunBoth(Join({PushBool(1), PushBool(0), {Logic(0x10), Conv(kB, kV)}, Show()}), self, "xor").shown,
              std::vector<std::string>{"bool:1"});
}

TEST_F(VMConstantFormsTest, ABreakpointInsideAConstantFormStopsThereAndTheRunGoesPieceByPiece)
{
    CInstance* self = InRoom(kObject);
    DebugLinkSources.pauseProfiler = [](bool on) { g_pauses += on ? 1 : 0; };
    // -2 < 0, shown as a boolean: words 0-3 the number, 4 the push.i, 5 the conv, 6 the compare.
    const Words compare = CompareWithConstant(Number(-2), 0, 1);
    const Words pair = Join({{PushI(7), Conv(kI, kV)}, Show()});
    struct Case {
        const char* what;
        const Words* words;
        size_t word; // where the breakpoint is armed
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"compare, on the push", &compare, 4, "bool:1"},
        {"compare, on the conv", &compare, 5, "bool:1"},
        {"compare, on the compare", &compare, 6, "bool:1"},
        {"pair, on the push", &pair, 0, "7"},
        {"pair, on the conv", &pair, 1, "7"},
    };
    for (const Case& c : cases) {
        // Armed before the list is built and after.
        for (const bool armedFirst : {true, false}) {
            Unit unit = MakeUnit(*c.words);
            auto* address = reinterpret_cast<uint32_t*>(unit->bytecode->code) + c.word;
            if (!armedFirst) {
                ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
            }
            VM_AddBreakpoint(address, 0, 0);
            VM_RearmBreakpoints();
            ASSERT_EQ(*address, kBreakInstruction);
            for (int pass = 0; pass < 2; ++pass) {
                g_shown.clear();
                g_pauses = 0;
                VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
                EXPECT_EQ(g_pauses, 1) << c.what << " pass " << pass;
                EXPECT_EQ(g_shown, std::vector<std::string>{c.shown}) << c.what << " pass " << pass;
            }
            VM_RestoreBreakpoints();
            VM_RemoveBreakpoint(address);
        }
    }
}

// A conv word may carry the operand bit (the checks take it, the conv ignores the
// operand): the instruction is eight bytes long, so what follows its word is no
// piece of a form, however it reads.
TEST_F(VMConstantFormsTest, AConvWithAnOperandWordIsNoPieceOfAForm)
{
    CInstance* self = InRoom(kObject);
    const uint32_t longConv = Conv(kI, kV) | kVMOperandBit;
    // The operand word reads as a compare, then as nothing a form takes.
    const Words asCompare = Join({Number(1), {PushI(3), longConv, SetVV(2), SetVV(2), Conv(kB, kV)}, Show()});
    const Words asCall = Join({{PushI(3), longConv, 0x9E050000u}, Show()});
    EXPECT_EQ(RunBoth(asCompare, self, "compare after a long conv").shown, std::vector<std::string>{"bool:1"});
    EXPECT_EQ(RunBoth(asCall, self, "push after a long conv").shown, std::vector<std::string>{"3"});
    for (const Words* words : {&asCompare, &asCall}) {
        const std::vector<VMHandler> picked = Picked(*words);
        ASSERT_FALSE(picked.empty());
        for (const VMHandler handler : picked)
            EXPECT_FALSE(VM_IsConstantForm(handler));
    }
}

} // namespace constantforms
} // namespace
