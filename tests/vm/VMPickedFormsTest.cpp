// The x and y forms (alone and fused) read and write the instance's fields without
// looking at the built-in table: they are picked only while x's and y's entries hold
// the instance's own accessors. A list decoded, and run, under one table and run
// again after the table was made anew must go the general way of the new table,
// with the stepping loop's result.
#include "VMFormsScene.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "InstanceVariables.h"
#include "RuntimeError.h"
#include "VMHandlers.h"
#include "VMInstructions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace pickedforms {

using Words = vmtest::Words;

constexpr int kD = 0, kV = 5;
constexpr uint32_t kPlain = 1u << 31 | 1u << 29;
constexpr uint32_t kAddVV = 0x0C550000u;
constexpr uint32_t kX = kPlain | 0, kY = kPlain | 1;

std::vector<std::string>& g_shown = g_formsShown;

enum Builtin : int32_t { kShow };

Words Show()
{
    return Join({Call(kShow, 1), {0x9E050000u}});
}

Words Number(double value)
{
    return Join({PushD(value), {Conv(kD, kV)}});
}

class VMPickedFormsTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins();
        Code_Variable_Init(4, kSlots);
    }
    void Builtins() override { OwnAccessors(); }
    std::vector<std::string>& Shown() override { return g_shown; }

    static void OwnAccessors()
    {
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", InstanceVariable_GetX, InstanceVariable_SetX);
        AddBuiltinVariable("y", InstanceVariable_GetY, InstanceVariable_SetY);
        BuiltinVariable_MarkFirstGlobal();
    }

    Outcome RunOnce(CCode* unit, CInstance* self, bool fast)
    {
        self->x = 4;
        self->y = 6;
        g_shown.clear();
        ErrorState.errorRaised = false;
        VMDebuggerPresent = !fast;
        VM_Execute(unit, self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
        VMDebuggerPresent = false;
        return {g_shown, ErrorState.errorRaised};
    }
};

TEST_F(VMPickedFormsTest, ATableMadeAnewAfterTheListWasPickedIsTheOneTheRunsUse)
{
    CInstance* self = InRoom(kObject);
    struct Case {
        const char* what;
        Words words;
        VMHandler first; // what the list starts with under the instance's own accessors
        Outcome own;     // x 4 and y 6 read as they are
        Outcome other;   // reads answer 50 more, x's store adds 1, y is read-only
    };
    const std::vector<Case> cases = {
        {"read x", Join({PushSelf(kX), Show()}), &DoPushSelfX, {{"4"}}, {{"54"}}},
        {"read y", Join({PushSelf(kY), Show()}), &DoPushSelfY, {{"6"}}, {{"56"}}},
        {"store x", Join({Number(7), PopSelf(kX), PushSelf(kX), Show()}), nullptr, {{"7"}}, {{"58"}}},
        {"store y", Join({Number(7), PopSelf(kY), PushSelf(kY), Show()}), nullptr, {{"7"}}, {{}, true}},
        {"x = x + y", Join({PushSelf(kX), PushSelf(kY), {kAddVV}, PopSelf(kX), PushSelf(kX), Show()}), nullptr,
         {{"10"}}, {{"161"}}},
        {"y = y + x", Join({PushSelf(kY), PushSelf(kX), {kAddVV}, PopSelf(kY), PushSelf(kY), Show()}), nullptr,
         {{"10"}}, {{}, true}},
        {"if (x < 30)", Join({PushSelf(kX), PushD(30), {0x15500100u, 0xB7000000u | 8u}, Number(0), Show()}), nullptr,
         {{}}, {{"0"}}},
    };
    for (const Case& c : cases) {
        OwnAccessors();
        Unit unit = MakeUnit(c.words);
        EXPECT_EQ(RunOnce(unit.get(), self, true), c.own) << c.what << ", own accessors";
        const auto* list = static_cast<VMHandler*>(unit->bytecode->handlerList);
        ASSERT_NE(list, nullptr);
        if (c.first) {
            EXPECT_EQ(list[0], c.first) << c.what;
        }
        for (const bool back : {false, true}) {
            const std::string what = std::string(c.what) + (back ? ", own accessors again" : ", other accessors");
            if (back)
                OwnAccessors();
            else
                GiveXAndYOtherAccessors();
            const Outcome fast = RunOnce(unit.get(), self, true);
            Unit fresh = MakeUnit(c.words);
            EXPECT_EQ(fast, RunOnce(fresh.get(), self, false)) << what << ": the list and the stepping loop differ";
            EXPECT_EQ(fast, back ? c.own : c.other) << what;
            if (c.first) {
                EXPECT_EQ(list[0] == c.first, back) << what;
            }
        }
    }
}

// An argument read is picked for the argument getter its id named then: under a
// table where that id names another variable, the run must read that one.
TEST_F(VMPickedFormsTest, AnArgumentReadFollowsTheTableItsIdNamesNow)
{
    CInstance* self = InRoom(kObject);
    const auto ownTable = [] {
        OwnAccessors();
        ArgumentVariables_RegisterArguments();
    };
    ownTable();
    const int32_t id = FindBuiltinVariable("argument0");
    ASSERT_GE(id, 0);
    // argument0's id given to a variable that answers 7 whatever the arguments hold.
    const auto otherTable = [id] {
        OwnAccessors();
        while (BuiltinVariable_Count() < id)
            AddBuiltinVariable(("before" + std::to_string(BuiltinVariable_Count())).c_str(),
                               [](CInstance*, int32_t, ScriptValue* out) {
                                   SetReal(out, 0);
                                   return true;
                               },
                               nullptr);
        AddBuiltinVariable("argument0", [](CInstance*, int32_t, ScriptValue* out) {
            SetReal(out, 7);
            return true;
        }, nullptr);
    };
    const Words words = Join({{0xC005FFFAu, kPlain | static_cast<uint32_t>(id)}, Show()});
    const auto run = [&](CCode* unit, bool fast) {
        ScriptValue arguments[1];
        SetReal(&arguments[0], 2.5);
        g_shown.clear();
        VMDebuggerPresent = !fast;
        VM_Execute(unit, self, self, nullptr, nullptr, 1, arguments, 0, nullptr);
        VMDebuggerPresent = false;
        return g_shown;
    };
    Unit unit = MakeUnit(words);
    ASSERT_EQ(run(unit.get(), true), std::vector<std::string>{"2.5"});
    ASSERT_EQ(static_cast<VMHandler*>(unit->bytecode->handlerList)[0], VM_ArgumentReadForm(id));
    for (const bool back : {false, true}) {
        const char* what = back ? "the arguments' table again" : "argument0's id named another variable";
        if (back)
            ownTable();
        else
            otherTable();
        ASSERT_EQ(FindBuiltinVariable("argument0"), id) << what;
        Unit fresh = MakeUnit(words);
        const std::vector<std::string> stepping = run(fresh.get(), false);
        EXPECT_EQ(stepping, std::vector<std::string>{back ? "2.5" : "7"}) << what;
        EXPECT_EQ(run(unit.get(), true), stepping) << what << ": the list and the stepping loop differ";
    }
    ownTable();
}

} // namespace pickedforms
} // namespace
