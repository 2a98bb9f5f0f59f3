// The instruction set, the run loops and the small instructions, run on units
// made here: every table runs in both loops, and each run gives its stack block
// back.
#include "VMTestSupport.h"

#include "CodeFunction.h"
#include "Console.h"
#include "RunnerHooks.h"
#include "JSException.h"
#include "DoubleToInteger.h"
#include "MathEpsilon.h"
#include "RuntimeError.h"
#include "StackTrace.h"
#include "VMHandlers.h"
#include "VMInstructions.h"
#include "VMInstall.h"
#include "VMSource.h"
#include "VMSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

using namespace vmtest;

namespace {

// Gathers what the disassembler prints into one string, so that a whole listing can be compared at
// once. The text is appended to and nothing clears it, so a test that wants a clean listing makes
// its own console.
class TextConsole final : public tagIConsole {
public:
    // The attribute counts the hidden this as argument 1, so the format is argument 2 and its
    // values start at 3.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        // One call can add at most 8191 characters: vsnprintf cuts what is longer and still ends
        // the buffer with a zero, so the append below stays inside it.
        char line[8192];
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
    std::string text;
};

// One entry for each vm_join call, oldest first. RunBoth runs its code in both loops, so code with
// one call leaves two entries.
std::vector<std::string> g_joined;
// The passes vm_tick still grants. Its address also serves as the pointer value that vm_pointer
// answers.
int32_t g_ticks = 0;
// The unit vm_nest runs again. It is a borrowed pointer: the test that sets it keeps the unit
// alive for the whole run.
CCode* g_nested = nullptr;
int32_t g_depthWanted = 0;
int32_t g_depth = 0;
// Indexed by depth, starting at 1, so g_depthWanted has to stay below 40.
int32_t g_chunksAtDepth[40] = {};

void NoOp(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// Joins its arguments, first first, and answers how many there were.
void JoinArguments(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::string joined;
    // arguments[0] is the value that was on top of the stack, the one pushed last. Pushing 3, 2, 1
    // and calling with three arguments therefore joins as "1,2,3".
    for (int32_t i = 0; i < count; ++i)
        joined += (i ? "," : "") + Text(arguments[i]);
    g_joined.push_back(joined);
    // The count stays on the stack as the call's result. Code that goes on after the call drops it
    // with a popz (0x9E050000), or it would lie above the values of the next step.
    SetReal(result, count);
}

std::string g_traced;

// The stack-trace frame and the current built-in while a built-in runs.
void Trace(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    g_traced = std::string(StackTrace_Head() ? StackTrace_Head()->name : "") + "/" + CurrentBuiltinName();
    SetReal(result, 0);
}

// 1 while ticks remain, counting down.
void Tick(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // The decrement happens on the answer 0 too. Starting at 3, four calls answer 1, 1, 1, 0 and
    // leave -1, which is how a test can tell that the loop ran to its end.
    SetReal(result, g_ticks-- > 0 ? 1.0 : 0.0);
}

void Undefined(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetUndefined(result);
}

void Pointer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // The slot is filled by hand, with its flags and kind as well as the pointer. The address is
    // the same at each call, so two results compare as the same pointer.
    result->ptr = &g_ticks;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

// Runs the nested unit again until the wanted depth, noting the pool's chunks.
void Nest(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // Raised before the chunk count is noted, so the outermost run is depth 1. Nothing lowers it
    // again on the way out, and after the run it still holds the deepest level reached.
    ++g_depth;
    g_chunksAtDepth[g_depth] = VM_StackChunkCount();
    if (g_depth < g_depthWanted)
        VM_Execute(g_nested, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    SetReal(result, g_depth);
}

int32_t g_visits = 0;
std::vector<CInstance*> g_selves;

// Counts a with-block's passes; a run that comes back too often is stopped.
void Visit(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // The test expects one pass. The limit is there so that a popenv which keeps jumping back ends
    // in an error instead of an endless loop.
    if (++g_visits > 3)
        RaiseVMError(VM_CurrentFrame(), "the with-block runs again and again");
    SetReal(result, 0);
}

void NoteSelf(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    // The pointer is stored and later compared, not read through, so a test may pass the address
    // of any object as self.
    g_selves.push_back(self);
    SetReal(result, 0);
}

// vm_text is registered by the arithmetic tests alone, last.
enum Builtin : int32_t {
    // These are the ids the call instructions carry, so their order has to match the order of the
    // Code_Function_Add calls in SetUp. A built-in added in the middle of one list must go to the
    // same place in the other, before kText, which is 13 because thirteen built-ins come first.
    kFirst, kSecond, kJoin, kTick, kUndefined, kPointer, kNest, kTrace, kTryHook, kThrow, kVisit, kSelf, kTryUnhook, kText
};

class VMTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The function table is emptied first so that the additions below get the ids 0, 1, 2 and
        // so on that Builtin names, whatever an earlier test registered.
        Code_Function_Free();
        Code_Function_Add("vm_listing_first", NoOp, -1);
        Code_Function_Add("vm_listing_second", NoOp, -1);
        Code_Function_Add("vm_join", JoinArguments, -1);
        Code_Function_Add("vm_tick", Tick, 0);
        Code_Function_Add("vm_undefined", Undefined, 0);
        Code_Function_Add("vm_pointer", Pointer, 0);
        Code_Function_Add("vm_nest", Nest, 0);
        Code_Function_Add("vm_trace", Trace, 0);
        Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
        Code_Function_Add("@@throw@@", JS_Builtin_Throw, 1);
        Code_Function_Add("vm_visit", Visit, 0);
        Code_Function_Add("vm_self", NoteSelf, 0);
        Code_Function_Add("@@try_unhook@@", JS_Builtin_TryUnhook, 0);
        VM_Install();
        VM_Init();
        g_joined.clear();
        RunnerHeadless = true;
    }
    void TearDown() override
    {
        // Checked after each test of the fixture, so a run that left by an error or a throw
        // without returning its stack block fails here, even when its result was right.
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        // Some tests leave errorsCaught set when they end. Left on, it would make a fault in the
        // next test continue with a zero where that test expects the process to exit.
        ErrorState.errorsCaught = false;
        RuntimeError_ResetState();
        VM_Remove();
        Code_Function_Free();
        RunnerHeadless = false;
    }

    // Both loops give the same result; the first is answered.
    static std::string RunBoth(const Words& words)
    {
        // Each loop gets a unit of its own, so that nothing the first run leaves in the bytecode,
        // such as its handler list or its refused mark, reaches the second. Built-ins with side
        // effects run twice: a counter such as g_ticks is used up by both runs.
        Unit unit = MakeUnit(words);
        const std::string fast = RunUnit(unit.get(), true);
        Unit again = MakeUnit(words);
        EXPECT_EQ(RunUnit(again.get(), false), fast) << "the stepping loop differs";
        return fast;
    }
};

std::string MaskAddresses(const std::string& listing)
{
    // The pattern takes exactly eight lower-case hex digits in brackets at the start of a line;
    // multiline lets ^ match after each line break and not just at the start of the text. The
    // golden file holds the masked form.
    return std::regex_replace(listing, std::regex(R"(^\[[0-9a-f]{8}\])", std::regex::multiline), "[--------]");
}

TEST_F(VMTest, TheListingMatchesTheIndependentDisassembler)
{
    std::ifstream bin(std::string(VM_TEST_DATA) + "/listing_fixture.bin", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    std::ifstream golden(std::string(VM_TEST_DATA) + "/listing.golden");
    const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    // A fixture that could not be opened reads as no bytes. Without this check, two missing files
    // would compare as two empty texts.
    ASSERT_FALSE(bytes.empty());
    Words words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    Unit unit = MakeUnit(words);
    TextConsole console;
    VM_DisassembleCode("listing", unit->bytecode, &console);
    EXPECT_EQ(MaskAddresses(console.text), expected);
}

TEST_F(VMTest, NamesSizesAndLengths)
{
    EXPECT_STREQ(VM_OpcodeName(0x01), "unknown");
    EXPECT_STREQ(VM_OpcodeName(0xD9), "call");
    EXPECT_STREQ(VM_TypeSuffix(12), "");
    EXPECT_STREQ(VM_TypeSuffix(7), ".ds");
    // Indexed by the type number: double (0) and long (3) take 8 bytes. Type 7 has size 0 here,
    // although an instruction with a type 7 operand is 8 bytes long, 4 of them the operand, as
    // checked below. The length cannot be had from this table alone.
    const int32_t sizes[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t type = 0; type < 16; ++type)
        EXPECT_EQ(VM_DataTypeSize(type), sizes[type]) << type;
    // An operand bit with a type of 8 to 15 adds nothing; .ds has its 4 bytes.
    for (uint32_t type = 8; type < 16; ++type)
        EXPECT_EQ(VM_InstructionLength(0xC0000000u | type << 16), 4);
    EXPECT_EQ(VM_InstructionLength(0xC0070000u), 8);
    // The low 23 bits are a signed count of words, taken from the branch's own position. 0 stays
    // at 40, and 0x7FFFFF is -1, so the target is 40 - 4 = 36.
    EXPECT_EQ(VM_BranchTarget(0xB6000000u, 40), 40);
    EXPECT_EQ(VM_BranchTarget(0xB67FFFFFu, 40), 36);
}

TEST_F(VMTest, ThePreDecodedListPicksTheFastRoutines)
{
    // Each instruction stands after the pushes it takes and before the pop of what
    // it leaves (the stack check passes them); `at` is its position in the list.
    struct Case {
        Words words;
        VMHandler expected;
        Words before = {};
        // Counts instructions, not words: PushD(1) takes three words, yet the pop after it is
        // entry 1.
        int at = 0;
        Words after = {};
    };
    const Words value = {PushI(1), Conv(2, 5)};
    // The call id chooses the routine: 5 is a built-in and 100000 a script, while 499999 and
    // 500001 both go to the general DoCall. Mode bits matter as well: 0x07520000 gets the
    // int-to-variable routine, but the same conversion with mode 1 (0x07520100) gets the general
    // DoConv.
    const Case cases[] = {
        {Call(499999, 0), &DoCall},      {Call(500001, 0), &DoCall},
        {Call(100000, 0), &DoCallScript}, {Call(5, 0), &DoCallBuiltin},
        {{0x99050000u}, &DoCall, Join({value, value}), 4},
        {{0x0505FFF9u}, &DoPop, PushD(1), 1},
        {{0x4555FFF9u, 0}, &DoPopLocal, Join({value, {PushI(-7), PushI(0)}}), 4},
        {{0x07520000u}, &DoConvIntToVar, {PushI(1)}, 1},
        {{0x07520100u}, &DoConv, {PushI(1)}, 1, {0x9E020000u}},
        {{0xFFFF0000u}, &DoPopNull},
    };
    for (const Case& c : cases) {
        Unit unit = MakeUnit(Join({c.before, c.words, c.after}));
        // A refused unit has no list to index, so the case must stop here. The instruction under
        // test can only be looked up once the whole unit, pushes and pops included, has passed the
        // check.
        ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode")) << std::hex << c.words[0];
        EXPECT_EQ(static_cast<VMHandler*>(unit->bytecode->handlerList)[c.at], c.expected) << std::hex << c.words[0];
    }
}

TEST_F(VMTest, DamagedBytecodeIsRefusedOnceAndNeverRuns)
{
    // Branches count words from themselves. In the second case +2 lands on the 7, which is the
    // operand of the push. In the last, 0x7FFFF0 is -16, and just two words stand before the
    // branch.
    const Words cases[] = {
        {0xC0000000u, 0},                    // the operand runs past the end
        {0xB6000002u, 0xC0020000u, 7},        // a branch into an operand
        {0xB6000009u},                        // a branch far past the end
        {0xB67FFFF0u},                        // a branch before the start
    };
    for (const Words& words : cases) {
        // A valid vm_join call stands before the damage. If the unit ran up to the damaged place,
        // the call would leave an entry in g_joined, and the check after the loop would fail.
        Unit unit = MakeUnit(Join({Call(kJoin, 0), words}));
        RuntimeError_ResetState();
        EXPECT_EQ(RunUnit(unit.get()), "unset");
        EXPECT_TRUE(unit->bytecode->refused);
        EXPECT_NE(std::string(ErrorState.lastError ? ErrorState.lastError->text : "").find("vm_test_unit"),
                  std::string::npos);
        // Clearing lastError lets the second run show whether it reports again. The refused mark
        // stays on the bytecode, so that run is turned away without a new message.
        RuntimeError_ResetState();
        EXPECT_EQ(RunUnit(unit.get()), "unset");
        EXPECT_EQ(ErrorState.lastError, nullptr) << "reported twice";
    }
    EXPECT_TRUE(g_joined.empty());
    // A trailing partial word.
    Unit unit = MakeUnit({PushI(1)});
    unit->bytecode->size = 6;
    EXPECT_FALSE(VMBuffer_BuildHandlerList(unit->bytecode, "partial"));
}

TEST_F(VMTest, ConstantsStackAndBranchesAgreeInBothLoops)
{
    struct Case {
        const char* what;
        Words words;
        std::string result;
    };
    // A result counts only when the top slot is a variable, which is why the cases end in a
    // conversion to type 5; the last case leaves a raw int and reads as undefined. A short push
    // sign-extends its low 16 bits, so 0xFFFF is -1. In "bt on 0 falls through" a taken branch
    // would go from word 1 to word 4, the end, and leave the result unset.
    const Case cases[] = {
        {"no instructions", {}, "unset"},
        {"push.d", Join({PushD(2.5), {Conv(0, 5)}}), "2.5"},
        {"push.i 0xFFFF", {PushI(-1), Conv(2, 5)}, "-1"},
        {"push.e", {0xC00F0007u, Conv(2, 5)}, "7"},
        {"push.l", Join({PushL(-5), {Conv(3, 5)}}), "i64:-5"},
        {"push.f then popz.f balance", Join({PushF(1.5f), {0x9E010000u, PushI(3), Conv(2, 5)}}), "3"},
        {"popz.v drops a value", {PushI(1), Conv(2, 5), PushI(2), Conv(2, 5), 0x9E050000u}, "1"},
        {"b jumps over", {0xB6000002u, PushI(9), PushI(4), Conv(2, 5)}, "4"},
        {"bf on 0 jumps", {PushI(0), 0xB8000004u, PushI(9), Conv(2, 5), 0x9E050000u, PushI(5), Conv(2, 5)}, "5"},
        {"bt on 0 falls through", {PushI(0), 0xB7000003u, PushI(6), Conv(2, 5)}, "6"},
        {"a raw top is no value", {PushI(3)}, "undefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunBoth(c.words), c.result) << c.what;
}

TEST_F(VMTest, ABuiltinCallHasItsStackTraceFrameOnlyWhileItRuns)
{
    for (const bool fast : {true, false}) {
        g_traced.clear();
        Unit unit = MakeUnit(Call(kTrace, 0));
        EXPECT_EQ(RunUnit(unit.get(), fast), "0");
        EXPECT_EQ(g_traced, "vm_trace/vm_trace");
        // The frame and the name belong to the call alone. Once the run has returned, both must be
        // back to nothing, or a later error would name a built-in that is no longer running.
        EXPECT_EQ(StackTrace_Head(), nullptr);
        EXPECT_STREQ(CurrentBuiltinName(), "");
    }
}

TEST_F(VMTest, AThrownValueResumesTheRunAtItsCatchBlock)
{
    // 7; try { 1 + throw "5" } catch (e) { vm_join(e, <below>) }: the catch finds
    // the stack as it stood at the try, with the thrown value on top. The throw's
    // string argument and the 1 are gone, the argument released.
    const auto code = [](uint32_t catchAt) {
        // The catch address is a byte offset pushed as a 16-bit number. Pushed last, it is the
        // hook's first argument, with -1 as the second. The branch after the throw goes from word
        // 18 to word 22, the end, so code that was not interrupted would skip the catch block.
        return Join({{PushI(7), Conv(2, 5), PushI(-1), Conv(2, 5), PushI(static_cast<int16_t>(catchAt)), Conv(2, 5)},
                     Call(kTryHook, 2), {0x9E050000u, PushI(1), Conv(2, 5)}, PushD(5), {Conv(0, 6), Conv(6, 5)},
                     Call(kThrow, 1), {0xB6000004u}, Call(kJoin, 2), {0x9E050000u}});
    };
    // The code is built once with 0 just to measure it. PushI is one word whatever it holds, so
    // the real address does not move anything. The catch block is the last three words, a two-word
    // call and a popz: (22 - 3) * 4 = 76.
    const uint32_t catchAt = static_cast<uint32_t>(code(0).size() - 3) * 4;
    const Words words = code(catchAt);
    // Guards the offset arithmetic: if the code above changes length after the catch starts, this
    // fails before a run jumps to a wrong place.
    ASSERT_EQ(words[catchAt / 4], Call(kJoin, 2)[0]);
    for (const bool fast : {true, false}) {
        for (int32_t pass = 0; pass < 2; ++pass) {
            g_joined.clear();
            // Counted before the unit is made and compared after it is freed and the exception
            // cleared, so the unit's own blocks cancel out and a difference means the run kept
            // something.
            const int64_t blocks = MemoryManager::HeapBlockCount();
            Unit unit = MakeUnit(words);
            // Nothing is left above the run's stack base: the result stays unset.
            EXPECT_EQ(RunUnit(unit.get(), fast), "unset");
            unit.reset();
            JS_ClearException();
            EXPECT_EQ(g_joined, std::vector<std::string>{"str:5,7"});
            EXPECT_FALSE(JSException.pending);
            // The first pass warms the stack pool; the second allocates and frees alike.
            if (pass == 1) {
                EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks) << "the throw's argument is released";
            }
        }
    }
}

TEST_F(VMTest, ACatchInsideAWithBlockLeavesTheBlockOnce)
{
    // with (self) { vm_visit(); try { throw "5" } catch (e) {} } vm_self(): the
    // popenv finds its record again, so the block runs once and self is put back (a
    // stray value on the stack read as a record would send it round again and again).
    // The catch unhooks its try, as compiled code does.
    const Words inside = Join({{PushI(-1), 0xBA000017u}, Call(kVisit, 0),
                               {0x9E050000u, PushI(-1), Conv(2, 5), PushI(80), Conv(2, 5)}, Call(kTryHook, 2),
                               {0x9E050000u}, PushD(5), {Conv(0, 6), Conv(6, 5)}, Call(kThrow, 1),
                               {0xB6000005u, 0x9E050000u}, Call(kTryUnhook, 0), {0x9E050000u, 0xBB7FFFEAu},
                               Call(kSelf, 0), {0x9E050000u}});
    // The offsets in the words are counted by hand and depend on this length. pushenv at word 1
    // goes 0x17 = 23 words on to the popenv at 24; the popenv's 0x7FFFEA is -22 and goes back to
    // word 2, the start of the block; the branch at 19 goes 5 on, also to 24. An instruction added
    // inside shifts them all, and the catch address 80 with them.
    ASSERT_EQ(inside.size(), 28u);
    ASSERT_EQ(inside[20], 0x9E050000u) << "the catch block starts at 80";
    // try { with (other) { throw 5 } } catch (e) { vm_self() }: the catch runs with
    // self and other of the try, the with-record dropped.
    const Words around = Join({{PushI(-1), Conv(2, 5), PushI(60), Conv(2, 5)}, Call(kTryHook, 2),
                               {0x9E050000u, PushI(-2), 0xBA000005u, PushI(5), Conv(2, 5)}, Call(kThrow, 1),
                               {0xBB7FFFFCu, 0xB6000005u, 0x9E050000u}, Call(kSelf, 0), {0x9E050000u}});
    // The same hand counting: the catch block starts at word 15, so its address is 60. pushenv at
    // 8 goes to the popenv at 13, which goes back 4 to word 9, and the branch at 14 goes 5 on to
    // 19, the end.
    ASSERT_EQ(around.size(), 19u);
    // Two ints whose addresses stand for self and other. The test needs no more than two different
    // pointers to compare; the values behind them mean nothing.
    int32_t selfMark = 0;
    int32_t otherMark = 0;
    auto* self = reinterpret_cast<CInstance*>(&selfMark);
    auto* other = reinterpret_cast<CInstance*>(&otherMark);
    // With errors caught, the guard in vm_visit sets errorRaised and the test can report it.
    // Otherwise the error would end the whole test process.
    ErrorState.errorsCaught = true;
    for (const bool fast : {true, false}) {
        g_visits = 0;
        g_selves.clear();
        ErrorState.errorRaised = false;
        VMDebuggerPresent = !fast;
        Unit first = MakeUnit(inside);
        VM_Execute(first.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
        Unit second = MakeUnit(around);
        VM_Execute(second.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
        VMDebuggerPresent = false;
        JS_ClearException();
        EXPECT_EQ(g_visits, 1) << (fast ? "fast" : "stepping");
        EXPECT_FALSE(ErrorState.errorRaised);
        // The first entry comes from the call after the with-block and the second from the catch
        // block of the other unit. If the throw left the with-record in place, the second would be
        // other.
        EXPECT_EQ(g_selves, (std::vector<CInstance*>{self, self})) << (fast ? "fast" : "stepping");
    }
}

TEST_F(VMTest, DupCopiesAndSwapsInOrder)
{
    const Words three = {PushI(3), Conv(2, 5), PushI(2), Conv(2, 5), PushI(1), Conv(2, 5)}; // top: 1, 2, 3
    struct Case {
        uint32_t dup;
        int32_t count;
        std::string joined;
    };
    // The low byte says how many values are copied, less one: 1 copies two. With 0x8000 set it is
    // a depth instead, and 2 picks the 3 that lies under 1 and 2. The last form moves values
    // without adding any, so vm_join takes three arguments there, against five and four.
    const Case cases[] = {
        {0x86050001u, 5, "1,2,1,2,3"},   // the top two again, in order
        {0x86058002u, 4, "3,1,2,3"},     // the value two slots deep to the top
        {0x86050112u, 3, "2,3,1"},       // (X, Y, Z) becomes (Y, Z, X)
    };
    for (const Case& c : cases) {
        g_joined.clear();
        RunBoth(Join({three, {c.dup}, Call(kJoin, c.count)}));
        // One entry from each loop. The count is asserted first because the next line indexes the
        // list.
        ASSERT_EQ(g_joined.size(), 2u);
        EXPECT_EQ(g_joined[0], c.joined) << std::hex << c.dup;
    }
    // A string slot's copy is a string of its own.
    g_joined.clear();
    // The first copy is turned into a variable and used up by vm_join before the second is
    // touched. If both slots held one string, the second call would read it after its release. Two
    // calls in two loops make four entries.
    RunBoth(Join({PushD(12.5), {Conv(0, 6), 0x86060000u, Conv(6, 5)}, Call(kJoin, 1), {0x9E050000u, Conv(6, 5)},
                  Call(kJoin, 1)}));
    EXPECT_EQ(g_joined, (std::vector<std::string>{"str:12.5", "str:12.5", "str:12.5", "str:12.5"}));
}

TEST_F(VMTest, UnaryAndConversionEdgesAgreeInBothLoops)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Words words;
        std::string result;
    };
    // Not depends on the operand's type. A raw bool flips, 0 to 1, but numbers are complemented
    // bit by bit: 5.7 is cut to 5 and becomes -6, and a bool variable 1 becomes -2 and stays a
    // bool. Conversion to bool asks for more than 0.5, so 0.5 and -1 are both false. To int, a
    // double is cut toward zero, and NaN or a value out of range, such as 3e9, gives -2147483648.
    const Case cases[] = {
        {"neg raw bool 1", {0xC0040000u, 1, 0x11040000u, Conv(2, 5)}, "-1"},
        {"neg INT32_MIN wraps", {0xC0020000u, 0x80000000u, 0x11020000u, Conv(2, 5)}, "-2147483648"},
        {"neg double 0", Join({PushD(0), {0x11000000u, Conv(0, 6), Conv(6, 5)}}), "str:-0"},
        {"neg string 2.5", Join({PushD(2.5), {Conv(0, 6), 0x11060000u}}), "-2.5"},
        {"neg long", Join({PushL(7), {0x11030000u, Conv(3, 5)}}), "i64:-7"},
        {"not raw bool 0", {0xC0040000u, 0, 0x12040000u, Conv(2, 5)}, "1"},
        {"not int 0", {PushI(0), 0x12020000u, Conv(2, 5)}, "-1"},
        {"not double 5.7", Join({PushD(5.7), {0x12000000u, Conv(0, 5)}}), "-6"},
        {"not bool variable 1", {0xC0040000u, 1, Conv(4, 5), 0x12050000u}, "bool:-2"},
        {"not mode 1 of 0", Join({PushD(0), {Conv(0, 5), 0x12050100u, Conv(4, 5)}}), "bool:1"},
        {"not mode 2 of string 5", Join({PushD(5), {Conv(0, 6), 0x12060200u}}), "-6"},
        {"neg mode 1 of 3", Join({PushD(3), {Conv(0, 5), 0x11050100u}}), "-3"},
        {"conv 2.9 to int", Join({PushD(2.9), {Conv(0, 2), Conv(2, 5)}}), "2"},
        {"conv -2.9 to int", Join({PushD(-2.9), {Conv(0, 2), Conv(2, 5)}}), "-2"},
        {"conv NaN to int", Join({PushD(nan), {Conv(0, 2), Conv(2, 5)}}), "-2147483648"},
        {"conv 3e9 to int", Join({PushD(3e9), {Conv(0, 2), Conv(2, 5)}}), "-2147483648"},
        {"conv 3e9 to long", Join({PushD(3e9), {Conv(0, 3), Conv(3, 5)}}), "i64:3000000000"},
        {"conv 0.5 to bool", Join({PushD(0.5), {Conv(0, 4), Conv(4, 5)}}), "bool:0"},
        {"conv 0.51 to bool", Join({PushD(0.51), {Conv(0, 4), Conv(4, 5)}}), "bool:1"},
        {"conv int -1 to bool", {PushI(-1), Conv(2, 4), Conv(4, 5)}, "bool:0"},
        {"conv string 0.7 to bool", Join({PushD(0.7), {Conv(0, 6), Conv(6, 4), Conv(4, 5)}}), "bool:1"},
        {"conv float 2.5 to double", Join({PushF(2.5f), {Conv(1, 0), Conv(0, 5)}}), "2.5"},
        {"conv 1234567 to string", Join({PushD(1234567), {Conv(0, 6), Conv(6, 5)}}), "str:1.23457e+06"},
        {"conv 0.5 to string", Join({PushD(0.5), {Conv(0, 6), Conv(6, 5)}}), "str:0.5"},
        {"conv long -5 to string", Join({PushL(-5), {Conv(3, 6), Conv(6, 5)}}), "str:-5"},
        {"conv raw bool 1 to string", {0xC0040000u, 1, Conv(4, 6), Conv(6, 5)}, "str:true"},
        {"conv bool variable to variable", {0xC0040000u, 1, Conv(4, 5), Conv(5, 5)}, "1"},
        {"conv long variable keeps int64", Join({PushL(9), {Conv(3, 5), Conv(5, 5)}}), "i64:9"},
        {"conv undefined variable to bool", Join({Call(kUndefined, 0), {Conv(5, 4), Conv(4, 5)}}), "bool:0"},
        {"conv string 12abc to int", Join({PushD(12), {Conv(0, 6), Conv(6, 2), Conv(2, 5)}}), "12"},
        {"conv mode 2 of a string", Join({PushD(8), {Conv(0, 6), Conv(6, 5, 2)}}), "8"},
        {"conv mode 1 of 0", Join({PushD(0), {Conv(0, 5), Conv(5, 5, 1), Conv(4, 5)}}), "bool:0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunBoth(c.words), c.result) << c.what;
}

TEST_F(VMTest, FailuresWhileErrorsAreCaughtLeaveZeroNotStaleBytes)
{
    // Caught errors let the run go on after the fault, so the failed instruction has to leave a
    // proper value for the rest of the code. Without this flag the faults would end the process.
    ErrorState.errorsCaught = true;
    struct Case {
        const char* what;
        Words words;
        std::string result;
    };
    const Case cases[] = {
        {"neg of a pointer", Join({Call(kPointer, 0), {0x11050000u}}), "0"},
        {"not of a pointer", Join({Call(kPointer, 0), {0x12050000u}}), "0"},
        {"conv of a pointer to a variable", Join({Call(kPointer, 0), {Conv(5, 5)}}), "0"},
        {"conv of undefined to a variable", Join({Call(kUndefined, 0), {Conv(5, 5)}}), "0"},
    };
    for (const Case& c : cases) {
        // The flag stays set once raised, so it is cleared before each case; otherwise the first
        // failure would satisfy the check for all that follow.
        ErrorState.errorRaised = false;
        EXPECT_EQ(RunBoth(c.words), c.result) << c.what;
        EXPECT_TRUE(ErrorState.errorRaised) << c.what;
    }
}

TEST_F(VMTest, ArrayIndexCheckAndBreakpoints)
{
    ErrorState.errorsCaught = true;
    ErrorState.errorRaised = false;
    // The word 0xFFFFFFFF checks the int on top as an array index and leaves it there: 31999
    // passes and is still the result. The -1 below raises the error.
    EXPECT_EQ(RunBoth({0xC0020000u, 31999, 0xFFFFFFFFu, Conv(2, 5)}), "31999");
    EXPECT_FALSE(ErrorState.errorRaised);
    Unit negative = MakeUnit({PushI(-1), 0xFFFFFFFFu, Conv(2, 5)});
    RunUnit(negative.get());
    EXPECT_TRUE(ErrorState.errorRaised);
    ErrorState.errorsCaught = false;

    // A loop of three passes: tick, bf out, b back. A breakpoint on the tick
    // takes effect on every pass and stays armed.
    const Words loop = Join({Call(kTick, 0), {Conv(5, 4), 0xB8000002u, 0xB67FFFFCu}});
    // In the loop's code the bf at word 3 goes 2 on to word 5, the end, and the b at word 4 goes
    // back 4 (0x7FFFFC) to the call at word 0. The breakpoint is tried on that call with
    // breakpoints in effect and with them suspended.
    for (const bool suspended : {false, true}) {
        Unit unit = MakeUnit(loop);
        auto* first = reinterpret_cast<uint32_t*>(unit->bytecode->code);
        VM_BreakpointsSuspended = suspended;
        VM_AddBreakpoint(first, 0, 0);
        VM_BreakpointsSuspended = false;
        // Rearming is done with the suspension lifted, and the suspension is then set again for
        // the run. The order matters: the suspended case tests a run that starts after a rearm.
        VM_RearmBreakpoints();
        VM_BreakpointsSuspended = suspended;
        g_ticks = 3;
        RunUnit(unit.get());
        EXPECT_EQ(g_ticks, -1) << "every pass ran";
        // In a suspended run the call's own word stands there afterwards, and otherwise the break
        // word is back after the last pass.
        EXPECT_EQ(*first, suspended ? 0xD9020000u : kBreakInstruction);
        VM_BreakpointsSuspended = false;
        VM_RestoreBreakpoints();
        // The breakpoint is known by the address of the word, which lies in this unit's code. It
        // has to go before the unit is freed at the end of the pass.
        VM_RemoveBreakpoint(first);
    }
}

TEST_F(VMTest, TheThirtySecondNestedRunAddsASecondChunk)
{
    Unit unit = MakeUnit(Join({Call(kNest, 0), {0x9E050000u}}));
    g_nested = unit.get();
    g_depthWanted = 32;
    g_depth = 0;
    const int32_t chunks = VM_StackChunkCount();
    VM_Execute(unit.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_EQ(g_depth, 32);
    // The pool may have no chunk before the first run, so the base is at least 1. The thirty-first
    // run still fits in what was there, and one more run needs a new chunk. Depth 1 is the run
    // this test starts itself.
    EXPECT_EQ(g_chunksAtDepth[31], std::max(chunks, 1));
    EXPECT_EQ(g_chunksAtDepth[32], std::max(chunks, 1) + 1);
}

TEST_F(VMTest, SourceLinesFollowLineDirectives)
{
    const char* source = "abc\n #line other 40\nx\ny\n";
    const VMLineEntry inside{0, 1};
    const VMLineEntry after{4, 22};
    EXPECT_EQ(VM_SourceLineNumber(&inside, source, nullptr), 1);
    char* name = nullptr;
    EXPECT_EQ(VM_SourceLineNumber(&after, source, &name), 39);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "other");
    // The name is filled in only on request, as the calls with nullptr show, and the caller then
    // has to free it.
    MEM_FREE(name);
    EXPECT_EQ(VM_SourceLineNumber(nullptr, source, nullptr), -1);
    // Position 1 is the b, but the text answered is the whole line: the start is searched for
    // backwards from the position.
    EXPECT_STREQ(VM_SourceLineText(&inside, source), "abc");
    EXPECT_STREQ(VM_SourceLineText(nullptr, source), "<unknown source line>");
    // A long line is cut at 255 bytes, between characters.
    std::string line(254, 'a');
    // Two characters of two bytes each follow the 254 letters. A plain cut at 255 bytes would keep
    // half of the first one, so the cut falls back to 254.
    line += "\xC3\xA9\xC3\xA9";
    const VMLineEntry start{0, 0};
    const std::string cut = VM_SourceLineText(&start, line.c_str());
    EXPECT_EQ(cut, std::string(254, 'a'));

    VMBuffer table;
    const int32_t pairs[] = {0, 0, 8, 4, 20, 9};
    // The buffer borrows a local array, which must not be freed as its own: viewsGameData marks it
    // so, and the pointer is taken out again before the buffer goes.
    table.code = reinterpret_cast<uint8_t*>(const_cast<int32_t*>(pairs));
    table.size = sizeof pairs;
    table.viewsGameData = true;
    // The entry found is the last whose code offset is not past the one asked for: 12 lies between
    // 8 and 20 and gets the pair (8, 4), and 100 gets the last pair.
    EXPECT_EQ(VM_FindLineEntry(&table, 12)->position, 4);
    EXPECT_EQ(VM_FindLineEntry(&table, 100)->position, 9);
    // Four bytes are less than one pair, so there is no entry to answer.
    table.size = 4;
    EXPECT_EQ(VM_FindLineEntry(&table, 12), nullptr);
    table.code = nullptr;
}

} // namespace

namespace {

// The tests name these texts by their index, so 7 is "10" and 9 is the empty text. A new text
// belongs at the end, since one put in between would change the meaning of the numbers after it.
const char* const kTexts[] = {"ab", "cd", "abc", "abd", "2.7", "3.9", "2", "10", "x", "", "b", "3", "4", "a"};

// A string variable holding text number n of kTexts.
void TextValue(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* arguments)
{
    // The index comes from the bytecode as a double and is cut to an int without a range check, so
    // code under test must pass 0 to 13.
    MakeStringValue(result, kTexts[static_cast<int32_t>(arguments[0].real)]);
}

constexpr uint32_t kMul = 0x08, kDiv = 0x09, kRem = 0x0A, kMod = 0x0B, kAdd = 0x0C, kSub = 0x0D, kAnd = 0x0E,
                   kOr = 0x0F, kXor = 0x10, kShl = 0x13, kShr = 0x14, kSet = 0x15;
constexpr int kD = 0, kF = 1, kI = 2, kL = 3, kB = 4, kV = 5, kS = 6;

// Builds one arithmetic or comparison word: opcode in the top byte, then the left and right types
// in one nibble each, then the mode. The right operand is the one pushed last. Op(kAdd, kV, kV) is
// 0x0C550000, and an unsigned int shift right is 0x14228000. The mode must stay below 0x80, as its
// highest bit is the one the unsigned shift uses.
uint32_t Op(uint32_t opcode, int left, int right, int mode = 0, bool unsignedShift = false)
{
    return opcode << 24 | static_cast<uint32_t>(left) << 20 | static_cast<uint32_t>(right) << 16 |
           static_cast<uint32_t>(mode) << 8 | (unsignedShift ? 0x8000u : 0u);
}

Words I32(int32_t value)
{
    // The operand is a word of its own, so all 32 bits fit. PushI carries its number in the low 16
    // bits and could not push 2147483647.
    return {0xC0020000u, static_cast<uint32_t>(value)};
}

Words Bool(int32_t value)
{
    return {0xC0040000u, static_cast<uint32_t>(value)};
}

// Text n as a string variable (Var) or a raw string slot (Raw).
Words TextVar(int n)
{
    // There is no text operand in the code: the index is pushed as a variable and vm_text turns it
    // into the string. This works in VMArithTest alone, as the plain fixture does not register
    // vm_text.
    return Join({PushD(n), {Conv(kD, kV)}, Call(kText, 1)});
}

Words TextRaw(int n)
{
    return Join({TextVar(n), {Conv(kV, kS)}});
}

class VMArithTest : public VMTest {
protected:
    void SetUp() override
    {
        // The base fixture must register its thirteen built-ins first, so that vm_text gets id 13,
        // the value of kText.
        VMTest::SetUp();
        Code_Function_Add("vm_text", TextValue, 1);
    }
};

} // namespace

TEST_F(VMArithTest, TypedArithmeticFollowsItsKeysInBothLoops)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Words words;
        std::string result;
    };
    // Values worth tracing: an int shift takes its count modulo 32, so 1 by 40 is 1 << 8 = 256. A
    // long shift by 64 gives 0, yet by 256 gives 1, as the count keeps its low 8 bits. The
    // unsigned int shift is a signed one with the top bit cleared afterwards: -8 by 2 is -2, which
    // becomes 2147483646, not 1073741822. rem answers the whole quotient and mod the remainder. A
    // number plus a text takes the text's integer part: 1.5 + "2.7" is 3.5.
    const Case cases[] = {
        {"int 2147483647 + 1 wraps", Join({I32(2147483647), I32(1), {Op(kAdd, kI, kI), Conv(kI, kV)}}), "-2147483648"},
        {"int 7 - double 2.5 is a double", Join({I32(7), PushD(2.5), {Op(kSub, kI, kD), Conv(kD, kV)}}), "4.5"},
        {"int32 var + int64 var is int64", Join({I32(2), {Conv(kI, kL), Conv(kL, kV)}, PushL(5), {Conv(kL, kV), Op(kAdd, kV, kV)}}), "i64:7"},
        {"bool var + int is a number", Join({Bool(1), {Conv(kB, kV)}, I32(2), {Op(kAdd, kV, kI)}}), "3"},
        {"and of bool vars is a number", Join({Bool(1), {Conv(kB, kV)}, Bool(1), {Conv(kB, kV), Op(kAnd, kV, kV)}}), "1"},
        {"int 7 div 2", Join({I32(7), I32(2), {Op(kDiv, kI, kI), Conv(kI, kV)}}), "3"},
        {"double 7 div 2", Join({PushD(7), PushD(2), {Op(kDiv, kD, kD), Conv(kD, kV)}}), "3.5"},
        {"double 1 div 0", Join({PushD(1), PushD(0), {Op(kDiv, kD, kD), Conv(kD, kV)}}), "inf"},
        {"INT32_MIN div -1 wraps", Join({I32(INT32_MIN), I32(-1), {Op(kDiv, kI, kI), Conv(kI, kV)}}), "-2147483648"},
        {"INT64_MIN div -1 wraps", Join({PushL(INT64_MIN), PushL(-1), {Op(kDiv, kL, kL), Conv(kL, kV)}}), "i64:-9223372036854775808"},
        {"rem 7.9 by 2.1 is the quotient", Join({PushD(7.9), PushD(2.1), {Op(kRem, kD, kD), Conv(kD, kV)}}), "3"},
        {"rem 2^40 by int 3", Join({PushL(int64_t{1} << 40), I32(3), {Op(kRem, kL, kI), Conv(kL, kV)}}), "i64:366503875925"},
        {"INT64_MIN rem -1 wraps", Join({PushL(INT64_MIN), PushL(-1), {Op(kRem, kL, kL), Conv(kL, kV)}}), "i64:-9223372036854775808"},
        {"int -7 mod 3", Join({I32(-7), I32(3), {Op(kMod, kI, kI), Conv(kI, kV)}}), "-1"},
        {"double -7.5 mod 2", Join({PushD(-7.5), PushD(2), {Op(kMod, kD, kD), Conv(kD, kV)}}), "-1.5"},
        {"INT32_MIN mod -1 is 0", Join({I32(INT32_MIN), I32(-1), {Op(kMod, kI, kI), Conv(kI, kV)}}), "0"},
        {"int 3 * ab", Join({I32(3), TextRaw(0), {Op(kMul, kI, kS), Conv(kS, kV)}}), "str:ababab"},
        {"2.9 * ab repeats twice", Join({PushD(2.9), TextRaw(0), {Op(kMul, kD, kS), Conv(kS, kV)}}), "str:abab"},
        {"0 * ab", Join({I32(0), TextRaw(0), {Op(kMul, kI, kS), Conv(kS, kV)}}), "str:"},
        {"-1 * ab", Join({I32(-1), TextRaw(0), {Op(kMul, kI, kS), Conv(kS, kV)}}), "str:"},
        {"ab + cd", Join({TextRaw(0), TextRaw(1), {Op(kAdd, kS, kS), Conv(kS, kV)}}), "str:abcd"},
        {"string vars ab + cd", Join({TextVar(0), TextVar(1), {Op(kAdd, kV, kV)}}), "str:abcd"},
        {"1.5 + 2.7 adds the integer part", Join({PushD(1.5), TextRaw(4), {Op(kAdd, kD, kS), Conv(kD, kV)}}), "3.5"},
        {"int 2 + 3.9", Join({I32(2), TextRaw(5), {Op(kAdd, kI, kS), Conv(kI, kV)}}), "5"},
        {"string var 10 - int 4", Join({TextVar(7), I32(4), {Op(kSub, kV, kI)}}), "6"},
        {"raw string 10 div 4", Join({TextRaw(7), PushD(4), {Op(kDiv, kS, kD), Conv(kD, kV)}}), "2.5"},
        {"bool 0 or bool 1", Join({Bool(0), Bool(1), {Op(kOr, kB, kB), Conv(kB, kV)}}), "bool:1"},
        {"6.7 and int 3", Join({PushD(6.7), I32(3), {Op(kAnd, kD, kI), Conv(kD, kV)}}), "2"},
        {"xor 6 ^ 3", Join({I32(6), I32(3), {Op(kXor, kI, kI), Conv(kI, kV)}}), "5"},
        {"int shl 1 by 40", Join({I32(1), I32(40), {Op(kShl, kI, kI), Conv(kI, kV)}}), "256"},
        {"long shl 1 by 40", Join({PushL(1), PushL(40), {Op(kShl, kL, kL), Conv(kL, kV)}}), "i64:1099511627776"},
        {"long shl 1 by 64", Join({PushL(1), PushL(64), {Op(kShl, kL, kL), Conv(kL, kV)}}), "i64:0"},
        {"long shl 1 by 256", Join({PushL(1), PushL(256), {Op(kShl, kL, kL), Conv(kL, kV)}}), "i64:1"},
        {"int shr -8 by 1", Join({I32(-8), I32(1), {Op(kShr, kI, kI), Conv(kI, kV)}}), "-4"},
        {"int shr -8 by 1 unsigned", Join({I32(-8), I32(1), {Op(kShr, kI, kI, 0, true), Conv(kI, kV)}}), "2147483644"},
        {"int shr -8 by 2 unsigned", Join({I32(-8), I32(2), {Op(kShr, kI, kI, 0, true), Conv(kI, kV)}}), "2147483646"},
        {"long shr -8 by 100", Join({PushL(-8), PushL(100), {Op(kShr, kL, kL), Conv(kL, kV)}}), "i64:-1"},
        {"script: 3 * 4 as strings", Join({TextVar(11), TextVar(12), {Op(kMul, kV, kV, 1)}}), "12"},
        {"script: a + 1", Join({TextVar(13), PushD(1), {Conv(kD, kV), Op(kAdd, kV, kV, 1)}}), "str:a1"},
        {"script: 5 mod 0", Join({PushD(5), PushD(0), {Op(kMod, kD, kD, 1)}}), "nan"},
        {"script: -0 mod 5", Join({PushD(-0.0), PushD(5), {Op(kMod, kD, kD, 1), Conv(kV, kS), Conv(kS, kV)}}), "str:-0"},
        {"script: 5 mod inf", Join({PushD(5), PushD(inf), {Op(kMod, kD, kD, 1)}}), "5"},
        {"script: -8 >>> 1", Join({PushD(-8), PushD(1), {Op(kShr, kD, kD, 1, true)}}), "2147483644"},
        {"script: 1 << 33", Join({PushD(1), PushD(33), {Op(kShl, kD, kD, 1)}}), "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunBoth(c.words), c.result) << c.what;
}

TEST_F(VMArithTest, TypedComparisonUsesTheEpsilonAndTheTextOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A comparison leaves a raw bool, which has to become a variable to count as the result. The
    // kind goes where arithmetic has its mode: 1 to 6 are <, <=, ==, !=, >= and >. The script
    // kinds have their own order, with 7 for <, 9 for <=, 10 for >=, 12 for == and 14 for ===.
    auto set = [](Words left, Words right, int l, int r, int kind) {
        return Join({left, right, {Op(kSet, l, r, kind), Conv(kB, kV)}});
    };
    struct Case {
        const char* what;
        Words words;
        std::string result;
    };
    // A difference of 0.000001 counts as equal, so 1.000001 > 1 is false while >= is true; 0.0001
    // is too much. inf == inf cannot rest on the difference, which would be NaN. NaN makes == and
    // != both false, so one is not the negation of the other. Raw floats are not compared by
    // value: two equal ones are answered as different.
    const Case cases[] = {
        {"0.1 + 0.2 == 0.3", Join({PushD(0.1), PushD(0.2), {Op(kAdd, kD, kD)}, PushD(0.3), {Op(kSet, kD, kD, 3), Conv(kB, kV)}}), "bool:1"},
        {"1 == 1.000001", set(PushD(1), PushD(1.000001), kD, kD, 3), "bool:1"},
        {"1 == 1.0001", set(PushD(1), PushD(1.0001), kD, kD, 3), "bool:0"},
        {"1.000001 > 1", set(PushD(1.000001), PushD(1), kD, kD, 6), "bool:0"},
        {"1.000001 >= 1", set(PushD(1.000001), PushD(1), kD, kD, 5), "bool:1"},
        {"NaN == NaN", set(PushD(nan), PushD(nan), kD, kD, 3), "bool:0"},
        {"NaN != NaN", set(PushD(nan), PushD(nan), kD, kD, 4), "bool:0"},
        {"NaN < 1", set(PushD(nan), PushD(1), kD, kD, 1), "bool:0"},
        {"inf == inf", set(PushD(inf), PushD(inf), kD, kD, 3), "bool:1"},
        {"inf > -inf", set(PushD(inf), PushD(-inf), kD, kD, 6), "bool:1"},
        {"int 5 > raw bool 1", set(I32(5), Bool(1), kI, kB, 6), "bool:1"},
        {"0.6 == raw bool 1 truncates", set(PushD(0.6), Bool(1), kD, kB, 3), "bool:1"},
        {"abc < abd", set(TextRaw(2), TextRaw(3), kS, kS, 1), "bool:1"},
        {"b > abc", set(TextRaw(10), TextRaw(2), kS, kS, 6), "bool:1"},
        {"empty == empty var", set(TextRaw(9), TextVar(9), kS, kV, 3), "bool:1"},
        {"string 10 > int 9", set(TextRaw(7), I32(9), kS, kI, 6), "bool:1"},
        {"string x == int 1", set(TextRaw(8), I32(1), kS, kI, 3), "bool:0"},
        {"string x != int 1", set(TextRaw(8), I32(1), kS, kI, 4), "bool:1"},
        {"undefined == undefined", set(Call(kUndefined, 0), Call(kUndefined, 0), kV, kV, 3), "bool:1"},
        {"undefined <= undefined", set(Call(kUndefined, 0), Call(kUndefined, 0), kV, kV, 2), "bool:1"},
        {"undefined < undefined", set(Call(kUndefined, 0), Call(kUndefined, 0), kV, kV, 1), "bool:0"},
        {"undefined == 0", set(Call(kUndefined, 0), PushD(0), kV, kD, 3), "bool:0"},
        {"undefined != 0", set(Call(kUndefined, 0), PushD(0), kV, kD, 4), "bool:1"},
        {"raw floats ==", set(PushF(1), PushF(1), kF, kF, 3), "bool:0"},
        {"raw floats !=", set(PushF(1), PushF(1), kF, kF, 4), "bool:1"},
        {"same pointer ==", set(Call(kPointer, 0), Call(kPointer, 0), kV, kV, 3), "bool:1"},
        {"kind 0 leaves false", set(PushD(1), PushD(1), kD, kD, 0), "bool:0"},
        {"script NaN < 1", set(PushD(nan), PushD(1), kD, kD, 7), "bool:0"},
        {"script NaN >= 1", set(PushD(nan), PushD(1), kD, kD, 10), "bool:0"},
        {"script 1 < 2", set(PushD(1), PushD(2), kD, kD, 7), "bool:1"},
        {"script 2 <= 2", set(PushD(2), PushD(2), kD, kD, 9), "bool:1"},
        {"script '10' == 10", set(TextVar(7), PushD(10), kV, kD, 12), "bool:1"},
        {"script '10' === 10", set(TextVar(7), PushD(10), kV, kD, 14), "bool:0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunBoth(c.words), c.result) << c.what;
    g_MathEpsilon = 0.01;
    EXPECT_EQ(RunBoth(set(PushD(1), PushD(1.001), kD, kD, 3)), "bool:1") << "the epsilon is read each time";
    // The epsilon is a global that other tests compare with, so it is put back at once.
    g_MathEpsilon = kDefaultMathEpsilon;
}

TEST_F(VMArithTest, ArithmeticFaultsReportTheirMessagesAndNeverTrap)
{
    struct Case {
        const char* what;
        Words words;
        const char* message;
        int code = 255;
    };
    // What counts as zero differs: rem cuts its divisor to an integer, so 0.5 is already zero, and
    // mod refuses a divisor as small as 1e-11. In the messages, :1: stands for a bad right operand
    // and :2: for a bad left one.
    const Case cases[] = {
        {"int 1 div 0", Join({I32(1), I32(0), {Op(kDiv, kI, kI)}}), "DoDiv :: Divide by zero"},
        {"long div 0", Join({PushL(1), PushL(0), {Op(kDiv, kL, kL)}}), "DoDiv :: Divide by zero"},
        {"rem by 0.5", Join({PushD(3), PushD(0.5), {Op(kRem, kD, kD)}}), "DoRem :: Divide by zero"},
        {"mod by 1e-11", Join({PushD(3), PushD(1e-11), {Op(kMod, kD, kD)}}), "DoMod :: Divide by zero"},
        {"int mod 0", Join({I32(3), I32(0), {Op(kMod, kI, kI)}}), "DoMod :: Divide by zero"},
        {"string + int", Join({TextRaw(6), I32(1), {Op(kAdd, kS, kI)}}), "DoAdd :: Execution Error"},
        {"sub abc", Join({PushD(1), TextRaw(2), {Op(kSub, kD, kS)}}), "unable to convert string \"abc\" to float", 1},
        {"div undefined right", Join({PushD(1), Call(kUndefined, 0), {Op(kDiv, kD, kV)}}), "DoDiv :1: undefined value"},
        {"shl pointer right", Join({PushD(1), Call(kPointer, 0), {Op(kShl, kD, kV)}}), "DoShl :: illegal pointer use"},
        {"sub pointer left", Join({Call(kPointer, 0), PushD(1), {Op(kSub, kV, kD)}}), "DoSub :2: illegal pointer use"},
        {"mul undefined", Join({Call(kUndefined, 0), PushD(1), {Op(kMul, kV, kD)}}), "undefined value"},
    };
    // An uncaught error ends the process, so each case runs in a child process. The message is
    // searched for in what the child writes to its error output.
    for (const Case& c : cases)
        EXPECT_EXIT(RunBoth(c.words), testing::ExitedWithCode(c.code), c.message) << c.what;
}

TEST_F(VMArithTest, FailedArithmeticWhileErrorsAreCaughtLeavesZero)
{
    ErrorState.errorsCaught = true;
    struct Case {
        const char* what;
        Words words;
        std::string result;
    };
    // The zero left behind keeps the kind the operation would have had: dividing int64 variables
    // leaves an int64 zero, while rem, mod and sub here leave a number.
    const Case cases[] = {
        {"int div 0 in a variable keeps its kind", Join({I32(7), {Conv(kI, kL), Conv(kL, kV)}, PushL(0), {Conv(kL, kV), Op(kDiv, kV, kV)}}), "i64:0"},
        {"rem by 0 is a number 0", Join({PushD(7), {Conv(kD, kV)}, PushD(0), {Conv(kD, kV), Op(kRem, kV, kV)}}), "0"},
        {"mod of a pointer", Join({Call(kPointer, 0), PushD(2), {Conv(kD, kV), Op(kMod, kV, kV)}}), "0"},
        {"sub abc", Join({PushD(1), {Conv(kD, kV)}, TextVar(2), {Op(kSub, kV, kV)}}), "0"},
    };
    for (const Case& c : cases) {
        ErrorState.errorRaised = false;
        EXPECT_EQ(RunBoth(c.words), c.result) << c.what;
        EXPECT_TRUE(ErrorState.errorRaised) << c.what;
    }
}

// The script-object rows against the results node gives (script_rows.js wrote the
// golden file once).
TEST_F(VMArithTest, ScriptObjectRowsMatchTheIndependentEngine)
{
    struct Form {
        uint32_t word;
        bool compare;
    };
    // Arithmetic words carry mode 1 and leave a variable. Comparisons carry a script kind from 7
    // up and leave a raw bool, so compare tells the row loop to add a conversion.
    const std::map<std::string, Form> forms = {
        {"add", {Op(kAdd, kV, kV, 1), false}}, {"sub", {Op(kSub, kV, kV, 1), false}},
        {"mul", {Op(kMul, kV, kV, 1), false}}, {"div", {Op(kDiv, kV, kV, 1), false}},
        {"mod", {Op(kMod, kV, kV, 1), false}}, {"and", {Op(kAnd, kV, kV, 1), false}},
        {"or", {Op(kOr, kV, kV, 1), false}},   {"xor", {Op(kXor, kV, kV, 1), false}},
        {"shl", {Op(kShl, kV, kV, 1), false}}, {"shr", {Op(kShr, kV, kV, 1), false}},
        {"ushr", {Op(kShr, kV, kV, 1, true), false}},
        {"lt", {Op(kSet, kV, kV, 7), true}},   {"gt", {Op(kSet, kV, kV, 8), true}},
        {"le", {Op(kSet, kV, kV, 9), true}},   {"ge", {Op(kSet, kV, kV, 10), true}},
        {"eq", {Op(kSet, kV, kV, 12), true}},  {"ne", {Op(kSet, kV, kV, 13), true}},
        {"seq", {Op(kSet, kV, kV, 14), true}}, {"sne", {Op(kSet, kV, kV, 15), true}},
    };
    auto operandWords = [](const std::string& operand) {
        // A number follows the "n:" prefix and goes through strtod, which also reads nan, inf and
        // -0. Any other operand has a two-character prefix cut off and is looked up in kTexts, so
        // a text used in the golden file must be listed there.
        if (operand.rfind("n:", 0) == 0)
            return Join({PushD(std::strtod(operand.c_str() + 2, nullptr)), {Conv(kD, kV)}});
        const std::string text = operand.substr(2);
        for (int i = 0; i < static_cast<int>(std::size(kTexts)); ++i)
            if (text == kTexts[i])
                return TextVar(i);
        ADD_FAILURE() << "no text " << text;
        return Words{};
    };
    std::ifstream golden(std::string(VM_TEST_DATA) + "/script_rows.golden");
    std::string line;
    int rows = 0;
    while (std::getline(golden, line)) {
        std::istringstream fields(line);
        std::string name, left, right, expected;
        std::getline(fields, name, '\t');
        std::getline(fields, left, '\t');
        std::getline(fields, right, '\t');
        std::getline(fields, expected, '\t');
        // at() throws on a name the map does not have, so an unknown row fails the test instead of
        // being passed over.
        const Form& form = forms.at(name);
        Words words = Join({operandWords(left), operandWords(right), {form.word}});
        if (form.compare)
            words.push_back(Conv(kB, kV));
        std::string got = RunBoth(words);
        ++rows;
        // If either side is a string or a bool, the two are compared as text with their prefix. A
        // result of the wrong kind then fails too, even when the characters after the prefix
        // agree.
        if (got.rfind("str:", 0) == 0 || got.rfind("bool:", 0) == 0 || expected.rfind("str:", 0) == 0 ||
            expected.rfind("bool:", 0) == 0) {
            EXPECT_EQ(got, expected) << line;
            continue;
        }
        // Numbers compare as doubles: the golden file has the shortest round trip.
        Unit unit = MakeUnit(words);
        // The row is run once more to get at the double itself, since the text from RunBoth may be
        // rounded and could not show a difference in the last digits.
        ScriptValue result;
        SetUnset(&result);
        VM_Execute(unit.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        ASSERT_EQ(ValueKindOf(&result), static_cast<uint32_t>(VALUE_NUMBER)) << line;
        const double want = std::strtod(expected.c_str(), nullptr);
        // NaN needs its own check, because its bits can vary. Other numbers are compared by their
        // bits, which also tells -0 from 0, where == would not.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(result.real)) << line;
        else
            EXPECT_EQ(DoubleBits(result.real), DoubleBits(want)) << line << " got " << got;
    }
    // If the golden file cannot be opened, the loop does not run at all; this keeps such a test
    // from passing.
    EXPECT_GT(rows, 0);
}
