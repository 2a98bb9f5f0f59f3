// The pre-decoder's fast forms against the general routines: the fast loop runs the
// handler list (fast forms included), the stepping loop the general routine of each
// slot; every table of operand kinds runs in both and must give the same result,
// the same error and the same stored values.
#include "VMFormsScene.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "GlobalVariables.h"
#include "InstanceVariables.h"
#include "MathEpsilon.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "VMHandlers.h"
#include "VMInstall.h"
#include "VMInstructions.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace fastforms {

constexpr int kD = 0, kI = 2, kL = 3, kB = 4, kV = 5, kS = 6;
constexpr uint32_t kMul = 0x08, kDiv = 0x09, kAdd = 0x0C, kSub = 0x0D, kSet = 0x15;

uint32_t Op(uint32_t opcode, int left, int right, int mode = 0)
{
    return opcode << 24 | static_cast<uint32_t>(left) << 20 | static_cast<uint32_t>(right) << 16 |
           static_cast<uint32_t>(mode) << 8;
}

std::vector<std::string>& g_joined = g_formsShown;

void NewArray(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
    ScriptValue one;
    SetReal(&one, 1);
    WriteIndexedValue(result, &one, 0);
}

enum Builtin : int32_t { kJoin, kText, kUndefined, kArray };

Words Show(int32_t count = 1)
{
    return Join({Call(kJoin, count), {0x9E050000u}});
}

// One operand of a table: how to push it in a slot of the given type.
struct Operand {
    const char* name;
    int type;
    Words push;
};

std::vector<Operand> Operands()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto number = [](double value) { return Join({PushD(value), {Conv(kD, kV)}}); };
    return {
        {"double 2.5", kD, PushD(2.5)},
        {"double -0", kD, PushD(-0.0)},
        {"double nan", kD, PushD(nan)},
        {"double inf", kD, PushD(inf)},
        {"double 3 + epsilon / 2", kD, PushD(3 + 0.000005)},
        {"number 3", kV, number(3)},
        {"number -inf", kV, number(-inf)},
        {"number nan", kV, number(nan)},
        {"number 1e308", kV, number(1e308)},
        {"bool true", kV, Join({{0xC0040000u, 1u}, {Conv(kB, kV)}})},
        {"int32 -4", kV, Join({{0xC0020000u, static_cast<uint32_t>(-4)}, {Conv(kI, kV)}})},
        {"int64 2^40", kV, Join({PushL(int64_t{1} << 40), {Conv(kL, kV)}})},
        {"string 7", kV, Join({PushD(0), {Conv(kD, kV)}, Call(kText, 1)})},
        {"string abc", kV, Join({PushD(1), {Conv(kD, kV)}, Call(kText, 1)})},
        {"undefined", kV, Call(kUndefined, 0)},
        {"array", kV, Call(kArray, 0)},
    };
}

class VMFastFormsTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins("vm_join");
        Code_Function_Add("vm_array", NewArray, 0);
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        Code_Variable_Define("name", kScopeInstance, kName);
    }
    std::vector<std::string>& Shown() override { return g_joined; }

    // A slot of a data type, pushed.
    static Words SlotOfType(int type)
    {
        switch (type) {
        case 0: return PushD(1);
        case 3: return PushL(1);
        case 2: return {PushI(1)};
        case 5: return {PushI(1), Conv(2, 5)};
        case 6: return {0xC0060000u, 0};
        default: return {};
        }
    }

    // What the instruction at the front of words takes from the stack (the stack
    // check passes only code that leaves it there).
    static Words TakenBy(const Words& words)
    {
        const uint32_t word = words[0];
        const uint32_t slot = word >> 24 & 0x1F;
        const int first = static_cast<int>(word >> 16 & 0xF);
        const int second = static_cast<int>(word >> 20 & 0xF);
        Words out;
        if (slot == 5 && first == 5)
            out = SlotOfType(second);
        if ((slot == 0 || slot == 5) && first == 5 && (word & 0x40000000u) && words.size() > 1) {
            if (!(words[1] & 0x20000000u))
                out.push_back(PushI(-1));
            if (!(words[1] & 0x80000000u))
                out.push_back(PushI(0));
        }
        if (slot >= 8 && slot <= 21 && slot != 17 && slot != 18)
            out = Join({SlotOfType(second), SlotOfType(first)});
        return out;
    }

    // The routine the pre-decoder picks for the first instruction of words.
    static VMHandler Picked(const Words& words)
    {
        const Words before = TakenBy(words);
        int32_t at = 0;
        for (size_t i = 0; i < before.size(); i += static_cast<size_t>(VM_InstructionLength(before[i])) / 4)
            ++at;
        Unit unit = MakeUnit(Join({before, words}));
        EXPECT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
        return static_cast<VMHandler*>(unit->bytecode->handlerList)[at];
    }

    static constexpr int32_t kHp = 3;
    static constexpr int32_t kName = 4;
};

constexpr uint32_t kNoIndex = 1u << 31;
constexpr uint32_t kAddBase = 1u << 30;
constexpr uint32_t kTargetInWord = 1u << 29;

uint32_t Ref(int32_t n, uint32_t bits = kNoIndex | kTargetInWord)
{
    return bits | static_cast<uint32_t>(kVariableSlotIdBase + n);
}

TEST_F(VMFastFormsTest, ThePreDecoderPicksAFastFormOnlyForItsOwnForms)
{
    struct Case {
        const char* what;
        Words words;
        VMHandler expected;
    };
    const Case cases[] = {
        {"push.d", PushD(1), &DoPushDouble},
        {"push.d without its operand bit", {0x80000000u}, &DoPush},
        {"push.l of a double", PushL(1), &DoPush},
        {"push.v self, plain", PushSelf(Ref(kHp)), &DoPushSelfSlot},
        {"push.v self, indexed", PushSelf(Ref(kHp, kTargetInWord)), &DoPushSelfElement},
        {"push.v self, base added", PushSelf(Ref(kHp, kNoIndex | kTargetInWord | kAddBase)), &DoPush},
        {"push.v other", {0xC005FFFEu, Ref(kHp)}, &DoPush},
        {"pop.v.v self, plain", PopSelf(Ref(kHp)), &DoPopSelfSlot},
        {"pop.v.d self", PopSelf(Ref(kHp), kD), &DoPop},
        {"pop.v.v self, indexed", PopSelf(Ref(kHp, kTargetInWord)), &DoPopSelfElement},
        {"pop.v.v local", {0x4555FFF9u, Ref(kHp)}, &DoPopLocalNumber},
        {"add.v.d", {Op(kAdd, kV, kD)}, &DoAddNumbers},
        {"add.v.v in script mode", {Op(kAdd, kV, kV, 1)}, &DoAdd},
        {"add.i.d", {Op(kAdd, kI, kD)}, &DoAdd},
        {"sub.d.d", {Op(kSub, kD, kD)}, &DoSubNumbers},
        {"sub in script mode", {Op(kSub, kV, kV, 1)}, &DoSub},
        {"mul.v.v", {Op(kMul, kV, kV)}, &DoMulNumbers},
        {"div.d.v", {Op(kDiv, kD, kV)}, &DoDivNumbers},
        {"div.s.d", {Op(kDiv, kS, kD)}, &DoDiv},
        {"set.v.d <", {Op(kSet, kV, kD, 1)}, VM_SetNumbersForm(Op(kSet, kV, kD, 1))},
        {"set.v.d kind 0", {Op(kSet, kV, kD, 0)}, &DoSet},
        {"set.v.v script kind", {Op(kSet, kV, kV, 7)}, &DoSet},
        {"set.l.d", {Op(kSet, kL, kD, 3)}, &DoSet},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Picked(c.words), c.expected) << c.what;
}

TEST_F(VMFastFormsTest, NumberArithmeticAgreesWithTheGeneralRoutineForEveryOperandKind)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> operands = Operands();
    int fastRuns = 0;
    for (const uint32_t opcode : {kAdd, kSub, kMul, kDiv}) {
        for (const Operand& left : operands) {
            for (const Operand& right : operands) {
                const bool raw = left.type == kD && right.type == kD;
                const Words words = Join({left.push, right.push, {Op(opcode, left.type, right.type)},
                                          raw ? Words{Conv(kD, kV)} : Words{}, Show()});
                const std::string what = std::to_string(opcode) + ": " + left.name + " with " + right.name;
                const Outcome outcome = RunBoth(words, self, what.c_str());
                fastRuns += !outcome.error && outcome.shown.size() == 1;
            }
        }
    }
    // The numbers themselves went through without an error.
    EXPECT_GT(fastRuns, 4 * 9 * 9);
}

TEST_F(VMFastFormsTest, NumberComparisonsAgreeWithTheGeneralRoutineForEveryOperandKind)
{
    CInstance* self = InRoom(kObject);
    std::vector<Operand> operands = Operands();
    // Either side of the comparison epsilon.
    const double e = g_MathEpsilon;
    operands.push_back({"double 3 - epsilon", kD, PushD(3 - e)});
    operands.push_back({"double 3 - 2 epsilon", kD, PushD(3 - 2 * e)});
    operands.push_back({"double 2.5 + epsilon", kD, PushD(2.5 + e)});
    for (int kind = 1; kind <= 6; ++kind) {
        for (const Operand& left : operands) {
            for (const Operand& right : operands) {
                // Two arrays are ordered by their addresses, which differ from run to run.
                if (std::string(left.name) == "array" && std::string(right.name) == "array")
                    continue;
                const Words words = Join({left.push, right.push, {Op(kSet, left.type, right.type, kind), Conv(kB, kV)},
                                          Show()});
                const std::string what = "kind " + std::to_string(kind) + ": " + left.name + " with " + right.name;
                RunBoth(words, self, what.c_str());
            }
        }
    }
    // A known row each way round the epsilon.
    auto shown = [&](Words left, Words right, int kind) {
        return RunBoth(Join({left, right, {Op(kSet, kD, kD, kind), Conv(kB, kV)}, Show()}), self, "row").shown;
    };
    EXPECT_EQ(shown(PushD(3), PushD(3 + e / 2), 3), std::vector<std::string>{"bool:1"});
    EXPECT_EQ(shown(PushD(3), PushD(3 + 2 * e), 1), std::vector<std::string>{"bool:1"});
    EXPECT_EQ(shown(PushD(std::numeric_limits<double>::infinity()), PushD(std::numeric_limits<double>::infinity()), 3),
              std::vector<std::string>{"bool:1"});
}

TEST_F(VMFastFormsTest, SelfVariablesAgreeWithTheGeneralRoutineForEveryHeldAndStoredKind)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> operands = Operands();
    // What the variable holds before: nothing, or each kind; then read, stored over
    // with each kind, read again.
    for (const Operand* held : [&] {
             std::vector<const Operand*> list{nullptr};
             for (const Operand& o : operands)
                 list.push_back(&o);
             return list;
         }()) {
        for (const Operand& stored : operands) {
            const Words value = Join({stored.push, stored.type == kD ? Words{Conv(kD, kV)} : Words{}});
            const Words words = Join({held ? Join({held->push, held->type == kD ? Words{Conv(kD, kV)} : Words{},
                                                   PopSelf(Ref(kHp)), PushSelf(Ref(kHp)), Show()})
                                           : Words{},
                                      value, PopSelf(Ref(kHp)), PushSelf(Ref(kHp)), PushSelf(Ref(kHp)),
                                      {Op(kAdd, kV, kV)}, Show()});
            const std::string what = std::string("held ") + (held ? held->name : "nothing") + ", stored " +
                                     stored.name;
            // Each run starts from a variable that was never set.
            auto prepare = [self] {
                ScriptValue unset;
                SetUnset(&unset);
                SetVariableDirect(self, kVariableSlotIdBase + kHp, kNoArrayIndex, &unset);
            };
            RunBoth(words, self, what.c_str(), prepare);
        }
    }
    // Never set: the read fails in both.
    auto prepare = [self] {
        ScriptValue unset;
        SetUnset(&unset);
        SetVariableDirect(self, kVariableSlotIdBase + kName, kNoArrayIndex, &unset);
    };
    EXPECT_TRUE(RunBoth(Join({PushSelf(Ref(kName)), Show()}), self, "unset read", prepare).error);
    // The global object as self is no instance: both hand it to the general rule.
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    EXPECT_EQ(RunBoth(Join({PushD(4), {Conv(kD, kV)}, PopSelf(Ref(kHp)), PushSelf(Ref(kHp)), Show()}), global,
                      "global self")
                  .shown,
              std::vector<std::string>{"4"});
    // A stored string is the variable's own: the value read back after the stack let go.
    const Outcome text = RunBoth(Join({PushD(1), {Conv(kD, kV)}, Call(kText, 1), PopSelf(Ref(kName)),
                                       PushSelf(Ref(kName)), Show()}),
                                 self, "string kept");
    EXPECT_EQ(text.shown, std::vector<std::string>{"str:abc"});
}

TEST_F(VMFastFormsTest, PositionReadAndMovedInPlaceAgreesWithItsAccessorsForEveryStoredKind)
{
    BuiltinVariable_InitTable();
    AddBuiltinVariable("x", InstanceVariable_GetX, InstanceVariable_SetX);
    AddBuiltinVariable("y", InstanceVariable_GetY, InstanceVariable_SetY);
    BuiltinVariable_MarkFirstGlobal();
    CInstance* self = InRoom(kObject);
    const uint32_t x = kNoIndex | kTargetInWord | 0;
    const uint32_t y = kNoIndex | kTargetInWord | 1;
    auto place = [self] {
        self->x = 1.5f;
        self->y = -2.25f;
    };
    // Each kind stored into either axis (narrowed to single precision, or refused),
    // then both axes read back and used.
    for (const Operand& stored : Operands()) {
        for (const uint32_t axis : {x, y}) {
            const Words words = Join({stored.push, stored.type == kD ? Words{Conv(kD, kV)} : Words{}, PopSelf(axis),
                                      PushSelf(x), PushSelf(y), Show(2), PushSelf(x), PushSelf(y), {Op(kAdd, kV, kV)},
                                      Show()});
            const std::string what = std::string(stored.name) + (axis == x ? " into x" : " into y");
            RunBoth(words, self, what.c_str(), place);
        }
    }
    // Known rows: a double narrowed on the way in; an out-of-range one becomes infinite.
    ScriptValue narrowed;
    SetReal(&narrowed, static_cast<double>(0.1f));
    EXPECT_EQ(RunBoth(Join({PushD(0.1), {Conv(kD, kV)}, PopSelf(x), PushSelf(x), PushSelf(y), Show(2)}), self,
                      "narrowed", place)
                  .shown,
              std::vector<std::string>{"-2.25," + Text(narrowed)});
    EXPECT_EQ(RunBoth(Join({PushD(1e308), {Conv(kD, kV)}, PopSelf(y), Show(0)}), self, "to infinity", place).shown,
              std::vector<std::string>{""});
    EXPECT_TRUE(std::isinf(self->y));
    // The global object as self is no instance: both hand it to the general rule.
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    RunBoth(Join({PushD(4), {Conv(kD, kV)}, PopSelf(x), PushSelf(x), Show()}), global, "global self");
}

TEST_F(VMFastFormsTest, BuiltinSelfVariablesGoThroughTheirAccessorsInBothForms)
{
    BuiltinVariable_InitTable();
    AddBuiltinVariable("x", [](CInstance* instance, int32_t, ScriptValue* out) {
        SetReal(out, instance->x);
        return true;
    }, [](CInstance* instance, int32_t, ScriptValue* value) {
        instance->x = static_cast<float>(value->real) + 1;
        return true;
    });
    AddBuiltinVariable("read_only", [](CInstance*, int32_t, ScriptValue* out) {
        SetReal(out, 30);
        return true;
    }, nullptr);
    BuiltinVariable_MarkFirstGlobal();
    CInstance* self = InRoom(kObject);
    const uint32_t x = kNoIndex | kTargetInWord | 0;
    const uint32_t readOnly = kNoIndex | kTargetInWord | 1;
    // The setter adds 1: both forms store through it.
    EXPECT_EQ(RunBoth(Join({PushD(9), {Conv(kD, kV)}, PopSelf(x), PushSelf(x), PushSelf(readOnly), Show(2)}), self,
                      "accessors", [self] { self->x = 0; })
                  .shown,
              std::vector<std::string>{"30,10"});
    EXPECT_TRUE(RunBoth(Join({PushD(9), {Conv(kD, kV)}, PopSelf(readOnly), Show(0)}), self, "read-only").error);
}

// A run given no arguments leaves its slots unpublished only when its code cannot
// reach them: every way code names an argument variable still reads and writes the
// run's own slots, never the caller's, in both loops.
TEST_F(VMFastFormsTest, ARunGivenNoArgumentsKeepsItsOwnSlotsForEveryFormThatNamesThem)
{
    BuiltinVariable_InitTable();
    AddBuiltinVariable("x", InstanceVariable_GetX, InstanceVariable_SetX);
    BuiltinVariable_MarkFirstGlobal();
    ArgumentVariables_RegisterArguments();
    const auto id = [](const char* name) {
        const int32_t found = FindBuiltinVariable(name);
        EXPECT_GE(found, 0) << name;
        return static_cast<uint32_t>(found);
    };
    const uint32_t argument0 = kNoIndex | kTargetInWord | id("argument0");
    const uint32_t argument1 = kNoIndex | kTargetInWord | id("argument1");
    const uint32_t argumentCount = kNoIndex | kTargetInWord | id("argument_count");
    const uint32_t argumentIndexed = kTargetInWord | id("argument");
    CInstance* self = InRoom(kObject);

    // The caller's arguments, published around every run below.
    ScriptValue outer[kMinArgumentSlots];
    for (ScriptValue& value : outer)
        SetUndefined(&value);
    SetReal(&outer[0], 7);
    SetReal(&outer[1], 8);
    ScriptArgumentScope scope(outer, 2);

    // No call in any of these: what they answer is the value left on top.
    auto run = [self](const Words& words, int32_t count, ScriptValue* arguments, bool fast) {
        Unit unit = MakeUnit(words);
        ScriptValue result;
        SetUnset(&result);
        ErrorState.errorRaised = false;
        VMDebuggerPresent = !fast;
        VM_Execute(unit.get(), self, self, &result, nullptr, count, arguments, 0, nullptr);
        VMDebuggerPresent = false;
        std::string text = Text(result) + (ErrorState.errorRaised ? " (error)" : "");
        if (IsReleasingKind(result.kind))
            FreeValuePayload(&result);
        return text;
    };
    struct Case {
        const char* what;
        Words words;
        const char* given; // with the run's own two arguments, 1 and 2
        const char* none;  // given none
    };
    const Case cases[] = {
        {"argument0 of self", PushSelf(argument0), "1", "undefined"},
        {"argument1 of other", {0xC005FFFEu, argument1}, "2", "undefined"},
        {"argument_count of self", PushSelf(argumentCount), "2", "0"},
        {"argument_count by push.b", {0xC3050000u, argumentCount}, "2", "0"},
        {"argument[1]", Join({{PushI(1)}, PushSelf(argumentIndexed)}), "2", "undefined"},
        {"argument0 written, then read",
         Join({PushD(5), {Conv(kD, kV)}, PopSelf(argument0), PushSelf(argument0)}), "5", "undefined"},
    };
    for (const Case& c : cases) {
        for (const bool fast : {true, false}) {
            ScriptValue given[2];
            SetReal(&given[0], 1);
            SetReal(&given[1], 2);
            EXPECT_EQ(run(c.words, 2, given, fast), c.given) << c.what << (fast ? ", fast" : ", stepping");
            EXPECT_EQ(run(c.words, 0, nullptr, fast), c.none) << c.what << (fast ? ", fast" : ", stepping");
            // The caller's arguments are current again, untouched.
            EXPECT_EQ(ScriptArguments_Current().values, outer) << c.what;
            EXPECT_EQ(ScriptArguments_Current().count, 2) << c.what;
            EXPECT_EQ(Text(outer[0]) + "," + Text(outer[1]), "7,8") << c.what;
        }
        Unit unit = MakeUnit(c.words);
        ASSERT_TRUE(VM_UnitRunnable(unit.get(), c.what));
        EXPECT_TRUE(unit->bytecode->needsArguments) << c.what;
    }

    // Code that names no argument variable and calls nothing runs without publishing
    // its slots; a call, or another variable of the argument group, still publishes.
    struct Shape {
        const char* what;
        Words words;
        bool needsArguments;
    };
    const Shape shapes[] = {
        {"move x", Join({PushSelf(kNoIndex | kTargetInWord | 0), PushD(1), {Conv(kD, kV), Op(kAdd, kV, kV)},
                         PopSelf(kNoIndex | kTargetInWord | 0)}),
         false},
        {"an instance variable", Join({PushD(3), {Conv(kD, kV)}, PopSelf(Ref(kHp))}), false},
        {"a call", Show(0), true},
        {"argument_relative", PushSelf(kNoIndex | kTargetInWord | id("argument_relative")), false},
        {"argument15", PushSelf(kNoIndex | kTargetInWord | id("argument15")), true},
        {"a built-in not yet known", PushSelf(kNoIndex | kTargetInWord | 499), true},
    };
    for (const Shape& shape : shapes) {
        Unit unit = MakeUnit(shape.words);
        ASSERT_TRUE(VM_UnitRunnable(unit.get(), shape.what));
        EXPECT_EQ(unit->bytecode->needsArguments, shape.needsArguments) << shape.what;
    }
    self->x = 2;
    for (const bool fast : {true, false}) {
        run(shapes[0].words, 0, nullptr, fast);
        EXPECT_EQ(ScriptArguments_Current().values, outer);
        EXPECT_EQ(ScriptArguments_Current().count, 2);
    }
    EXPECT_EQ(self->x, 4.0f);
}

} // namespace fastforms
} // namespace
