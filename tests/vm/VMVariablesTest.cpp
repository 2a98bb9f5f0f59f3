// Variable access and with-blocks in bytecode, over a room of instances: stores
// and reads by every kind of target in both run loops, the argument scopes, the
// failures with their messages (bad ids and argument numbers included), and the
// instances a with-block visits, in order, with self and other put back.
#include "VMTestSupport.h"

#include "interface/InstanceScene.h"

#include "ArgumentVariables.h"
#include "BuiltinVariables.h"
#include "CodeChunks.h"
#include "CodeFunction.h"
#include "GarbageCollector.h"
#include "GlobalVariables.h"
#include "InstanceTarget.h"
#include "JSObject.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "VMInstall.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#if defined(ENGINE_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests, whose
// helpers have the same names.
namespace variables {

// The script functions are plain function pointers and cannot capture a test's locals, so what
// they see is collected in globals that SetUp clears.
std::vector<std::string> g_joined;
// Compares by address: two visits are equal only when they name the same two instances, whatever
// their contents.
struct Visit {
    CInstance* self;
    CInstance* other;
    bool operator==(const Visit&) const = default;
};
// In the order of the calls, so a comparison checks the order of a with-block as well as its
// members.
std::vector<Visit> g_visits;

// Adds one line of text for each call, with the arguments in the order the function receives them.
// The one pushed last is the first, so pushing 3, 2, 1 gives "1,2,3".
void JoinArguments(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    std::string joined;
    for (int32_t i = 0; i < count; ++i)
        joined += (i ? "," : "") + Text(arguments[i]);
    g_joined.push_back(joined);
    SetReal(result, count);
}

// Placed in a with-block and once more after it, this shows which instances the block ran for and
// what self and other were afterwards.
void NoteSelf(ScriptValue* result, CInstance* self, CInstance* other, int32_t, ScriptValue*)
{
    g_visits.push_back({self, other});
    SetReal(result, 0);
}

// What TheObject hands out. The test that sets it also frees it and puts null back; while it is
// null, the function returns a value of object kind that holds no object.
QZObjectBase* g_object = nullptr;

void TheObject(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // The payload, flags and kind are all written by hand, so a null object is still marked as an
    // object. That is the very case the with-block has to refuse.
    result->obj = g_object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

bool GetX(CInstance* instance, int32_t, ScriptValue* out)
{
    SetReal(out, instance->x);
    return true;
}

// Reads the real field without looking at the kind, so the value stored through it must be a
// number, as in the tests here.
bool SetX(CInstance* instance, int32_t, ScriptValue* value)
{
    instance->x = static_cast<float>(value->real);
    return true;
}

// Never touches the instance, so it can be read when there is none.
bool GetSpeed(CInstance*, int32_t, ScriptValue* out)
{
    SetReal(out, 30);
    return true;
}

// These numbers are the order of the Code_Function_Add calls in SetUp, and Call refers to the
// functions by them.
enum Builtin : int32_t { kJoin, kSelf, kObjectValue };

constexpr int32_t kObject = 1;
constexpr int32_t kOtherObject = 2;
// Slot numbers count separately in each scope. kTotal is 1 because local slot 0 is named
// "arguments", which the test of the argument scopes fills.
constexpr int32_t kHp = 3;       // instance slot
constexpr int32_t kScore = 0;    // global slot
constexpr int32_t kTotal = 1;    // local slot
constexpr int32_t kLocals = 4;

// With this bit clear the access takes an array index from the stack.
constexpr uint32_t kNoIndex = 1u << 31;
// Adds the first instance id to the target, because an instance id is too large for the 16-bit
// field that holds the target.
constexpr uint32_t kAddBase = 1u << 30;
// With this bit clear the target is popped from the stack and the one in the instruction is not
// used.
constexpr uint32_t kTargetInWord = 1u << 29;

// A reference to slot n (id 100000 + n) with the target in the word, no index.
uint32_t Ref(int32_t n, uint32_t bits = kNoIndex | kTargetInWord)
{
    // Ref(kTotal) is 0xA00186A1: the two top flags and the id 100001.
    return bits | static_cast<uint32_t>(kVariableSlotIdBase + n);
}

uint32_t Target(int32_t target)
{
    // The casts cut the target to 16 bits without sign extension: -7 becomes 0x0000FFF9. As a
    // plain uint32_t it would be 0xFFFFFFF9 and overwrite the opcode and type bits when it is
    // or-ed in.
    return static_cast<uint16_t>(static_cast<int16_t>(target));
}

// push.v target.ref
Words PushVar(int32_t target, uint32_t ref)
{
    return {0xC0050000u | Target(target), ref};
}

// pop with (first, second) types: first .v takes the reference first, first .i the value.
Words Pop(int first, int second, int32_t target, uint32_t ref)
{
    // The second type goes into bits 20 to 23 and the first into bits 16 to 19. Pop(5, 5, -1, ref)
    // starts with 0x4555FFFF and Pop(5, 0, -5, ref) with 0x4505FFFB.
    return {0x45000000u | static_cast<uint32_t>(second) << 20 | static_cast<uint32_t>(first) << 16 | Target(target), ref};
}

Words Number(double value)
{
    // A double constant converted to a variable, the form a pop with two .v types expects.
    return Join({PushD(value), {Conv(0, 5)}});
}

Words Show(int32_t count = 1)
{
    // The second word discards the call's result, so repeated use does not let the stack grow.
    return Join({Call(kJoin, count), {0x9E050000u}});
}

// A fatal error ends the process at once, with the scene's object types still made.
void KeepTheSceneAtExit()
{
#if defined(ENGINE_ASAN)
    // The exit skips TearDown, so the leak checker would report the types in the child process and
    // could change its exit code.
    for (const int32_t index : {kObject, kOtherObject})
        __lsan_ignore_object(ObjectType_Find(index));
#endif
}

// Builds a small game around the instance scene: three functions, one global and one instance
// variable, four locals and two object types. Runs take bytecode made by hand and leave their
// traces in g_joined and g_visits.
class VMVariablesTest : public InstanceScene {
protected:
    void SetUp() override
    {
        InstanceScene::SetUp();
        // The order gives the functions the numbers in Builtin.
        Code_Function_Add("vm_join", JoinArguments, -1);
        Code_Function_Add("vm_self", NoteSelf, 0);
        Code_Function_Add("vm_object", TheObject, 0);
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("score", kScopeGlobal, kScore);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        // The place in this array is the local's slot number: "total" stands at 1, which is
        // kTotal. The names also appear in the expected error messages.
        static const char* const kLocalNames[] = {"arguments", "total", "i", "j"};
        const CodeLocalsRecord locals{"vm_test_unit", kLocals, kLocalNames};
        Code_Variable_LoadCodeLocals(&locals, 1);
        VariableCounts.local = kLocals;
        ResetGlobalVariableFlags();
        // Stands in for self when global code runs, and its four slots include kHp, which is 3.
        g_GlobalObject = AllocObjectBase(4, VALUE_UNSET, false);
        AddNamedType(kObject, "oThing");
        AddNamedType(kOtherObject, "oOther");
        VM_Install();
        VM_Init();
        RunnerHeadless = true;
        g_joined.clear();
        g_visits.clear();
    }
    void TearDown() override
    {
        // Checked before the VM is removed: a run, also one stopped by an error, has to give back
        // its stack blocks.
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        // Several tests turn this on. Left on, a later test that expects the process to end would
        // see the error caught instead.
        ErrorState.errorsCaught = false;
        RuntimeError_ResetState();
        VM_Remove();
        FreeObject(g_GlobalObject, false);
        g_GlobalObject = nullptr;
        GlobalVariableFlags_Free();
        VariableCounts = VariableCountValues();
        RunnerHeadless = false;
        InstanceScene::TearDown();
    }

    // Runs in both loops with self and other; answers the fast loop's joins.
    std::vector<std::string> RunBoth(const Words& words, CInstance* self, CInstance* other = nullptr,
                                     QZObjectBase* locals = nullptr, int32_t count = 0, ScriptValue* arguments = nullptr)
    {
        std::vector<std::string> first;
        // The fast loop goes first and its joins are the reference for the stepping loop.
        // Instances are not reset in between, so the second run starts with what the first one
        // stored; bytecode passed here should store a value before it relies on it.
        for (const bool fast : {true, false}) {
            g_joined.clear();
            Unit unit = MakeUnit(words);
            // This flag chooses the stepping loop. It is cleared right after the run so that
            // nothing later steps by accident.
            VMDebuggerPresent = !fast;
            VM_Execute(unit.get(), self, other, nullptr, locals, count, arguments, 0, nullptr);
            VMDebuggerPresent = false;
            if (fast)
                first = g_joined;
            else
                EXPECT_EQ(g_joined, first) << "the stepping loop differs";
        }
        return first;
    }
};

TEST_F(VMVariablesTest, StoresAndReadsByEveryTargetAgreeInBothLoops)
{
    CInstance* a = InRoom(kObject);
    CInstance* b = InRoom(kOtherObject);
    // The id is not known beforehand, so the cases work out the 16-bit target from it by taking
    // kFirstInstanceId away.
    const uint32_t idA = static_cast<uint32_t>(a->id);
    struct Case {
        const char* what;
        Words words;
        std::string shown;
    };
    // Where two values are shown, the last push comes first: "8,i64:9" means the 9 kept its int64
    // kind and the 8 became a number. In the rotation case 3, 2, 1 are pushed and would show as
    // "1,2,3"; the top value 1 sinks below the others, which gives "2,3,1". A target popped from
    // the stack needs a reference without kTargetInWord.
    const Case cases[] = {
        {"local through the fast store and push.v",
         Join({Number(5), Pop(5, 5, -7, Ref(kTotal)), PushVar(-7, Ref(kTotal)), Show()}), "5"},
        {"pop.i.d stores the double pushed after the reference, push.l reads it",
         Join({PushD(2.5), Pop(2, 0, -7, Ref(kTotal)), {0xC1050000u, Ref(kTotal)}, Show()}), "2.5"},
        {"pop.v.d stores the double pushed before the reference, push.g reads the global",
         Join({PushD(7), Pop(5, 0, -5, Ref(kScore)), {0xC2050000u, Ref(kScore)}, Show()}), "7"},
        {"pop.v.l keeps an int64, pop.i.l makes a number",
         Join({PushL(9), Pop(5, 3, -7, Ref(kTotal)), PushVar(-7, Ref(kTotal)), PushL(8), Pop(2, 3, -7, Ref(kTotal)),
               PushVar(-7, Ref(kTotal)), Show(2)}),
         "8,i64:9"},
        {"self, read by object index and by instance id",
         Join({Number(3), Pop(5, 5, -1, Ref(kHp)), PushVar(kObject, Ref(kHp)),
               PushVar(static_cast<int32_t>(idA) - kFirstInstanceId, Ref(kHp, kNoIndex | kTargetInWord | kAddBase)),
               Show(2)}),
         "3,3"},
        {"other, and a target popped from the stack",
         Join({Number(4), Pop(5, 5, -2, Ref(kHp)), {PushI(kOtherObject)}, PushVar(0, Ref(kHp, kNoIndex)), Show()}), "4"},
        {"an element of an instance array",
         Join({Number(9), {PushI(2)}, Pop(5, 5, -1, Ref(kHp, kTargetInWord)), {PushI(2)},
               PushVar(-1, Ref(kHp, kTargetInWord)), Show()}),
         "9"},
        {"global-or-self without a global flag is self",
         Join({Number(6), Pop(5, 5, -6, Ref(kHp)), PushVar(-1, Ref(kHp)), PushVar(-6, Ref(kHp)), Show(2)}), "6,6"},
        {"instance id in the immediate plus 100000",
         Join({Number(11), Pop(5, 5, static_cast<int32_t>(idA) - kFirstInstanceId, Ref(kHp, kNoIndex | kTargetInWord | kAddBase)),
               PushVar(-1, Ref(kHp)), Show()}),
         "11"},
        {"local then self falls back to self",
         Join({Number(12), Pop(5, 5, -1, Ref(kHp)), PushVar(-8, Ref(kHp)), Show()}), "12"},
        {"the rotation form sinks the top value",
         Join({Number(3), Number(2), Number(1), {0x055F0008u}, Show(3)}), "2,3,1"},
    };
    for (const Case& c : cases) {
        // a is self and b is other throughout. Each is the only instance of its object, so a read
        // by object index can reach no other instance.
        const std::vector<std::string> shown = RunBoth(c.words, a, b);
        EXPECT_EQ(shown, std::vector<std::string>{c.shown}) << c.what;
    }
    // Looks at b without bytecode: the store to target -2 must have reached it, and the later
    // stores to self must have left its 4 alone.
    ScriptValue hp;
    SetUnset(&hp);
    EXPECT_TRUE(GetVariableDirect(b, kVariableSlotIdBase + kHp, kNoArrayIndex, &hp));
    EXPECT_EQ(Text(hp), "4") << "other was written";
}

// Target -7 is a local of the running level, -11 starts at that level and -12 looks for the scope
// that holds the slot.
TEST_F(VMVariablesTest, ScopeAndEnclosingLocals)
{
    CInstance* a = InRoom(kObject);
    // The scope chain starts at the running level's locals: a scope store lands
    // there, and all three local reads find it; the store made it deletable.
    EXPECT_EQ(RunBoth(Join({Number(3), Pop(5, 5, -11, Ref(kTotal)), PushVar(-7, Ref(kTotal)),
                            PushVar(-11, Ref(kTotal)), PushVar(-12, Ref(kTotal)), Show(3), Pop(5, 8, -11, Ref(kTotal)),
                            Show()}),
                      a),
              (std::vector<std::string>{"3,3,3", "bool:1"}));
    // -12 writes the enclosing scope that holds the slot; a local delete answers
    // whether it held undefined.
    QZObjectBase* outer = CreateLocalsObject(kLocals);
    // The slot is set in the outer scope only, so a store through -12 has a reason to pass the
    // inner one by.
    SetReal(outer->GetSlot(kTotal + 1), 1);
    outer->GetSlot(kTotal + 1)->flags = 7;
    QZObjectBase* inner = CreateLocalsObject(kLocals);
    // This link is what makes outer the scope around inner; without it the search ends at inner.
    inner->scopeNext = outer;
    // The first value is the outer slot after the store. The second is the answer to deleting
    // kTotal in the inner level, where nothing was ever stored.
    EXPECT_EQ(RunBoth(Join({Number(8), Pop(5, 5, -12, Ref(kTotal + 1)), PushVar(-12, Ref(kTotal + 1)), Show(),
                            Pop(5, 8, -7, Ref(kTotal)), Show()}),
                      a, a, inner),
              (std::vector<std::string>{"8", "bool:0"}));
    // Reading 8 back through -12 would also work if the store had landed in inner, so the outer
    // slot itself is checked.
    EXPECT_EQ(Text(*outer->GetSlot(kTotal + 1)), "8");
    FreeObject(inner, false);
    FreeObject(outer, false);
}

// Shows the two groups of built-ins side by side: one read from an instance, the other
// engine-wide.
TEST_F(VMVariablesTest, BuiltinVariablesNeedAnInstanceWhenTheyAreAnInstances)
{
    BuiltinVariable_InitTable();
    AddBuiltinVariable("x", &GetX, &SetX);
    // The mark splits the table: x, with id 0, needs an instance, and speed_of_room, with id 1,
    // does not.
    BuiltinVariable_MarkFirstGlobal();
    AddBuiltinVariable("speed_of_room", &GetSpeed, nullptr);
    CInstance* a = InRoom(kObject);
    a->x = 5;
    const uint32_t x = kNoIndex | kTargetInWord | 0;
    // The engine-wide value 30 is pushed first and x second, so the text is "9,30".
    EXPECT_EQ(RunBoth(Join({Number(9), Pop(5, 5, -1, x), {0xC3050000u, 1u}, PushVar(-1, x), Show(2)}), a),
              std::vector<std::string>{"9,30"});
    EXPECT_EQ(a->x, 9.0f);
    // The global object as self (global initialisation code) has slots but no x;
    // push.b of an instance variable has no instance at all.
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    // An ordinary instance variable works on the global object, which shows that the failures
    // below come from x and not from the object being used as self.
    EXPECT_EQ(RunBoth(Join({Number(4), Pop(5, 5, -1, Ref(kHp)), PushVar(-1, Ref(kHp)), Show()}), global),
              std::vector<std::string>{"4"});
    // A caught error stops the run and sets errorRaised; uncaught it would end the test process.
    ErrorState.errorsCaught = true;
    for (const Words& words : {Join({PushVar(-1, x), Show()}), Join({Number(1), Pop(5, 5, -1, x)}),
                               Join({{0xC3050000u, 0u}, Show()})}) {
        // The flag stays set until it is cleared, so without this the second and third case would
        // pass on the first one's error.
        ErrorState.errorRaised = false;
        EXPECT_TRUE(RunBoth(words, global).empty());
        EXPECT_TRUE(ErrorState.errorRaised);
    }
}

// The instance group's engine-wide variables are read by push.b with no instance;
// the group's others still need one.
TEST_F(VMVariablesTest, PushBuiltinReadsTheInstanceGroupsEngineWideVariables)
{
    BuiltinVariable_InitTable();
    // Takes id 0, so a lookup that answers 0 for one of the other names would be noticed below.
    AddBuiltinVariable("x", &GetX, &SetX);
    ArgumentVariables_RegisterEventData();
    ArgumentVariables_RegisterEngine();
    // Comes after the registrations on purpose: the engine-wide names then lie in the instance
    // group, below the first global id, which is the case under test.
    BuiltinVariable_MarkFirstGlobal();
    // Runner is shared by the whole process, so its values are saved here and the four changed
    // fields put back after the run.
    const RunnerState saved = Runner;
    // Four different values, so that a mix-up of two variables shows in the text.
    Runner.asyncLoadMap = 3;
    Runner.eventDataMap = 4;
    Runner.deltaTime = 16667;
    Runner.displayAACapability = 6;
    Words words;
    for (const char* name : {"async_load", "event_data", "delta_time", "display_aa", "webgl_enabled"}) {
        const int32_t id = FindBuiltinVariable(name);
        ASSERT_GT(id, 0) << name;
        ASSERT_LT(id, BuiltinVariable_FirstGlobal()) << name;
        words = Join({words, {0xC3050000u, kNoIndex | kTargetInWord | static_cast<uint32_t>(id)}});
    }
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    ErrorState.errorsCaught = true;
    // The names are pushed in the order of the list and shown in reverse: webgl_enabled 1,
    // display_aa 6, delta_time 16667, event_data 4 and async_load 3.
    EXPECT_EQ(RunBoth(Join({words, Show(5)}), global), std::vector<std::string>{"1,6,16667,4,3"});
    EXPECT_FALSE(ErrorState.errorRaised);
    Runner.asyncLoadMap = saved.asyncLoadMap;
    Runner.eventDataMap = saved.eventDataMap;
    Runner.deltaTime = saved.deltaTime;
    Runner.displayAACapability = saved.displayAACapability;
    // Id 0 is x. It lies in the same group but belongs to an instance, so being in the group is
    // not enough to be read without one.
    EXPECT_TRUE(RunBoth(Join({{0xC3050000u, kNoIndex | kTargetInWord}, Show()}), global).empty());
    EXPECT_TRUE(ErrorState.errorRaised) << "x needs an instance";
}

// An argument reference holds the depth in bits 8 to 15 and the argument's number in the low byte:
// 0x0102 is argument 2 one level out, 0x0001 argument 1 of the running level.
TEST_F(VMVariablesTest, ArgumentsByDepth)
{
    CInstance* a = InRoom(kObject);
    // One level out: a locals object whose arguments object holds 10, 20, 30.
    QZObjectBase* store = AllocObjectBase(3, VALUE_UNSET, true);
    for (int32_t i = 0; i < 3; ++i)
        SetReal(&store->slots[i], 10.0 * (i + 1));
    QZObjectBase* arguments = AllocObjectBase(0, VALUE_UNSET, false);
    // An arguments object keeps its elements in a separate store object, reached through an
    // internal slot, so both have to be built by hand.
    SetObjectValue(arguments->InternalSlot(kElementStoreSlot), store);
    QZObjectBase* outer = CreateLocalsObject(kLocals);
    // Local slot 0 is the one named "arguments", and this is where an access from an inner level
    // finds the outer arguments.
    SetObjectValue(outer->GetSlot(0), arguments);
    QZObjectBase* inner = CreateLocalsObject(kLocals);
    inner->scopeNext = outer;

    // The running level's own arguments. The string needs its payload freed at the end, the number
    // does not.
    ScriptValue given[2];
    SetReal(&given[0], 1);
    MakeStringValue(&given[1], "two");
    // In order of pushing: 30 from one level out, "two" from this level, and argument 0 after 5
    // was stored to it. Shown in reverse this is "5,str:two,30".
    const Words words = Join({PushVar(-13, kNoIndex | kTargetInWord | 0x0102), PushVar(-13, kNoIndex | kTargetInWord | 0x0001),
                              Number(5), Pop(5, 5, -13, kNoIndex | kTargetInWord | 0x0000),
                              PushVar(-13, kNoIndex | kTargetInWord | 0x0000), Show(3)});
    EXPECT_EQ(RunBoth(words, a, a, inner, 2, given), std::vector<std::string>{"5,str:two,30"});
    // The bytecode stored 5 to argument 0; the caller's array still has 1.
    EXPECT_EQ(Text(given[0]), "1") << "the run's arguments are its own copies";

    // A store one level out writes the arguments object's element.
    RunBoth(Join({Number(7), Pop(5, 5, -13, kNoIndex | kTargetInWord | 0x0100)}), a, a, inner);
    // Element 0 was 10 and is now 7: an outer argument is written in its object, not in a copy as
    // the run's own arguments are.
    EXPECT_EQ(Text(store->slots[0]), "7");

    FreeValuePayload(&given[1]);
    // The test created these four objects with the collector off, so each is freed here by itself.
    FreeObject(inner, false);
    FreeObject(outer, false);
    FreeObject(arguments, false);
    FreeObject(store, false);
}

// With errors not caught, a failed access prints its message and ends the process with code 255.
// Each case therefore runs in a child process of its own.
TEST_F(VMVariablesTest, FailedAccessesStopTheGameWithTheirMessages)
{
    // The cases switch the collector on in the child only, so the parent has to start and stay
    // with it off.
    ASSERT_FALSE(GC_IsEnabled());
    struct Case {
        const char* what;
        Words words;
        const char* message;
        bool collector = true; // with the collector off, any unset read stops first
    };
    // The messages are regular expressions, which is why brackets and dots are escaped. The first
    // number in brackets is the variable's id: 100001 is local slot 1, 100003 the instance slot hp
    // and 100004 the first id past the four locals. In the last case 0x0301 means argument 1 at
    // depth 3, hence '1 / 3'.
    const Case cases[] = {
        {"an unset local with the collector off", PushVar(-7, Ref(kTotal)),
         R"(Variable <unknown_object>\.total\(100001, -2147483648\) not set before reading it\.)", false},
        {"an unset read of an object with no instance, collector off", PushVar(kObject, Ref(kHp)),
         R"(Variable oThing\.hp\(100003, -2147483648\) not set before reading it\.)", false},
        {"an object with no instance", PushVar(kObject, Ref(kHp)),
         R"(Unable to find any instance for object index '1' name 'oThing')"},
        {"push.l of an unset local", {0xC1050000u, Ref(kTotal)},
         R"(local variable total\(100001, -2147483648\) not set before reading it\.)"},
        {"push.g of an unset global", {0xC2050000u, Ref(kScore)},
         R"(global variable name 'score' index \(100000\) not set before reading it\.)"},
        {"a pop to all", Join({Number(1), Pop(5, 5, -3, Ref(kHp))}),
         R"(Pop :: Execution Error - Variable references invalid object \(-3\)\.hp)"},
        {"push.b one past the last built-in", {0xC3050000u, 0u},
         R"(DoPushBuiltin :: variable index is out of range 0 max is 0)"},
        {"noone", PushVar(-4, Ref(kHp)), R"(Unable to find any instance for object index '-4')"},
        {"a local id past the unit's locals", PushVar(-7, Ref(kLocals)),
         R"(Push :: Execution Error - Variable Get -7\.<unknown variable>\(100004, -2147483648\))"},
        {"an argument number past the argument slots", PushVar(-13, kNoIndex | kTargetInWord | 0x00C8),
         R"(Push :: Execution Error - Variable Get -13)"},
        {"an id between the built-ins and the slots", PushVar(kObject, kNoIndex | kTargetInWord | 50000),
         R"(Push :: Execution Error - Variable Get 1)"},
        {"a store to a local id past the unit's locals", Join({Number(1), Pop(5, 5, -7, Ref(kLocals + 2))}),
         R"(Pop :: Execution Error - Variable set failed)"},
        {"an argument scope that does not exist", Join({Number(1), Pop(5, 5, -13, kNoIndex | kTargetInWord | 0x0301)}),
         R"(Unable to find any instance for argument scope '1 / 3')"},
    };
    for (const Case& c : cases) {
        // The child inherits the prepared scene, so the statement only has to set the collector
        // and run. Self and other are null, since these cases name their target themselves or need
        // none.
        EXPECT_EXIT(
            {
                KeepTheSceneAtExit();
                GC_SetEnabled(c.collector);
                Unit unit = MakeUnit(c.words);
                VM_Execute(unit.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
            },
            testing::ExitedWithCode(255), c.message)
            << c.what;
    }
}

TEST_F(VMVariablesTest, ReadsThatFailWhileErrorsAreCaughtStopTheRunWithoutTouchingMemory)
{
    // The counterpart to the test above: the same kinds of failure must now end only the run and
    // leave the process alive for the checks.
    ErrorState.errorsCaught = true;
    CInstance* a = InRoom(kObject);
    // Each failing read is the last thing the run does.
    const Words cases[] = {
        Join({PushVar(-13, kNoIndex | kTargetInWord | 0x00FF), Show()}),
        Join({PushVar(-7, Ref(1000)), Show()}),
        Join({PushVar(-1, kNoIndex | kTargetInWord | 20000), Show()}),
        Join({{0xC3050000u, 0x0FFFFFFFu}, Show()}),
    };
    for (const Words& words : cases) {
        ErrorState.errorRaised = false;
        // Show follows each failing read, so an empty list proves that the run stopped at the read
        // and did not go on with a made-up value.
        EXPECT_TRUE(RunBoth(words, a).empty());
        EXPECT_TRUE(ErrorState.errorRaised);
    }
}

// push.i target; pushenv; { vm_self } popenv; vm_self
Words WithOver(int32_t target)
{
    // The jumps count words. Pushenv at word 1 jumps 4 ahead to popenv at word 5 when there is
    // nothing to visit, and popenv jumps back 3 to the body at word 2. The body is a two-word call
    // and the word that discards its result; a change in its length means changing both jumps.
    return Join({{PushI(static_cast<int16_t>(target)), 0xBA000004u}, Call(kSelf, 0),
                 {0x9E050000u, 0xBB7FFFFDu}, Call(kSelf, 0), {0x9E050000u}});
}

// Up to two instances are visited in the order they were made, larger groups in reverse. Zero
// instances must skip the body and still leave self and other as they were.
TEST_F(VMVariablesTest, WithBlocksVisitInTheirOrderAndPutSelfAndOtherBack)
{
    CInstance* self = InRoom(kOtherObject);
    CInstance* other = InRoom(kOtherObject);
    std::vector<CInstance*> things;
    for (int32_t count = 0; count <= 4; ++count) {
        if (count > 0)
            things.push_back(InRoom(kObject));
        // The third instance has been added by now, so the next round has four. Three are run by
        // the tests below, with an all target and with a break.
        if (count == 3)
            continue;
        std::vector<CInstance*> order = things;
        // After the skip above this applies to four instances only: the newest is expected first.
        if (count >= 3)
            std::reverse(order.begin(), order.end());
        for (const bool fast : {true, false}) {
            g_visits.clear();
            Unit unit = MakeUnit(WithOver(kObject));
            VMDebuggerPresent = !fast;
            VM_Execute(unit.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
            VMDebuggerPresent = false;
            std::vector<Visit> expected;
            // Inside the block, other is the self from outside it.
            for (CInstance* instance : order)
                expected.push_back({instance, self});
            // From the call after the block: the pair the run was started with.
            expected.push_back({self, other});
            EXPECT_EQ(g_visits, expected) << count << " instances";
        }
    }
}

// Goes through the special targets, single instances by id and targets that match nothing.
TEST_F(VMVariablesTest, WithTargetsOtherThanObjects)
{
    CInstance* self = InRoom(kOtherObject);
    CInstance* other = InRoom(kOtherObject);
    CInstance* thing = InRoom(kObject);
    // Marked instances must be passed over, both when named by id and when all instances are
    // visited.
    CInstance* gone = InRoom(kObject, kInstanceMarked);
    struct Case {
        int32_t target;
        std::vector<Visit> body;
    };
    // Target -1 gives self as its own other, and -2 swaps the two. For -3 the three unmarked
    // instances come newest first: thing, other, self. A target that finds nothing has an empty
    // body and only the visit after the block remains.
    const Case cases[] = {
        {-1, {{self, self}}},
        {-2, {{other, self}}},
        {-4, {}},
        {-20, {}},
        {thing->id, {{thing, self}}},
        {gone->id, {}},
        {99, {}},
        {-3, {{thing, self}, {other, self}, {self, self}}},
    };
    for (const Case& c : cases) {
        g_visits.clear();
        // The target is pushed as a full 32-bit constant, since the ids of thing and gone do not
        // fit the 16 bits WithOver uses. The constant takes one word more, but the jumps are
        // relative and stay the same.
        Unit unit = MakeUnit(Join({{0xC0020000u, static_cast<uint32_t>(c.target), 0xBA000004u}, Call(kSelf, 0),
                                   {0x9E050000u, 0xBB7FFFFDu}, Call(kSelf, 0), {0x9E050000u}}));
        VM_Execute(unit.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
        std::vector<Visit> expected = c.body;
        expected.push_back({self, other});
        EXPECT_EQ(g_visits, expected) << "target " << c.target;
    }
    // The object-value form: the body runs once with the object as self.
    g_object = AllocObjectBase(0, VALUE_UNSET, false);
    g_visits.clear();
    // 0xBA800004 has the same jump of 4 as 0xBA000004, and the extra bit selects the form that
    // takes an object value from the stack.
    Unit object = MakeUnit(Join({Call(kObjectValue, 0), {0xBA800004u}, Call(kSelf, 0), {0x9E050000u, 0xBB7FFFFDu},
                                 Call(kSelf, 0), {0x9E050000u}}));
    VM_Execute(object.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(g_visits, (std::vector<Visit>{{reinterpret_cast<CInstance*>(g_object), self}, {self, other}}));
    FreeObject(g_object, false);
    // The loop below depends on this: with null here, Call(kObjectValue, 0) gives an object value
    // that holds no object.
    g_object = nullptr;
    // A value that is no object: a number (an instance id), or an object value that
    // holds none (a collector game's creation that made nothing).
    for (const Words& value : {Number(1), Call(kObjectValue, 0)}) {
        EXPECT_EXIT(
            {
                KeepTheSceneAtExit();
                Unit unit = MakeUnit(Join({value, {0xBA800004u}, Call(kSelf, 0), {0x9E050000u, 0xBB7FFFFDu}}));
                VM_Execute(unit.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
            },
            testing::ExitedWithCode(255), "FOo");
    }
    // Locals and globals are no instances to run a block for, and each target has a message of its
    // own.
    EXPECT_EXIT(
        {
            KeepTheSceneAtExit();
            Unit unit = MakeUnit(WithOver(-7));
            VM_Execute(unit.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
        },
        testing::ExitedWithCode(255), "Cannot use local in with statement");
    EXPECT_EXIT(
        {
            KeepTheSceneAtExit();
            Unit unit = MakeUnit(WithOver(-5));
            VM_Execute(unit.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
        },
        testing::ExitedWithCode(255), "Cannot use global in with statement");
}

// A with-block gathers from the object's list and from the instances waiting to be moved to an
// object, so one instance can turn up in both.
TEST_F(VMVariablesTest, AnInstanceBothListedAndPendingRunsOnce)
{
    CInstance* self = InRoom(kOtherObject);
    CInstance* first = InRoom(kObject);
    CInstance* second = InRoom(kObject);
    // Changed into the object this step (instance_change to its own object) and still
    // in its list: collected twice, run once (it moves to the end of the with-list).
    first->ChangeObject(kObject);
    Unit unit = MakeUnit(WithOver(kObject));
    VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
    // Without the duplicate the order would be first, second, as for any two instances; here first
    // has moved behind second.
    EXPECT_EQ(g_visits, (std::vector<Visit>{{second, self}, {first, self}, {self, self}}));
    // The list is global and would carry the entry, which points to this test's instance, into the
    // next test.
    ChangedInstancesList.Clear();
}

// Leaving a block early must undo everything a normal end undoes: put self and other back and
// release the array of instances.
TEST_F(VMVariablesTest, ABreakOutOfThreeInstancesFreesTheArrayAndRestoresSelfAndOther)
{
    CInstance* self = InRoom(kOtherObject);
    CInstance* other = InRoom(kOtherObject);
    // push.i; pushenv; { vm_self; popenv (leave); b out } popenv; vm_self
    const Words words = Join({{PushI(kObject), 0xBA000006u}, Call(kSelf, 0),
                              {0x9E050000u, 0xBBF00000u, 0xB6000002u, 0xBB7FFFFBu}, Call(kSelf, 0), {0x9E050000u}});
    // Three instances, and enough that the array is a heap block of its own, which
    // the allocator counts (and LeakSanitizer would see).
    CInstance* last = nullptr;
    // The count only grows, so 3 has to come before 80.
    for (const int32_t count : {3, 80}) {
        // last ends up as the newest instance. Groups of three or more are visited newest first,
        // so it is the one the body sees before the break.
        while (static_cast<int32_t>(ObjectType_Find(kObject)->allInstances.Count()) < count)
            last = InRoom(kObject);
        {
            // The first run grows the with-list's and the stack pool's storage.
            Unit unit = MakeUnit(words);
            // Storage that grows here is kept for later runs. Without this run the growth would
            // count as blocks left behind in the measured ones.
            VM_Execute(unit.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
        }
        for (const bool fast : {true, false}) {
            g_visits.clear();
            // Taken before the unit is made, and compared after the unit is gone, so the unit's
            // own memory does not enter the difference.
            const int64_t blocks = MemoryManager::HeapBlockCount();
            Unit unit = MakeUnit(words);
            VMDebuggerPresent = !fast;
            VM_Execute(unit.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
            VMDebuggerPresent = false;
            unit.reset();
            // One visit inside the block, although many instances were waiting, and then the outer
            // pair again.
            EXPECT_EQ(g_visits, (std::vector<Visit>{{last, self}, {self, other}})) << count;
            EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks) << count << " instances: the array is freed";
        }
    }
    // A run stopped inside the block (an error while errors are caught) frees it too.
    ErrorState.errorsCaught = true;
    const int64_t blocks = MemoryManager::HeapBlockCount();
    // The body reads a local id past the unit's locals, which raises the error while the array of
    // 80 instances is still in use and popenv is never reached.
    Unit stopped = MakeUnit(Join({{PushI(kObject), 0xBA000004u}, PushVar(-7, Ref(kLocals)), {0x9E050000u, 0xBB7FFFFDu}}));
    VM_Execute(stopped.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(ErrorState.errorRaised);
    // Has to go before the blocks are counted, since the count was taken before it was made.
    stopped.reset();
    EXPECT_EQ(MemoryManager::HeapBlockCount(), blocks);
    // A forged record (a -1 word the bytecode pushed itself) never runs: the stack
    // check refuses it when it loads.
    Unit forged = MakeUnit(Join({PushL(0), PushL(0x1000), PushL(0), PushL(-1), {0xBB000000u}}));
    VM_Execute(forged.get(), self, other, nullptr, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(forged->bytecode->refused);
}

} // namespace variables
} // namespace
