// Exceptions through the run loops: a finally block alone hands its exception on
// (to an outer catch, or to the report); the load-time check refuses a catch that
// would resume on slots the try block's code changed and the try hook taken as a
// value, and walks thousands of try blocks in one pass; a throw that lands in a
// catch counts as a branch, so a quit ends a throw-catch loop; a debugger watch
// that throws leaves the game as it was.
#include "VMTestSupport.h"

#include "CCode.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "DebugControl.h"
#include "GameHeader.h"
#include "JSException.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "VMInstall.h"
#include "VMSupport.h"
#include "VMInstructions.h"
#include "VMVerify.h"

#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <chrono>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace vmexceptions {

using vmtest::Words;

std::vector<std::string> g_joined;

// Notes its arguments, first first, and answers how many there were.
void Note(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::string joined;
    for (int32_t i = 0; i < count; ++i)
        joined += (i ? "," : "") + Text(arguments[i]);
    g_joined.push_back(joined);
    SetReal(result, count);
}

std::string g_watchAnswer;
Words g_watchWords;

// A debugger's watch, evaluated while the game's code stands in this built-in.
void Watch(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    VMBuffer* block = new VMBuffer();
    block->size = static_cast<int32_t>(g_watchWords.size() * 4);
    block->code = static_cast<uint8_t*>(MEM_ALLOC(g_watchWords.size() * 4 + 4));
    std::memcpy(block->code, g_watchWords.data(), g_watchWords.size() * 4);
    ScriptValue answer;
    SetUnset(&answer);
    Debug_EvaluateWatch("watch", block, &answer);
    g_watchAnswer = Text(answer);
    ReleaseValue(&answer);
    delete block;
    SetReal(result, 0);
}

// An unset value, as a read of a variable never set gives in a collector game.
void UnsetValue(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUnset(result);
}

// "x" and its argument, made as the code runs: a string only the code holds.
void FreshText(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* arguments)
{
    MakeStringValue(result, ("x" + Text(arguments[0])).c_str());
}

// The two events an instance creation runs one after the other, each in a run of
// its own: Pre-Create, then Create.
Words g_preCreate;
Words g_create;

void CreateInstance(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    for (const Words* event : {&g_preCreate, &g_create}) {
        Unit unit = MakeUnit(*event, "kzl_Object_obj_child_Event");
        ScriptValue answer;
        SetUnset(&answer);
        VM_Execute(unit.get(), nullptr, nullptr, &answer, nullptr, 0, nullptr, 0, nullptr);
        ReleaseValue(&answer);
    }
    SetReal(result, 100001);
}

// A string the test holds: each call hands the code a reference of its own.
ScriptValue g_held;

void Held(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    CopyValue(result, &g_held);
}

// A run-time error, as a failed built-in raises it.
void Fail(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    RaiseVMError(VMCurrentState, "vm_fail");
    SetReal(result, 0);
}

enum Builtin : int32_t {
    kTryHook, kTryUnhook, kThrow, kFinishFinally, kFinishCatch, kNote, kWatch, kUnset, kCreate, kFresh, kHeld, kFail
};

constexpr uint32_t kPopzV = 0x9E050000u;
constexpr uint32_t kPopzI = 0x9E020000u;
constexpr uint32_t kExit = 0x9D000000u;

Words Value(int16_t value)
{
    return {PushI(value), Conv(2, 5)};
}

// An offset pushed whole (push.i with its operand) as a value.
Words Offset(int32_t offset)
{
    return {0xC0020000u, static_cast<uint32_t>(offset), Conv(2, 5)};
}

// The hook's arguments (the finally offset pushed first) and its result dropped.
Words Hook(int32_t catchAt, int32_t finallyAt)
{
    return Join({Offset(finallyAt), Offset(catchAt), Call(kTryHook, 2), {kPopzV}});
}

uint32_t Branch(uint32_t opcode, int32_t words)
{
    return opcode << 24 | (static_cast<uint32_t>(words) & 0x7FFFFFu);
}

int32_t Bytes(const Words& words)
{
    return static_cast<int32_t>(words.size() * 4);
}

class VMExceptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_Free();
        Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
        Code_Function_Add("@@try_unhook@@", JS_Builtin_TryUnhook, 0);
        Code_Function_Add("@@throw@@", JS_Builtin_Throw, 1);
        Code_Function_Add("@@finish_finally@@", JS_Builtin_FinishFinally, 0);
        Code_Function_Add("@@finish_catch@@", JS_Builtin_FinishCatch, 0);
        Code_Function_Add("vm_note", Note, -1);
        Code_Function_Add("vm_watch", Watch, 0);
        Code_Function_Add("vm_unset", UnsetValue, 0);
        Code_Function_Add("vm_create", CreateInstance, 0);
        Code_Function_Add("vm_fresh", FreshText, 1);
        Code_Function_Add("vm_held", Held, 0);
        Code_Function_Add("vm_fail", Fail, 0);
        VM_Install();
        VM_Init();
        RunnerHeadless = true;
        ErrorState.errorsCaught = true;
        ErrorState.errorRaised = false;
        g_joined.clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        JS_ClearException();
        ErrorState.errorsCaught = false;
        RuntimeError_ResetState();
        VM_Remove();
        Code_Function_Free();
        RunnerHeadless = false;
        TakeBackQuit();
    }

    static std::string LastError() { return ErrorState.lastError ? ErrorState.lastError->text : ""; }

    // try { <outer> try { throw 5 } finally { vm_note(e); unhook; finish_finally; vm_note(9) } }
    // catch (e) { vm_note(e) }, the outer try only when asked for.
    static Words FinallyAlone(bool outer)
    {
        const Words throwFive = Join({PushD(5), {Conv(0, 5)}, Call(kThrow, 1)});
        const Words finallyBlock = Join({Call(kNote, 1), {kPopzV}, Call(kTryUnhook, 0), {kPopzV},
                                         Call(kFinishFinally, 0), {kPopzV}, Value(9), Call(kNote, 1), {kPopzV, kExit}});
        const Words catchBlock = Join({Call(kNote, 1), {kPopzV, kExit}});
        const int32_t outerHook = outer ? Bytes(Hook(0, -1)) : 0;
        const int32_t finallyAt = outerHook + Bytes(Hook(0, 0)) + Bytes(throwFive);
        const int32_t catchAt = finallyAt + Bytes(finallyBlock);
        return Join({outer ? Hook(catchAt, -1) : Words{}, Hook(-1, finallyAt), throwFive, finallyBlock,
                     outer ? catchBlock : Words{}});
    }
};

TEST_F(VMExceptionsTest, AFinallyBlockAloneHandsTheExceptionToTheOuterCatch)
{
    const Words words = FinallyAlone(true);
    for (const bool fast : {true, false}) {
        g_joined.clear();
        Unit unit = MakeUnit(words);
        RunUnit(unit.get(), fast);
        EXPECT_FALSE(unit->bytecode->refused) << LastError();
        // The finally block's own call, then the outer catch's: nothing after finish_finally.
        EXPECT_EQ(g_joined, (std::vector<std::string>{"5", "5"})) << (fast ? "fast" : "stepping");
        EXPECT_FALSE(ErrorState.errorRaised) << LastError();
        EXPECT_FALSE(JSException.pending);
        JS_ClearException();
    }
}

std::vector<std::string> g_reports;

bool NoteReport(const char* message)
{
    g_reports.emplace_back(message);
    return true;
}

TEST_F(VMExceptionsTest, AFinallyBlockAloneWithNoOuterHandlerEndsInTheReport)
{
    const Words words = FinallyAlone(false);
    ErrorState.errorsCaught = false;
    ErrorHooks.raiseHandler = &NoteReport;
    for (const bool fast : {true, false}) {
        g_joined.clear();
        g_reports.clear();
        Unit unit = MakeUnit(words);
        RunUnit(unit.get(), fast);
        EXPECT_FALSE(unit->bytecode->refused);
        EXPECT_EQ(g_joined, std::vector<std::string>{"5"}) << (fast ? "fast" : "stepping");
        EXPECT_EQ(g_reports, std::vector<std::string>{"Unable to find a handler for exception 5\nNO CALLSTACK\n"});
        JS_ClearException();
    }
    ErrorHooks.raiseHandler = nullptr;
}

// A throw inside the finally block that runs for an exception goes outward: the
// block's own record is passed by, never entered again.
TEST_F(VMExceptionsTest, AThrowInsideARunningFinallyBlockGoesToTheOuterCatch)
{
    const Words throwFive = Join({PushD(5), {Conv(0, 5)}, Call(kThrow, 1)});
    const Words finallyBlock = Join({Call(kNote, 1), {kPopzV}, PushD(6), {Conv(0, 5)}, Call(kThrow, 1)});
    const Words catchBlock = Join({Call(kNote, 1), {kPopzV, kExit}});
    const int32_t finallyAt = Bytes(Hook(0, -1)) + Bytes(Hook(0, 0)) + Bytes(throwFive);
    const int32_t catchAt = finallyAt + Bytes(finallyBlock);
    const Words words = Join({Hook(catchAt, -1), Hook(-1, finallyAt), throwFive, finallyBlock, catchBlock});
    for (const bool fast : {true, false}) {
        g_joined.clear();
        Unit unit = MakeUnit(words);
        RunUnit(unit.get(), fast);
        EXPECT_EQ(g_joined, (std::vector<std::string>{"5", "6"})) << (fast ? "fast" : "stepping");
        EXPECT_FALSE(ErrorState.errorRaised) << LastError();
        JS_ClearException();
    }
}

TEST_F(VMExceptionsTest, ACatchThatWouldResumeOnChangedSlotsIsRefusedAtLoad)
{
    // 7; try { popz (the 7); two raw doubles; throw 5 } catch: the catch would take
    // the doubles' bits as the 7.
    const Words throwAfterDoubles = Join({{kPopzV}, PushD(1), PushD(2), Value(5), Call(kThrow, 1)});
    const int32_t catchAt = Bytes(Value(7)) + Bytes(Hook(0, -1)) + Bytes(throwAfterDoubles);
    const Words forged = Join({Value(7), Hook(catchAt, -1), throwAfterDoubles, {kPopzV, kPopzV, kExit}});
    Unit unit = MakeUnit(forged, "kzl_Object_obj_probe_Create_0");
    EXPECT_EQ(RunUnit(unit.get()), "unset");
    EXPECT_TRUE(unit->bytecode->refused);
    EXPECT_NE(LastError().find("The bytecode of kzl_Object_obj_probe_Create_0 is damaged (the instruction at 80 may "
                               "throw to the handler at 88 with a 8-byte number where its try block left a value)"),
              std::string::npos)
        << LastError();
    EXPECT_TRUE(g_joined.empty());

    // A value again where the 7 was: the catch finds a value there, as its try left.
    const Words throwAfterValue = Join({{kPopzV}, Value(8), Value(5), Call(kThrow, 1)});
    const int32_t at = Bytes(Value(7)) + Bytes(Hook(0, -1)) + Bytes(throwAfterValue);
    const Words sound = Join({Value(7), Hook(at, -1), throwAfterValue, Call(kNote, 2), {kPopzV, kExit}});
    for (const bool fast : {true, false}) {
        g_joined.clear();
        Unit again = MakeUnit(sound);
        RunUnit(again.get(), fast);
        EXPECT_FALSE(again->bytecode->refused) << LastError();
        EXPECT_EQ(g_joined, std::vector<std::string>{"5,8"});
        JS_ClearException();
    }
}

// Raw doubles sunk under an unset value with a swap and two rotations, below the
// try's mark, then an instruction that throws: every routine that can raise is a
// throw point of the check. The catch would take the doubles' bits as its value.
TEST_F(VMExceptionsTest, EveryInstructionThatCanRaiseIsAThrowPoint)
{
    constexpr uint32_t kSwapV = 0x86050111u;  // dup.v swap: the top value under the one below
    constexpr uint32_t kSinkD = 0x450F0004u;  // pop.e.d: the top double sinks 16 bytes deep
    // [7] try { [unset, 7] swap, popz the 7, then [A, B, unset] } catch
    const Words prefix = Join({Value(7), Hook(0, -1), Call(kUnset, 0), {kSwapV, kPopzV}, PushD(1.0),
                               {kSinkD}, {0xC0000000u, 0x41414141u, 0x41414141u}, {kSinkD}});
    const struct {
        const char* what;
        uint32_t word;
    } throwers[] = {
        {"popz.v of an unset value", kPopzV},
        {"conv to a number of an operand without a slot", 0x075F0200u},
        {"script negation of an operand without a slot", 0x115F0100u},
        {"script addition of operands without a slot", 0x0CFF0100u},
        {"script comparison of operands without a slot", 0x15FF0700u},
    };
    for (const auto& thrower : throwers) {
        const int32_t throwAt = Bytes(prefix);
        const int32_t catchAt = throwAt + 8;
        Words forged = Join({prefix, {thrower.word, kExit}, {kPopzV, kPopzV, kExit}});
        // The hook's catch offset: the push.i operand of its second argument.
        forged[Bytes(Value(7)) / 4 + 4] = static_cast<uint32_t>(catchAt);
        std::vector<int32_t> rawEnds;
        char fault[160] = "";
        const bool refused = !VM_VerifyCode(reinterpret_cast<const uint8_t*>(forged.data()), Bytes(forged), 0, fault,
                                            sizeof fault, &rawEnds);
        EXPECT_TRUE(refused) << thrower.what;
        // Run, it would land the catch on the doubles.
        if (!refused)
            continue;
        const std::string expected = "the instruction at " + std::to_string(throwAt) + " may throw to the handler at " +
                                     std::to_string(catchAt) + " with a 8-byte number where its try block left a value";
        EXPECT_EQ(std::string(fault), expected) << thrower.what;
        Unit unit = MakeUnit(forged, "kzl_Object_obj_probe_Create_0");
        EXPECT_EQ(RunUnit(unit.get()), "unset") << thrower.what;
        EXPECT_TRUE(unit->bytecode->refused) << thrower.what;
        EXPECT_NE(LastError().find("The bytecode of kzl_Object_obj_probe_Create_0 is damaged (" + expected + ")"),
                  std::string::npos)
            << LastError();
    }
}

// A Pre-Create event throws to the creating run's catch; the Create event that
// runs next, in a run of its own, finishes that exception, or finishes it as a
// finally block would. Neither finishes the other run's exception: the creating
// run takes it, whole, at its catch.
TEST_F(VMExceptionsTest, AnotherRunsCodeCannotFinishAPendingException)
{
    g_preCreate = Join({Value(5), Call(kFresh, 1), Call(kThrow, 1)});
    const Words noteRan = Join({Value(8), Call(kNote, 1), {kPopzV, kExit}});
    const struct {
        const char* what;
        Words create;
    } creates[] = {
        {"finish_catch", Join({Call(kFinishCatch, 0), {kPopzV}, noteRan})},
        {"finish_finally", Join({Call(kFinishFinally, 0), {kPopzV}, noteRan})},
    };
    // try { vm_create(); vm_note(9) } catch (e) { vm_note(e) }
    const Words body = Join({Call(kCreate, 0), {kPopzV}, Value(9), Call(kNote, 1), {kPopzV, kExit}});
    const Words words = Join({Hook(Bytes(Hook(0, 0)) + Bytes(body), -1), body, Call(kNote, 1), {kPopzV, kExit}});
    for (const auto& create : creates) {
        g_create = create.create;
        for (const bool fast : {true, false}) {
            g_joined.clear();
            Unit unit = MakeUnit(words);
            RunUnit(unit.get(), fast);
            EXPECT_FALSE(unit->bytecode->refused) << LastError();
            EXPECT_EQ(g_joined, std::vector<std::string>{"str:x5"}) << create.what << (fast ? ", fast" : ", stepping");
            EXPECT_FALSE(ErrorState.errorRaised) << LastError();
            EXPECT_FALSE(JSException.pending) << create.what;
            JS_ClearException();
            ErrorState.errorRaised = false;
        }
    }
}

// Where paths meet, a unit's stack has a bound that compiled code never nears:
// what the check stores for each branch target stays small, whatever the number
// of targets. Straight code may go deeper.
TEST_F(VMExceptionsTest, AStackDeeperThanTheBoundWherePathsMeetIsRefusedAtLoad)
{
    // depth pushes of an integer, then one branch to the next instruction per target.
    const auto deep = [](int32_t depth, int32_t targets) {
        Words words(static_cast<size_t>(depth), PushI(1));
        for (int32_t i = 0; i < targets; ++i)
            words.push_back(Branch(0xB6, 1));
        words.push_back(kExit);
        return words;
    };
    const int32_t bound = VM_MaxJoinDepth();
    const struct {
        int32_t depth;
        int32_t targets;
        bool sound;
    } cases[] = {{bound, 64, true}, {3000, 0, true}, {bound + 1, 1, false}, {1000, 2000, false}, {4000, 4000, false}};
    for (const auto& c : cases) {
        const Words words = deep(c.depth, c.targets);
        std::vector<int32_t> rawEnds;
        char fault[160] = "";
        EXPECT_EQ(VM_VerifyCode(reinterpret_cast<const uint8_t*>(words.data()), Bytes(words), 0, fault, sizeof fault,
                                &rawEnds),
                  c.sound)
            << c.depth << " values, " << c.targets << " targets: " << fault;
        if (c.sound)
            continue;
        const std::string expected = "paths meet at " + std::to_string(c.depth * 4 + 4) + " with " +
                                     std::to_string(c.depth) + " values on the stack, more than " +
                                     std::to_string(bound);
        EXPECT_EQ(std::string(fault), expected);
        Unit unit = MakeUnit(words, "kzl_Object_obj_probe_Create_0");
        EXPECT_EQ(RunUnit(unit.get()), "unset");
        EXPECT_TRUE(unit->bytecode->refused);
        EXPECT_NE(LastError().find("The bytecode of kzl_Object_obj_probe_Create_0 is damaged (" + expected + ")"),
                  std::string::npos)
            << LastError();
    }
}

TEST_F(VMExceptionsTest, TheTryHookReadAsAVariableIsRefusedAtLoad)
{
    // Older files name variables by their resolved names.
    const bool layout = NewCodeLayout;
    NewCodeLayout = false;
    const int32_t id = Code_Variable_Resolve("@@try_hook@@");
    ASSERT_GE(id, 0);
    // @@try_hook@@(40, -1) through its function value: the catch offset would be a
    // run-time value the check never saw.
    const Words forged = Join({Value(-1), Value(40), Value(0), {0xC005FFFBu, 0xA0000000u | static_cast<uint32_t>(id)},
                               {0x99050002u, kPopzV, kExit}});
    Unit unit = MakeUnit(forged, "kzl_Object_obj_probe_Create_0");
    EXPECT_EQ(RunUnit(unit.get()), "unset");
    EXPECT_TRUE(unit->bytecode->refused);
    EXPECT_NE(LastError().find("(the variable at 24 names @@try_hook@@, a built-in that is no value)"),
              std::string::npos)
        << LastError();
    Code_Variable_Free();
    NewCodeLayout = layout;
}

// try { vm_note(1) ... } catch (e) { } with the try's body padded: blocks of about
// forty instructions, as compiled code lays them out.
Words TryBlocks(int32_t blocks, int32_t instructions)
{
    Words words;
    Words body = Value(1);
    for (int32_t k = 0; k < 12; ++k)
        Append(body, {PushI(1), kPopzI});
    body = Join({body, Call(kNote, 1), {kPopzV}, Call(kTryUnhook, 0), {kPopzV}});
    const Words handler = Join({{kPopzV}, Call(kTryUnhook, 0), {kPopzV}});
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t catchAt = Bytes(words) + Bytes(Hook(0, -1)) + Bytes(body) + 4;
        for (const Words& part : {Hook(catchAt, -1), body, Words{Branch(0xB6, 1 + static_cast<int32_t>(handler.size()))},
                                  handler})
            words.insert(words.end(), part.begin(), part.end());
    }
    while (static_cast<int32_t>(words.size()) < instructions)
        Append(words, {PushI(1), kPopzI});
    Append(words, {kExit});
    return words;
}

int32_t InstructionCount(const Words& words)
{
    int32_t count = 0;
    for (size_t at = 0; at < words.size(); at += static_cast<size_t>(VM_InstructionLength(words[at])) / 4)
        ++count;
    return count;
}

TEST_F(VMExceptionsTest, SixThousandTryBlocksAreCheckedInOneLinearWalk)
{
    for (const int32_t blocks : {0, 6000}) {
        const Words words = TryBlocks(blocks, 240000);
        const int32_t instructions = InstructionCount(words);
        std::vector<int32_t> rawEnds;
        char fault[160] = "";
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(VM_VerifyCode(reinterpret_cast<const uint8_t*>(words.data()), Bytes(words), 0, fault, sizeof fault,
                                  &rawEnds))
            << fault;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Every instruction once, the handlers' first instructions once more at most.
        EXPECT_LE(VM_LastVerifySteps(), int64_t{instructions} + 2 * blocks) << blocks << " try blocks";
        // A loose bound for a loaded machine and the sanitizers; the walk takes milliseconds.
        EXPECT_LT(seconds, 20.0) << blocks << " try blocks";
    }
}

TEST_F(VMExceptionsTest, TheGameLoadChecksEveryBytecodeUnitBeforeAnyRuns)
{
    // Units in the code list, as the game load leaves them: one sound, one refused.
    CCode* sound = new CCode(0, 0);
    CCode* damaged = new CCode(1, 0);
    Unit soundWords = MakeUnit(TryBlocks(6000, 240000));
    Unit damagedWords = MakeUnit({kPopzV});
    sound->bytecode = soundWords->bytecode;
    damaged->bytecode = damagedWords->bytecode;
    soundWords->bytecode = nullptr;
    damagedWords->bytecode = nullptr;
    sound->name = "kzl_Script_sound";
    damaged->name = "kzl_Script_damaged";
    VM_CheckLoadedUnits();
    EXPECT_NE(sound->bytecode->handlerList, nullptr);
    EXPECT_FALSE(sound->bytecode->refused);
    EXPECT_TRUE(damaged->bytecode->refused);
    EXPECT_NE(LastError().find("The bytecode of kzl_Script_damaged is damaged"), std::string::npos) << LastError();
    delete sound;
    delete damaged;
}

TEST_F(VMExceptionsTest, AThrowCatchLoopWithoutABranchEndsOnAQuit)
{
    // try { throw 1 } catch { throw 1 } with the catch's own record still hooked:
    // every throw lands in the catch again, and no instruction branches.
    const Words throwOne = Join({Value(1), Call(kThrow, 1)});
    const int32_t catchAt = Bytes(Hook(0, -1)) + Bytes(throwOne);
    const Words words = Join({Hook(catchAt, -1), throwOne, {kPopzV}, throwOne});
    for (const bool fast : {true, false}) {
        Unit unit = MakeUnit(words);
        RunnerQuitRequested = true;
        RunUnit(unit.get(), fast);
        TakeBackQuit();
        EXPECT_FALSE(unit->bytecode->refused) << LastError();
        EXPECT_FALSE(JSException.pending);
    }
}

TEST_F(VMExceptionsTest, AWatchThatThrowsLeavesTheGameAsItWas)
{
    // try { vm_watch(); vm_note(7) } catch (e) { vm_note(99) }, the watch "throw 5".
    g_watchWords = Join({Value(5), Call(kThrow, 1)});
    const Words body = Join({Call(kWatch, 0), {kPopzV}, Value(7), Call(kNote, 1), {kPopzV, kExit}});
    const int32_t catchAt = Bytes(Hook(0, -1)) + Bytes(body);
    const Words words = Join({Hook(catchAt, -1), body, Value(99), Call(kNote, 1), {kPopzV}});
    for (const bool fast : {true, false}) {
        g_joined.clear();
        g_watchAnswer.clear();
        Unit unit = MakeUnit(words);
        RunUnit(unit.get(), fast);
        EXPECT_EQ(g_watchAnswer, "str:Unable to evaluate");
        EXPECT_EQ(g_joined, std::vector<std::string>{"7"}) << (fast ? "fast" : "stepping");
        EXPECT_FALSE(JSException.pending);
    }
    // With no game code running, the next run's built-ins still run.
    ScriptValue answer;
    SetUnset(&answer);
    VMBuffer* block = new VMBuffer();
    block->size = Bytes(g_watchWords);
    block->code = static_cast<uint8_t*>(MEM_ALLOC(g_watchWords.size() * 4 + 4));
    std::memcpy(block->code, g_watchWords.data(), g_watchWords.size() * 4);
    Debug_EvaluateWatch("watch", block, &answer);
    delete block;
    EXPECT_EQ(Text(answer), "str:Unable to evaluate");
    ReleaseValue(&answer);
    EXPECT_FALSE(JSException.pending);
    g_joined.clear();
    Unit next = MakeUnit(Join({Value(3), Call(kNote, 1)}));
    EXPECT_EQ(RunUnit(next.get()), "1");
    EXPECT_EQ(g_joined, std::vector<std::string>{"3"});
}

} // namespace vmexceptions
} // namespace

namespace {
namespace vmexceptions {

// Whatever way a run ends, the values it left on its stack are released: the held
// string is back to the test's one reference.
TEST_F(VMExceptionsTest, ValuesLeftOnTheStackAreReleasedHoweverTheRunEnds)
{
    const Words two = Join({Call(kHeld, 0), Call(kHeld, 0)});
    const Words throwOne = Join({Value(1), Call(kThrow, 1)});
    const Words caughtBody = Join({Call(kHeld, 0), Value(2), throwOne});
    const Words caught = Join({Hook(Bytes(Hook(0, 0)) + Bytes(caughtBody), -1), caughtBody, {kPopzV, kExit}});
    const struct {
        const char* route;
        Words code;
        bool quit;
    } routes[] = {
        {"the end of the code", two, false},
        {"exit", Join({two, Value(3), {kExit}}), false},
        {"a ret that copies nothing", Join({two, {0x9C0F0000u}}), false},
        {"an exception nothing catches", Join({two, throwOne}), false},
        {"an error caught by a scope", Join({two, Call(kFail, 0)}), false},
        {"a quit at the message pump", Join({two, {Branch(0xB6, 0)}}), true},
        {"a catch", caught, false},
        {"a catch, raw slots between", Join({Hook(Bytes(Hook(0, 0)) + Bytes(Join({Call(kHeld, 0), PushD(4), Call(kHeld, 0), PushD(5), throwOne})), -1),
                                             Call(kHeld, 0), PushD(4), Call(kHeld, 0), PushD(5), throwOne, {kPopzV, kExit}}),
         false},
    };
    for (const auto& route : routes) {
        for (const bool fast : {true, false}) {
            MakeStringValue(&g_held, "held");
            Unit unit = MakeUnit(route.code);
            RunnerQuitRequested = route.quit;
            RunUnit(unit.get(), fast);
            TakeBackQuit();
            EXPECT_FALSE(unit->bytecode->refused) << route.route << ": " << LastError();
            EXPECT_EQ(g_held.str->refCount.load(), 1) << route.route << (fast ? ", fast" : ", stepping");
            JS_ClearException();
            ErrorState.errorRaised = false;
            ReleaseValue(&g_held);
        }
    }
}

// An exception no code took ends with the run that stopped on it: the next run
// (the next event, script or instance) runs whole.
TEST_F(VMExceptionsTest, AnExceptionNothingTookDoesNotStopTheNextRun)
{
    for (const bool fast : {true, false}) {
        g_joined.clear();
        Unit thrower = MakeUnit(Join({Value(1), Call(kThrow, 1)}), "thrower");
        Unit next = MakeUnit(Join({Value(7), Call(kNote, 1), {kPopzV}}), "next");
        RunUnit(thrower.get(), fast);
        EXPECT_FALSE(JSException.pending) << (fast ? "fast" : "stepping");
        RunUnit(next.get(), fast);
        EXPECT_EQ(g_joined, std::vector<std::string>{"7"}) << (fast ? "fast" : "stepping");
        JS_ClearException();
        ErrorState.errorRaised = false;
    }
}

} // namespace vmexceptions
} // namespace

namespace {
namespace vmexceptions {

// A conversion that fails stops the run; its result slot lies above what the check
// proved before it, so nothing releases a string made there. Each route of a failed
// conversion to a string leaves none behind (the leak check of the sanitizer).
TEST_F(VMExceptionsTest, AConversionThatStopsTheRunMakesNoStringItsEndCannotRelease)
{
    const struct {
        const char* route;
        Words code;
    } routes[] = {
        {"a source type no conversion takes", {0x076D0000u, kExit}},
        {"an undefined value as a string", Join({Call(kHeld, 0), {0x07650000u, kExit}})},
    };
    for (const auto& route : routes) {
        for (const bool fast : {true, false}) {
            SetUndefined(&g_held);
            Unit unit = MakeUnit(route.code);
            RunUnit(unit.get(), fast);
            EXPECT_FALSE(unit->bytecode->refused) << route.route << ": " << LastError();
            EXPECT_TRUE(ErrorState.errorRaised) << route.route;
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << route.route << (fast ? ", fast" : ", stepping");
            ErrorState.errorRaised = false;
        }
    }
}

} // namespace vmexceptions
} // namespace
