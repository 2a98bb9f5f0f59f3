// The variable-name registries: define, resolve and slot names as one table of
// cases, slots by object with and without the collector, reads that never add,
// local tables, the debugger's look-up, and names that share a 31-bit hash.
#include "Hash.h"
#include "InterfaceTestSupport.h"
#include "ObjectAlloc.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// No object lives at either address, so nothing may read through these marks. They only have to
// differ: GlobalObjectMark equals g_GlobalObject during a test, while InstanceMark does not and so
// takes the instance route.
QZObjectBase* const GlobalObjectMark = reinterpret_cast<QZObjectBase*>(0x4000);
QZObjectBase* const InstanceMark = reinterpret_cast<QZObjectBase*>(0x8000);

const char* const MovePlayerLocals[] = {"dx", "dy"};
const char* const SecondsLocals[] = {"total"};
// A local's position in its name list is its slot, so "dy" at position 1 has the id 100001. The
// counts 2 and 1 are written by hand and must match the arrays, which carry no length of their
// own.
const CodeLocalsRecord Locals[] = {
    {"kzl_Script_move_player", 2, MovePlayerLocals},
    {"kzl_Script_seconds", 1, SecondsLocals},
};

// Built-ins x, y, room; globals seeds, win (capacity 3); instance hsp, vsp
// (capacity 4) and "arguments" past the capacity, as the loader defines them.
class CodeVariableTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // The registries only compare the global object's address.
        g_GlobalObject = GlobalObjectMark;
        // Built-in ids follow the order of adding: x is 0, y is 1 and room is 2. The tables below
        // and the ids 3 and 4 in the last test depend on that order.
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", &NoOpGetter, &NoOpSetter);
        AddBuiltinVariable("y", &NoOpGetter, &NoOpSetter);
        BuiltinVariable_MarkFirstGlobal();
        AddBuiltinVariable("room", &NoOpGetter, &NoOpSetter);
        // After the defines below, one global slot and two instance slots stay free. Later tests
        // fill them: "started" gets global slot 2, "menu" instance slot 2.
        Code_Variable_Init(3, 4);
        ASSERT_EQ(Code_Variable_Define("seeds", kScopeGlobal, 0), 100000);
        ASSERT_EQ(Code_Variable_Define("win", kScopeGlobal, 1), 100001);
        ASSERT_EQ(Code_Variable_Define("hsp", kScopeInstance, 0), 100000);
        ASSERT_EQ(Code_Variable_Define("vsp", kScopeInstance, 1), 100001);
        // This slot lies past the instance capacity of 4, yet the name can be found afterwards. It
        // does not add to the instance count, which stays at 2.
        ASSERT_EQ(Code_Variable_Define("arguments", kScopeInstance, kArgumentsSlot), 100000 + kArgumentsSlot);
        Code_Variable_LoadCodeLocals(Locals, 2);
    }
    void TearDown() override
    {
        // Cleared so that the made-up address does not outlive the test and get used as a real
        // object.
        g_GlobalObject = nullptr;
        InterfaceTest::TearDown();
    }
};

TEST_F(CodeVariableTest, DefineLookUpOnlyFindsGlobalsThenInstancesThenBuiltins)
{
    // "win" and "vsp" share the id 100001 because globals and instance variables number their
    // slots separately. An id means nothing without its scope.
    const std::pair<const char*, int32_t> cases[] = {
        {"seeds", 100000}, {"win", 100001}, {"vsp", 100001}, {"arguments", 100000 + kArgumentsSlot},
        {"x", 0},          {"room", 2},     {"unknown", -1},
    };
    // The slot 12345 is a decoy. Had the look-up stored the name or used the slot, the answer
    // would be 112345.
    for (const auto& [name, id] : cases)
        EXPECT_EQ(Code_Variable_Define(name, kScopeLookUp, 12345), id) << name;
    // Local and other scopes store nothing but still answer slot + 100000.
    EXPECT_EQ(Code_Variable_Define("loc", kScopeLocal, 3), 100003);
    // The local define just above answered an id but left no name behind, so the look-up misses
    // it.
    EXPECT_EQ(Code_Variable_Define("loc", kScopeLookUp, 0), -1);
    EXPECT_EQ(Code_Variable_GlobalCount(), 2);
    EXPECT_EQ(Code_Variable_InstanceCount(), 2);
}

TEST_F(CodeVariableTest, SlotNamesByScope)
{
    GameHeader.collectorEnabled = false;
    // Ids from 100000 up are slots and lower ones are built-ins, which decides the text for a
    // miss: 100003 is an unknown variable, 99999 an unknown built-in. The code name matters only
    // in the rows with a local scope.
    const struct {
        const char* code;
        int32_t scope;
        int32_t id;
        const char* name;
    } cases[] = {
        {nullptr, kScopeGlobal, 100000, "seeds"},
        {nullptr, kScopeGlobal, 100001, "win"},
        {nullptr, kScopeGlobal, 100002, "<unknown variable>"},
        {nullptr, kScopeInstance, 100001, "vsp"},
        {nullptr, kScopeOtherInstance, 100000, "hsp"},
        {nullptr, kScopeStaticInstance, 100000, "hsp"},
        {nullptr, 100007, 100001, "vsp"},  // an instance id as the scope
        {nullptr, kScopeInstance, 100000 + kArgumentsSlot, "arguments"},  // through the map
        {nullptr, kScopeInstance, 100003, "<unknown variable>"},
        {nullptr, kScopeInstance, 0, "x"},
        {nullptr, kScopeInstance, 2, "room"},
        {nullptr, kScopeInstance, 3, "<unknown built-in variable>"},
        {nullptr, kScopeInstance, 99999, "<unknown built-in variable>"},
        {nullptr, kScopeInstance, -1, "<unknown built-in variable>"},
        {"kzl_Script_move_player", kScopeLocal, 100001, "dy"},
        {"kzl_Script_move_player", kScopeLocalAlt, 100000, "dx"},
        {"kzl_Script_move_player", kScopeLocal, 100002, "<unknown variable>"},
        {"kzl_Script_nothing", kScopeLocal, 100000, "<unknown variable>"},
        {nullptr, -3, 100000, "<unknown variable>"},
        {nullptr, kScopeLookUp, 100000, "<unknown variable>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Code_Variable_SlotName(c.code, c.scope, c.id), c.name) << c.scope << " " << c.id;
}

TEST_F(CodeVariableTest, LocalsOfAScriptsOwnCodeFoundThroughItsDefiningScriptWithTheCollector)
{
    // The hook answers the bare script name, while the locals are recorded under
    // "kzl_Script_seconds". Finding "total" therefore also shows that the look-up gets from one
    // form to the other.
    InterfaceHooks.definingScriptName = [](const char* code) -> const char* {
        return std::strcmp(code, "kzl_Script_seconds_inner") == 0 ? "seconds" : nullptr;
    };
    GameHeader.collectorEnabled = false;
    EXPECT_STREQ(Code_Variable_SlotName("kzl_Script_seconds_inner", kScopeLocal, 100000), "<unknown variable>");
    GameHeader.collectorEnabled = true;
    EXPECT_STREQ(Code_Variable_SlotName("kzl_Script_seconds_inner", kScopeLocal, 100000), "total");
    // The hook answers null for this code, so there is no script whose locals could be tried.
    EXPECT_STREQ(Code_Variable_SlotName("kzl_Script_other", kScopeLocal, 100000), "<unknown variable>");
}

TEST_F(CodeVariableTest, ResolveHandsOutIdsInTheOrderNamesAreFirstMet)
{
    // Built-ins answer their own ids and use up no number, and the second "c" gets its first id
    // again. Six look-ups therefore leave three resolved names.
    const std::pair<const char*, int32_t> cases[] = {
        {"x", 0}, {"c", 100000}, {"cam", 100001}, {"room", 2}, {"c", 100000}, {"camera_left", 100002},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(Code_Variable_Resolve(name), id) << name;
    EXPECT_EQ(Code_Variable_ResolvedCount(), 3);

    // Games of the older code layout name every slot id through this list.
    NewCodeLayout = false;
    // The fixture defined "win" as global slot 1, but with the old layout the same id names "cam",
    // the second name resolved above.
    EXPECT_STREQ(Code_Variable_SlotName(nullptr, kScopeGlobal, 100001), "cam");
    EXPECT_STREQ(Code_Variable_SlotName(nullptr, kScopeInstance, 100003), "<unknown variable>");
    // Init leaves the resolved names.
    Code_Variable_Init(1, 1);
    // If Init had emptied the list, this name would be the first one met and would get 100000.
    EXPECT_EQ(Code_Variable_Resolve("camera_left"), 100002);
}

TEST_F(CodeVariableTest, SlotsOfTheGlobalObjectDependOnTheCollector)
{
    GameHeader.collectorEnabled = false;
    // "win" is already defined and keeps slot 1; "started" is new and takes the free slot 2.
    EXPECT_EQ(Code_Variable_GetOrAddSlot(GlobalObjectMark, "win"), 1);
    EXPECT_EQ(Code_Variable_GetOrAddSlot(GlobalObjectMark, "started"), 2);
    EXPECT_EQ(Code_Variable_GlobalCount(), 3);
    EXPECT_EQ(Code_Variable_FindSlot(GlobalObjectMark, "hsp"), -1) << "instance names are not global names";
    EXPECT_EQ(Code_Variable_GetOrAddSlot(InstanceMark, "vsp"), 1);
    EXPECT_EQ(Code_Variable_GetOrAddSlot(InstanceMark, "menu"), 2);
    EXPECT_EQ(Code_Variable_FindInstanceSlot("menu"), 2);
    EXPECT_STREQ(Code_Variable_SlotName(nullptr, kScopeInstance, 100002), "menu");

    GameHeader.collectorEnabled = true;
    // With the collector on, a new name of the global object goes into the instance table. Slots 0
    // to 2 hold hsp, vsp and menu, so it gets 3, and the global count stays at 3.
    EXPECT_EQ(Code_Variable_GetOrAddSlot(GlobalObjectMark, "fullscreen"), 3);
    EXPECT_EQ(Code_Variable_FindInstanceSlot("fullscreen"), 3);
    EXPECT_EQ(Code_Variable_FindGlobalSlot("fullscreen"), -1);
    EXPECT_EQ(Code_Variable_GlobalCount(), 3);
}

TEST_F(CodeVariableTest, ReadsNeverAddNames)
{
    for (QZObjectBase* object : {GlobalObjectMark, InstanceMark}) {
        // A hundred names are far more than the capacities of 3 and 4, so a look-up that added
        // names would show in the counts below.
        for (int i = 0; i < 100; ++i) {
            const std::string name = "probe" + std::to_string(i);
            EXPECT_EQ(Code_Variable_FindSlot(object, name.c_str()), -1);
        }
    }
    EXPECT_EQ(Code_Variable_FindInstanceSlot("probe1"), -1);
    EXPECT_EQ(Code_Variable_FindGlobalSlot("probe1"), -1);
    EXPECT_EQ(Code_Variable_FindForDebugger("probe1", 3), -1);
    EXPECT_STREQ(Code_Variable_SlotName(nullptr, kScopeInstance, 100002), "<unknown variable>");
    EXPECT_EQ(Code_Variable_GlobalCount(), 2);
    EXPECT_EQ(Code_Variable_InstanceCount(), 2);
    EXPECT_EQ(Code_Variable_ResolvedCount(), 0);
}

TEST_F(CodeVariableTest, AddedNamesFillEmptySlotsFirstAndGrowByEight)
{
    Code_Variable_Init(0, 3);
    Code_Variable_Define("b", kScopeInstance, 2);
    // The count covers the empty slots below the highest one used: "b" in slot 2 alone makes it 3.
    EXPECT_EQ(Code_Variable_InstanceCount(), 3);
    EXPECT_EQ(Code_Variable_GetOrAddSlot(InstanceMark, "first"), 0);
    EXPECT_EQ(Code_Variable_GetOrAddSlot(InstanceMark, "second"), 1);
    // Slots 3 to 19 lie past the capacity of 3, so the table has to grow on the way, and the
    // numbering must go on without a gap.
    for (int i = 3; i < 20; ++i)
        EXPECT_EQ(Code_Variable_GetOrAddSlot(InstanceMark, ("n" + std::to_string(i)).c_str()), i);
    EXPECT_STREQ(Code_Variable_SlotName(nullptr, kScopeInstance, 100019), "n19");
    // A global slot past the capacity is answered but not stored.
    EXPECT_EQ(Code_Variable_Define("far", kScopeGlobal, 5), 100005);
    EXPECT_EQ(Code_Variable_FindGlobalSlot("far"), -1);
}

TEST_F(CodeVariableTest, DebuggerLooksUpByKind)
{
    InterfaceHooks.runningCodeName = [] { return "kzl_Script_move_player"; };
    // The two defines use different slots, so the answer tells which registry gave it: 100002 is
    // the global, 100003 the instance variable.
    Code_Variable_Define("both", kScopeGlobal, 2);
    Code_Variable_Define("both", kScopeInstance, 3);
    // Kind 0 finds globals and built-ins, 1 instance variables, 2 locals and built-ins. Kind 3
    // searches across them and prefers the instance variable to the global, as "both" shows.
    const struct {
        const char* name;
        int32_t kind;
        int32_t id;
    } cases[] = {
        {"x", 0, 0},          {"x", 2, 0},
        {"vsp", 1, 100001},   {"vsp", 0, -1},    {"vsp", 3, 100001},
        {"seeds", 0, 100000}, {"seeds", 1, -1},  {"seeds", 3, 100000},
        {"both", 3, 100003},  {"both", 0, 100002},
        {"dy", 2, 100001},    {"dy", 3, 100001}, {"dy", 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Code_Variable_FindForDebugger(c.name, c.kind), c.id) << c.name << " kind " << c.kind;
    InterfaceHooks.runningCodeName = nullptr;
    EXPECT_EQ(Code_Variable_FindForDebugger("dy", 2), -1) << "no code running, no locals";
}

// Two names with one 31-bit hash, found by brute force.
std::pair<std::string, std::string> HashTwins()
{
    std::unordered_map<uint32_t, std::string> seen;
    // The loop needs no limit: the mask leaves 2^31 hashes, so names must repeat one in the end.
    // With a well-spread hash that takes some tens of thousands of names.
    for (int i = 0;; ++i) {
        std::string name = "var" + std::to_string(i);
        const uint32_t hash = Hash_String(name.c_str()) & 0x7FFFFFFFu;
        // On a clash emplace keeps the entry it has, so the iterator leads to the earlier name,
        // and the pair is two different names.
        auto [it, added] = seen.emplace(hash, name);
        if (!added)
            return {it->second, name};
    }
}

TEST_F(CodeVariableTest, NamesWithTheSameHashStayDistinct)
{
    const auto [a, b] = HashTwins();
    // These two checks guard the premise. Without a real clash the rest would pass and prove
    // nothing.
    ASSERT_NE(a, b);
    ASSERT_EQ(Hash_String(a.c_str()) & 0x7FFFFFFFu, Hash_String(b.c_str()) & 0x7FFFFFFFu);

    AddBuiltinVariable(a.c_str(), &NoOpGetter, nullptr);
    AddBuiltinVariable(b.c_str(), &NoOpGetter, nullptr);
    EXPECT_EQ(FindBuiltinVariable(a.c_str()), 3);
    EXPECT_EQ(FindBuiltinVariable(b.c_str()), 4);
    EXPECT_EQ(Code_Variable_Resolve(a.c_str()), 3) << "the loader binds the right built-in";
    EXPECT_EQ(Code_Variable_Resolve(b.c_str()), 4);

    // With no capacity at the start, both names have to be added to a table that must first grow.
    Code_Variable_Init(0, 0);
    const int32_t first = Code_Variable_GetOrAddSlot(InstanceMark, a.c_str());
    const int32_t second = Code_Variable_GetOrAddSlot(InstanceMark, b.c_str());
    EXPECT_NE(first, second);
    EXPECT_EQ(Code_Variable_FindInstanceSlot(a.c_str()), first);
    EXPECT_EQ(Code_Variable_FindInstanceSlot(b.c_str()), second);
}

} // namespace
