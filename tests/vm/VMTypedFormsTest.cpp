// The typed arithmetic and store forms (mod of numbers, two strings joined, global
// reads and stores, a double stored into a local, a number stored into a self
// array's element, a string stored into an instance variable) against the general
// routines: the fast loop runs the handler list, the stepping loop the general
// routine of each slot; every table runs in both and must show the same values,
// the same property flags and raise the same errors.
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
#include "SlotCells.h"
#include "VMHandlers.h"
#include "VMInstall.h"
#include "VMInstructions.h"
#include "VMSupport.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace typedforms {

// The type codes as they stand in an instruction's type nibbles: PushD's word ends its upper half
// in 0, PushL's in 3, and Conv and Op shift the same codes into place. kV marks a value held in a
// variable slot; the others are raw stack values.
constexpr int kD = 0, kI = 2, kL = 3, kB = 4, kV = 5, kS = 6;
constexpr uint32_t kMod = 0x0B, kAdd = 0x0C;
// These flags fill the top bits of the word after a variable instruction, above the variable's id.
// With kNoIndex clear, the instruction takes an array index from the stack, so such programs push
// one just before it. kPlain comes to 0xA0000000.
constexpr uint32_t kNoIndex = 1u << 31;
constexpr uint32_t kAddBase = 1u << 30;
constexpr uint32_t kTargetInWord = 1u << 29;
constexpr uint32_t kPlain = kNoIndex | kTargetInWord;

// Left is the operand pushed first and goes into the higher nibble, while Conv puts its first type
// into the lower one. So PushD(1), PushI(2) needs Op(kMod, kD, kI), which is 0x0B020000. Swapping
// the two would describe the stack wrongly.
uint32_t Op(uint32_t opcode, int left, int right, int mode = 0)
{
    return opcode << 24 | static_cast<uint32_t>(left) << 20 | static_cast<uint32_t>(right) << 16 |
           static_cast<uint32_t>(mode) << 8;
}

std::vector<std::string>& g_shown = g_formsShown;
// Kept at namespace scope because the breakpoint test's hook is a lambda without captures, which
// could not reach a local counter.
int g_pauses = 0;

// The property flags and kind of a cell: global slot n, or self's slot n - 100;
// -1 for a missing cell.
void CellFlags(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue* arguments)
{
    // The argument is read as a double without a look at its kind, so callers must pass a number,
    // as Flags does.
    const auto n = static_cast<int32_t>(arguments[0].real);
    // Slots from 100 up select self: Flags(100 + kHp) passes 103 and reads self's slot 3. Global
    // slots shown this way must therefore stay below 100.
    QZObjectBase* object = n >= 100 ? static_cast<QZObjectBase*>(self) : g_GlobalObject;
    const ScriptValue* cell = SlotCell_Find(object, n >= 100 ? n - 100 : n);
    // Packs both facts into one number: 700 is flags 7 with kind 0, a number. The unpacking holds
    // as long as kinds stay below 100.
    SetReal(result, cell ? static_cast<double>(cell->flags) * 100 + ValueKindOf(cell) : -1);
}

// Call writes these ids into the bytecode, while Code_Function_Add is given none, so the order
// here has to match the order in which Functions registers the builtins.
enum Builtin : int32_t { kShow, kText, kUndefined, kArray, kFlags };

// The count is how many stack values the call takes. Show(0) takes none and records an empty
// string, which still proves that the run got that far.
Words Show(int32_t count = 1)
{
    return Join({Call(kShow, count), {0x9E050000u}});
}

// Leaves its answer on the stack for a later Show. The number is converted to a variable first
// because builtins take their arguments from variable slots.
Words Flags(int32_t n)
{
    return Join({PushD(n), {Conv(kD, kV)}, Call(kFlags, 1)});
}

// The push words together with the type they leave on the stack. A table needs the type to build a
// matching instruction or to add a conversion, so the two must agree.
struct Operand {
    const char* name;
    int type;
    Words push;
};

// Values of every kind, in variable slots, and raw doubles.
std::vector<Operand> Operands()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Goes through a conversion so that the same double also arrives in a variable slot, where the
    // handler has to check the kind at run time instead of relying on the type nibble.
    auto number = [](double value) { return Join({PushD(value), {Conv(kD, kV)}}); };
    // The tiny values probe the limit under which mod treats a divisor as zero; 5e-11 is already
    // refused. The strings come from calls: kText answers "7" for 0 and "abc" for 1. A new row
    // joins every table below, and those tables grow with its square.
    return {
        {"double 7.5", kD, PushD(7.5)},
        {"double -0", kD, PushD(-0.0)},
        {"double 1e-11", kD, PushD(1e-11)},
        {"double nan", kD, PushD(nan)},
        {"number -7.5", kV, number(-7.5)},
        {"number 97", kV, number(97)},
        {"number 0", kV, number(0)},
        {"number -1e-11", kV, number(-1e-11)},
        {"number 1e-10", kV, number(1e-10)},
        {"number inf", kV, number(inf)},
        {"number nan", kV, number(nan)},
        {"bool true", kV, Join({{0xC0040000u, 1u}, {Conv(kB, kV)}})},
        {"int32 -4", kV, Join({{0xC0020000u, static_cast<uint32_t>(-4)}, {Conv(kI, kV)}})},
        {"int64 2^40", kV, Join({PushL(int64_t{1} << 40), {Conv(kL, kV)}})},
        {"string 7", kV, Join({PushD(0), {Conv(kD, kV)}, Call(kText, 1)})},
        {"string abc", kV, Join({PushD(1), {Conv(kD, kV)}, Call(kText, 1)})},
        {"string empty", kV, Join({PushD(2), {Conv(kD, kV)}, Call(kText, 1)})},
        {"raw string m", kS, {0xC0060000u, 0}},
        {"undefined", kV, Call(kUndefined, 0)},
        {"array", kV, Call(kArray, 0)},
    };
}

// The operands a store holds or takes: variable slots only.
std::vector<Operand> Variables()
{
    // Drops the four raw doubles and the raw string, which leaves 15 of the 20 operands. The
    // stores built from this list use the v.v form, so a raw value would not fit the type in their
    // word.
    std::vector<Operand> out;
    for (const Operand& operand : Operands()) {
        if (operand.type == kV)
            out.push_back(operand);
    }
    return out;
}

// The flags sit above the id, so the two can be joined with a plain or. Passing bits without
// kNoIndex turns the same slot into an element access.
uint32_t Slot(int32_t n, uint32_t bits = kPlain)
{
    return bits | static_cast<uint32_t>(kVariableSlotIdBase + n);
}

// Adds to the shared scene the builtins and variables these programs name, and the helpers that
// look into the handler list or put a variable back to a known state between runs.
class VMTypedFormsTest : public VMFormsScene {
protected:
    void Functions() override
    {
        // The shared builtins must come first: vm_array and vm_flags then take the ids kArray and
        // kFlags, the last two of the enum.
        AddFormsBuiltins();
        Code_Function_Add("vm_array", FormsArray, -1);
        Code_Function_Add("vm_flags", CellFlags, 1);
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        Code_Variable_Define("list", kScopeInstance, kList);
        Code_Variable_Define("score", kScopeGlobal, kScore);
    }
    std::vector<std::string>& Shown() override { return g_shown; }

    // The routine the pre-decoder picks for the last instruction of words.
    static VMHandler PickedLast(const Words& words)
    {
        // The handler list has one entry per instruction, not per word, so the words are walked by
        // length, given in bytes. A converted double stored into a global is 3 + 1 + 2 words but
        // three instructions, and its store is entry 2.
        int32_t count = 0;
        for (size_t i = 0; i < words.size(); i += static_cast<size_t>(VM_InstructionLength(words[i])) / 4)
            ++count;
        Unit unit = MakeUnit(words);
        if (!VMBuffer_BuildHandlerList(unit->bytecode, "decode")) {
            ADD_FAILURE() << "refused";
            return nullptr;
        }
        // Words must hold at least one instruction, or the index would be -1. The routine's
        // address stays valid after the unit is gone; the list it was read from does not.
        return static_cast<VMHandler*>(unit->bytecode->handlerList)[count - 1];
    }

    void SetSelf(CInstance* self, int32_t n, const ScriptValue& value)
    {
        SetVariableDirect(self, kVariableSlotIdBase + n, kNoArrayIndex, &value);
    }

    // The global cell made empty again (released, unset, no flags).
    static void ClearScore()
    {
        // The payload is released before the cell is marked unset, since afterwards nothing would
        // remember it. The global object outlives each unit, so without this a run would start
        // with what the one before it stored. A cell that does not exist yet is left that way.
        if (ScriptValue* cell = SlotCell_Find(g_GlobalObject, kScore)) {
            FreeValuePayload(cell);
            SetUnset(cell);
        }
    }

    // Bare slot numbers. Slot and SetSelf add kVariableSlotIdBase to get the id that bytecode
    // uses, while SlotCell_Find and Flags take the number as it is.
    static constexpr int32_t kHp = 3;
    static constexpr int32_t kList = 4;
    static constexpr int32_t kScore = 2;
};

// Checks which routine is chosen without running anything. Most refused shapes differ from an
// accepted one in a single point, such as a type, the mode, the index or the added base, so a
// failing row names the condition that was lost.
TEST_F(VMTypedFormsTest, EachInstructionGetsItsTypedFormOnlyForItsOwnShape)
{
    const Words value = Join({PushD(1), {Conv(kD, kV)}});
    const Words index = {PushI(0)};
    const Words two = Join({value, value});
    struct Case {
        const char* what;
        Words words;
        VMHandler expected;
    };
    // A store takes its index from the top of the stack, so the value is pushed first and the
    // index after it. The built-in row leaves out kVariableSlotIdBase, which is what sets its id
    // apart from a slot's.
    const Case cases[] = {
        {"mod.v.v", Join({two, {Op(kMod, kV, kV)}}), &DoModNumbers},
        {"mod.d.d", Join({PushD(1), PushD(2), {Op(kMod, kD, kD)}}), &DoModNumbers},
        {"mod.v.v in script mode", Join({two, {Op(kMod, kV, kV, 1)}}), &DoMod},
        {"mod.i.d", Join({PushD(1), {PushI(2)}, {Op(kMod, kD, kI)}}), &DoMod},
        {"add.v.v", Join({two, {Op(kAdd, kV, kV)}}), &DoAddNumbers},
        {"push.v global", PushGlobal(Slot(kScore)), &DoPushGlobalNumber},
        {"push.v global, indexed", Join({index, PushGlobal(Slot(kScore, kTargetInWord))}), &DoPush},
        {"push.v global, base added", PushGlobal(Slot(kScore, kPlain | kAddBase)), &DoPush},
        {"pop.v.v global", Join({value, PopGlobal(Slot(kScore))}), &DoPopGlobalNumber},
        {"pop.v.d global", Join({PushD(1), PopGlobal(Slot(kScore), kD)}), &DoPop},
        {"pop.v.v global, indexed", Join({value, index, PopGlobal(Slot(kScore, kTargetInWord))}), &DoPop},
        {"pop.v.d local", Join({PushD(1), PopLocal(Slot(0), kD)}), &DoPopLocalDouble},
        {"pop.v.d local, base added", Join({PushD(1), PopLocal(Slot(0, kPlain | kAddBase), kD)}), &DoPop},
        {"pop.v.i local", Join({{PushI(1)}, PopLocal(Slot(0), kI)}), &DoPop},
        {"pop.v.v self, element", Join({value, index, PopSelf(Slot(kList, kTargetInWord))}), &DoPopSelfElement},
        {"pop.v.v self, element with base added",
         Join({value, index, PopSelf(Slot(kList, kTargetInWord | kAddBase))}), &DoPop},
        {"pop.v.v self, element of a built-in", Join({value, index, PopSelf(kTargetInWord | 0)}), &DoPop},
        {"pop.v.v other, element", Join({value, index, {0x4555FFFEu, Slot(kList, kTargetInWord)}}), &DoPop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickedLast(c.words), c.expected) << c.what;
}

// Runs each pair of operands through both loops, then pins a few answers by value, because two
// loops that are wrong in the same way would still agree.
TEST_F(VMTypedFormsTest, ModAgreesWithTheGeneralRoutineForEveryOperandKind)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> operands = Operands();
    int answered = 0;
    for (const Operand& left : operands) {
        for (const Operand& right : operands) {
            // Raw strings are left out here; the string operands that mod does see are in variable
            // slots.
            if (left.type == kS || right.type == kS)
                continue;
            // Two raw doubles leave a raw double, which must be converted before Show can take it.
            // With a variable on either side the result is already a variable, and a conversion
            // from double would misread it.
            const bool raw = left.type == kD && right.type == kD;
            const Words words = Join({left.push, right.push, {Op(kMod, left.type, right.type)},
                                      raw ? Words{Conv(kD, kV)} : Words{}, Show()});
            const Outcome outcome = RunBoth(words, self, std::string("mod: ") + left.name + " by " + right.name);
            // Counts the pairs that gave a value. Without a lower bound the table would also pass
            // if every pair failed with the same error in both loops.
            answered += !outcome.error;
        }
    }
    // The numbers by a divisor away from zero answered without an error.
    EXPECT_GT(answered, 8 * 8);
    // A few answers checked by hand: the sign is the left's, -0 stays -0.
    EXPECT_EQ(RunBoth(Join({PushD(-7.5), PushD(2), {Op(kMod, kD, kD), Conv(kD, kV)}, Show()}), self, "-7.5 mod 2")
                  .shown,
              std::vector<std::string>{"-1.5"});
    // Compared as text because -0 equals 0 as a number; the sign would be lost in a numeric check.
    EXPECT_EQ(RunBoth(Join({PushD(-0.0), PushD(3), {Op(kMod, kD, kD), Conv(kD, kV)}, Show()}), self, "-0 mod 3")
                  .shown,
              std::vector<std::string>{"-0"});
    // The divisor is not zero, yet it has to raise the error: the typed form must use the general
    // routine's tolerance and not a plain comparison with zero.
    EXPECT_TRUE(RunBoth(Join({PushD(5), PushD(5e-11), {Op(kMod, kD, kD), Conv(kD, kV)}, Show()}), self,
                        "by almost zero")
                    .error);
}

TEST_F(VMTypedFormsTest, AddJoinsStringsAsTheGeneralRoutineForEveryOperandKind)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> operands = Operands();
    for (const Operand& left : operands) {
        for (const Operand& right : operands) {
            // Raw doubles are skipped because the add under test is the v.v form. Raw strings stay
            // in and are converted to variables right after their push.
            if (left.type == kD || right.type == kD)
                continue;
            const Words words = Join({left.push, left.type == kS ? Words{Conv(kS, kV)} : Words{}, right.push,
                                      right.type == kS ? Words{Conv(kS, kV)} : Words{}, {Op(kAdd, kV, kV)}, Show()});
            RunBoth(words, self, std::string("add: ") + left.name + " and " + right.name);
        }
    }
    // One holder on both sides, the sum stored back over it and joined again.
    const Words same = Join({PushD(1), {Conv(kD, kV)}, Call(kText, 1), PopSelf(Slot(kHp)), PushSelf(Slot(kHp)),
                             PushSelf(Slot(kHp)), {Op(kAdd, kV, kV)}, PopSelf(Slot(kHp)), PushSelf(Slot(kHp)),
                             PushD(0), {Conv(kD, kV)}, Call(kText, 1), {Op(kAdd, kV, kV)}, Show()});
    // The first add reads "abc" twice from hp and makes "abcabc", which is stored over the string
    // it came from. Adding "7" afterwards reads the stored text again, so a holder released too
    // early would show here.
    EXPECT_EQ(RunBoth(same, self, "a string joined to itself").shown, std::vector<std::string>{"str:abcabc7"});
}

TEST_F(VMTypedFormsTest, GlobalsReadAndStoredAlikeForEveryHeldAndStoredKind)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> variables = Variables();
    for (const Operand& held : variables) {
        for (const Operand& stored : variables) {
            // Flags and kind are shown after the first store and again after the second. The
            // closing add reads the global twice, so two stack values and the cell hold the same
            // string or array at once.
            const Words words = Join({held.push, PopGlobal(Slot(kScore)), Flags(kScore), Show(), stored.push,
                                      PopGlobal(Slot(kScore)), PushGlobal(Slot(kScore)), Flags(kScore), Show(2),
                                      PushGlobal(Slot(kScore)), PushGlobal(Slot(kScore)), {Op(kAdd, kV, kV)}, Show()});
            // ClearScore prepares the run so that the first store meets an empty cell and not the
            // value left by the pair before.
            RunBoth(words, self, std::string("held ") + held.name + ", stored " + stored.name, ClearScore);
        }
    }
    // Never set: the read fails in both; the first store gives the cell a new
    // variable's flags, a later one keeps the flags the cell was given (shown last
    // pushed first: flags x 100 + kind).
    EXPECT_TRUE(RunBoth(Join({PushGlobal(Slot(kScore)), Show()}), self, "unset global", ClearScore).error);
    // Shows the value and then the flags after the second and the first store. Both flag readings
    // are needed: the first tells what a store into this cell sets, the second that a later store
    // leaves it alone.
    const Words twice = Join({PushD(1), {Conv(kD, kV)}, PopGlobal(Slot(kScore)), Flags(kScore), PushD(2),
                              {Conv(kD, kV)}, PopGlobal(Slot(kScore)), Flags(kScore), PushGlobal(Slot(kScore)), Show(3)});
    // The cell is given flags 1 beforehand, unlike the 7 a new variable gets, so 100 in both
    // readings proves that neither store replaced them.
    EXPECT_EQ(RunBoth(twice, self, "flags kept", [] {
                  ClearScore();
                  ScriptValue number;
                  SetReal(&number, 0);
                  number.flags = 1;
                  AssignValue(g_GlobalObject->GetSlot(kScore), &number);
              }).shown,
              std::vector<std::string>{"2,100,100"});
    EXPECT_EQ(RunBoth(twice, self, "new flags", ClearScore).shown, std::vector<std::string>{"2,700,700"});
}

// The typed store writes over whatever the local held, so each kind is put there first, including
// strings and arrays whose payload has to be released.
TEST_F(VMTypedFormsTest, ADoubleStoredIntoALocalAgreesOverEveryHeldKind)
{
    CInstance* self = InRoom(kObject);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Operand& held : Variables()) {
        for (const double stored : {2.5, -0.0, nan}) {
            // The local is read twice and added to itself, so the check covers the stored kind as
            // well as the number: a cell that kept its old kind would add differently.
            const Words words = Join({held.push, PopLocal(Slot(1)), PushD(stored), PopLocal(Slot(1), kD),
                                      PushLocal(Slot(1)), PushLocal(Slot(1)), {Op(kAdd, kV, kV)}, Show()});
            // The last argument asks RunBoth for a locals object; the case without one below
            // simply omits it.
            RunBoth(words, self, std::string("held ") + held.name + ", stored " + std::to_string(stored), [] {},
                    true);
        }
    }
    // Into a cell never made, past the locals, and with no locals object.
    EXPECT_EQ(RunBoth(Join({PushD(4), PopLocal(Slot(2), kD), PushLocal(Slot(2)), Show()}), self, "fresh cell",
                      [] {}, true)
                  .shown,
              std::vector<std::string>{"4"});
    EXPECT_TRUE(RunBoth(Join({PushD(4), PopLocal(Slot(kLocalSlots + 2), kD), Show(0)}), self, "past the locals",
                        [] {}, true)
                    .error);
    // Without a locals object the store is dropped and raises nothing. The empty string from
    // Show(0) shows that the run went on after it.
    EXPECT_EQ(RunBoth(Join({PushD(4), PopLocal(Slot(2), kD), Show(0)}), self, "no locals").shown,
              std::vector<std::string>{""});
}

TEST_F(VMTypedFormsTest, ANumberStoredIntoAnElementAgreesForEveryElementKindAndIndex)
{
    CInstance* self = InRoom(kObject);
    // Puts hp back to the number 2 before a run. The cases below turn hp into an array, and
    // "number indexed" needs it to start as a number.
    auto prepare = [&] {
        ScriptValue two;
        SetReal(&two, 2);
        SetSelf(self, kHp, two);
    };
    // list = [1, "abc", undefined] and a second row [2].
    const Words fill = Join({PushD(0), {Conv(kD, kV)}, Call(kArray, 1), PopSelf(Slot(kList))});
    const Words element = PushSelf(Slot(kList, kTargetInWord));
    const Words store = PopSelf(Slot(kList, kTargetInWord));
    // An index packs row and column as row * stride + column, so stride + 1 is the second element
    // of the second row, one past its end, and 2 * stride opens a row that does not exist yet.
    const int32_t stride = kArrayIndexStride;
    struct At {
        const char* what;
        Words index;
    };
    const At places[] = {
        {"0", {PushI(0)}},
        {"1 (a string)", {PushI(1)}},
        {"2 (undefined)", {PushI(2)}},
        {"3 (past the row)", {PushI(3)}},
        {"-1", {PushI(-1)}},
        {"second row", {0xC0020000u, static_cast<uint32_t>(stride)}},
        {"second row, past it", {0xC0020000u, static_cast<uint32_t>(stride + 1)}},
        {"third row", {0xC0020000u, static_cast<uint32_t>(2 * stride)}},
        {"no index", {0xC0020000u, static_cast<uint32_t>(kArrayNoIndex)}},
    };
    for (const Operand& stored : Variables()) {
        for (const At& at : places) {
            // The list is filled anew in each program, since the store changes it. Besides the
            // written element, element 0 is read back too, so a store that disturbed the start of
            // the list would differ between the loops.
            const Words words = Join({fill, stored.push, at.index, store, at.index, element, {PushI(0)}, element,
                                      PushSelf(Slot(kList)), Show(3)});
            RunBoth(words, self, std::string("list[") + at.what + "] = " + stored.name, prepare);
        }
    }
    // A variable holding a number becomes an array.
    EXPECT_EQ(RunBoth(Join({PushD(5), {Conv(kD, kV), PushI(1)}, PopSelf(Slot(kHp, kTargetInWord)), {PushI(1)},
                            PushSelf(Slot(kHp, kTargetInWord)), Show()}),
                      self, "number indexed", prepare)
                  .shown,
              std::vector<std::string>{"5"});
    // A copy shares the array: the write copies it first, the copy keeps its element
    // (shown last pushed first: the copy's element, then the variable's).
    const Words copied = Join({fill, PushSelf(Slot(kList)), PopSelf(Slot(kHp)), PushD(5), {Conv(kD, kV), PushI(0)},
                               store, {PushI(0)}, element, {PushI(0)}, PushSelf(Slot(kHp, kTargetInWord)), Show(2)});
    EXPECT_EQ(RunBoth(copied, self, "copy written", prepare).shown, std::vector<std::string>{"1,5"});
    // The copy written instead: the variable that made the array keeps its own.
    const Words other = Join({fill, PushSelf(Slot(kList)), PopSelf(Slot(kHp)), PushD(5), {Conv(kD, kV), PushI(0)},
                              PopSelf(Slot(kHp, kTargetInWord)), {PushI(0)}, element, {PushI(0)},
                              PushSelf(Slot(kHp, kTargetInWord)), Show(2)});
    // Hp's element was pushed last and so comes first: 5 in the written copy, 1 still in list.
    EXPECT_EQ(RunBoth(other, self, "other copy written", prepare).shown, std::vector<std::string>{"5,1"});
}

// Both the value replaced and the value stored may be counted, so each pair of kinds is tried. A
// count that is off by one would free a text still in use or keep one too long.
TEST_F(VMTypedFormsTest, AStringStoredIntoAnInstanceVariableKeepsEveryHoldersCount)
{
    CInstance* self = InRoom(kObject);
    for (const Operand& held : Variables()) {
        for (const Operand& stored : Variables()) {
            // Stored, read twice, joined, stored over itself: the flags and the text.
            const Words words = Join({held.push, PopSelf(Slot(kHp)), stored.push, PopSelf(Slot(kHp)), Flags(100 + kHp),
                                      PushSelf(Slot(kHp)), Show(2), PushSelf(Slot(kHp)), PopSelf(Slot(kHp)),
                                      PushSelf(Slot(kHp)), Show()});
            // Hp is made unset before the run, so the first store meets an empty variable. The
            // store of hp into itself later in the program is the delicate one: the old value must
            // not be released before the new one is held.
            RunBoth(words, self, std::string("held ") + held.name + ", stored " + stored.name, [&] {
                ScriptValue unset;
                SetUnset(&unset);
                SetSelf(self, kHp, unset);
            });
        }
    }
}

// A counter's step, push.l A; push.d k; add.d.v; pop.v.v local B, then B shown.
Words LocalStep(uint32_t a, double k, uint32_t b)
{
    // Exactly the four instructions that the fused form covers, followed by a read of B. The add
    // has its variable on the left and the raw double on the right, hence kV before kD.
    return Join({PushLocal(a), PushD(k), {Op(kAdd, kV, kD)}, PopLocal(b), PushLocal(b), Show()});
}

// The fused form takes the place of the step's first entry in the handler list. Each refused row
// changes one piece of the shape: the operator, the mode, an operand or the place stored to.
TEST_F(VMTypedFormsTest, ACountersStepIsFusedOnlyForItsOwnShape)
{
    struct Case {
        const char* what;
        Words words;
        bool fused;
    };
    const std::vector<Case> cases = {
        {"i = i + 1", LocalStep(Slot(1), 1, Slot(1)), true},
        {"j = i + 0.5", LocalStep(Slot(1), 0.5, Slot(2)), true},
        {"i = i - 1", Join({PushLocal(Slot(1)), PushD(1), {Op(0x0D, kV, kD)}, PopLocal(Slot(1))}), false},
        {"add in script mode", Join({PushLocal(Slot(1)), PushD(1), {Op(kAdd, kV, kD, 1)}, PopLocal(Slot(1))}), false},
        {"two locals", Join({PushLocal(Slot(1)), PushLocal(Slot(2)), {Op(kAdd, kV, kV)}, PopLocal(Slot(1))}), false},
        {"stored into self", Join({PushLocal(Slot(1)), PushD(1), {Op(kAdd, kV, kD)}, PopSelf(Slot(kHp))}), false},
        {"stored into an element",
         Join({PushLocal(Slot(1)), PushD(1), {Op(kAdd, kV, kD), PushI(0)}, PopLocal(Slot(1, kTargetInWord))}), false},
        {"stored into a global", Join({PushLocal(Slot(1)), PushD(1), {Op(kAdd, kV, kD)}, PopGlobal(Slot(kScore))}),
         false},
        {"cut short", Join({PushLocal(Slot(1)), PushD(1), {Op(kAdd, kV, kD)}, {0x9E050000u}}), false},
    };
    for (const Case& c : cases) {
        Unit unit = MakeUnit(c.words);
        ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode")) << c.what;
        const auto* list = static_cast<VMHandler*>(unit->bytecode->handlerList);
        // The step starts the unit, so its first piece is entry 0. Each row has at least four
        // instructions, which the loop over entries 1 to 3 relies on.
        EXPECT_EQ(VM_IsFusedForm(list[0]), c.fused) << c.what;
        // The pieces after keep their own routines: a branch may land on any.
        for (size_t position = 1; position < 4; ++position)
            EXPECT_FALSE(VM_IsFusedForm(list[position])) << c.what << " at " << position;
    }
}

// A may hold any kind, and the fused form must then give the same value or error as the four
// separate routines.
TEST_F(VMTypedFormsTest, ACountersStepAgreesWithThePiecesForEveryHeldKind)
{
    CInstance* self = InRoom(kObject);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Operand> variables = Variables();
    for (const Operand& a : variables) {
        for (const Operand& b : variables) {
            // With A at 97 and k at 1, B becomes 98 and then 99. The second step has the same
            // local on both sides, so the store replaces the value that was just read.
            for (const double k : {1.0, -0.5, nan}) {
                // A and B apart, then B = B + k over what B held.
                const Words words = Join({a.push, PopLocal(Slot(1)), b.push, PopLocal(Slot(2)),
                                          LocalStep(Slot(1), k, Slot(2)), LocalStep(Slot(2), k, Slot(2))});
                RunBoth(words, self, std::string("a ") + a.name + ", b " + b.name + ", k " + std::to_string(k),
                        [] {}, true);
            }
        }
    }
    // B never made, A never set, a slot past the locals, no locals object.
    EXPECT_EQ(RunBoth(Join({PushD(3), PopLocal(Slot(1), kD), LocalStep(Slot(1), 1, Slot(2))}), self, "fresh b",
                      [] {}, true)
                  .shown,
              std::vector<std::string>{"4"});
    EXPECT_TRUE(RunBoth(LocalStep(Slot(1), 1, Slot(2)), self, "unset a", [] {}, true).error);
    EXPECT_TRUE(RunBoth(Join({PushD(3), PopLocal(Slot(1), kD), LocalStep(Slot(1), 1, Slot(kLocalSlots + 2))}), self,
                        "b past the locals", [] {}, true)
                    .error);
    // No result is stated here; RunBoth just has to see both loops behave alike.
    RunBoth(LocalStep(Slot(1), 1, Slot(2)), self, "no locals");
    // A loop of them: i counts to 5 (the branch lands on the step's first piece).
    const Words loop = Join({PushD(0), PopLocal(Slot(1), kD), PushLocal(Slot(1)), PushD(1), {Op(kAdd, kV, kD)},
                             PopLocal(Slot(1)), PushLocal(Slot(1)), PushD(5), {Op(0x15, kV, kD, 1)},
                             {0xB7000000u | (0x7FFFFFu & static_cast<uint32_t>(-14))}, PushLocal(Slot(1)), Show()});
    // The branch is word 19 and its offset counts words: 19 - 14 = 5, the push.l that begins the
    // step. The mask keeps the negative offset within its 23 bits, clear of the opcode. The loop
    // is left once i reaches 5.
    EXPECT_EQ(RunBoth(loop, self, "counted loop", [] {}, true).shown, std::vector<std::string>{"5"});
}

// A break word replaces one piece of a step that would otherwise be fused. If the fused form still
// ran, it would pass over that word without stopping.
TEST_F(VMTypedFormsTest, ABreakpointInsideACountersStepStopsThereAndTheStepGoesPieceByPiece)
{
    CInstance* self = InRoom(kObject);
    // Counts only the calls that switch the pause on, so a stop and its resumption add up to one.
    DebugLinkSources.pauseProfiler = [](bool on) { g_pauses += on ? 1 : 0; };
    const Words words = Join({PushD(2), PopLocal(Slot(1), kD), LocalStep(Slot(1), 0.5, Slot(1))});
    // Words of the step: push.d (0..2), pop (3, 4), push.l (5, 6), push.d (7..9), add (10), pop (11, 12).
    for (const size_t word : {size_t{5}, size_t{7}, size_t{10}, size_t{11}}) {
        // Covers both orders: the break word is in place before a handler list exists, or the list
        // is built first, with the step already fused, and has to give way afterwards.
        for (const bool armedFirst : {true, false}) {
            Unit unit = MakeUnit(words);
            auto* address = reinterpret_cast<uint32_t*>(unit->bytecode->code) + word;
            if (!armedFirst) {
                ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
            }
            VM_AddBreakpoint(address, 0, 0);
            VM_RearmBreakpoints();
            // Confirms that the break word is really in the code; otherwise a missing pause could
            // come from a breakpoint that was never set.
            ASSERT_EQ(*address, kBreakInstruction);
            // The second pass checks that the breakpoint is still in force after it was hit and
            // continued once.
            for (int pass = 0; pass < 2; ++pass) {
                g_shown.clear();
                g_pauses = 0;
                // Each pass gets its own locals, so the 2.5 left by the first cannot reach the
                // second. The test made this object and has to free it itself.
                QZObjectBase* locals = CreateLocalsObject(kLocalSlots);
                VM_Execute(unit.get(), self, self, nullptr, locals, 0, nullptr, 0, nullptr);
                FreeObject(locals, false);
                EXPECT_EQ(g_pauses, 1) << "word " << word << " pass " << pass;
                // 2 + 0.5 shows that the instruction under the break was still carried out, and
                // once.
                EXPECT_EQ(g_shown, std::vector<std::string>{"2.5"}) << "word " << word << " pass " << pass;
            }
            VM_RestoreBreakpoints();
            // The breakpoint is known by an address inside this unit's code, and the unit goes at
            // the end of the iteration, so the entry must be removed before that.
            VM_RemoveBreakpoint(address);
        }
    }
    // The hook is shared by the whole process; cleared here, it no longer counts the pauses of
    // tests that run later.
    DebugLinkSources.pauseProfiler = nullptr;
}

} // namespace typedforms
} // namespace
