// A walk's lean runs share one set of registers, kept from run to run: a run's end
// puts back only what a run can leave changed. After every run, whatever way it
// went (a catch, a throw no run takes, an error that stops it, a with-block, a script
// level, a throw out of a level, a quit at the pump, a deep stack, a grown block),
// the registers the next run starts from must be the walk's prepared ones, and the
// next run must do what a run of its own would.
#include "VMTestSupport.h"

#include "data/DataTestSupport.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CScript.h"
#include "CodeFunction.h"
#include "JSException.h"
#include "ResourceBuiltins.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "VMHandlers.h"
#include "VMInstall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace walkregisters {

using Words = vmtest::Words;

std::vector<std::string> g_shown;
bool g_takeDeep = false;

void Show(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    for (int32_t i = 0; i < count; ++i)
        g_shown.push_back(Text(arguments[i]));
    SetUndefined(result);
}

void TakeDeep(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    result->kind = VALUE_BOOL;
    result->flags = 0;
    result->real = g_takeDeep ? 1.0 : 0.0;
}

void Fail(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    RaiseVMError(VMCurrentState, "vm_fail");
    SetReal(result, 0);
}

constexpr uint32_t kPopz = 0x9E050000u;
constexpr uint32_t kExit = 0x9D000000u;
constexpr uint32_t kRet = 0x9C050000u;
constexpr int32_t kDeepValues = 2100;

Words Value(int16_t value)
{
    return {PushI(value), Conv(2, 5)};
}

Words Offset(int32_t offset)
{
    return {0xC0020000u, static_cast<uint32_t>(offset), Conv(2, 5)};
}

int32_t Bytes(const Words& words)
{
    return static_cast<int32_t>(words.size() * 4);
}

class VMWalkRegistersTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        BuiltinGroup_Install(BuiltinGroup::Game, [] {
            Code_Function_Add("show_debug_message", Show, 1);
            Code_Function_Add("game_end", Show, -1);
            Code_Function_Add("vm_show", Show, -1);
            Code_Function_Add("vm_take_deep", TakeDeep, 0);
            Code_Function_Add("vm_fail", Fail, 0);
            Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
            Code_Function_Add("@@try_unhook@@", JS_Builtin_TryUnhook, 0);
            Code_Function_Add("@@throw@@", JS_Builtin_Throw, 1);
            Resource_RegisterScripts();
        });
        VM_Install();
        VM_Init();
        ASSERT_TRUE(Load(ReadBuiltFixture("vm_game.win"))) << debug.text;
        ASSERT_NE(Script_Data(2), nullptr);
        BuiltinVariable_InitTable();
        BuiltinVariable_MarkFirstGlobal();
        ArgumentVariables_RegisterArguments();
        for (auto [name, id] : {std::pair{"vm_show", &m_show}, {"vm_take_deep", &m_take}, {"vm_fail", &m_fail},
                                {"@@try_hook@@", &m_hook}, {"@@throw@@", &m_throw}})
            ASSERT_TRUE(Code_Function_Find(name, id)) << name;
        RunnerHeadless = true;
        ErrorState.errorsCaught = true;
        g_shown.clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        JS_ClearException();
        ErrorState.errorsCaught = false;
        TakeBackQuit();
        RuntimeError_ResetState();
        RunnerHeadless = false;
        VM_Remove();
        GameDataTest::TearDown();
    }

    static void SetScript(int32_t n, const Words& words)
    {
        Script_Data(n)->SetCode(MakeUnit(words, "vm_walk_registers_script").release());
    }
    static Words CallScript(int32_t n) { return {0xD9020000u, static_cast<uint32_t>(100000 + n)}; }
    Words Shown(const Words& value) const { return Join({value, Call(m_show, 1), {kPopz}}); }
    Words Hook(int32_t catchAt) const { return Join({Offset(-1), Offset(catchAt), Call(m_hook, 2), {kPopz}}); }
    Words Throw(int16_t value) const { return Join({Value(value), Call(m_throw, 1)}); }
    // try { body } catch (e) { show(e) } show(after)
    Words Caught(const Words& body) const
    {
        const int32_t catchAt = Bytes(Hook(0)) + Bytes(body);
        return Join({Hook(catchAt), body, Shown({}), Shown(Value(7)), {kExit}});
    }
    Words Deep(int32_t values) const
    {
        Words deep;
        for (int32_t i = 0; i < values; ++i)
            deep = Join({deep, PushD(i), {Conv(0, 5)}});
        for (int32_t i = 1; i < values; ++i)
            deep.push_back(0x0C550000u); // add.v.v
        return Shown(deep);
    }

    int32_t m_show = -1;
    int32_t m_take = -1;
    int32_t m_fail = -1;
    int32_t m_hook = -1;
    int32_t m_throw = -1;
};

TEST_F(VMWalkRegistersTest, EveryLeanRunLeavesTheNextOneTheWalksRegisters)
{
    // Script 0 answers 3, script 1 throws 5, script 2 takes the deep path when asked.
    SetScript(0, Join({Value(3), {kRet}}));
    SetScript(1, Join({Throw(5), Value(1), {kRet}}));
    Words deepPath = Deep(kDeepValues);
    SetScript(2, Join({Call(m_take, 0), {Conv(5, 4), 0xB8000000u | static_cast<uint32_t>(1 + deepPath.size())},
                       deepPath, Value(2), {kRet}}));
    const Words loop = {0xB6000000u};
    // with (noone) { show(1) }, and an exit out of a with-block over self.
    const Words withNone = Join({{PushI(-4), 0xBA000000u | 6u}, Shown(Value(1)), {0xBB000000u | 0x7FFFFBu}});
    const Words withExit = {PushI(-1), 0xBA000000u | 2u, kExit, 0xBB000000u | 0x7FFFFFu};
    const struct {
        const char* what;
        Words words;
        std::vector<std::string> shown;
        bool error;
        bool quit = false;
    } cases[] = {
        {"a plain run", Shown(Value(4)), {"4"}, false},
        {"a throw and its catch", Caught(Throw(5)), {"5", "7"}, false},
        {"a throw no run takes", Join({Value(9), Throw(5), Shown(Value(6))}), {}, true},
        {"an error that stops the run", Join({Value(9), Value(8), Call(m_fail, 0), Shown(Value(6))}), {}, true},
        {"a with-block", Join({withNone, Shown(Value(2))}), {"2"}, false},
        {"an exit inside a with-block", Join({withExit, Shown(Value(2))}), {}, false},
        {"a script level", Shown(CallScript(0)), {"3"}, false},
        {"a throw out of a script level", Caught(Shown(CallScript(1))), {"5", "7"}, false},
        {"a throw out of a script level nothing takes", Join({Value(9), Shown(CallScript(1))}), {}, true},
        {"a deep stack", Deep(300), {std::to_string(300 * 299 / 2)}, false},
        {"a level that grows the block", Join({Value(9), Shown(CallScript(2))}),
         {std::to_string(kDeepValues * (kDeepValues - 1) / 2), "2"}, false},
        {"a quit taken at the pump", Join({Shown(Value(1)), loop}), {"1"}, false, true},
    };
    for (const auto& c : cases) {
        Unit unit = MakeUnit(c.words, "vm_walk_registers");
        void* walk = VM_BeginWalk(unit.get());
        ASSERT_NE(walk, nullptr) << c.what;
        // The lean way: the unit reaches no arguments and no debugger is there.
        EXPECT_FALSE(unit->bytecode->needsArguments) << c.what;
        EXPECT_EQ(VM_WalkRegistersDiffer(walk), nullptr) << c.what;
        for (int run = 0; run < 3; ++run) {
            g_shown.clear();
            ErrorState.errorRaised = false;
            g_takeDeep = true;
            if (c.quit) {
                VMBranchCount = 0;
                RunnerQuitRequested = true;
            }
            VM_RunInWalk(walk, nullptr, nullptr);
            g_takeDeep = false;
            TakeBackQuit();
            EXPECT_EQ(g_shown, c.shown) << c.what << ", run " << run;
            EXPECT_EQ(ErrorState.errorRaised, c.error) << c.what << ", run " << run;
            const char* differing = VM_WalkRegistersDiffer(walk);
            EXPECT_EQ(differing ? differing : "", std::string()) << c.what << ", run " << run;
            EXPECT_EQ(VM_CurrentFrame(), nullptr) << c.what;
            EXPECT_FALSE(JSException.pending) << c.what;
            // The next run of the walk is a plain one, whatever this one left.
            g_shown.clear();
            ErrorState.errorRaised = false;
            Unit plain = MakeUnit(Shown(Value(4)), "vm_walk_registers_plain");
            void* next = VM_BeginWalk(plain.get());
            ASSERT_NE(next, nullptr);
            VM_RunInWalk(next, nullptr, nullptr);
            VM_EndWalk(next);
            EXPECT_EQ(g_shown, std::vector<std::string>{"4"}) << c.what;
        }
        VM_EndWalk(walk);
    }
}

} // namespace walkregisters
} // namespace
