// The mechanical check of the built-in variable table: every variable's id, name,
// group and read-only mark against the checked-in list of the whole table, with the
// groups installed as the program installs them. Groups whose owner is not built
// yet are registered from the list itself, so that the built ones are checked at
// their final ids.
#include "InterfaceTestSupport.h"
#include "RunnerModules.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ListedVariable {
    int32_t id;
    std::string name;
    std::string group;
    bool settable;
};

// The list is shared through a function because the register functions take no arguments: they
// reach the rows here and get their group from a template parameter.
std::vector<ListedVariable>& Listed()
{
    static std::vector<ListedVariable> list;
    return list;
}

// Reads builtin_variables.tsv; an error names the line.
bool ReadList(std::string* error)
{
    std::ifstream file(std::string(ENGINE_INTERFACE_TESTS) + "/builtin_variables.tsv");
    if (!file) {
        *error = "builtin_variables.tsv cannot be read";
        return false;
    }
    // The list outlives a single test and every set-up reads it again, so without this the rows
    // would double.
    Listed().clear();
    std::string line;
    for (int lineNumber = 1; std::getline(file, line); ++lineNumber) {
        // A comment needs its '#' in the first column; an indented one is parsed as a row and
        // fails as malformed.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        ListedVariable entry;
        std::string access;
        // Four fields separated by white space are required, the last exactly "rw" or "ro". The
        // stream is tested first, so a short row is rejected whatever access holds.
        if (!(fields >> entry.id >> entry.name >> entry.group >> access) || (access != "rw" && access != "ro")) {
            *error = "malformed line " + std::to_string(lineNumber) + ": " + line;
            return false;
        }
        entry.settable = access == "rw";
        Listed().push_back(entry);
    }
    return true;
}

bool StandInGet(CInstance*, int32_t, ScriptValue*) { return true; }
bool StandInSet(CInstance*, int32_t, ScriptValue*) { return true; }

// The listed rows of one group, for a group whose owner has not installed it.
template <int32_t G>
void RegisterStandIn()
{
    const char* group = BuiltinVariableGroup_Name(static_cast<BuiltinVariableGroup>(G));
    for (const ListedVariable& entry : Listed()) {
        // No id is passed, so the rows must be added in list order for the ids to agree. A
        // read-only row gets a null setter, which the table must report as canSet false.
        if (entry.group == group)
            AddBuiltinVariable(entry.name.c_str(), &StandInGet, entry.settable ? &StandInSet : nullptr);
    }
}

// Expands 0 to N - 1 into one instance of RegisterStandIn per group, so that entry g of the array
// registers group g.
template <int32_t... G>
constexpr std::array<BuiltinVariableRegisterFn, sizeof...(G)> StandIns(std::integer_sequence<int32_t, G...>)
{
    return {&RegisterStandIn<G>...};
}

constexpr auto kStandIns = StandIns(std::make_integer_sequence<int32_t, kBuiltinVariableGroupCount>{});

class BuiltinVariableListTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        std::string error;
        // A fatal failure here keeps the test body from running against an empty or partly read
        // list.
        ASSERT_TRUE(ReadList(&error)) << error;
        RunnerModules_Install();
        for (int32_t g = 0; g < kBuiltinVariableGroupCount; ++g) {
            const auto group = static_cast<BuiltinVariableGroup>(g);
            m_built[g] = BuiltinVariableGroup_IsInstalled(group);
            if (!m_built[g])
                BuiltinVariableGroup_Install(group, kStandIns[g]);
        }
    }

    bool Built(const std::string& group) const
    {
        for (int32_t g = 0; g < kBuiltinVariableGroupCount; ++g) {
            if (group == BuiltinVariableGroup_Name(static_cast<BuiltinVariableGroup>(g)))
                return m_built[g];
        }
        return false;
    }

    bool m_built[kBuiltinVariableGroupCount] = {};
};

TEST_F(BuiltinVariableListTest, ListIsWellFormedAndFollowsTheGroupOrder)
{
    int32_t group = 0;
    for (size_t i = 0; i < Listed().size(); ++i) {
        const ListedVariable& entry = Listed()[i];
        EXPECT_EQ(entry.id, static_cast<int32_t>(i)) << entry.name;
        // The cursor only moves forward. Rows of groups 0, 0, 2 pass, as a group may have no rows;
        // rows of groups 0, 2, 1 run the cursor to the end on the third and fail. An unknown group
        // name fails the same way.
        while (group < kBuiltinVariableGroupCount &&
               entry.group != BuiltinVariableGroup_Name(static_cast<BuiltinVariableGroup>(group)))
            ++group;
        ASSERT_LT(group, kBuiltinVariableGroupCount) << entry.name << ": group '" << entry.group << "' out of order";
    }
    EXPECT_LE(Listed().size(), static_cast<size_t>(kBuiltinVariableCapacity));
}

TEST_F(BuiltinVariableListTest, TheGroupsOfTheScriptInterfaceAreBuilt)
{
    for (const char* group : {"instance", "instance_tail", "arguments", "event_context"})
        EXPECT_TRUE(Built(group)) << group;
}

TEST_F(BuiltinVariableListTest, RegisteredTableMatchesTheList)
{
    for (int run = 0; run < 2; ++run) {
        // The second run is a restart: the same ids again.
        InitBuiltinVariables();
        // Fatal, so that the loop below looks up only ids the table holds.
        ASSERT_EQ(BuiltinVariable_Count(), static_cast<int32_t>(Listed().size()));
        for (const ListedVariable& entry : Listed()) {
            EXPECT_STREQ(BuiltinVariableName(entry.id), entry.name.c_str()) << "id " << entry.id;
            // Looking up by name also catches duplicates: if ids 3 and 7 shared a name, the lookup
            // could return only one of them and the other row would fail.
            EXPECT_EQ(FindBuiltinVariable(entry.name.c_str()), entry.id) << entry.name;
            const BuiltinVariableEntry* registered = BuiltinVariable_Entry(entry.id);
            ASSERT_NE(registered, nullptr);
            EXPECT_EQ(registered->canSet, entry.settable) << entry.name;
            if (Built(entry.group)) {
                EXPECT_NE(registered->getter, &StandInGet) << entry.name << " comes from a stand-in";
            }
        }
        // The boundary is found by name, not by a fixed id, so rows added before it do not break
        // the check.
        EXPECT_EQ(BuiltinVariable_FirstGlobal(), FindBuiltinVariable("argument_relative"));
        // Empties the table so that the second run registers from the start; leftover rows would
        // shift its ids and count.
        ClearBuiltinVariables();
    }
}

} // namespace
