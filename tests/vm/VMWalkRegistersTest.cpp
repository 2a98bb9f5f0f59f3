// A walk's lean runs share one set of registers, kept from run to run: a run's end
// puts back only what a run can leave changed. After every run, whatever way it
// went (an error that stops it with values on its stack, an exit, a with-block over
// self or over every instance, an exit out of one, a quit at the pump, a deep
// stack), the registers the next run starts from must be the walk's prepared ones,
// and the next run, on another instance, must do what a run of its own would.
#include "VMFormsScene.h"

#include "CodeVariable.h"
#include "VMHandlers.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace walkregisters {

using Words = vmtest::Words;

constexpr int kD = 0, kV = 5;
constexpr uint32_t kPlain = 1u << 31 | 1u << 29;
constexpr int32_t kHp = 3;
constexpr int32_t kNeverSet = 4;
constexpr int32_t kTwice = 5;
constexpr uint32_t kExitWord = 0x9D020000u;
constexpr uint32_t kAdd = 0x0C550000u;

std::vector<std::string> g_shown;

uint32_t Ref(int32_t slot)
{
    return kPlain | static_cast<uint32_t>(kVariableSlotIdBase + slot);
}

Words Number(double value)
{
    return Join({PushD(value), {Conv(kD, kV)}});
}

// hp += 1
Words AddOne()
{
    return Join({PushSelf(Ref(kHp)), Number(1), {kAdd}, PopSelf(Ref(kHp))});
}

// with (target) body
Words With(int16_t target, const Words& body)
{
    const auto size = static_cast<uint32_t>(body.size());
    return Join({{PushI(target), 0xBA000000u | (size + 1)}, body, {0xBB000000u | (0x7FFFFFu & (0u - size))}});
}

// The object a with-block's object form enters (vm_with_object's value).
QZObjectBase* g_withObject = nullptr;
constexpr int32_t kWithObject = 3; // vm_with_object, after the forms' three

void WithObject(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    result->obj = g_withObject;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

class VMWalkRegistersTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins();
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        Code_Variable_Define("never_set", kScopeInstance, kNeverSet);
        Code_Variable_Define("twice", kScopeInstance, kTwice);
        Code_Function_Add("vm_with_object", WithObject, 0);
    }
    void TearDown() override
    {
        TakeBackQuit();
        VMFormsScene::TearDown();
    }
    std::vector<std::string>& Shown() override { return g_shown; }

    static void Set(CInstance* self, int32_t slot, double value)
    {
        ScriptValue number;
        SetReal(&number, value);
        SetVariableDirect(self, kVariableSlotIdBase + slot, kNoArrayIndex, &number);
    }
    // Every instance's hp and twice set back, no error raised, and the quit asked
    // when the case takes one at the pump.
    template <size_t N>
    static void BeforeRun(CInstance* const (&made)[N], bool quit)
    {
        for (CInstance* instance : made) {
            Set(instance, kHp, 0);
            Set(instance, kTwice, -1);
        }
        ErrorState.errorRaised = false;
        if (quit) {
            VMBranchCount = 0;
            RunnerQuitRequested = true;
        }
    }
    static double Get(CInstance* self, int32_t slot)
    {
        ScriptValue value;
        SetUndefined(&value);
        EXPECT_TRUE(GetVariableDirect(self, kVariableSlotIdBase + slot, kNoArrayIndex, &value));
        return ValueKindOf(&value) == VALUE_NUMBER ? value.real : -1000;
    }
};

TEST_F(VMWalkRegistersTest, EveryLeanRunLeavesTheNextOneTheWalksRegisters)
{
    CInstance* const made[] = {InRoom(kObject), InRoom(kObject), InRoom(kObject)};
    Words deep;
    for (int i = 0; i < 300; ++i)
        deep = Join({deep, Number(i)});
    for (int i = 1; i < 300; ++i)
        deep.push_back(kAdd);
    const Words twice = Join({PushSelf(Ref(kHp)), Number(2), {0x08550000u}, PopSelf(Ref(kTwice))});
    const Words readNeverSet = Join({PushSelf(Ref(kNeverSet)), PopSelf(Ref(kTwice))});
    // hp of the run's own instance and of the others after one run, and twice of its own.
    const struct {
        const char* what;
        Words words;
        double own;
        double others;
        double twice;
        bool error = false;
        bool quit = false;
    } cases[] = {
        {"a plain run", Join({AddOne(), twice}), 1, 0, 2},
        {"an error that stops the run with values on its stack",
         Join({AddOne(), Number(9), Number(8), readNeverSet, twice}), 1, 0, -1, true},
        {"an exit", Join({AddOne(), {kExitWord}, twice}), 1, 0, -1},
        {"a with-block over self", Join({With(-1, AddOne()), twice}), 1, 0, 2},
        {"an exit inside a with-block over self", Join({With(-1, Join({AddOne(), {kExitWord}})), twice}), 1, 0, -1},
        {"a with-block over every instance", Join({With(kObject, AddOne()), twice}), 1, 1, 2},
        {"an exit inside a with-block over every instance",
         Join({With(kObject, Join({AddOne(), {kExitWord}})), twice}), -1, -1, -1},
        {"an error inside a with-block over every instance",
         Join({With(kObject, Join({AddOne(), Number(3), PushSelf(Ref(kNeverSet)), {kAdd}, PopSelf(Ref(kTwice))})), twice}), -1, -1, -1, true},
        {"a quit taken at the pump", Join({AddOne(), {0xB6000000u}, twice}), 1, 0, -1, false, true},
        {"a deep stack", Join({AddOne(), deep, PopSelf(Ref(kTwice))}), 1, 0, 300 * 299 / 2},
    };
    for (const auto& c : cases) {
        Unit unit = MakeUnit(c.words, "vm_walk_registers");
        void* walk = VM_BeginWalk(unit.get());
        ASSERT_NE(walk, nullptr) << c.what;
        // The lean way: the unit reaches neither its arguments nor its locals.
        EXPECT_FALSE(unit->bytecode->needsArguments) << c.what;
        EXPECT_EQ(VM_WalkRegistersDiffer(walk), nullptr) << c.what;
        for (int run = 0; run < 4; ++run) {
            const size_t at = static_cast<size_t>(run) % 3;
            BeforeRun(made, c.quit);
            VM_RunInWalk(walk, made[at], made[at]);
            TakeBackQuit();
            const std::string where = std::string(c.what) + ", run " + std::to_string(run);
            EXPECT_EQ(ErrorState.errorRaised, c.error) << where;
            const char* differing = VM_WalkRegistersDiffer(walk);
            EXPECT_EQ(std::string(differing ? differing : ""), "") << where;
            EXPECT_EQ(VM_CurrentFrame(), nullptr) << where;
            EXPECT_EQ(VM_StackBlocksInUse(), 1) << where;
            EXPECT_EQ(Get(made[at], kTwice), c.twice) << where;
            if (c.own >= 0) {
                for (size_t i = 0; i < 3; ++i)
                    EXPECT_EQ(Get(made[i], kHp), i == at ? c.own : c.others) << where << ", instance " << i;
            } else {
                // Left at the first instance the with-block reached.
                EXPECT_EQ(Get(made[0], kHp) + Get(made[1], kHp) + Get(made[2], kHp), 1) << where;
            }
        }
        VM_EndWalk(walk);
    }
}

} // namespace walkregisters
} // namespace

namespace {
namespace walkregisters {

// A unit that shares its bytecode starts past its first instruction: every run of a
// walk starts there, not at the code's first instruction (which would run what
// lies before the start, here hp += 100).
TEST_F(VMWalkRegistersTest, EveryRunStartsAtTheUnitsStartPastTheFirstInstruction)
{
    CInstance* const made[] = {InRoom(kObject), InRoom(kObject), InRoom(kObject)};
    const Words before = Join({PushSelf(Ref(kHp)), Number(100), {kAdd}, PopSelf(Ref(kHp)), {kExitWord}});
    const Words twice = Join({PushSelf(Ref(kHp)), Number(2), {0x08550000u}, PopSelf(Ref(kTwice))});
    Unit unit = MakeUnit(Join({before, AddOne(), twice}), "vm_walk_registers_shared");
    unit->startOffset = static_cast<int32_t>(before.size() * 4);
    void* walk = VM_BeginWalk(unit.get());
    ASSERT_NE(walk, nullptr);
    EXPECT_FALSE(unit->bytecode->needsArguments);
    for (int run = 0; run < 4; ++run) {
        CInstance* self = made[run % 3];
        Set(self, kHp, 0);
        Set(self, kTwice, -1);
        ErrorState.errorRaised = false;
        VM_RunInWalk(walk, self, self);
        EXPECT_FALSE(ErrorState.errorRaised) << "run " << run;
        EXPECT_EQ(Get(self, kHp), 1) << "run " << run;
        EXPECT_EQ(Get(self, kTwice), 2) << "run " << run;
        const char* differing = VM_WalkRegistersDiffer(walk);
        EXPECT_EQ(std::string(differing ? differing : ""), "") << "run " << run;
    }
    VM_EndWalk(walk);
}

} // namespace walkregisters
} // namespace

namespace {
namespace walkregisters {

CCode* g_nestedUnit = nullptr;

// A store into a built-in variable whose setter runs code (as lives and health run
// events): a run nested in the lean run, which stays the current one's outer run.
bool RunNested(CInstance* self, int32_t, ScriptValue*)
{
    VM_Execute(g_nestedUnit, self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
    return true;
}

TEST_F(VMWalkRegistersTest, ARunNestedInALeanRunLeavesItsRegistersToTheNextRun)
{
    AddBuiltinVariable("vm_nested_run", [](CInstance*, int32_t, ScriptValue* out) {
        SetReal(out, 0);
        return true;
    }, &RunNested);
    const int32_t nested = FindBuiltinVariable("vm_nested_run");
    ASSERT_GE(nested, 0);
    CInstance* const made[] = {InRoom(kObject), InRoom(kObject), InRoom(kObject)};
    const Words twice = Join({PushSelf(Ref(kHp)), Number(2), {0x08550000u}, PopSelf(Ref(kTwice))});
    const Words store = Join({Number(1), PopSelf(kPlain | static_cast<uint32_t>(nested))});
    const struct {
        const char* what;
        Words nested;
        double twice;
        bool error = false;
        bool quit = false;
    } cases[] = {
        {"a plain nested run", AddOne(), 4},
        {"a nested run that raises an error", Join({Number(3), PushSelf(Ref(kNeverSet)), {kAdd}, PopSelf(Ref(kTwice))}),
         2, true},
        {"a nested run that takes the quit at the pump", {0xB6000000u}, -1, false, true},
        {"a nested run with a with-block over every instance", With(kObject, AddOne()), 4},
    };
    for (const auto& c : cases) {
        Unit inner = MakeUnit(c.nested, "vm_walk_nested");
        g_nestedUnit = inner.get();
        // hp += 1; the store (its setter runs the nested unit); twice = hp * 2
        Unit unit = MakeUnit(Join({AddOne(), store, twice}), "vm_walk_outer");
        void* walk = VM_BeginWalk(unit.get());
        ASSERT_NE(walk, nullptr) << c.what;
        EXPECT_FALSE(unit->bytecode->needsArguments) << c.what;
        for (int run = 0; run < 4; ++run) {
            CInstance* self = made[run % 3];
            BeforeRun(made, c.quit);
            VM_RunInWalk(walk, self, self);
            TakeBackQuit();
            const std::string where = std::string(c.what) + ", run " + std::to_string(run);
            EXPECT_EQ(ErrorState.errorRaised, c.error) << where;
            const char* differing = VM_WalkRegistersDiffer(walk);
            EXPECT_EQ(std::string(differing ? differing : ""), "") << where;
            EXPECT_EQ(VM_CurrentFrame(), nullptr) << where;
            EXPECT_EQ(VM_StackBlocksInUse(), 1) << where;
            // A quit the nested run took stops the lean run too: twice is not written.
            EXPECT_EQ(Get(self, kTwice), c.twice) << where;
        }
        VM_EndWalk(walk);
    }
    g_nestedUnit = nullptr;
}

} // namespace walkregisters
} // namespace

namespace {
namespace walkregisters {

// A walk hands its runs instances: the handlers take the walk's self as one without
// reading the object base's kind (a line of the instance nothing else in the run
// reads). Another self (a with-block's) is still tested, and a walk handed anything
// but an instance (or no self) stops the test and fuzz builds.
TEST_F(VMWalkRegistersTest, AWalksOwnSelfIsTakenAsAnInstanceWithoutReadingItsKind)
{
#ifndef ENGINE_ASAN
    GTEST_SKIP() << "the kind reads are counted in the test build only";
#else
    CInstance* const made[] = {InRoom(kObject), InRoom(kObject), InRoom(kObject)};
    // hp += 1 (the slot forms), hp = hp + twice (the fused add-and-store),
    // if (hp < 100) {} (the fused compare-and-branch), twice = hp (a slot store).
    const Words own = Join({AddOne(), PushSelf(Ref(kHp)), PushSelf(Ref(kTwice)), {kAdd}, PopSelf(Ref(kHp)),
                            PushSelf(Ref(kHp)), PushD(100), {0x15500100u, 0xB8000001u}, PushSelf(Ref(kHp)),
                            PopSelf(Ref(kTwice))});
    const struct {
        const char* what;
        Words words;
        bool readsKind;
        double twice;
    } cases[] = {
        {"self's own variables", own, false, 0},
        {"the same in a with-block over self", With(-1, own), false, 0},
        {"a with-block over every instance", Join({With(kObject, AddOne()), PushSelf(Ref(kHp)), PopSelf(Ref(kTwice))}),
         true, 1},
    };
    for (const auto& c : cases) {
        Unit unit = MakeUnit(c.words, "vm_walk_kind");
        void* walk = VM_BeginWalk(unit.get());
        ASSERT_NE(walk, nullptr) << c.what;
        for (int run = 0; run < 3; ++run) {
            BeforeRun(made, false);
            VMInstanceKindReads = 0;
            VM_RunInWalk(walk, made[run], made[run]);
            const std::string where = std::string(c.what) + ", run " + std::to_string(run);
            EXPECT_FALSE(ErrorState.errorRaised) << where;
            EXPECT_EQ(Get(made[run], kTwice), c.twice) << where;
            if (c.readsKind)
                EXPECT_GT(VMInstanceKindReads, 0) << where;
            else
                EXPECT_EQ(VMInstanceKindReads, 0) << where;
        }
        VM_EndWalk(walk);
    }
#endif
}

// Inside a with-block over an object that is no instance (the global scope, a
// struct) self is that object: its variables go the general way, never the walk's
// shortcut for its own instance, in every form the handlers take (slot, fused
// add-and-store, fused compare-and-branch).
TEST_F(VMWalkRegistersTest, AWithBlockOverAnObjectInAWalkedRunReachesThatObject)
{
    CInstance* const made[] = {InRoom(kObject), InRoom(kObject), InRoom(kObject)};
    // with (object) { hp = 7; hp = hp + hp; if (hp < 100) {} other.twice = hp }
    const Words body = Join({Number(7), PopSelf(Ref(kHp)), PushSelf(Ref(kHp)), PushSelf(Ref(kHp)), {kAdd},
                             PopSelf(Ref(kHp)), PushSelf(Ref(kHp)), PushD(100), {0x15500100u, 0xB8000001u},
                             PushSelf(Ref(kHp)), {0x4555FFFEu, Ref(kTwice)}});
    const auto size = static_cast<uint32_t>(body.size());
    const Words words = Join({AddOne(), Call(kWithObject, 0), {0xBA800000u | (size + 1)}, body,
                              {0xBB000000u | (0x7FFFFFu & (0u - size))}, AddOne()});
    QZObjectBase* const structure = AllocObjectBase(4, VALUE_UNSET, false);
    const struct {
        const char* what;
        QZObjectBase* object;
    } cases[] = {{"the global scope", g_GlobalObject}, {"a struct", structure}};
    for (const auto& c : cases) {
        g_withObject = c.object;
        Unit unit = MakeUnit(words, "vm_walk_with_object");
        void* walk = VM_BeginWalk(unit.get());
        ASSERT_NE(walk, nullptr) << c.what;
        for (int run = 0; run < 3; ++run) {
            BeforeRun(made, false);
            VM_RunInWalk(walk, made[run], made[run]);
            const std::string where = std::string(c.what) + ", run " + std::to_string(run);
            EXPECT_FALSE(ErrorState.errorRaised) << where;
            EXPECT_EQ(Get(made[run], kHp), 2) << where;
            EXPECT_EQ(Get(made[run], kTwice), 14) << where;
        }
        VM_EndWalk(walk);
    }
    g_withObject = nullptr;
    FreeObject(structure, false);
}

TEST_F(VMWalkRegistersTest, AWalkHandedSomethingButAnInstanceStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Unit unit = MakeUnit(AddOne(), "vm_walk_not_an_instance");
    void* walk = VM_BeginWalk(unit.get());
    ASSERT_NE(walk, nullptr);
    auto* notAnInstance = reinterpret_cast<CInstance*>(g_GlobalObject);
    EXPECT_DEATH(VM_RunInWalk(walk, notAnInstance, notAnInstance), "handed its run a self that is no instance");
    VM_EndWalk(walk);
}

} // namespace walkregisters
} // namespace
