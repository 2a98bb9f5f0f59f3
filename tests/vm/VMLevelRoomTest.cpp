// A unit whose stack the check proved deeper than a stack block holds (an array
// literal of a few thousand values on a path the game rarely takes): its levels must
// not grow a fresh block every time they start while the deep path stays untaken, and
// must still find the room when it is taken, in either loop, run on its own, as a
// script level, and as the caller a script level returns to.
#include "VMTestSupport.h"

#include "data/DataTestSupport.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CScript.h"
#include "CodeFunction.h"
#include "ResourceBuiltins.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "RunnerHooks.h"
#include "VMInstall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace levelroom {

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

// The size of the running level's block: a grown one is larger than a pool's block.
void BlockSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, VM_CurrentFrame() ? VM_CurrentFrame()->blockSize : -1);
}

// Whether the running level tests its room before each instruction.
void LevelTested(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    const VMRegisters* frame = VM_CurrentFrame();
    SetReal(result, frame && frame->buffer && frame->handlers != frame->buffer->handlerList ? 1 : 0);
}

// More values at once than a 32 KB block holds above a run's arguments.
constexpr int32_t kDeepValues = 2100;
constexpr uint32_t kPopz = 0x9E050000u;

class VMLevelRoomTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        BuiltinGroup_Install(BuiltinGroup::Game, [] {
            Code_Function_Add("show_debug_message", Show, 1);
            Code_Function_Add("game_end", Show, -1);
            Code_Function_Add("vm_show", Show, -1);
            Code_Function_Add("vm_take_deep", TakeDeep, 0);
            Code_Function_Add("vm_block_size", BlockSize, 0);
            Code_Function_Add("vm_level_tested", LevelTested, 0);
            Resource_RegisterScripts();
        });
        VM_Install();
        VM_Init();
        ASSERT_TRUE(Load(ReadBuiltFixture("vm_game.win"))) << debug.text;
        ASSERT_NE(Script_Data(1), nullptr);
        BuiltinVariable_InitTable();
        BuiltinVariable_MarkFirstGlobal();
        ArgumentVariables_RegisterArguments();
        ASSERT_TRUE(Code_Function_Find("vm_show", &m_show));
        ASSERT_TRUE(Code_Function_Find("vm_take_deep", &m_take));
        ASSERT_TRUE(Code_Function_Find("vm_block_size", &m_blockSize));
        ASSERT_TRUE(Code_Function_Find("vm_level_tested", &m_tested));
        RunnerHeadless = true;
        g_shown.clear();
        g_takeDeep = false;
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        TakeBackQuit();
        RuntimeError_ResetState();
        RunnerHeadless = false;
        VM_Remove();
        GameDataTest::TearDown();
    }

    static void SetScript(int32_t n, const Words& words)
    {
        Script_Data(n)->SetCode(MakeUnit(words, "vm_level_room_script").release());
    }
    static Words CallScript(int32_t n)
    {
        return {0xD9020000u, static_cast<uint32_t>(100000 + n)};
    }
    Words Shown(const Words& value) const { return Join({value, Call(m_show, 1), {kPopz}}); }

    // if (vm_take_deep()) show(the sum of 0 .. 2099, all on the stack at once);
    // show(vm_block_size()); after
    Words DeepUnit(const Words& before = {}, const Words& after = {}) const
    {
        Words deep;
        for (int32_t i = 0; i < kDeepValues; ++i)
            deep = Join({deep, PushD(i), {Conv(0, 5)}});
        for (int32_t i = 1; i < kDeepValues; ++i)
            deep.push_back(0x0C550000u); // add.v.v
        deep = Join({deep, Call(m_show, 1), {kPopz}});
        return Join({before, Call(m_take, 0), {Conv(5, 4), 0xB8000000u | static_cast<uint32_t>(1 + deep.size())},
                     deep, Shown(Call(m_blockSize, 0)), after});
    }

    std::vector<std::string> Run(const Words& words, bool fast)
    {
        g_shown.clear();
        ErrorState.errorRaised = false;
        Unit unit = MakeUnit(words);
        VMDebuggerPresent = !fast;
        VM_Execute(unit.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        VMDebuggerPresent = false;
        EXPECT_FALSE(ErrorState.errorRaised);
        return g_shown;
    }

    int32_t m_show = -1;
    int32_t m_take = -1;
    int32_t m_blockSize = -1;
    int32_t m_tested = -1;
};

TEST_F(VMLevelRoomTest, ADeepUnitGrowsItsBlockOnlyWhenItsDeepPathRuns)
{
    const std::string block = std::to_string(kStackBlockSize);
    const std::string grown = std::to_string(kStackBlockSize + kStackGrowth);
    const std::string sum = std::to_string(kDeepValues * (kDeepValues - 1) / 2);
    const Words shallow = Join({PushD(7), {Conv(0, 5)}, PushD(8), {Conv(0, 5)}});
    // Script 1 is the deep unit; script 0 a shallow one the deep unit calls first.
    SetScript(0, Join({PushD(3), {Conv(0, 5), 0x9C050000u}}));
    SetScript(1, Join({DeepUnit(), PushD(1), {Conv(0, 5), 0x9C050000u}}));
    const struct {
        const char* what;
        Words words;
        std::vector<std::string> skipped; // shown with the deep path not taken
        std::vector<std::string> taken;
    } cases[] = {
        {"a run", DeepUnit(), {block}, {sum, grown}},
        // The script shows its block; the caller shows what it answered, then its own.
        {"a script level", Join({shallow, Shown(CallScript(1)), Shown(Call(m_blockSize, 0)), {kPopz, kPopz}}),
         {block, "1", block},
         {sum, grown, "1", grown}},
        // The deep run calls a shallow script first: back from it, the run still finds
        // its room on the deep path.
        {"a run that a script level returns to", DeepUnit(Shown(CallScript(0))), {"3", block}, {"3", sum, grown}},
    };
    for (const auto& c : cases) {
        for (const bool fast : {true, false}) {
            const char* loop = fast ? ", fast" : ", stepping";
            g_takeDeep = false;
            for (int run = 0; run < 50; ++run) {
                const std::vector<std::string> shown = Run(c.words, fast);
                EXPECT_EQ(shown, c.skipped) << c.what << loop << ", run " << run;
                if (shown != c.skipped)
                    break;
            }
            g_takeDeep = true;
            EXPECT_EQ(Run(c.words, fast), c.taken) << c.what << loop;
            g_takeDeep = false;
            EXPECT_EQ(Run(c.words, fast), c.skipped) << c.what << loop << ", after the deep path";
        }
    }
}

// Once the deep path has grown the block past all the level may push, the rest of the
// level (a long loop after a large literal) runs without the test.
TEST_F(VMLevelRoomTest, ALevelGrownForItsDeepPathGoesOnUntested)
{
    const std::string grown = std::to_string(kStackBlockSize + kStackGrowth);
    const std::string sum = std::to_string(kDeepValues * (kDeepValues - 1) / 2);
    const Words tested = Shown(Call(m_tested, 0));
    SetScript(1, Join({DeepUnit(tested, tested), PushD(1), {Conv(0, 5), 0x9C050000u}}));
    const struct {
        const char* what;
        Words words;
        std::vector<std::string> taken;
    } cases[] = {
        {"a run", DeepUnit(tested, tested), {"1", sum, grown, "0"}},
        {"a script level", Join({Shown(CallScript(1)), tested}), {"1", sum, grown, "0", "1", "0"}},
    };
    for (const auto& c : cases) {
        g_takeDeep = true;
        EXPECT_EQ(Run(c.words, true), c.taken) << c.what;
        g_takeDeep = false;
    }
}

// A walk's run whose script level outgrows the walk's block: the next run starts on a
// block of its own, the grown one given back no longer in use. (Code that calls goes
// the walk's general way; the lean way calls nothing and never grows.)
TEST_F(VMLevelRoomTest, AWalkGoesOnAfterARunOutgrewItsBlock)
{
    const std::string block = std::to_string(kStackBlockSize);
    const std::string grown = std::to_string(kStackBlockSize + kStackGrowth);
    const std::string sum = std::to_string(kDeepValues * (kDeepValues - 1) / 2);
    SetScript(1, Join({DeepUnit(), PushD(1), {Conv(0, 5), 0x9C050000u}}));
    Unit unit = MakeUnit(Join({Shown(CallScript(1)), Shown(Call(m_blockSize, 0))}), "vm_level_room_walk");
    void* walk = VM_BeginWalk(unit.get());
    ASSERT_NE(walk, nullptr);
    for (const bool take : {false, true, false, true, true, false}) {
        g_takeDeep = take;
        g_shown.clear();
        ErrorState.errorRaised = false;
        VM_RunInWalk(walk, nullptr, nullptr);
        EXPECT_FALSE(ErrorState.errorRaised);
        const std::vector<std::string> expected =
            take ? std::vector<std::string>{sum, grown, "1", grown} : std::vector<std::string>{block, "1", block};
        EXPECT_EQ(g_shown, expected) << (take ? "deep" : "shallow");
    }
    g_takeDeep = false;
    VM_EndWalk(walk);
}

} // namespace levelroom
} // namespace
