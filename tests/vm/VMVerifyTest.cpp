// The load-time stack check: code that would read a slot as another type never
// runs (the unit is named in the report), code of every legal shape still does,
// and breakpoints work on code at any address.
#include "VMTestSupport.h"

#include "CodeFunction.h"
#include "JSException.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "VMInstall.h"
#include "VMInstructions.h"
#include "VMSupport.h"
#include "VMVerify.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace vmtest;

namespace verifytest {

int g_calls = 0;
int g_left = 0;

void Count(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ++g_calls;
    SetReal(result, g_calls);
}

// Answers how many calls are left: the loops below end when it answers 0.
void Down(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ++g_calls;
    SetReal(result, --g_left);
}

void Unknown(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, 3);
}

enum Builtin : int32_t { kCount, kAny, kTryHook, kThrow, kUnknown, kDown };

// Instruction words the tables use.
constexpr uint32_t kConvSV = 0x07560000u;   // conv.s.v
constexpr uint32_t kConvIV = 0x07520000u;   // conv.i.v
constexpr uint32_t kConvDV = 0x07500000u;   // conv.d.v
constexpr uint32_t kPopzV = 0x9E050000u;
constexpr uint32_t kPopzI = 0x9E020000u;
constexpr uint32_t kExit = 0x9D000000u;
constexpr uint32_t kRetV = 0x9C050000u;

Words PushInt(int32_t value)
{
    return {0xC0020000u, static_cast<uint32_t>(value)};
}

Words PushE(int16_t value)
{
    return {0xC00F0000u | static_cast<uint16_t>(value)};
}

uint32_t Branch(uint32_t opcode, int32_t words)
{
    return opcode << 24 | (static_cast<uint32_t>(words) & 0x7FFFFFu);
}

Words Value(int16_t value)
{
    return {PushI(value), kConvIV};
}

class VMVerifyTest : public testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_Free();
        Code_Function_Add("vm_count", Count, 0);
        Code_Function_Add("vm_any", Count, -1);
        Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
        Code_Function_Add("@@throw@@", JS_Builtin_Throw, 1);
        Code_Function_Add("vm_unknown", Unknown, 0);
        Code_Function_Add("vm_down", Down, 0);
        VM_Install();
        VM_Init();
        RunnerHeadless = true;
        g_calls = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        TakeBackQuit();
        ErrorState.errorsCaught = false;
        RuntimeError_ResetState();
        VM_Remove();
        Code_Function_Free();
        RunnerHeadless = false;
    }

    static std::string LastError() { return ErrorState.lastError ? ErrorState.lastError->text : ""; }
};

TEST_F(VMVerifyTest, CodeThatWouldReadASlotAsAnotherTypeIsRefusedAtLoadNamingTheUnit)
{
    struct Case {
        const char* what;
        Words words;
        const char* fault;
        int32_t start = 0;
    };
    const Case cases[] = {
        // Two integers read as a string pointer, then released through it.
        {"push.i, push.i, conv.s.v, popz.v, exit", Join({PushInt(0x41414141), PushInt(0x41414141), {kConvSV, kPopzV, kExit}}),
         "the instruction at 16 takes a string where a 4-byte number lies"},
        // shr reads no right operand of type .e, then its left one as a string.
        {"push.e, push.e, shr.e.s", Join({PushE(0x4141), PushE(0x4141), {0x146F0000u, kExit}}),
         "the instruction at 8 takes a string where a 4-byte number lies"},
        {"conv.s.i reads its source even toward no type", Words{PushI(1), 0x07F60000u},
         "takes a string where a 4-byte number lies"},
        {"popz.v of nothing", {kPopzV}, "the instruction at 0 takes a value from an empty stack"},
        {"a pop with more than the stack holds", {0x4555FFF9u, 0xA0000000u},
         "the instruction at 0 takes a value from an empty stack"},
        {"a forged with-block record", Join({PushL(0), PushL(0x1000), PushL(0), PushL(-1), {0xBBF00000u}}),
         "the popenv at 48 finds no with-block record"},
        {"a built-in given another count", Join({Value(1), Call(kCount, 1), {kPopzV}}),
         "the call at 8 passes 1 arguments to vm_count, which takes 0"},
        {"paths meet one slot apart", {PushI(0), Branch(0xB8, 2), PushI(7), PushI(1), kConvIV},
         "paths meet at 12 with stacks of different depth"},
        {"paths meet with a string and a number", {PushI(0), Branch(0xB7, 4), 0xC0060000u, 0, Branch(0xB6, 2), PushI(1),
                                                   0x9E060000u},
         "paths meet at 24 with a string and a 4-byte number in one slot"},
        {"ret of a raw double", Join({{0xC0000000u, 0, 0}, {0x9C000000u}}), "the ret at 12 returns a raw 8-byte number"},
        {"popenv outside a with-block", {0xBBF00000u}, "the popenv at 0 finds no with-block record"},
        {"a with-block record taken as a value", Join({{PushI(-4), Branch(0xBA, 2)}, {kPopzV, Branch(0xBB, -1)}}),
         "the instruction at 8 takes a value where a with-block record lies"},
        {"dup.v of an integer", {PushI(1), 0x86050000u}, "the dup at 4 copies value slots where a 4-byte number lies"},
        {"pop.e sinks a value into half a double", Join({{0xC0000000u, 0, 0}, {PushI(1), 0x052F0001u}}),
         "the pop at 16 moves its value past a part of a slot"},
        {"a container target from the stack", {PushI(-9), 0xC005FFFFu, 0x80000000u},
         "the reference at 4 takes its container target from the stack"},
        {"call without its function id", {0x99020000u, PushI(0)}, "the call at 0 has no function id"},
        {"a try block whose handler is not a constant",
         Join({Call(kUnknown, 0), Call(kUnknown, 0), Call(kTryHook, 2), {kPopzV}}),
         "the try block at 16 names its handler with no constant"},
        // The catch lands with the thrown value where straight code has nothing.
        {"a catch block that straight code also reaches with another stack",
         Join({Value(-1), Value(28), Call(kTryHook, 2), {kPopzV, kExit}}),
         "paths meet at 28 with stacks of different depth"},
        // The body at 4 only runs as a script entered there.
        {"a script body entered at its start", {Branch(0xB6, 2), kPopzV}, "the instruction at 4 takes a value from an empty stack",
         4},
        {"the stack grows without end in straight code", Words(8192, PushI(1)), "grows past 4096 values"},
    };
    for (const Case& c : cases) {
        Unit unit = MakeUnit(c.words, "kzl_Object_obj_probe_Create_0");
        unit->startOffset = c.start;
        RuntimeError_ResetState();
        EXPECT_EQ(RunUnit(unit.get()), "unset") << c.what;
        EXPECT_TRUE(unit->bytecode->refused) << c.what;
        const std::string error = LastError();
        EXPECT_NE(error.find("The bytecode of kzl_Object_obj_probe_Create_0 is damaged ("), std::string::npos)
            << c.what << ": " << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(g_calls, 0) << c.what;
    }
}

// The fast loop reserves a level's deepest proved stack at its entry and tests no
// room after: the depth kept with a unit is the deepest of every path, with-block
// records and the slots under them counted.
TEST_F(VMVerifyTest, AUnitKeepsTheDeepestStackItsPathsReach)
{
    const struct {
        const char* what;
        Words words;
        int32_t bytes;
    } cases[] = {
        {"nothing pushed", {kExit}, 0},
        {"three integers, then popped", {PushI(1), PushI(2), PushI(3), kPopzI, kPopzI, kPopzI, kExit}, 12},
        {"a value under an integer, then less", Join({Value(1), {PushI(2), kPopzI, kPopzV}, Value(3)}), 20},
        {"a with-block's body above a value",
         Join({Value(7), {PushI(-4), Branch(0xBA, 3)}, {PushI(1), kPopzI, Branch(0xBB, -2)}, {kPopzV, kExit}}),
         16 + kVMWithRecordBytes + 4},
        {"deep first, a shallow double after", Join({Value(1), Value(2), {kPopzV, kPopzV, 0xC0000000u, 0, 0, kExit}}), 32},
        // The branch taken past the deeper arm: the deeper arm still counts.
        {"the deeper of two arms", Join({{PushI(0), Branch(0xB8, 10)}, Value(1), Value(2), Value(3), {kPopzV, kPopzV, kPopzV},
                                         {kExit}}),
         48},
    };
    for (const auto& c : cases) {
        Unit unit = MakeUnit(c.words);
        RuntimeError_ResetState();
        ASSERT_TRUE(VM_UnitRunnable(unit.get(), unit->name)) << c.what << ": " << LastError();
        EXPECT_EQ(VM_ProvedStackBytes(unit->bytecode), c.bytes) << c.what;
    }
}

TEST_F(VMVerifyTest, CodeOfEveryLegalShapeStillRunsInBothLoops)
{
    struct Case {
        const char* what;
        Words words;
        const char* result;
        int32_t start = 0;
    };
    const Case cases[] = {
        // with (noone) { } skips its body at the record's popenv.
        {"a with-block that skips its body", Join({{PushI(-4), Branch(0xBA, 3)}, {PushI(1), kPopzI, Branch(0xBB, -2)},
                                                   Value(9)}),
         "9"},
        {"a break out of a with-block", Join({{PushI(-1), Branch(0xBA, 3)}, {0xBBF00000u, Branch(0xB6, 2)},
                                              {Branch(0xBB, -2)}, Value(4)}),
         "4"},
        {"a built-in of any count", Join({Value(1), Value(2), Call(kAny, 2)}), "1"},
        {"the top value sinks under a double", Join({Value(1), {0xC0000000u, 0, 0x40040000u, 0x050F0004u, kPopzV, kConvDV}}),
         "2.5"},
        {"dup swaps values", Join({Value(1), Value(2), {0x86050111u, kPopzV}}), "2"},
        {"dup copies a deep integer", {PushI(5), PushI(6), 0x86028001u, kConvIV}, "5"},
        {"a delete answers with a value", {0x4585FFF9u, 0xA0000000u}, "bool:0"},
        {"a loop whose counter stays on the stack",
         Join({{PushI(3), 0x86020000u, kPopzI, PushI(1), 0x0D220000u, 0x86020000u, Branch(0xB7, -5), kPopzI},
               Value(8)}),
         "8"},
        // try { throw 5 } catch: the catch block starts with the thrown value.
        {"a catch block", Join({Value(-1), Value(52), Call(kTryHook, 2), {kPopzV}, Value(5), Call(kThrow, 1),
                                {kPopzV, kExit, Branch(0xB6, 1)}}),
         "5"},
        {"a script body entered at its start", Join({{Branch(0xB6, 4)}, Value(5), {kRetV}, Value(1)}), "5", 4},
        // Raw bits laid out as a string value (kind 1 under a pointer) are no result.
        {"raw bits shaped as a string value", Join({{PushI(1)}, {0xC0000000u, 0, 0x4141u}, PushInt(0x41414141)}),
         "undefined"},
        {"an exit inside a with-block", Join({{PushI(-1), Branch(0xBA, 3)}, {kExit, Branch(0xB6, 2)}, {Branch(0xBB, -2)}}),
         "undefined"},
    };
    for (const Case& c : cases) {
        for (const bool fast : {true, false}) {
            g_calls = 0;
            Unit unit = MakeUnit(c.words);
            unit->startOffset = c.start;
            RuntimeError_ResetState();
            EXPECT_EQ(RunUnit(unit.get(), fast), c.result) << c.what << ": " << LastError();
            EXPECT_FALSE(unit->bytecode->refused) << c.what;
            JS_ClearException();
        }
    }
}

// Blocks that each copy the stack again and again (dup.i 255) to near its 4,096
// slots under a prefix of their own (4- and 8-byte numbers spelling the block's
// number), each reached by a branch over the one before: the check proved a new
// slot for every copied one, and kept it.
Words ForgedCopies(int32_t blocks)
{
    Words words;
    for (int32_t block = 0; block < blocks; ++block) {
        const size_t branch = words.size();
        words.insert(words.end(), {PushI(0), 0});
        for (int32_t bit = 0; bit < 12; ++bit)
            words = block >> bit & 1 ? Join({words, {0xC0000000u, 0, 0}}) : Join({words, {PushI(1)}});
        words.push_back(PushI(2));
        for (uint32_t n = 1; n < 256; n *= 2)
            words.push_back(0x86020000u | (n - 1));
        for (int32_t depth = 12 + 256; depth + 256 <= 4096; depth += 256)
            words.push_back(0x860200FFu);
        words.push_back(kExit);
        words[branch + 1] = Branch(0xB7, static_cast<int32_t>(words.size() - branch - 1));
    }
    return words;
}

// What a unit keeps for its releases stays within a few times its size, whatever
// the code: the forged copies are refused (naming the cost), while code as deep as
// the stack may go and a short doubling ladder still load, each keeping at most
// five times its bytes and the allowance.
TEST_F(VMVerifyTest, WhatAUnitKeepsStaysWithinAFewTimesItsSize)
{
    const struct {
        const char* what;
        Words words;
        bool refused;
    } cases[] = {
        {"one forged block", ForgedCopies(1), true},
        {"forty forged blocks", ForgedCopies(40), true},
        {"4,000 values pushed one by one", Join({Words(4000, PushI(1)), {kExit}}), false},
        {"a doubling ladder of 256 in a unit of its size", Join({{PushI(2)}, [] {
             Words ladder;
             for (uint32_t n = 1; n < 256; n *= 2)
                 ladder.push_back(0x86020000u | (n - 1));
             return ladder;
         }(), {kExit}}),
         false},
    };
    for (const auto& c : cases) {
        Unit unit = MakeUnit(c.words, "kzl_Object_obj_probe_Create_0");
        RuntimeError_ResetState();
        const bool runnable = VM_UnitRunnable(unit.get(), unit->name);
        const int64_t size = unit->bytecode->size;
        const int64_t kept = VM_ProvedShapesBytes(unit->bytecode);
        EXPECT_EQ(!runnable, c.refused) << c.what << ": " << LastError();
        EXPECT_LE(kept, 5 * size + 4 * kVMShapesAllowance) << c.what << ": " << size << " bytes of code";
        if (c.refused) {
            EXPECT_NE(LastError().find("its stack shapes take more than"), std::string::npos) << c.what << ": "
                                                                                          << LastError();
        }
    }
}

int32_t CodeBytes(const Words& words)
{
    return static_cast<int32_t>(words.size() * 4);
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Where paths meet the check stores the stack: 256 values (as deep as it lets a
// join be) at the target of each of many branches to the next instruction. The
// process's peak while it checks stays within a few megabytes however many
// branches follow, and past the stores' limit the unit is refused, naming it;
// 64 such branches, as the deepest compiled code never goes, still load.
TEST_F(VMVerifyTest, WhatTheCheckStoresWherePathsMeetStaysInProportionToTheUnit)
{
    const auto deep = [](int32_t targets) {
        Words words(static_cast<size_t>(VM_MaxJoinDepth()), PushI(1));
        for (int32_t i = 0; i < targets; ++i)
            words.push_back(Branch(0xB6, 1));
        words.push_back(kExit);
        return words;
    };
    std::vector<int32_t> rawEnds;
    char fault[200] = "";
    const Words sound = deep(64);
    EXPECT_TRUE(VM_VerifyCode(reinterpret_cast<const uint8_t*>(sound.data()), CodeBytes(sound), 0, fault, sizeof fault,
                              &rawEnds))
        << fault;
    // 20,000 branches, 81 KB of code: 40 MB of stores were it all stored.
    const Words forged = deep(20000);
    const long before = PeakKilobytes();
    const bool accepted = VM_VerifyCode(reinterpret_cast<const uint8_t*>(forged.data()), CodeBytes(forged), 0, fault,
                                        sizeof fault, &rawEnds);
    const long grown = PeakKilobytes() - before;
    EXPECT_FALSE(accepted);
    EXPECT_LT(grown, 8 * 1024) << "the check's peak grew by " << grown << " KB for " << CodeBytes(forged)
                                << " bytes of code";
    EXPECT_NE(std::string(fault).find("with more stacks stored than " +
                                      std::to_string(VM_JoinStoresLimit(CodeBytes(forged))) + " bytes, the most a unit of " +
                                      std::to_string(CodeBytes(forged)) + " bytes may"),
              std::string::npos)
        << fault;
    Unit unit = MakeUnit(forged, "kzl_Object_obj_probe_Create_0");
    RuntimeError_ResetState();
    EXPECT_FALSE(VM_UnitRunnable(unit.get(), unit->name));
    EXPECT_NE(LastError().find("The bytecode of kzl_Object_obj_probe_Create_0 is damaged (paths meet at "),
              std::string::npos)
        << LastError();
}

// A debugger's watch runs through the same check: a watch that reads raw bits as
// a string is refused and answers nothing.
TEST_F(VMVerifyTest, AWatchRunsThroughTheSameCheck)
{
    ErrorState.errorsCaught = true;
    ErrorState.errorRaised = false;
    Unit unit = MakeUnit(Join({PushInt(0x41414141), PushInt(0x41414141), {kConvSV}}), "watch");
    EXPECT_EQ(RunUnit(unit.get(), false), "unset");
    EXPECT_TRUE(unit->bytecode->refused);
}

// The packer puts code at any offset of the data: breakpoints read and write its
// words whole, never through a misaligned pointer.
TEST_F(VMVerifyTest, ABreakpointOnCodeAtAnOddAddressWorks)
{
    const Words loop = Join({Call(kDown, 0), {0x07450000u, Branch(0xB8, 2), Branch(0xB6, -4)}});
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(loop.size() * 4 + 8));
    uint8_t* code = block + 1;
    std::memcpy(code, loop.data(), loop.size() * 4);
    Unit unit(new CCode(-1, 0));
    unit->bytecode = new VMBuffer();
    unit->bytecode->code = code;
    unit->bytecode->size = static_cast<int32_t>(loop.size() * 4);
    unit->bytecode->viewsGameData = true;
    unit->name = "odd";
    auto* first = reinterpret_cast<uint32_t*>(code);
    VM_AddBreakpoint(first, 0, 0);
    VM_RearmBreakpoints();
    uint32_t armed = 0;
    std::memcpy(&armed, code, 4);
    EXPECT_EQ(armed, kBreakInstruction);
    g_left = 3;
    RunUnit(unit.get());
    EXPECT_EQ(g_calls, 3) << "every pass ran through the breakpoint";
    std::memcpy(&armed, code, 4);
    EXPECT_EQ(armed, kBreakInstruction) << "re-armed after each pass";
    VM_RestoreBreakpoints();
    std::memcpy(&armed, code, 4);
    EXPECT_EQ(armed, loop[0]);
    VM_RemoveBreakpoint(first);
    unit.reset();
    MEM_FREE(block);
}

// The window closing (a SIGTERM turns into that) ends bytecode that loops for ever.
TEST_F(VMVerifyTest, AQuitEndsALoopInBytecode)
{
    for (const bool fast : {true, false}) {
        Unit unit = MakeUnit({Branch(0xB6, 0)});
        RunnerQuitRequested = true;
        EXPECT_EQ(RunUnit(unit.get(), fast), "unset");
        TakeBackQuit();
    }
}

} // namespace verifytest

namespace verifytest {

// A break no breakpoint was armed at runs nothing: not a word of its own operand
// (the check never saw one there), and the run goes on after it, never back.
TEST_F(VMVerifyTest, ARawBreakRunsNoWordOfItsOperand)
{
    const struct {
        const char* name;
        Words code;
        const char* result;
    } cases[] = {
        {"break.d holding popz.v", Join({Value(1), {0xFF000000u, 0, kPopzV}}), "1"},
        {"break.l holding push.i and exit", Join({Value(2), {0xFF030000u, PushI(9), kExit}}), "2"},
        {"break.e, then a value", Join({{0xFF0F0000u}, Value(3)}), "3"},
    };
    for (const auto& c : cases) {
        for (const bool fast : {true, false}) {
            Unit unit = MakeUnit(c.code, c.name);
            RunnerQuitRequested = true; // a route back that no branch counts would never end
            EXPECT_EQ(RunUnit(unit.get(), fast), c.result) << c.name << (fast ? " (fast loop)" : " (stepping loop)");
            TakeBackQuit();
        }
    }
}

} // namespace verifytest
