// The fused forms (a self add-and-store, a self compare-and-branch) against the
// pieces they stand for: the fast loop runs the handler list, fused forms included,
// the stepping loop each slot's general routine. Every operand kind runs in both and
// must show the same values, raise the same errors and branch the same way; a run
// with a breakpoint armed inside goes piece by piece.
#include "VMFormsScene.h"

#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "DebugLink.h"
#include "GlobalVariables.h"
#include "InstanceVariables.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "VMHandlers.h"
#include "VMInstall.h"
#include "VMInstructions.h"
#include "VMNumbers.h"
#include "VMSupport.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace fusedforms {

// Type codes as the instruction words carry them: bits 16 to 19 hold the first type and bits 20 to
// 23 the second. PopSelf's 0x4505FFFF with second 5 thus becomes 0x4555FFFF, a variable stored
// from a variable.
constexpr int kD = 0, kI = 2, kL = 3, kB = 4, kV = 5;
constexpr uint32_t kPlain = 1u << 31 | 1u << 29;
// Opcode 0x0C with 5 in both type nibbles: both operands are variables. Setting bit 0x100 gives
// the script-mode add, which the pre-decoder must leave unfused.
constexpr uint32_t kAddVV = 0x0C550000u;

// The show built-in appends to the shared g_formsShown, so this has to be a reference to that
// vector; a copy would stay empty.
std::vector<std::string>& g_shown = g_formsShown;
// Counts the times the pauseProfiler hook is called with true, which the breakpoint test takes as
// one stop each. That test sets it back to 0 before each run.
int g_pauses = 0;

// Answers a new one-element array [1] on each call. The result is made undefined first because
// WriteIndexedValue works on the value it is given, and index 0 then holds the 1.
void NewArray(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
    ScriptValue one;
    SetReal(&one, 1);
    WriteIndexedValue(result, &one, 0);
}

// Built-in ids in registration order: AddFormsBuiltins registers the first three and Functions
// adds vm_array after them. Changing either order without this enum makes Call reach another
// routine.
enum Builtin : int32_t { kShow, kText, kUndefined, kArray };

// Calls vm_show on the top count values, then drops the real it answers, since nothing in these
// units uses it. With one argument this is three words, and the branch distances below count on
// that size.
Words Show(int32_t count = 1)
{
    return Join({Call(kShow, count), {0x9E050000u}});
}

// The compare of a variable with a double constant: the double, on top of the stack, is the first
// type (0) and the variable beneath it the second (5). The comparison kind goes in from bit 8, so
// kind 6 gives 0x15500600.
uint32_t SetDV(int kind)
{
    return 0x15500000u | static_cast<uint32_t>(kind) << 8;
}

// The opcode sits in the top byte and the distance in the low 23 bits, counted in words from the
// branch itself. A backward distance is masked to fit: -14 becomes 0x7FFFF2, leaving the opcode
// byte untouched.
uint32_t Branch(uint32_t opcode, int32_t words)
{
    return opcode << 24 | (static_cast<uint32_t>(words) & 0x7FFFFFu);
}

// A value to try, kept as the instructions that produce it rather than as a ScriptValue, so that
// each run makes its own string or array afresh. The name goes into failure messages.
struct Operand {
    const char* name;
    Words push; // leaves a variable-typed value
};

// Pushes a double and converts it to a variable, the type that Show and a default PopSelf expect.
// It is four words long, three for the push and one for the conversion; the branch distances rely
// on this.
Words Number(double value)
{
    return Join({PushD(value), {Conv(kD, kV)}});
}

// One entry for each kind of value the forms have to cope with, plus numbers at the edges:
// negative zero, NaN, infinity, and 960 with a neighbour half an epsilon away, for the comparisons
// against 960. Kinds without a push of their own come from the built-ins: vm_text answers "7" for
// index 0 and "abc" for index 1.
std::vector<Operand> Operands()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"number 2.5", Number(2.5)},
        {"number -0", Number(-0.0)},
        {"number nan", Number(nan)},
        {"number inf", Number(inf)},
        {"number 960", Number(960)},
        {"number 960 + epsilon / 2", Number(960 + 0.000005)},
        {"bool true", Join({{0xC0040000u, 1u}, {Conv(kB, kV)}})},
        {"int32 -4", Join({{0xC0020000u, static_cast<uint32_t>(-4)}, {Conv(kI, kV)}})},
        {"int64 2^40", Join({PushL(int64_t{1} << 40), {Conv(kL, kV)}})},
        {"string 7", Join({PushD(0), {Conv(kD, kV)}, Call(kText, 1)})},
        {"string abc", Join({PushD(1), {Conv(kD, kV)}, Call(kText, 1)})},
        {"undefined", Call(kUndefined, 0)},
        {"array", Call(kArray, 0)},
    };
}

// Supplies the two sorts of variable the fused forms read and store: built-ins reached through
// accessors (x, y, read_only) and slots kept in the instance's map (hp, speed). The tests first
// check through FusedAt that a run really is fused, then compare the loops with RunBoth; without
// that check both loops could be running the same general routines and agree trivially.
class VMFusedFormsTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins();
        Code_Function_Add("vm_array", NewArray, 0);
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        Code_Variable_Define("speed", kScopeInstance, kSpeed);
    }
    void Builtins() override
    {
        // The ids are handed out in the order of these calls, and kX, kY and kReadOnly are written
        // as 0, 1 and 2 to match. A variable added before them would shift all three.
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", InstanceVariable_GetX, InstanceVariable_SetX);
        AddBuiltinVariable("y", InstanceVariable_GetY, InstanceVariable_SetY);
        // Readable but without a setter, so neither a read nor a store of it may be fused. The
        // constant 30 needs no field of the instance.
        AddBuiltinVariable("read_only", [](CInstance*, int32_t, ScriptValue* out) {
            SetReal(out, 30);
            return true;
        }, nullptr);
        BuiltinVariable_MarkFirstGlobal();
    }
    void TearDown() override
    {
        // The hook is global and outlives the test that sets it, so it is cleared here for the
        // tests that come after.
        DebugLinkSources.pauseProfiler = nullptr;
        VMFormsScene::TearDown();
    }
    std::vector<std::string>& Shown() override { return g_shown; }

    // The routines the pre-decoder picks for each instruction of words.
    static std::vector<VMHandler> Picked(const Words& words)
    {
        // The list has one handler per instruction while words holds operands too, so the entries
        // are counted by stepping over whole instructions. VM_InstructionLength answers bytes,
        // hence the division by 4.
        int32_t count = 0;
        for (size_t i = 0; i < words.size(); i += static_cast<size_t>(VM_InstructionLength(words[i])) / 4)
            ++count;
        Unit unit = MakeUnit(words);
        // An empty answer means the pre-decoder refused the code. Callers have to test for it,
        // since FusedAt answers false in that case just as it does for a run that is merely not
        // fused.
        if (!VMBuffer_BuildHandlerList(unit->bytecode, "decode"))
            return {};
        const auto* list = static_cast<VMHandler*>(unit->bytecode->handlerList);
        // Copies the handlers out, because the list belongs to the unit's bytecode and the unit
        // goes out of scope here.
        return {list, list + count};
    }
    // position counts instructions, not words: in x += speed the add is position 2 though it is
    // word 4. A position past the end answers false.
    static bool FusedAt(const Words& words, size_t position)
    {
        const std::vector<VMHandler> picked = Picked(words);
        return position < picked.size() && VM_IsFusedForm(picked[position]);
    }

    // Stores the operand in a slot of self by running code, so the slot gets exactly what a
    // script's assignment would leave. RunBoth calls its prepare step while VMDebuggerPresent is
    // still false, so this small unit runs in the fast loop before either run, and the shown lines
    // and error flag are cleared after it.
    void Hold(CInstance* self, int32_t slot, const Operand& operand)
    {
        // Each operand's words leave its value on the stack; a small unit stores it.
        Unit unit = MakeUnit(Join({operand.push, PopSelf(Slot(slot))}));
        VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
    }
    // Makes the slot read as never set, which is not the same as undefined: reading it raises an
    // error. Needed because self is reused, and an earlier Hold would otherwise still supply a
    // value.
    void Clear(CInstance* self, int32_t slot)
    {
        ScriptValue nothing;
        SetUnset(&nothing);
        SetVariableDirect(self, kVariableSlotIdBase + slot, kNoArrayIndex, &nothing);
    }

    // Slot ids start at kVariableSlotIdBase, which keeps them apart from the built-in ids such as
    // kX and kY.
    static uint32_t Slot(int32_t n) { return kPlain | static_cast<uint32_t>(kVariableSlotIdBase + n); }

    static constexpr int32_t kHp = 3;
    static constexpr int32_t kSpeed = 5;
    static constexpr uint32_t kX = kPlain | 0;
    static constexpr uint32_t kY = kPlain | 1;
    static constexpr uint32_t kReadOnly = kPlain | 2;
};

// if (A <kind> k) show 1 else show 0, through bt or bf; A pushed by push.
Words CompareBranchOf(const Words& push, double k, int kind, bool bt)
{
    // Not taken: 3 + 1 + 3 words and the jump over the taken block (3 + 1 + 3).
    return Join({push, PushD(k), {SetDV(kind), Branch(bt ? 0xB7 : 0xB8, 9)}, Number(bt ? 0 : 1), Show(),
                 {Branch(0xB6, 8)}, Number(bt ? 1 : 0), Show()});
}

// The same test with A read from a variable of self. For x < 0 through bt with x at 1.5, the
// branch is not taken, the first block shows 0, and the plain jump passes over the block that
// would show 1. Through bf the blocks swap values, so a true comparison shows 1 either way.
Words CompareBranch(uint32_t a, double k, int kind, bool bt)
{
    return CompareBranchOf(PushSelf(a), k, kind, bt);
}

TEST_F(VMFusedFormsTest, ThePreDecoderFusesOnlyTheRunsItCovers)
{
    struct Case {
        const char* what;
        Words words;
        bool fused;
    };
    // The shape every add-and-store here follows: two reads of self, a variable add and a store to
    // self. The rejected cases each change one part of it, so a failure points at the condition
    // the pre-decoder missed.
    const Words addStore = Join({PushSelf(kX), PushSelf(Slot(kSpeed)), {kAddVV}, PopSelf(kX)});
    const std::vector<Case> cases = {
        {"x += speed", addStore, true},
        {"hp = speed + hp", Join({PushSelf(Slot(kSpeed)), PushSelf(Slot(kHp)), {kAddVV}, PopSelf(Slot(kHp))}), true},
        {"y = x + y", Join({PushSelf(kX), PushSelf(kY), {kAddVV}, PopSelf(kY)}), true},
        {"hp = y + x", Join({PushSelf(kY), PushSelf(kX), {kAddVV}, PopSelf(Slot(kHp))}), true},
        {"sub", Join({PushSelf(kX), PushSelf(kY), {0x0D550000u}, PopSelf(kX)}), false},
        {"add in script mode", Join({PushSelf(kX), PushSelf(kY), {kAddVV | 0x100u}, PopSelf(kX)}), false},
        {"read-only read", Join({PushSelf(kReadOnly), PushSelf(kY), {kAddVV}, PopSelf(kX)}), false},
        {"read-only store", Join({PushSelf(kX), PushSelf(kY), {kAddVV}, PopSelf(kReadOnly)}), false},
        {"other's variable", Join({PushSelf(kX), {0xC005FFFEu, kY}, {kAddVV}, PopSelf(kX)}), false},
        {"store into other's", Join({PushSelf(kX), PushSelf(kY), {kAddVV, 0x4555FFFEu, kX}}), false},
        {"cut short", Join({PushSelf(kX), PushSelf(kY), {kAddVV}}), false},
        {"x < 0 bt", CompareBranch(kX, 0, 1, true), true},
        {"hp > 960 bf", CompareBranch(Slot(kHp), 960, 6, false), true},
        {"y == 2 bt", CompareBranch(kY, 2, 3, true), true},
        {"kind 0", CompareBranch(kX, 0, 0, true), false},
        {"kind 7", CompareBranch(kX, 0, 7, true), false},
        {"read-only compared", CompareBranch(kReadOnly, 0, 1, true), false},
        {"local i < 4 bf", CompareBranchOf(PushLocal(Slot(1)), 4, 1, false), true},
        {"local compared to a local", Join({PushLocal(Slot(1)), PushLocal(Slot(2)), {0x15550100u, Branch(0xB7, 1)}}),
         false},
        {"set.v.v", Join({PushSelf(kX), PushSelf(kY), {0x15550100u, Branch(0xB7, 1)}}), false},
        {"then b", Join({PushSelf(kX), PushD(0), {SetDV(1), Branch(0xB6, 1)}}), false},
    };
    for (const Case& c : cases) {
        // A refused unit would give false for every position and let the cases expecting no fusion
        // pass for the wrong reason.
        ASSERT_FALSE(Picked(c.words).empty()) << c.what << " is refused";
        EXPECT_EQ(FusedAt(c.words, 0), c.fused) << c.what;
        // The pieces after keep their own routines: a branch may land on any.
        for (size_t position = 1; position < 4; ++position)
            EXPECT_FALSE(FusedAt(c.words, position)) << c.what << " at " << position;
    }
}

TEST_F(VMFusedFormsTest, AddAndStoreAgreeWithThePiecesForEveryOperandKindAndPlace)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> operands = Operands();
    struct Shape {
        const char* what;
        uint32_t first, second, store;
    };
    const std::vector<Shape> shapes = {
        {"x = x + speed", kX, Slot(kSpeed), kX},
        {"y = speed + y", Slot(kSpeed), kY, kY},
        {"hp = hp + speed", Slot(kHp), Slot(kSpeed), Slot(kHp)},
        {"speed = x + hp", kX, Slot(kHp), Slot(kSpeed)},
    };
    for (const Shape& shape : shapes) {
        // After the store all four variables are read back and shown together, so a form that
        // wrote the right sum to the wrong place is caught as well as one with a wrong sum.
        const Words words = Join({PushSelf(shape.first), PushSelf(shape.second), {kAddVV}, PopSelf(shape.store),
                                  PushSelf(kX), PushSelf(kY), PushSelf(Slot(kHp)), PushSelf(Slot(kSpeed)), Show(4)});
        ASSERT_TRUE(FusedAt(words, 0)) << shape.what;
        // Thirteen operands on each side give 169 pairs for every shape, mixed kinds included,
        // such as a string added to a number or an array to undefined. What each pair should give
        // is not written down; RunBoth only demands that the two loops agree.
        for (const Operand& hp : operands) {
            for (const Operand& speed : operands) {
                const std::string what = std::string(shape.what) + ", hp " + hp.name + ", speed " + speed.name;
                // All four inputs are set again before each of the two runs, because the first run
                // has already overwritten the one it stores to.
                RunBoth(words, self, what, [&] {
                    self->x = 1.5f;
                    self->y = -2.25f;
                    Hold(self, kHp, hp);
                    Hold(self, kSpeed, speed);
                });
            }
        }
    }
    // Numbers: the sum lands where it should (x is a float).
    const Words xPlus = Join({PushSelf(kX), PushSelf(Slot(kSpeed)), {kAddVV}, PopSelf(kX), PushSelf(kX), Show()});
    // The sum is made in double but stored in a float field, so x reads back as the float nearest
    // to 1.6 and not as 1.6 itself. The expected text is made through the same narrowing.
    EXPECT_EQ(RunBoth(xPlus, self, "x + 0.1", [&] {
                  self->x = 1.5f;
                  Hold(self, kSpeed, {"0.1", Number(0.1)});
              }).shown,
              std::vector<std::string>{Text([] {
                  ScriptValue value;
                  SetReal(&value, static_cast<double>(static_cast<float>(1.5 + 0.1)));
                  return value;
              }())});
    // A variable never set fails in both; the global object as self goes the general way.
    EXPECT_TRUE(RunBoth(xPlus, self, "speed unset", [&] { Clear(self, kSpeed); }).error);
    const Words hpPlus =
        Join({PushSelf(Slot(kHp)), PushSelf(Slot(kHp)), {kAddVV}, PopSelf(Slot(kSpeed)), PushSelf(Slot(kSpeed)), Show()});
    EXPECT_TRUE(RunBoth(hpPlus, self, "hp unset", [&] { Clear(self, kHp); }).error);
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    // The unit stores 4 in hp itself, so no prepare step is needed; hp + hp then puts 8 in speed.
    // The global object is not a real CInstance, so a fused form must not reach for instance
    // fields through it.
    EXPECT_EQ(RunBoth(Join({Number(4), PopSelf(Slot(kHp)), hpPlus}), global, "global self").shown,
              std::vector<std::string>{"8"});
}

// The fast forms probe only a variable's home entry in the instance's slot map: a
// variable the map placed further on (a collision) must read and store as the pieces do.
TEST_F(VMFusedFormsTest, VariablesPlacedAwayFromTheirHomeEntryAgreeWithThePieces)
{
    CInstance* self = InRoom(kObject);
    // Declared ones and ones beyond the declared count, spread until some collide.
    std::vector<int32_t> held;
    // How many held variables are found away from their home entry. The search goes on until there
    // are three or 400 candidates have been tried.
    int32_t away = 0;
    for (int32_t k = 0; k < 400 && away < 3; ++k) {
        // Past the declared count the ids are scattered over 0 to 3999: a k of 100 there gives
        // 9700 % 4000 = 1700. An id that comes up twice is skipped below, so held has no
        // duplicates.
        const int32_t n = k < kSlots ? k : (k * 97) % 4000;
        if (std::find(held.begin(), held.end(), n) != held.end())
            continue;
        Hold(self, n, {"n", Number(n)});
        held.push_back(n);
        // Counted from scratch after each insertion, as a new entry may change where the earlier
        // ones sit.
        away = 0;
        for (const int32_t h : held) {
            ASSERT_NE(self->slotMap->FindValue(h), nullptr) << h;
            away += self->slotMap->FindValueIfAtHome(h) == nullptr ? 1 : 0;
        }
    }
    ASSERT_GT(away, 0) << "no variable sits away from its home entry; the case is not reached";
    const auto count = static_cast<int32_t>(held.size());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = held[static_cast<size_t>(i)];
        // Pairs each variable with another spot in the list, so home and displaced entries get
        // mixed: i = 0 takes index 3, i = 1 index 10, both modulo the count. Should the index come
        // back to i, the run computes n + n, and the expected sum still holds.
        const int32_t other = held[static_cast<size_t>((i * 7 + 3) % count)];
        // v = v + other (fused), then other = v (a plain store) and both read back.
        const Words words = Join({PushSelf(Slot(n)), PushSelf(Slot(other)), {kAddVV}, PopSelf(Slot(n)),
                                  PushSelf(Slot(n)), PopSelf(Slot(other)), PushSelf(Slot(n)),
                                  PushSelf(Slot(other)), Show(2)});
        ASSERT_TRUE(FusedAt(words, 0));
        // After the run both variables hold the sum, so the shown line has the same text twice: n
        // = 3 and other = 5 give "8,8".
        const std::string sum = std::to_string(n + other);
        EXPECT_EQ(RunBoth(words, self, "slot " + std::to_string(n), [&] {
                      Hold(self, n, {"n", Number(n)});
                      Hold(self, other, {"other", Number(other)});
                  }).shown,
                  std::vector<std::string>{sum + "," + sum})
            << n << " + " << other;
    }
}

TEST_F(VMFusedFormsTest, CompareAndBranchAgreeWithThePiecesForEveryOperandKindAndKind)
{
    CInstance* self = InRoom(kObject);
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Operand> operands = Operands();
    for (const uint32_t place : {kX, kY, Slot(kHp)}) {
        for (const double k : {0.0, 960.0, -2.25, inf, -inf}) {
            for (int kind = 1; kind <= 6; ++kind) {
                for (const bool bt : {true, false}) {
                    const Words words = CompareBranch(place, k, kind, bt);
                    ASSERT_TRUE(FusedAt(words, 0));
                    const std::string shape = "place " + std::to_string(place & 0xFFFF) + " kind " +
                                              std::to_string(kind) + (bt ? " bt " : " bf ") + std::to_string(k);
                    // x and y are float fields and can hold nothing but numbers, so they get a
                    // list of floats. Both fields are set each time, which lets one prepare step
                    // serve either place. hp can hold any kind and gets the full operand list
                    // instead.
                    if (place != Slot(kHp)) {
                        for (const float at : {-2.25f, 0.0f, 960.0f, 960.000001f, static_cast<float>(inf)}) {
                            RunBoth(words, self, shape + ", at " + std::to_string(at), [&] {
                                self->x = at;
                                self->y = at;
                            });
                        }
                        continue;
                    }
                    for (const Operand& hp : operands)
                        RunBoth(words, self, shape + ", hp " + hp.name, [&] { Hold(self, kHp, hp); });
                }
            }
        }
    }
    // A local of the run, for every kind it may hold; never set, or past the locals.
    for (int kind = 1; kind <= 6; ++kind) {
        for (const bool bt : {true, false}) {
            const Words compare = CompareBranchOf(PushLocal(Slot(1)), 2.5, kind, bt);
            ASSERT_TRUE(FusedAt(compare, 0));
            for (const Operand& i : operands) {
                // The unit stores the local itself, since RunBoth makes a new locals object for
                // each run and nothing set beforehand would carry over.
                RunBoth(Join({i.push, PopLocal(Slot(1)), compare}), self,
                        "local kind " + std::to_string(kind) + (bt ? " bt, " : " bf, ") + i.name, [] {}, true);
            }
        }
    }
    EXPECT_TRUE(RunBoth(CompareBranchOf(PushLocal(Slot(1)), 0, 1, true), self, "local unset", [] {}, true).error);
    EXPECT_TRUE(
        RunBoth(CompareBranchOf(PushLocal(Slot(kLocalSlots + 2)), 0, 1, true), self, "no such local", [] {}, true).error);
    // Branches are counted alike (the message pump goes by that count).
    const Words words = CompareBranch(kX, 0, 1, true);
    Unit unit = MakeUnit(words);
    // The loops above leave x at infinity, so x < 0 is false: bt falls through, 0 is shown and the
    // plain jump goes to the end. That is the 2 expected below, and it shows that a conditional
    // branch counts even when it is not taken.
    uint64_t counted[2] = {};
    for (const bool fast : {true, false}) {
        const uint64_t before = VMBranchCount;
        VMDebuggerPresent = !fast;
        VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
        VMDebuggerPresent = false;
        counted[fast ? 0 : 1] = VMBranchCount - before;
    }
    EXPECT_EQ(counted[0], counted[1]);
    EXPECT_EQ(counted[0], 2u);
}

// The fused compare reads the difference one way or the other and tests a NaN
// difference only where it may be true: over the epsilons a game may set (any
// above 0 and below 1, the smallest subnormal among them), its answer is the
// difference rule's.
TEST_F(VMFusedFormsTest, TheFusedComparisonAgreesWithTheDifferenceRuleForEveryEpsilon)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max(); // against -huge the difference overflows
    // Paired with 1.0, the values 1.4, 1.5 and 1.6 lie inside, at and beyond an epsilon of 0.5.
    // The smallest subnormals do the same work for the smallest epsilon, and the infinities and
    // the NaN give differences that are not ordinary numbers.
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 1.0 + 0.4, 1.0 + 0.5, 1.0 + 0.6, 960.000001,
                                        1e300, -1e300, huge, -huge, tiny, -tiny, inf, -inf, nan};
    const double saved = g_MathEpsilon;
    for (const double e : {kDefaultMathEpsilon, 0.5, 1e-11, 0.999999, tiny}) {
        g_MathEpsilon = e;
        for (const double l : values) {
            for (const double r : values) {
                // The kind is a template argument and cannot come from a loop variable, so the six
                // answers are written out and then looked up by kind - 1.
                const bool fast[6] = {VM_NumbersTruth<1>(l, r), VM_NumbersTruth<2>(l, r), VM_NumbersTruth<3>(l, r),
                                      VM_NumbersTruth<4>(l, r), VM_NumbersTruth<5>(l, r), VM_NumbersTruth<6>(l, r)};
                for (int kind = 1; kind <= 6; ++kind) {
                    EXPECT_EQ(fast[kind - 1], VM_DifferenceTruth(kind, VM_InfinityRule(l, r)))
                        << "kind " << kind << ", " << l << " against " << r << ", epsilon " << e;
                }
            }
        }
    }
    // And in a run, with an epsilon wider than the values apart.
    CInstance* self = InRoom(kObject);
    // With 0.5, an x of 0.25 against 0.0 falls within epsilon while -0.75 falls outside it; with
    // 1e-11 both are plainly apart. The same code therefore has to answer differently as the
    // global epsilon changes.
    for (const double e : {1e-11, 0.5}) {
        g_MathEpsilon = e;
        for (int kind = 1; kind <= 6; ++kind) {
            for (const double k : {0.0, 0.25, inf, nan}) {
                // Even kinds go through bt and odd ones through bf, so both branch forms are met
                // without doubling the runs.
                const Words words = CompareBranch(kX, k, kind, kind % 2 == 0);
                ASSERT_TRUE(FusedAt(words, 0));
                for (const float at : {0.0f, 0.25f, -0.75f, static_cast<float>(inf)}) {
                    RunBoth(words, self, "epsilon " + std::to_string(e) + " kind " + std::to_string(kind) + " k " +
                                             std::to_string(k) + " x " + std::to_string(at),
                            [&] { self->x = at; });
                }
            }
        }
    }
    g_MathEpsilon = saved;
}

// A taken fused branch finds its target's handler-list position through the index
// map alone: a branch back to the first instruction, to the code's end and over
// other fused runs lands where the pieces land.
TEST_F(VMFusedFormsTest, FusedBranchesLandWhereTheirPiecesLand)
{
    CInstance* self = InRoom(kObject);
    constexpr uint32_t kAddDV = 0x0C500000u;
    // hp += 1 while hp < 4 (the branch goes back to word 0), then hp is shown.
    const Words loop = Join({PushSelf(Slot(kHp)), PushD(1), {kAddDV}, PopSelf(Slot(kHp)), PushSelf(Slot(kHp)),
                             PushD(4), {SetDV(1), Branch(0xB7, -14)}, PushSelf(Slot(kHp)), Show()});
    // x < 0: to the end (nothing shown), else show 1.
    const Words toEnd = Join({PushSelf(kX), PushD(0), {SetDV(1), Branch(0xB7, 8)}, Number(1), Show()});
    // y > 0 jumps over a fused add-and-store onto a second fused compare.
    const Words over = Join({PushSelf(kY), PushD(0), {SetDV(6), Branch(0xB7, 8)}, PushSelf(kX), PushSelf(kY),
                             {kAddVV}, PopSelf(kX), CompareBranch(kX, 1, 6, false)});
    struct Case {
        const char* what;
        const Words* words;
        // Counted in instructions: in the loop the second compare comes after a read, a constant,
        // an add and a store, which makes it position 4.
        size_t fused; // the fused branch's position
        float x, y;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"loop from 0", &loop, 4, 0, 0, {"4"}},
        {"to the end", &toEnd, 0, -1, 0, {}},
        {"not to the end", &toEnd, 0, 1, 0, {"1"}},
        {"over an add-and-store", &over, 0, 0.5f, 2, {"0"}},
        {"through an add-and-store", &over, 0, 2, -0.5f, {"1"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(FusedAt(*c.words, c.fused)) << c.what;
        EXPECT_EQ(RunBoth(*c.words, self, c.what, [&] {
                      self->x = c.x;
                      self->y = c.y;
                      Hold(self, kHp, {"0", Number(0)});
                  }).shown,
                  c.shown)
            << c.what;
    }
}

TEST_F(VMFusedFormsTest, ABreakpointInsideARunStopsThereAndTheRunGoesPieceByPiece)
{
    CInstance* self = InRoom(kObject);
    DebugLinkSources.pauseProfiler = [](bool on) { g_pauses += on ? 1 : 0; };
    const Words addStore =
        Join({PushSelf(kX), PushSelf(Slot(kSpeed)), {kAddVV}, PopSelf(kX), PushSelf(kX), Show()});
    const Words compare = CompareBranch(kX, 0, 1, true);
    struct Case {
        const char* what;
        const Words* words;
        // Counted in words, unlike the positions given to FusedAt, and always the first word of an
        // instruction. The expected text is what an undisturbed run shows: 1.5 + 2.5 = 4 for the
        // add, and 0 for 1.5 < 0.
        size_t word; // where the breakpoint is armed
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"add-store, on the first", &addStore, 0, "4"},
        {"add-store, on the second read", &addStore, 2, "4"},
        {"add-store, on the add", &addStore, 4, "4"},
        {"add-store, on the store", &addStore, 5, "4"},
        {"compare, on the constant", &compare, 2, "0"},
        {"compare, on the compare", &compare, 5, "0"},
        {"compare, on the branch", &compare, 6, "0"},
    };
    for (const Case& c : cases) {
        // Armed before the list is built and after.
        for (const bool armedFirst : {true, false}) {
            Unit unit = MakeUnit(*c.words);
            auto* address = reinterpret_cast<uint32_t*>(unit->bytecode->code) + c.word;
            if (!armedFirst) {
                // Here the list already holds the fused form when the breakpoint word is written
                // into the code, so arming has to take effect on a list that was built without it.
                ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
            }
            VM_AddBreakpoint(address, 0, 0);
            VM_RearmBreakpoints();
            ASSERT_EQ(*address, kBreakInstruction);
            // The second pass checks that the breakpoint is still armed after being hit once, and
            // that the run stays correct when it goes through again.
            for (int pass = 0; pass < 2; ++pass) {
                self->x = 1.5f;
                Hold(self, kSpeed, {"2.5", Number(2.5)});
                g_shown.clear();
                g_pauses = 0;
                VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
                EXPECT_EQ(g_pauses, 1) << c.what << " pass " << pass;
                EXPECT_EQ(g_shown, std::vector<std::string>{c.shown}) << c.what << " pass " << pass;
            }
            // The breakpoint points into this unit's code, so it has to be gone before the unit
            // goes out of scope at the end of the iteration.
            VM_RestoreBreakpoints();
            VM_RemoveBreakpoint(address);
        }
    }
}

TEST_F(VMFusedFormsTest, EntriesGivenOtherAccessorsAfterTheRunWasFusedAreCalled)
{
    CInstance* self = InRoom(kObject);
    self->x = 4;
    self->y = 6;
    const Words words = Join({PushSelf(kX), PushSelf(kY), {kAddVV}, PopSelf(kX), PushSelf(kX), Show(),
                              CompareBranch(kY, 50, 6, true)});
    // One unit is kept across the change of accessors. RunBoth would not do here, as it makes a
    // new unit for each run and its list would be built with the new accessors already in place.
    Unit unit = MakeUnit(words);
    ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
    ASSERT_TRUE(VM_IsFusedForm(static_cast<VMHandler*>(unit->bytecode->handlerList)[0]));
    // x and y made again with other accessors: reads answer 50 more, x's store adds 1.
    GiveXAndYOtherAccessors();
    g_shown.clear();
    VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
    // x = (4 + 50) + (6 + 50) + 1 = 111, read as 161; y reads 56 > 50.
    EXPECT_EQ(g_shown, (std::vector<std::string>{"161", "1"}));
    // Read from the field directly, to show that the replaced setter's extra 1 was stored; a
    // script read would add another 50.
    EXPECT_EQ(self->x, 111);
}

TEST_F(VMFusedFormsTest, ConversionsOfNumbersAgreeWithTheGeneralRoutineForEveryOperandKind)
{
    CInstance* self = InRoom(kObject);
    // Which conversions get a form of their own.
    struct Pick {
        const char* what;
        uint32_t conv;
        VMHandler handler;
    };
    const std::vector<Pick> picks = {
        {"conv.v.i", Conv(kV, kI), &DoConvNumberToInt},
        {"conv.v.b", Conv(kV, kB), &DoConvNumberToBool},
        {"conv.d.v", Conv(kD, kV), &DoConvDoubleToVar},
        {"conv.v.i, script mode", Conv(kV, kI, 1), &DoConv},
        {"conv.v.b, number mode", Conv(kV, kB, 2), &DoConv},
        {"conv.v.l", Conv(kV, kL), &DoConv},
        {"conv.d.i", Conv(kD, kI), &DoConv},
    };
    for (const Pick& pick : picks) {
        // The conversion needs an operand of its first type beneath it: a variable from Number for
        // conv.v, a bare double otherwise. It comes last in the unit, so its handler is the last
        // one picked.
        const Words words = Join({VM_FirstType(pick.conv) == kV ? Number(1) : PushD(1), {pick.conv}});
        const std::vector<VMHandler> picked = Picked(words);
        ASSERT_FALSE(picked.empty()) << pick.what << " is refused";
        EXPECT_EQ(picked.back(), pick.handler) << pick.what;
    }
    // Every variable kind through conv.v.i and conv.v.b, read back as a variable.
    const std::vector<Operand> operands = Operands();
    for (const Operand& value : operands) {
        // vm_show takes variables, so the int or bool is converted back before the call. Kinds
        // that do not convert cleanly, such as "abc" or an array, must raise the same error or
        // show the same text in both loops.
        RunBoth(Join({value.push, {Conv(kV, kI), Conv(kI, kV)}, Show()}), self, std::string("v.i ") + value.name);
        RunBoth(Join({value.push, {Conv(kV, kB), Conv(kB, kV)}, Show()}), self, std::string("v.b ") + value.name);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values on and just above one half, negative ones, and ones no int32 can hold (NaN, the
    // infinities, 2147483648.5, -1e20). The results are not spelled out; the fast form has to give
    // whatever the general routine gives.
    for (const double d : {2.5, 0.5, 0.50001, -0.0, -2.75, nan, inf, -inf, 2147483648.5, -1e20}) {
        const std::string what = std::to_string(d);
        RunBoth(Join({PushD(d), {Conv(kD, kV)}, Show()}), self, "d.v " + what);
        RunBoth(Join({PushD(d), {Conv(kD, kV), Conv(kV, kI), Conv(kI, kV)}, Show()}), self, "d.v.i " + what);
        RunBoth(Join({PushD(d), {Conv(kD, kV), Conv(kV, kB), Conv(kB, kV)}, Show()}), self, "d.v.b " + what);
    }
    // A variable never set fails in both.
    EXPECT_TRUE(RunBoth(Join({PushSelf(Slot(kHp)), {Conv(kV, kI), Conv(kI, kV)}, Show()}), self, "unset", [&] {
                    Clear(self, kHp);
                }).error);
}

} // namespace fusedforms
} // namespace
