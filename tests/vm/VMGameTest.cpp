// A bytecode game loaded as the runner loads it: its global initialisation code
// calls built-ins and scripts (by id, by the argument form, ones that exit or
// return undefined), in both run loops with the same output; a script call near
// the start of a stack block grows it and the caller goes on.
#include "VMTestSupport.h"

#include "data/DataTestSupport.h"

#include "CScript.h"
#include "CodeFunction.h"
#include "GarbageCollector.h"
#include "JSFunction.h"
#include "JSRuntime.h"
#include "ObjectTable.h"
#include "ScriptRegistry.h"
#include "ValueText.h"
#include "VMInstall.h"

#include <gtest/gtest.h>

using namespace vmtest;

namespace {

std::vector<std::string> g_shown;
int32_t g_blockSize = 0;
bool g_ended = false;

void ShowDebugMessage(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    g_shown.push_back(count > 0 ? Text(arguments[0]) : "");
    SetUndefined(result);
}

void GameEnd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    g_ended = true;
    SetUndefined(result);
}

void ScriptFunction(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    JS_MakeScriptFunction(result, Script_Data(0));
}

void NativeFunction(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    JS_MakeNativeFunction(result, &ShowDebugMessage, 1);
}

// A "this" that is used as it is.
void ThisPointer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    result->ptr = &g_blockSize;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

void BlockSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    g_blockSize = VM_CurrentFrame() ? VM_CurrentFrame()->blockSize : 0;
    SetReal(result, g_blockSize);
}

class VMGameTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        BuiltinGroup_Install(BuiltinGroup::Game, [] {
            Code_Function_Add("show_debug_message", ShowDebugMessage, 1);
            Code_Function_Add("game_end", GameEnd, -1);
            Code_Function_Add("vm_block_size", BlockSize, 0);
            Code_Function_Add("vm_script_function", ScriptFunction, 0);
            Code_Function_Add("vm_native_function", NativeFunction, 0);
            Code_Function_Add("vm_this", ThisPointer, 0);
        });
        GameLoadHooks.startScriptRuntime = &JS_InitRuntime;
        VM_Install();
        VM_Init();
        g_shown.clear();
        g_ended = false;
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        VM_Remove();
        VMDebuggerPresent = false;
        GameDataTest::TearDown();
        // The script runtime's objects go as the program's shutdown lets them go,
        // so a later test in the same process starts with an empty object table.
        JS_FreeRuntime();
        GC_Shutdown();
        GC_Finish();
        ObjectFreeList_Destroy();
    }
};

const std::vector<std::string> kShown = {
    "str:constants", "2.5", "-1", "i64:3000000000", "7", "str:conversions", "2", "-2147483648",
    "i64:3000000000", "str:1.23457e+06", "str:true", "-5", "bool:1", "4", "4", "str:branches",
    "str:bt fell through", "str:scripts", "42", "0", "undefined", "str:script three", "str:end",
};

TEST_F(VMGameTest, GlobalInitCodeRunsTheSameInBothLoops)
{
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast loop" : "stepping loop");
        g_shown.clear();
        g_ended = false;
        ASSERT_TRUE(Load(ReadBuiltFixture("vm_game.win"))) << debug.text;
        VMDebuggerPresent = !fast;
        ASSERT_TRUE(Script_Prepare());
        VMDebuggerPresent = false;
        EXPECT_EQ(g_shown, kShown);
        EXPECT_TRUE(g_ended);
        Resources_FreeAll();
        RunnerFreeGameData();
        ResetInterface();
        BuiltinGroup_Install(BuiltinGroup::Game, [] {
            Code_Function_Add("show_debug_message", ShowDebugMessage, 1);
            Code_Function_Add("game_end", GameEnd, -1);
            Code_Function_Add("vm_block_size", BlockSize, 0);
        });
        VM_Install();
    }
}

TEST_F(VMGameTest, AScriptCallNearTheBlockStartGrowsTheStackAndTheCallerGoesOn)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("vm_game.win"))) << debug.text;
    ASSERT_TRUE(Script_Prepare());
    ASSERT_NE(Script_Data(0), nullptr);
    int32_t blockSize = -1;
    Code_Function_Find("vm_block_size", &blockSize);
    // 3950 doubles leave less than 1024 bytes of the 32 KiB block; then
    // scr_answer (script 0), the block's size, and the last double pushed.
    Words words;
    for (int32_t i = 0; i < 3950; ++i) {
        const Words push = PushD(i);
        words.insert(words.end(), push.begin(), push.end());
    }
    Append(words, {0xD9020000u, 100000, 0x9E050000u});
    Append(words, {0xD9020000u, static_cast<uint32_t>(blockSize), 0x9E050000u});
    Append(words, {Conv(0, 5)});
    Unit unit = MakeUnit(words);
    EXPECT_EQ(RunUnit(unit.get()), "3949");
    EXPECT_EQ(g_blockSize, kStackBlockSize + kStackGrowth);
}

TEST_F(VMGameTest, FunctionValuesCallScriptsAndNativeRoutines)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("vm_game.win"))) << debug.text;
    ASSERT_TRUE(Script_Prepare());
    int32_t script = -1;
    int32_t native = -1;
    int32_t self = -1;
    Code_Function_Find("vm_script_function", &script);
    Code_Function_Find("vm_native_function", &native);
    Code_Function_Find("vm_this", &self);
    for (const bool fast : {true, false}) {
        g_shown.clear();
        // scr_answer as a value, called with no arguments: 42.
        Unit answer = MakeUnit(Join({Call(self, 0), Call(script, 0), {0x99050000u}}));
        EXPECT_EQ(RunUnit(answer.get(), fast), "42");
        // A native routine given one argument, its undefined result dropped.
        Unit shown = MakeUnit(Join({{PushI(7), Conv(2, 5)}, Call(self, 0), Call(native, 0),
                                    {0x99050001u, 0x9E050000u, PushI(1), Conv(2, 5)}}));
        EXPECT_EQ(RunUnit(shown.get(), fast), "1");
        EXPECT_EQ(g_shown, (std::vector<std::string>{"7"}));
    }
}

} // namespace
