// Script calls, returns and the locals of runs and levels. A return releases only
// the argument slots whose kind holds a payload and leaves the others as they lie; a
// call pads its slots to sixteen with undefined in one copy; runs and levels renew
// locals objects that earlier ones ended with. Each case runs in both loops, and the
// renewed locals run against freshly made ones: what the code shows, the errors it
// raises and what stays referenced must agree.
#include "VMTestSupport.h"

#include "data/DataTestSupport.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CScript.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "InstanceList.h"
#include "JSException.h"
#include "ObjectTable.h"
#include "ResourceBuiltins.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "RunnerHooks.h"
#include "VMHandlers.h"
#include "VMInstall.h"

#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace vmcalls {

std::vector<std::string> g_shown;
RefString* g_held = nullptr;

void Show(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::string joined;
    for (int32_t i = 0; i < count; ++i)
        joined += (i ? "," : "") + Text(arguments[i]);
    g_shown.push_back(joined);
    SetUndefined(result);
}

// Values a deep unit holds at once: more than a stack block (32 KB) has room for.
constexpr int32_t kDeepValues = 2100;

// Whether the running level's block holds the deep unit's stack below its base.
void LevelRoom(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    const VMRegisters* frame = VM_CurrentFrame();
    const bool held = frame && frame->stackBase - frame->stackBlock >= intptr_t{kDeepValues} * kValueSlot;
    SetReal(result, held ? 1.0 : 0.0);
}

// The test's own string, shared with the code.
void Held(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    g_held->IncRef();
    result->str = g_held;
    result->flags = 0;
    result->kind = VALUE_STRING;
}

// The references to the held string besides the test's own.
void Holders(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, g_held->refCount.load() - 1);
}

// The running level's locals object as a new one shows it: slot count, class, the
// cells of its slot map, links, hooks, flags, and whether the object table holds it.
// The object's address is left out: a freshly made one may be the same object.
void DescribeLocals(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    const QZObjectBase* locals = VM_CurrentFrame() ? VM_CurrentFrame()->locals : nullptr;
    std::string text = "none";
    if (locals) {
        const bool tabled = locals->tableIndex >= 0 && ObjectTable.slots[locals->tableIndex] == locals;
        text = std::to_string(locals->slotCount) + " " + (locals->className ? locals->className : "null") + " cells " +
               std::to_string(locals->slotMap ? locals->slotMap->Count() : 0) + " flags " +
               std::to_string(locals->flags) + " kind " + std::to_string(locals->kind) + " default " +
               std::to_string(locals->defaultKind) + " generation " + std::to_string(locals->generation) +
               (locals->scopeNext || locals->prototype || locals->getOwnProperty || locals->slots ? " linked" : "") +
               (tabled ? " tabled" : " untabled");
        for (int32_t i = 0; i < kInternalSlotCount; ++i)
            text += " " + Text(*const_cast<QZObjectBase*>(locals)->InternalSlot(i));
    }
    g_shown.push_back(text);
    SetUndefined(result);
}

// "x" and its argument, made as the code runs: a string only the code holds.
void Fresh(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* arguments)
{
    MakeStringValue(result, ("x" + Text(arguments[0])).c_str());
}

// Runs script 0, then script 1 given the held string, each as a run of its own (as
// a built-in that performs two events does).
void RunScripts(ScriptValue* result, CInstance* self, CInstance* other, int32_t, ScriptValue*)
{
    for (const int32_t n : {0, 1}) {
        ScriptValue given;
        Held(&given, nullptr, nullptr, 0, nullptr);
        ScriptValue left;
        SetUndefined(&left);
        VM_Execute(Script_Data(n)->GetCode(), self, other, &left, nullptr, n, &given, 0, nullptr);
        ReleaseValue(&left);
        ReleaseValue(&given);
    }
    SetUndefined(result);
}

constexpr uint32_t kNoIndex = 1u << 31;
constexpr uint32_t kTargetInWord = 1u << 29;
constexpr uint32_t kPopz = 0x9E050000u;
constexpr int32_t kLocals = 4;

uint32_t LocalRef(int32_t n)
{
    return kNoIndex | kTargetInWord | static_cast<uint32_t>(kVariableSlotIdBase + n);
}

Words PushLocal(int32_t n)
{
    return {0xC005FFF9u, LocalRef(n)};
}

Words PopLocal(int32_t n)
{
    return {0x4555FFF9u, LocalRef(n)};
}

class VMCallsTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        BuiltinGroup_Install(BuiltinGroup::Game, [] {
            // The game names these two; its own code does not run here.
            Code_Function_Add("show_debug_message", Show, 1);
            Code_Function_Add("game_end", Show, -1);
            Code_Function_Add("vm_show", Show, -1);
            Code_Function_Add("vm_held", Held, 0);
            Code_Function_Add("vm_holders", Holders, 0);
            Code_Function_Add("vm_describe_locals", DescribeLocals, 0);
            Code_Function_Add("vm_fresh", Fresh, 1);
            Code_Function_Add("vm_run_scripts", RunScripts, 0);
            Code_Function_Add("vm_room", LevelRoom, 0);
            Code_Function_Add("@@try_hook@@", JS_Builtin_TryHook, 2);
            Code_Function_Add("@@try_unhook@@", JS_Builtin_TryUnhook, 0);
            Code_Function_Add("@@throw@@", JS_Builtin_Throw, 1);
            Code_Function_Add("@@finish_finally@@", JS_Builtin_FinishFinally, 0);
            Resource_RegisterScripts();
        });
        VM_Install();
        VM_Init();
        ASSERT_TRUE(Load(ReadBuiltFixture("vm_game.win"))) << debug.text;
        ASSERT_NE(Script_Data(3), nullptr);
        BuiltinVariable_InitTable();
        BuiltinVariable_MarkFirstGlobal();
        ArgumentVariables_RegisterArguments();
        Code_Function_Find("vm_show", &m_show);
        Code_Function_Find("vm_held", &m_held);
        Code_Function_Find("vm_holders", &m_holders);
        Code_Function_Find("vm_describe_locals", &m_describe);
        m_savedLocalCount = VariableCounts.local;
        VariableCounts.local = kLocals;
        g_held = new RefString("held");
        g_shown.clear();
        RunnerHeadless = true;
        ErrorState.errorsCaught = true;
    }
    void TearDown() override
    {
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        TakeBackQuit();
        ErrorState.errorsCaught = false;
        RuntimeError_ResetState();
        RunnerHeadless = false;
        VariableCounts.local = m_savedLocalCount;
        g_held->DecRef();
        g_held = nullptr;
        VM_Remove();
        EXPECT_EQ(VM_SpareLocalsCount(), 0) << "shutdown deletes the waiting locals";
        GameDataTest::TearDown();
    }

    // Script n (0..3) runs these words, with room for four locals.
    static void SetScript(int32_t n, const Words& words)
    {
        Unit unit = MakeUnit(words, "vm_calls_script");
        unit->localCount = kLocals;
        Script_Data(n)->SetCode(unit.release());
    }
    static Words CallScript(int32_t n, int32_t count)
    {
        return {0xD9020000u | static_cast<uint32_t>(count), static_cast<uint32_t>(100000 + n)};
    }
    uint32_t Argument(const char* name) const
    {
        const int32_t id = FindBuiltinVariable(name);
        EXPECT_GE(id, 0) << name;
        return kNoIndex | kTargetInWord | static_cast<uint32_t>(id);
    }
    Words ShowTop(int32_t count = 1) const { return Join({Call(m_show, count), {kPopz}}); }
    Words PushHeld() const { return Call(m_held, 0); }
    Words ShowHolders() const { return Join({Call(m_holders, 0), ShowTop()}); }
    Words Describe() const { return Join({Call(m_describe, 0), {kPopz}}); }

    struct Outcome {
        std::vector<std::string> shown;
        bool error = false;
        bool operator==(const Outcome&) const = default;
    };
    // A run as an event's: no locals given, none published; caught: its errors stop
    // it, as a debugger's watch's do.
    Outcome Run(const Words& words, bool fast, bool caught = false)
    {
        g_shown.clear();
        ErrorState.errorRaised = false;
        RuntimeError_ResetState();
        ErrorState.errorsCaught = caught;
        Unit unit = MakeUnit(words);
        VMDebuggerPresent = !fast;
        VM_Execute(unit.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        VMDebuggerPresent = false;
        const bool raised = ErrorState.errorRaised;
        ErrorState.errorRaised = false;
        return {g_shown, raised};
    }

    int32_t m_show = -1;
    int32_t m_held = -1;
    int32_t m_holders = -1;
    int32_t m_describe = -1;
    int32_t m_savedLocalCount = 0;
};

// Argument slots holding the held string, a number or nothing, given by the caller or
// written by the script (past the given ones too), through a ret and through an exit:
// after the return nothing but the caller's own values holds the string.
TEST_F(VMCallsTest, AReturnReleasesWhateverItsArgumentSlotsHold)
{
    const uint32_t argument0 = Argument("argument0");
    const uint32_t argument15 = Argument("argument15");
    const uint32_t argumentIndexed = kTargetInWord | static_cast<uint32_t>(FindBuiltinVariable("argument"));
    struct Case {
        const char* what;
        Words arguments; // pushed by the caller, last first
        int32_t count;
        Words script;    // before it returns
        bool exits;      // exit instead of ret
        const char* shown;
    };
    const Words number = Join({PushD(3), {Conv(0, 5)}});
    const Words none;
    const Case cases[] = {
        {"no arguments", none, 0, none, false, "0"},
        {"three numbers", Join({number, number, number}), 3, none, false, "0"},
        {"a string given first", Join({number, PushHeld()}), 2, none, false, "0"},
        {"a string given last of two", Join({PushHeld(), number}), 2, none, false, "0"},
        {"sixteen strings", [&] {
             Words all;
             for (int i = 0; i < 16; ++i)
                 all = Join({all, PushHeld()});
             return all;
         }(), 16, none, false, "0"},
        {"seventeen, the string seventeenth", [&] {
             Words all = PushHeld();
             for (int i = 0; i < 16; ++i)
                 all = Join({all, number});
             return all;
         }(), 17, none, false, "0"},
        {"a string written into a padding slot", number, 1, Join({PushHeld(), {0x4555FFFFu, argument15}}), false, "0"},
        {"a string written over a given number", number, 1, Join({PushHeld(), {0x4555FFFFu, argument0}}), false, "0"},
        {"a string written by index past the given ones",
         none, 0, Join({PushHeld(), {PushI(7)}, {0x4555FFFFu, argumentIndexed}}), false, "0"},
        {"a string given, and the script exits", PushHeld(), 1, none, true, "0"},
        {"a string written, and the script exits", none, 0, Join({PushHeld(), {0x4555FFFFu, argument15}}), true, "0"},
    };
    for (const Case& c : cases) {
        const Words ending = c.exits ? Words{0x9D000000u} : Join({PushD(1), {Conv(0, 5), 0x9C050000u}});
        SetScript(0, Join({c.script, ending}));
        // The script answers 1, or 0 when it exits: shown, then the string's holders.
        const Words caller = Join({c.arguments, CallScript(0, c.count), ShowTop(), ShowHolders()});
        for (const bool fast : {true, false}) {
            const Outcome outcome = Run(caller, fast);
            EXPECT_FALSE(outcome.error) << c.what;
            EXPECT_EQ(outcome.shown, (std::vector<std::string>{c.exits ? "0" : "1", c.shown}))
                << c.what << (fast ? ", fast" : ", stepping");
        }
        EXPECT_EQ(g_held->refCount.load(), 1) << c.what;
    }
}

// A call's given arguments read as given and the slots past them undefined, where
// earlier calls left strings and then numbers (a return leaves numbers where they
// lay) in the same stack bytes.
TEST_F(VMCallsTest, ACallsSlotsReadAsGivenOverWhatEarlierCallsLeft)
{
    const uint32_t argumentIndexed = kTargetInWord | static_cast<uint32_t>(FindBuiltinVariable("argument"));
    const uint32_t argumentCount = kNoIndex | kTargetInWord | static_cast<uint32_t>(FindBuiltinVariable("argument_count"));
    // Script 1 shows argument_count and every one of its sixteen slots.
    Words showAll = {0xC005FFFFu, argumentCount};
    for (int16_t i = 0; i < 16; ++i)
        showAll = Join({showAll, {PushI(i)}, {0xC005FFFFu, argumentIndexed}});
    SetScript(1, Join({showAll, ShowTop(17), PushD(0), {Conv(0, 5), 0x9C050000u}}));
    SetScript(2, Join({PushD(0), {Conv(0, 5), 0x9C050000u}}));
    // The show's first argument is the last pushed: slot 15 first, the count last.
    const auto expect = [](const std::vector<std::string>& given) {
        std::string line;
        for (size_t i = 16; i-- > 0;)
            line += (i < given.size() ? given[i] : std::string("undefined")) + ",";
        return line + std::to_string(given.size());
    };
    for (const int32_t count : {0, 1, 5, 15, 16}) {
        // Sixteen strings through script 2, then sixteen numbers, then script 1.
        Words earlier;
        for (int i = 0; i < 16; ++i)
            earlier = Join({earlier, PushD(90 + i), {Conv(0, 5)}});
        Words strings;
        for (int i = 0; i < 16; ++i)
            strings = Join({strings, PushHeld()});
        Words given;
        std::vector<std::string> texts;
        for (int i = count - 1; i >= 0; --i)
            given = Join({given, PushD(i + 1), {Conv(0, 5)}});
        for (int i = 0; i < count; ++i)
            texts.push_back(std::to_string(i + 1));
        // The numbers go last: a return leaves numbers where they lay.
        const Words caller = Join({strings, CallScript(2, 16), {kPopz}, earlier, CallScript(2, 16), {kPopz}, given,
                                   CallScript(1, count), {kPopz}});
        for (const bool fast : {true, false}) {
            const Outcome outcome = Run(caller, fast);
            EXPECT_FALSE(outcome.error) << count;
            EXPECT_EQ(outcome.shown, std::vector<std::string>{expect(texts)}) << count << (fast ? ", fast" : ", stepping");
        }
        EXPECT_EQ(g_held->refCount.load(), 1) << count;
    }
}

// Runs and script levels with locals: a renewed locals object looks as a new one
// (no cells, links, hooks or flags left from its last life, in the object table while
// it serves) and what the last run left in it is released. Every case runs three times
// in a row with the waiting locals kept, and three times with them deleted before each
// run (each run makes its own); the two must show the same.
TEST_F(VMCallsTest, RenewedLocalsObjectsAreAsFreshOnes)
{
    // Script 3 describes its locals, writes the held string into two of them, reads
    // them back and shows what it read.
    SetScript(3, Join({Describe(), PushHeld(), PopLocal(0), PushHeld(), PopLocal(1), PushLocal(0), PushLocal(1),
                       ShowTop(2), PushD(0), {Conv(0, 5), 0x9C050000u}}));
    struct Case {
        const char* what;
        Words words;
    };
    const Case cases[] = {
        {"a run writes its locals and reads them",
         Join({Describe(), PushHeld(), PopLocal(0), PushD(5), {Conv(0, 5)}, PopLocal(2), PushLocal(0), PushLocal(2),
               ShowTop(2)})},
        {"a run's locals and its script's",
         Join({Describe(), PushD(2), {Conv(0, 5)}, PopLocal(0), CallScript(3, 0), {kPopz}, PushLocal(0), ShowTop(),
               ShowHolders()})},
        {"a script called twice in one run", Join({CallScript(3, 0), {kPopz}, CallScript(3, 0), {kPopz}})},
        {"the held string counted inside the run", Join({Describe(), PushHeld(), PopLocal(1), ShowHolders()})},
    };
    for (const Case& c : cases) {
        for (const bool fast : {true, false}) {
            std::vector<Outcome> kept, fresh;
            VM_FreeSpareLocals();
            for (int round = 0; round < 3; ++round)
                kept.push_back(Run(c.words, fast));
            EXPECT_GT(VM_SpareLocalsCount(), 0) << c.what;
            for (int round = 0; round < 3; ++round) {
                VM_FreeSpareLocals();
                fresh.push_back(Run(c.words, fast));
            }
            EXPECT_EQ(kept, fresh) << c.what << (fast ? ", fast" : ", stepping");
            EXPECT_EQ(g_held->refCount.load(), 1) << c.what;
        }
    }
    // Out of the object table while it waits.
    VM_FreeSpareLocals();
    const int32_t tableCount = ObjectTable.count;
    Run(Join({PushHeld(), PopLocal(0)}), true);
    EXPECT_EQ(VM_SpareLocalsCount(), 1);
    EXPECT_EQ(ObjectTable.count, tableCount);
    EXPECT_EQ(g_held->refCount.load(), 1);
}

int32_t Builtin(const char* name)
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    return id;
}

int32_t Bytes(const Words& words)
{
    return static_cast<int32_t>(words.size() * 4);
}

// The hook's arguments (the finally offset pushed first, each whole) and its result dropped.
Words Hook(int32_t catchAt, int32_t finallyAt)
{
    const auto offset = [](int32_t at) { return Words{0xC0020000u, static_cast<uint32_t>(at), Conv(2, 5)}; };
    return Join({offset(finallyAt), offset(catchAt), Call(Builtin("@@try_hook@@"), 2), {kPopz}});
}

// try { throw vm_fresh(1) } finally { }, its code starting at byte base: the finally
// block drops the value it is entered with and hands the exception on.
Words ThrowThroughFinally(int32_t base)
{
    const Words body = Join({{PushI(1), Conv(2, 5)}, Call(Builtin("vm_fresh"), 1), Call(Builtin("@@throw@@"), 1)});
    const Words finallyBlock = Join({{kPopz}, Call(Builtin("@@try_unhook@@"), 0), {kPopz},
                                     Call(Builtin("@@finish_finally@@"), 0), {kPopz, 0x9D000000u}});
    return Join({Hook(-1, base + Bytes(Hook(0, 0)) + Bytes(body)), body, finallyBlock});
}

// A finally block that hands its exception on to a catch: in the same code, in the
// calling script, and in the run that called script_execute. The catch takes the
// thrown string whole, in each loop, and the exception is finished.
TEST_F(VMCallsTest, AFinallyBlockHandsItsExceptionOnWhole)
{
    const Words catchBlock = Join({ShowTop(), {0x9D000000u}});
    // try { <inner> } catch (e) { vm_show(e) }
    const auto wrapped = [&](const Words& inner) {
        const int32_t catchAt = Bytes(Hook(0, 0)) + Bytes(inner);
        return Join({Hook(catchAt, -1), inner, catchBlock});
    };
    const Words inScript = ThrowThroughFinally(0);
    const struct {
        const char* what;
        Words words;
    } shapes[] = {
        {"same code", wrapped(Join({ThrowThroughFinally(Bytes(Hook(0, 0))), {0x9D000000u}}))},
        {"calling script", wrapped(Join({CallScript(0, 0), {kPopz, 0x9D000000u}}))},
        {"script_execute", wrapped(Join({{PushI(0), Conv(2, 5)}, Call(Builtin("script_execute"), 1),
                                         {kPopz, 0x9D000000u}}))},
    };
    SetScript(0, inScript);
    for (const auto& shape : shapes) {
        for (const bool fast : {true, false}) {
            EXPECT_EQ(Run(shape.words, fast), (Outcome{{"str:x1"}, false}))
                << shape.what << (fast ? ", fast" : ", stepping");
            EXPECT_FALSE(JSException.pending) << shape.what;
            EXPECT_EQ(Text(JSException.value), "str:x1") << shape.what;
            JS_ClearException();
        }
    }
}

// The fast loop tests no room before each instruction: a level's entry reserves
// the deepest stack the check proved for its unit. A unit deeper than what is left
// of the block, run on its own or entered as a script level above others, finds the
// room grown under it, as the stepping loop's per-instruction test finds it.
TEST_F(VMCallsTest, ALevelDeeperThanTheBlockLeftFindsItsRoom)
{
    int32_t room = -1;
    ASSERT_TRUE(Code_Function_Find("vm_room", &room));
    Words deep;
    for (int32_t i = 0; i < kDeepValues; ++i)
        deep = Join({deep, PushD(i), {Conv(0, 5)}});
    deep = Join({deep, Call(room, 0), ShowTop()});
    for (int32_t i = 0; i < kDeepValues; ++i)
        deep.push_back(kPopz);
    const Words shallow = Join({PushD(7), {Conv(0, 5)}, PushD(8), {Conv(0, 5)}});
    const struct {
        const char* what;
        Words words;
    } cases[] = {
        {"a run", deep},
        {"a script level", Join({shallow, CallScript(0, 0), {kPopz, kPopz, kPopz}})},
        {"a script level with arguments", Join({shallow, CallScript(0, 2), {kPopz}})},
    };
    SetScript(0, deep);
    for (const auto& c : cases) {
        for (const bool fast : {true, false}) {
            const Outcome outcome = Run(c.words, fast);
            EXPECT_EQ(outcome.shown, std::vector<std::string>{"1"}) << c.what << (fast ? ", fast" : ", stepping");
            EXPECT_FALSE(outcome.error) << c.what;
        }
    }
}

} // namespace vmcalls
} // namespace

namespace {
namespace vmcalls {

// for (;;) { try { vm_held() + script0() } catch (e) { } } in an event's code, inside
// with (self) or not, script0 called as a level of the same run and throwing. The
// player quits: the quit is taken at the message pump the jump to the catch counts
// (or, in the other parity of the branch count, at the loop's branch). The called
// level is gone by then; what the event's code holds on its stack must be released
// by the event's own slots, not by those of the throw's offset in the script.
TEST_F(VMCallsTest, AQuitTakenAtACatchsJumpReleasesTheCatchingCodesOwnSlots)
{
    const int32_t unhook = Builtin("@@try_unhook@@");
    // The throw's offset in the script (8) names a place of the event's code that
    // proves nothing of what its stack holds there (a conversion before the held
    // string is pushed, or inside a push's operand).
    SetScript(0, Join({{PushI(1), Conv(2, 5)}, Call(Builtin("@@throw@@"), 1)}));
    const auto jump = [](uint32_t opcode, int32_t from, int32_t to) {
        return opcode << 24 | (static_cast<uint32_t>(to - from) & 0x7FFFFFu);
    };
    const auto loop = [&](bool with) {
        // Inside a with-block the held string lies below the record (past a record
        // nothing is proved) and the body adds a raw number.
        Words words = with ? Join({PushD(0), {0x9E000000u}, PushHeld(), {PushI(-1), 0}}) : Words{};
        const auto here = [&] { return static_cast<int32_t>(words.size()); };
        const int32_t pushenv = here() - 1;
        const int32_t start = here();
        const Words body = Join({with ? PushD(1.5) : PushHeld(), CallScript(0, 0),
                                 {kPopz, with ? 0x9E000000u : kPopz}, Call(unhook, 0), {kPopz}});
        const int32_t catchAt = start + static_cast<int32_t>(Hook(0, 0).size() + body.size()) + 1;
        words = Join({words, Hook(catchAt * 4, -1), body});
        Append(words, {jump(0xB6, here(), start)});
        words = Join({words, {kPopz}, Call(unhook, 0), {kPopz}});
        Append(words, {jump(0xB6, here(), start)});
        if (with) {
            // The with-block's end, never reached: the loop ends only on the quit.
            words[static_cast<size_t>(pushenv)] = jump(0xBA, pushenv, here());
            Append(words, {jump(0xBB, here(), start), kPopz});
        }
        return words;
    };
    for (const bool with : {false, true}) {
        for (const bool atCatch : {true, false}) {
            for (const bool fast : {true, false}) {
                const std::string what = std::string(with ? "inside with" : "outside with") +
                                         (atCatch ? ", at the catch's jump" : ", at the loop's branch") +
                                         (fast ? ", fast" : ", stepping");
                // Two branches a turn: the loop's and the catch's jump. The count is
                // set so that the pumping one is the catch's jump (or the loop's).
                VMBranchCount = kVMBranchesPerPump * 1000 - (atCatch ? 1 : 2);
                const int32_t before = g_held->refCount.load();
                RunnerQuitRequested = true;
                const Outcome outcome = Run(loop(with), fast);
                TakeBackQuit();
                EXPECT_FALSE(outcome.error) << what;
                EXPECT_EQ(g_held->refCount.load(), before) << what;
                EXPECT_FALSE(JSException.pending) << what;
                JS_ClearException();
            }
        }
    }
}

// A level that ends leaves nothing of its stack behind, however it ends: an exit
// (as in a switch's case), a ret that copies nothing, a ret of a value with more
// below it, the end of its code. The held string is back to the test's reference,
// and a string made in the level is freed (the leak check).
TEST_F(VMCallsTest, ALevelReleasesWhatItsStackHoldsHoweverItEnds)
{
    const Words fresh = Join({{PushI(2), Conv(2, 5)}, Call(Builtin("vm_fresh"), 1)});
    const struct {
        const char* route;
        Words script;
    } routes[] = {
        {"exit", Join({PushHeld(), fresh, {0x9D000000u}})},
        {"a ret that copies nothing", Join({PushHeld(), fresh, {0x9C0F0000u}})},
        {"a ret of a value", Join({PushHeld(), fresh, {PushI(3), Conv(2, 5), 0x9C050000u}})},
        {"the end of its code", Join({PushHeld(), fresh})},
    };
    for (const auto& route : routes) {
        SetScript(0, route.script);
        for (const bool fast : {true, false}) {
            const Words caller = Join({CallScript(0, 0), {kPopz}, CallScript(0, 0), {kPopz}, CallScript(0, 0), {kPopz}});
            const int32_t before = g_held->refCount.load();
            const Outcome outcome = Run(caller, fast);
            EXPECT_FALSE(outcome.error) << route.route;
            EXPECT_EQ(g_held->refCount.load(), before) << route.route << (fast ? ", fast" : ", stepping");
            EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << route.route << (fast ? ", fast" : ", stepping");
        }
    }
}

// A call by script id 499999 names its script by its first argument, which it
// takes off the stack: a string there (forged code; compiled code passes a number)
// names no script and stops the run, and nothing holds it afterwards.
TEST_F(VMCallsTest, ACallThatNamesItsScriptByItsFirstArgumentReleasesIt)
{
    SetScript(0, {PushI(1), Conv(2, 5)});
    const Words byArgument = {0xD9020002u, 499999u};
    for (const bool fast : {true, false}) {
        const int32_t before = g_held->refCount.load();
        Run(Join({PushHeld(), PushHeld(), byArgument, {kPopz}}), fast, true);
        EXPECT_EQ(g_held->refCount.load(), before) << (fast ? "fast" : "stepping");
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << (fast ? "fast" : "stepping");
    }
}

// try { vm_run_scripts() } catch (e) { vm_show(e) }: the first run throws to the
// caller's catch, so the second starts with the exception pending for a catch
// further out. It runs nothing (its first instruction ran, a call shown), and the
// catch takes the exception.
TEST_F(VMCallsTest, ARunStartedWithAnExceptionPendingRunsNothing)
{
    SetScript(0, Join({{PushI(1), Conv(2, 5)}, Call(Builtin("vm_fresh"), 1), Call(Builtin("@@throw@@"), 1)}));
    SetScript(1, Join({ShowTop(0), {0xC005FFFFu, Argument("argument0")}, ShowTop(), {0x9D000000u}}));
    const Words body = Join({Call(Builtin("vm_run_scripts"), 0), {kPopz, 0x9D000000u}});
    const Words caller = Join({Hook(Bytes(Hook(0, 0)) + Bytes(body), -1), body, ShowTop(), {0x9D000000u}});
    for (const bool fast : {true, false}) {
        const int32_t before = g_held->refCount.load();
        EXPECT_EQ(Run(caller, fast), (Outcome{{"str:x1"}, false})) << (fast ? "fast" : "stepping");
        EXPECT_EQ(g_held->refCount.load(), before) << (fast ? "fast" : "stepping");
        EXPECT_FALSE(JSException.pending);
        JS_ClearException();
    }
}

} // namespace vmcalls
} // namespace

namespace {
namespace vmcalls {

// Code placed at a word index: a part of a unit builds its own offsets from it.
using Part = std::function<Words(int32_t base)>;

// The current room, for the test's with-blocks: instances added one by one.
class Room {
public:
    Room() : m_saved(CurrentRoomInstances) { CurrentRoomInstances = &m_lists; }
    ~Room()
    {
        for (const auto& instance : m_instances)
            InstanceList_Remove(&m_lists.active, instance.get());
        CurrentRoomInstances = m_saved;
    }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    void Add()
    {
        m_instances.push_back(
            std::make_unique<CInstance>(0.0f, 0.0f, 100001 + static_cast<int32_t>(m_instances.size()), -1, false));
        InstanceList_Append(&m_lists.active, m_instances.back().get());
    }

private:
    RoomInstanceLists m_lists;
    RoomInstanceLists* m_saved;
    std::vector<std::unique_ptr<CInstance>> m_instances;
};

// with (all) { body }, over the room's instances.
Words WithAll(int32_t base, const Part& body)
{
    const Words inner = body(base + 2);
    const auto size = static_cast<uint32_t>(inner.size());
    return Join({{PushI(-3), 0xBA000000u | (size + 1)}, inner, {0xBB000000u | (-size & 0x7FFFFFu)}});
}

// try { body } catch (e) { vm_show(e) }; the body leaves the stack as it found it.
Words TryCatch(int32_t base, const Part& body, int32_t show)
{
    const int32_t unhook = Builtin("@@try_unhook@@");
    const auto hookSize = static_cast<int32_t>(Hook(0, 0).size());
    const Words normal = Join({body(base + hookSize), Call(unhook, 0), {kPopz}});
    const Words catchBlock = Join({Call(show, 1), {kPopz}, Call(unhook, 0), {kPopz}});
    const int32_t catchAt = base + hookSize + static_cast<int32_t>(normal.size()) + 1;
    return Join({Hook(catchAt * 4, -1), normal, {0xB6000000u | static_cast<uint32_t>(catchBlock.size() + 1)},
                 catchBlock});
}

// Catches of throws from inside a with-block, in every arrangement of the two:
// the with-block around the try or inside it, the throw in place, in a level the
// code calls or in a run of script_execute, and the with-block in that level or
// run. Above the with-block's record the code holds the test's string and a
// string made as it runs; every catch (and every run that a throw to a catch
// further out ends) releases both, over one instance, two and three (each form of
// the record, and the record of two after its first pass).
TEST_F(VMCallsTest, ACatchReleasesWhatLiesAboveAWithBlocksRecord)
{
    const int32_t fresh = Builtin("vm_fresh");
    const Words held = Join({PushHeld(), {PushI(3), Conv(2, 5)}, Call(fresh, 1)});
    const Words dropHeld = {kPopz, kPopz};
    const Words scriptExecute = Join({{PushI(0), Conv(2, 5)}, Call(Builtin("script_execute"), 1)});
    // Script 0 throws 7; script 1 throws it from inside a with-block.
    const Part throwHere = [&](int32_t) {
        return Join({held, {PushI(7), Conv(2, 5)}, Call(Builtin("@@throw@@"), 1)});
    };
    const Part throwInLevel = [&](int32_t) { return Join({held, CallScript(0, 0), {kPopz}, dropHeld}); };
    const Part throwInRun = [&](int32_t) { return Join({held, scriptExecute, {kPopz}, dropHeld}); };
    SetScript(0, Join({{PushI(7), Conv(2, 5)}, Call(Builtin("@@throw@@"), 1)}));
    const Words withThrowing = WithAll(0, throwHere);
    const auto withInside = [&](const Part& body) {
        return [&, body](int32_t base) { return WithAll(base, body); };
    };
    const auto tryInside = [&](const Part& body) {
        return [&, body](int32_t base) { return TryCatch(base, body, m_show); };
    };
    const struct {
        const char* what;
        Words words;
        bool perInstance; // the catch lies inside the with-block: one catch a pass
        const Words* script1;
    } arrangements[] = {
        {"with { try { throw } }", WithAll(0, tryInside(throwHere)), true, nullptr},
        {"with { try { level that throws } }", WithAll(0, tryInside(throwInLevel)), true, nullptr},
        {"with { try { script_execute that throws } }", WithAll(0, tryInside(throwInRun)), true, nullptr},
        {"try { with { throw } }", TryCatch(0, withInside(throwHere), m_show), false, nullptr},
        {"try { with { level that throws } }", TryCatch(0, withInside(throwInLevel), m_show), false, nullptr},
        {"try { with { script_execute that throws } }", TryCatch(0, withInside(throwInRun), m_show), false, nullptr},
        {"try { level: with { throw } }",
         TryCatch(0, [&](int32_t) { return Join({CallScript(1, 0), {kPopz}}); }, m_show), false, &withThrowing},
        {"try { script_execute: with { throw } }",
         TryCatch(0, [&](int32_t) { return Join({{PushI(1), Conv(2, 5)}, Call(Builtin("script_execute"), 1), {kPopz}}); },
                  m_show),
         false, &withThrowing},
    };
    Room room;
    for (int32_t count = 1; count <= 3; ++count) {
        room.Add();
        for (const auto& arrangement : arrangements) {
            SetScript(1, arrangement.script1 ? *arrangement.script1 : Words{0x9D000000u});
            for (const bool fast : {true, false}) {
                const std::string what = std::string(arrangement.what) + ", " + std::to_string(count) +
                                         " instance(s)" + (fast ? ", fast" : ", stepping");
                const int32_t before = g_held->refCount.load();
                const Outcome outcome = Run(arrangement.words, fast);
                EXPECT_EQ(outcome, (Outcome{std::vector<std::string>(arrangement.perInstance ? count : 1, "7"), false}))
                    << what;
                EXPECT_EQ(g_held->refCount.load(), before) << what;
                EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << what;
                EXPECT_FALSE(JSException.pending) << what;
                JS_ClearException();
            }
        }
    }
}

// The other releases step across the record too: a run stopped inside a with-block
// (a call of a built-in that does not exist, its errors caught as a watch's are),
// and one quit at the pump of a branch inside it, in the run's own code and in a
// level.
TEST_F(VMCallsTest, AStopOrAQuitInsideAWithBlockReleasesWhatLiesAboveItsRecord)
{
    const Words held = Join({PushHeld(), {PushI(3), Conv(2, 5)}, Call(Builtin("vm_fresh"), 1)});
    const Words stop = Join({held, Call(99999, 0)});
    const Words quit = Join({held, {0xB6000000u}}); // b to itself: the pump quits
    const struct {
        const char* what;
        Words words;
        Words script;
        bool quits;
    } ends[] = {
        {"a stop", WithAll(0, [&](int32_t) { return stop; }), {}, false},
        {"a quit", WithAll(0, [&](int32_t) { return quit; }), {}, true},
        {"a stop in a level", Join({CallScript(0, 0), {kPopz}}), WithAll(0, [&](int32_t) { return stop; }), false},
        {"a quit in a level", Join({CallScript(0, 0), {kPopz}}), WithAll(0, [&](int32_t) { return quit; }), true},
    };
    Room room;
    for (int32_t count = 1; count <= 3; ++count) {
        room.Add();
        for (const auto& end : ends) {
            SetScript(0, end.script.empty() ? Words{0x9D000000u} : end.script);
            for (const bool fast : {true, false}) {
                const std::string what = std::string(end.what) + ", " + std::to_string(count) + " instance(s)" +
                                         (fast ? ", fast" : ", stepping");
                const int32_t before = g_held->refCount.load();
                VMBranchCount = kVMBranchesPerPump * 1000 - 1;
                RunnerQuitRequested = end.quits;
                const Outcome outcome = Run(end.words, fast, true);
                RunnerQuitRequested = false;
                EXPECT_EQ(outcome.error, !end.quits) << what;
                EXPECT_EQ(g_held->refCount.load(), before) << what;
                EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << what;
            }
        }
    }
}

} // namespace vmcalls
} // namespace
