// The variable forms the pre-decoder picks by the reference an instruction names
// (self x, y, an instance variable, a self array's element, a local) against the
// general routines: the fast loop runs the handler list, the stepping loop the
// general routine of each slot; every case runs in both and must show the same
// values and raise the same errors.
#include "VMFormsScene.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "GlobalVariables.h"
#include "InstanceVariables.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "VMHandlers.h"
#include "VMInstall.h"
#include "VMInstructions.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace variableforms {

// These are the type numbers an instruction word carries: kB is the 4 in 0xC0040000, which pushes
// a bool, and kI the 2 in 0xC0020000. Conv takes the same numbers as source and destination.
constexpr int kD = 0, kI = 2, kL = 3, kB = 4, kV = 5;
// The top bits of a reference word say how it is used, and the low bits hold the variable's id.
// With this bit clear, the instruction takes an array index from the stack, so the checked code
// has to push one first.
constexpr uint32_t kNoIndex = 1u << 31;
constexpr uint32_t kAddBase = 1u << 30;
constexpr uint32_t kTargetInWord = 1u << 29;
// No index on the stack and the target named in the instruction: together 0xA0000000, the
// reference most of the special forms are picked for.
constexpr uint32_t kPlain = kNoIndex | kTargetInWord;

// An alias, not a copy: what the scene's functions append while bytecode runs is read and cleared
// here under the shorter name.
std::vector<std::string>& g_shown = g_formsShown;

// Call names a function by its number, so this order has to match the order of registration. The
// fixture adds vm_array after the scene's own functions, which is why kArray comes last.
enum Builtin : int32_t { kShow, kText, kUndefined, kArray };

// The call leaves a result on the stack and the second word discards it, so the stack is level
// again afterwards. The argument pushed last is shown first: pushing x and then y shows "y,x".
Words Show(int32_t count = 1)
{
    return Join({Call(kShow, count), {0x9E050000u}});
}

// One kind of value to store, with the name that goes into the failure message. Because push
// leaves a single variable, it can stand in front of any pop.v.v.
struct Operand {
    const char* name;
    Words push; // leaves a variable-typed value
};

// Constants are pushed with their own type and converted to a variable. Strings, undefined and the
// array come from calls, whose results already are variables and need no conversion.
std::vector<Operand> Operands()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto number = [](double value) { return Join({PushD(value), {Conv(kD, kV)}}); };
    return {
        {"number 2.5", number(2.5)},
        {"number -0", number(-0.0)},
        {"number nan", number(nan)},
        {"bool true", Join({{0xC0040000u, 1u}, {Conv(kB, kV)}})},
        {"int32 -4", Join({{0xC0020000u, static_cast<uint32_t>(-4)}, {Conv(kI, kV)}})},
        {"int64 2^40", Join({PushL(int64_t{1} << 40), {Conv(kL, kV)}})},
        {"string 7", Join({PushD(0), {Conv(kD, kV)}, Call(kText, 1)})},
        {"string abc", Join({PushD(1), {Conv(kD, kV)}, Call(kText, 1)})},
        {"undefined", Call(kUndefined, 0)},
        {"array", Call(kArray, 0)},
    };
}

// Supplies what differs from the base scene: the functions, the named instance slots and a small
// built-in table whose ids the constants below repeat.
class VMVariableFormsTest : public VMFormsScene {
protected:
    void Functions() override
    {
        // The scene's functions go first so that vm_array receives the number kArray. Adding
        // another function between the two calls would make every Call(kArray, ...) reach the
        // wrong one.
        AddFormsBuiltins();
        Code_Function_Add("vm_array", FormsArray, -1);
        // The slot tables are set up before names are defined in them. The names are given to
        // slots kHp and kList, which the bytecode addresses by number.
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        Code_Variable_Define("list", kScopeInstance, kList);
    }
    void Builtins() override
    {
        // Ids follow the order of adding: x is 0, y is 1 and read_only is 2, the values built into
        // kX, kY and kReadOnly. A new entry belongs after these three.
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", InstanceVariable_GetX, InstanceVariable_SetX);
        AddBuiltinVariable("y", InstanceVariable_GetY, InstanceVariable_SetY);
        // A built-in that is neither x nor y, so that the form for other built-ins can be told
        // from the two position forms. It has a getter but no setter.
        AddBuiltinVariable("read_only", [](CInstance*, int32_t, ScriptValue* out) {
            SetReal(out, 30);
            return true;
        }, nullptr);
        // Entries added before this mark count as an instance's variables, so it has to follow all
        // three.
        BuiltinVariable_MarkFirstGlobal();
    }
    std::vector<std::string>& Shown() override { return g_shown; }

    // The routine the pre-decoder picks for the last instruction of words.
    static VMHandler PickedLast(const Words& words)
    {
        // The handler list has one entry for each instruction, not for each word, so the
        // instructions are counted by stepping over their lengths. VM_InstructionLength answers
        // bytes, hence the division by 4. For a push.i followed by a two-word push.v the count is
        // 2 and entry 1 is returned.
        int32_t count = 0;
        for (size_t i = 0; i < words.size(); i += static_cast<size_t>(VM_InstructionLength(words[i])) / 4)
            ++count;
        Unit unit = MakeUnit(words);
        EXPECT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
        // The handler is a function pointer, so it stays valid after the unit is released on
        // return. The words must hold at least one instruction, or the index would be -1.
        return static_cast<VMHandler*>(unit->bytecode->handlerList)[count - 1];
    }

    void SetHp(CInstance* self, const ScriptValue& value)
    {
        // Writes the slot without running bytecode, so a test's starting value does not depend on
        // the store form under test.
        SetVariableDirect(self, kVariableSlotIdBase + kHp, kNoArrayIndex, &value);
    }

    // Slot numbers, not ids: Slot() and SetHp add kVariableSlotIdBase to them.
    static constexpr int32_t kHp = 3;
    static constexpr int32_t kList = 4;
    // For a built-in the low bits are its place in the table, so these numbers depend on the order
    // in Builtins().
    static constexpr uint32_t kX = kPlain | 0;
    static constexpr uint32_t kY = kPlain | 1;
    static constexpr uint32_t kReadOnly = kPlain | 2;
};

// The default bits give a plain access. Passing kTargetInWord alone clears the no-index bit and
// makes the same slot an element access, whose index is popped from the stack.
uint32_t Slot(int32_t n, uint32_t bits = kPlain)
{
    return bits | static_cast<uint32_t>(kVariableSlotIdBase + n);
}

// Only decodes, never executes: a wrong choice would often still give the right values, so the
// other tests could not notice it. Comparing the handler's address does.
TEST_F(VMVariableFormsTest, EachReferenceGetsTheFormOfWhatItNames)
{
    // What the checked code needs on the stack before the instruction.
    const Words index = {PushI(0)};
    const Words value = Join({PushD(1), {Conv(kD, kV)}});
    // An element store expects the index on top and the value below it, so the value is pushed
    // first.
    const Words valueAndIndex = Join({value, index});
    struct Case {
        const char* what;
        Words words;
        VMHandler expected;
    };
    // The neighbouring rows mark where a form stops applying. Self.x has its own form when plain,
    // but an added base sends it to DoPush. A store of a double into self.x goes to DoPop, while
    // the same store into a local has DoPopLocalDouble. An element of an instance slot has a form,
    // an element of a built-in has none.
    const Case cases[] = {
        {"push.v self.x", PushSelf(kX), &DoPushSelfX},
        {"push.v self.y", PushSelf(kY), &DoPushSelfY},
        {"push.v self, instance variable", PushSelf(Slot(kHp)), &DoPushSelfSlot},
        {"push.v self, another built-in", PushSelf(kReadOnly), &DoPushSelfVariable},
        {"push.v self.x, base added", PushSelf(kX | kAddBase), &DoPush},
        {"push.v self, element", Join({index, PushSelf(Slot(kList, kTargetInWord))}), &DoPushSelfElement},
        {"push.v self, element with base added",
         Join({index, PushSelf(Slot(kList, kTargetInWord | kAddBase))}), &DoPush},
        {"push.v self, element of a built-in", Join({index, PushSelf(kTargetInWord | 0)}), &DoPush},
        {"push.v other, instance variable", {0xC005FFFEu, Slot(kHp)}, &DoPush},
        {"pop.v.v self.x", Join({value, PopSelf(kX)}), &DoPopSelfX},
        {"pop.v.v self.y", Join({value, PopSelf(kY)}), &DoPopSelfY},
        {"pop.v.v self, instance variable", Join({value, PopSelf(Slot(kHp))}), &DoPopSelfSlot},
        {"pop.v.v self, another built-in", Join({value, PopSelf(kReadOnly)}), &DoPopSelfVariable},
        {"pop.v.d self.x", Join({PushD(1), PopSelf(kX, kD)}), &DoPop},
        {"pop.v.v self, element", Join({valueAndIndex, PopSelf(Slot(kList, kTargetInWord))}), &DoPopSelfElement},
        {"push.l", PushLocal(Slot(0)), &DoPushLocalNumber},
        {"pop.v.v local", Join({value, PopLocal(Slot(0))}), &DoPopLocalNumber},
        {"pop.v.v local, element", Join({valueAndIndex, PopLocal(Slot(0, kTargetInWord))}), &DoPopLocal},
        {"pop.v.d local", Join({PushD(1), PopLocal(Slot(0), kD)}), &DoPopLocalDouble},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickedLast(c.words), c.expected) << c.what;
}

// A form picked for x or y must not go on using the field directly once the table serves that
// entry with other accessors.
TEST_F(VMVariableFormsTest, AnEntryGivenOtherAccessorsAfterTheFormWasPickedIsCalled)
{
    CInstance* self = InRoom(kObject);
    self->x = 4;
    self->y = 6;
    const Words words = Join({PushD(9), {Conv(kD, kV)}, PopSelf(kX), PushSelf(kX), PushSelf(kY), Show(2)});
    Unit unit = MakeUnit(words);
    // The list is built before the accessors change; built afterwards, the decoder would already
    // see the new ones and the test would prove nothing.
    ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
    // The table is made again with x and y served by other accessors: the store adds
    // 1, the reads answer 50 more than the field.
    GiveXAndYOtherAccessors();
    g_shown.clear();
    VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
    // The store of 9 leaves x at 10, so x reads as 60 and y as 6 + 50 = 56; y was pushed last and
    // is shown first. Direct field access would have shown "6,9".
    EXPECT_EQ(g_shown, std::vector<std::string>{"56,60"});
    // Tells the store from the reads: 10 is the stored 9 plus the setter's 1, and a setter that
    // was passed by would leave 9.
    EXPECT_EQ(self->x, 10);
}

// Runs each of the ten kinds over each of the ten, 100 pairs. The held value matters because a
// store has to release what the slot had, and the stored value because it is then read, shown and
// added.
TEST_F(VMVariableFormsTest, PositionAndInstanceVariablesAgreeForEveryHeldAndStoredKind)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> operands = Operands();
    for (const Operand& held : operands) {
        for (const Operand& stored : operands) {
            // hp holds one kind, gets another; x takes the same and both are read and used.
            const Words words = Join({held.push, PopSelf(Slot(kHp)), stored.push, PopSelf(Slot(kHp)),
                                      PushSelf(Slot(kHp)), Show(), stored.push, PopSelf(kX), PushSelf(kX),
                                      PushSelf(kY), Show(2), PushSelf(Slot(kHp)), PushSelf(kX), {0x0C550000u}, Show()});
            // The bytecode changes hp and x, so the starting state is handed over as a function
            // instead of being set once before the call. 1.5 and -2.25 are exact as floats, so
            // rounding cannot blur a difference.
            RunBoth(words, self, std::string("held ") + held.name + ", stored " + stored.name, [&] {
                ScriptValue unset;
                SetUnset(&unset);
                SetHp(self, unset);
                self->x = 1.5f;
                self->y = -2.25f;
            });
        }
    }
    // Never set: the read fails in both; the global object as self goes the general way.
    auto unset = [&] {
        ScriptValue nothing;
        SetUnset(&nothing);
        SetHp(self, nothing);
    };
    EXPECT_TRUE(RunBoth(Join({PushSelf(Slot(kHp)), Show()}), self, "unset", unset).error);
    // Global code runs with the global object in the place of an instance. It has variable slots,
    // so hp can be stored and read back as 4.
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    EXPECT_EQ(RunBoth(Join({PushD(4), {Conv(kD, kV)}, PopSelf(Slot(kHp)), PushSelf(Slot(kHp)), Show()}), global,
                      "global self", [] {})
                  .shown,
              std::vector<std::string>{"4"});
    // No result is named here: what counts is that both loops treat x of the global object alike,
    // error or not.
    RunBoth(Join({PushD(4), {Conv(kD, kV)}, PopSelf(kX), PushSelf(kX), Show()}), global, "global x", [] {});
}

// Array reads are compared for indexes inside a row, past its end, negative, in a second row and
// in a row that does not exist.
TEST_F(VMVariableFormsTest, ArrayElementsReadAlikeForEveryElementKindAndIndex)
{
    CInstance* self = InRoom(kObject);
    // list = [1, "abc", undefined] and a second row [2]; hp holds a number.
    auto prepare = [&] {
        ScriptValue two;
        SetReal(&two, 2);
        // hp is the number 2, the right operand of the addition below, so reading element 0 gives
        // 1 + 2 = 3.
        SetHp(self, two);
    };
    const Words fill = Join({PushD(0), {Conv(kD, kV)}, Call(kArray, 1), PopSelf(Slot(kList))});
    // Has the no-index bit clear, so an index must be pushed before each use of it.
    const Words element = PushSelf(Slot(kList, kTargetInWord));
    struct Read {
        const char* what;
        Words index;
    };
    // A two-dimensional index is packed as row * stride + column. The second row starts at stride,
    // and since it holds one element, stride + 1 is already past its end.
    const int32_t stride = kArrayIndexStride;
    const Read reads[] = {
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
    for (const Read& read : reads) {
        // Each element is read twice, once to be shown and once as an operand of an addition, so a
        // value that looks right but is left on the stack in a bad state shows in the sum.
        const Words words = Join({fill, read.index, element, Show(), read.index, element, PushSelf(Slot(kHp)),
                                  {0x0C550000u}, Show()});
        RunBoth(words, self, std::string("list[") + read.what + "]", prepare);
    }
    // The variable holds no array, or nothing.
    EXPECT_TRUE(RunBoth(Join({{PushI(0)}, PushSelf(Slot(kHp, kTargetInWord)), Show()}), self, "number indexed",
                        prepare)
                    .error);
    // Earlier runs left an array in list and this bytecode does not fill it, so the slot has to be
    // unset by hand after prepare.
    EXPECT_TRUE(RunBoth(Join({{PushI(0)}, element, Show()}), self, "unset indexed", [&] {
                    prepare();
                    ScriptValue nothing;
                    SetUnset(&nothing);
                    SetVariableDirect(self, kVariableSlotIdBase + kList, kNoArrayIndex, &nothing);
                }).error);
    // A read leaves the array shared as before: a copy taken, written, and the
    // variable's element read again.
    const Words copied = Join({fill, {PushI(0)}, element, PushSelf(Slot(kList)), PopSelf(Slot(kHp)),
                               PushD(5), {Conv(kD, kV), PushI(0)}, PopSelf(Slot(kHp, kTargetInWord)),
                               {PushI(0)}, element, {PushI(0)}, PushSelf(Slot(kHp, kTargetInWord)), Show(3)});
    // The last push is shown first: hp[0] is 5, list[0] read after the write is still 1, and so is
    // the one read before it. If the write had reached the shared array, the middle value would be
    // 5.
    EXPECT_EQ(RunBoth(copied, self, "copy written", prepare).shown, std::vector<std::string>{"5,1,1"});
}

// The same 100 pairs for a local slot. The bytecode stores before it reads, so nothing has to be
// prepared between the runs.
TEST_F(VMVariableFormsTest, LocalsReadAndStoredAlikeForEveryHeldAndStoredKind)
{
    CInstance* self = InRoom(kObject);
    const std::vector<Operand> operands = Operands();
    for (const Operand& held : operands) {
        for (const Operand& stored : operands) {
            const Words words = Join({held.push, PopLocal(Slot(1)), PushLocal(Slot(1)), Show(), stored.push,
                                      PopLocal(Slot(1)), PushLocal(Slot(1)), PushLocal(Slot(1)), {0x0C550000u},
                                      Show()});
            RunBoth(words, self, std::string("held ") + held.name + ", stored " + stored.name, [] {}, true);
        }
    }
    // Never set, and a slot past the locals: both raise in both loops.
    EXPECT_TRUE(RunBoth(Join({PushLocal(Slot(2)), Show()}), self, "unset local", [] {}, true).error);
    // An id past the locals has to be refused, not read from whatever lies behind the last slot.
    EXPECT_TRUE(RunBoth(Join({PushLocal(Slot(kLocalSlots + 2)), Show()}), self, "no such local", [] {}, true).error);
    EXPECT_TRUE(RunBoth(Join({PushD(1), {Conv(kD, kV)}, PopLocal(Slot(kLocalSlots + 2)), Show(0)}), self,
                        "store past the locals", [] {}, true)
                    .error);
    // An element stored into a local and read back through the whole value.
    EXPECT_EQ(RunBoth(Join({PushD(3), {Conv(kD, kV), PushI(1)}, PopLocal(Slot(1, kTargetInWord)), PushD(0),
                            {Conv(kD, kV)}, PopLocal(Slot(2)), PushLocal(Slot(2)), Show()}),
                      self, "element then number", [] {}, true)
                  .shown,
              std::vector<std::string>{"0"});
}

// Arguments are read through built-in variables with the target -6, and the form for each is given
// by VM_ArgumentReadForm.
TEST_F(VMVariableFormsTest, ArgumentsReadAlikeForEveryKindAndCount)
{
    // Registers the names first, since the lookup of argument0 below finds nothing without it.
    ArgumentVariables_RegisterArguments();
    const int32_t first = FindBuiltinVariable("argument0");
    ASSERT_GE(first, 0);
    ASSERT_EQ(PickedLast({0xC005FFFAu, kPlain | static_cast<uint32_t>(first)}), VM_ArgumentReadForm(first));
    // Needed beside the comparison above, which two null pointers would pass as well.
    ASSERT_NE(VM_ArgumentReadForm(first), nullptr);
    EXPECT_EQ(VM_ArgumentReadForm(FindBuiltinVariable("argument_count")), nullptr);
    EXPECT_EQ(PickedLast({0xC005FFFAu, kPlain | kAddBase | static_cast<uint32_t>(first)}), &DoPush);
    // Relies on argument0, argument1 and argument2 having consecutive ids, so the nth is first +
    // n.
    auto argument = [first](int32_t n) { return Words{0xC005FFFAu, kPlain | static_cast<uint32_t>(first + n)}; };
    CInstance* self = InRoom(kObject);
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    // Each kind as argument0, a number as argument1; argument2 past the count.
    const std::vector<std::pair<const char*, ScriptValue (*)()>> kinds = {
        {"number", [] { ScriptValue v; SetReal(&v, 2.5); return v; }},
        {"nan", [] { ScriptValue v; SetReal(&v, std::numeric_limits<double>::quiet_NaN()); return v; }},
        {"bool", [] { ScriptValue v; SetReal(&v, 1); v.kind = VALUE_BOOL; return v; }},
        {"int64", [] { ScriptValue v; v.v64 = int64_t{1} << 40; v.flags = 0; v.kind = VALUE_INT64; return v; }},
        {"string", [] { ScriptValue v; SetUndefined(&v); MakeStringValue(&v, "abc"); return v; }},
        {"undefined", [] { ScriptValue v; SetUndefined(&v); return v; }},
        {"array", [] { ScriptValue v; FormsArray(&v, nullptr, nullptr, 0, nullptr); return v; }},
    };
    // argument2 is written first: past the count it still reads as undefined.
    const Words words = Join({PushD(9), {Conv(kD, kV), 0x4555FFFAu, kPlain | static_cast<uint32_t>(first + 2)},
                              argument(0), argument(1), argument(2), Show(3), argument(0), argument(1),
                              {0x0C550000u}, Show()});
    for (const auto& [name, make] : kinds) {
        for (CInstance* target : {self, global}) {
            Outcome outcomes[2];
            // The fast loop's outcome goes to entry 0 and the stepping loop's to entry 1.
            // VMDebuggerPresent is what selects the loop, and it is set back right after the run.
            for (const bool fast : {true, false}) {
                ScriptValue arguments[kArgumentVariableCount];
                // Every slot gets a valid kind before the run, because the loop that releases
                // payloads afterwards looks at all of them, not just the two that are passed.
                for (ScriptValue& slot : arguments)
                    SetUndefined(&slot);
                // Made anew for each run: the string and the array own a payload that is released
                // once the run is over.
                arguments[0] = make();
                SetReal(&arguments[1], 4);
                g_shown.clear();
                ErrorState.errorRaised = false;
                Unit unit = MakeUnit(words);
                VMDebuggerPresent = !fast;
                VM_Execute(unit.get(), target, target, nullptr, nullptr, 2, arguments, 0, nullptr);
                VMDebuggerPresent = false;
                // Only kinds that own a payload are released; a number has nothing to free.
                for (ScriptValue& slot : arguments) {
                    if (IsReleasingKind(slot.kind))
                        FreeValuePayload(&slot);
                }
                outcomes[fast ? 0 : 1] = {g_shown, ErrorState.errorRaised};
            }
            EXPECT_EQ(outcomes[0], outcomes[1]) << name << (target == self ? "" : " (global self)");
            if (std::string(name) == "number") {
                // The count is 2, so argument2 reads as undefined even after 9 was stored to it.
                // Shown last push first this is "undefined,4,2.5", and the sum is 2.5 + 4 = 6.5.
                EXPECT_EQ(outcomes[0].shown, (std::vector<std::string>{"undefined,4,2.5", "6.5"}));
            }
        }
    }
}

} // namespace variableforms
} // namespace
