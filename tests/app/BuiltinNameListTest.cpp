// The mechanical check of the built-in table: every group, installed as the program
// installs it, registers exactly the unmarked names of its checked-in list, in
// order, in both game formats.
#include "BuiltinNameLists.h"
#include "InterfaceTestSupport.h"
#include "RunnerModules.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

// Each test runs once per group, with the group's number as its parameter. The modules go in after
// the base set-up and come out before the base tear-down, so they are installed only while the
// base fixture is up.
class BuiltinNameListTest : public InterfaceTest, public testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RunnerModules_Install();
    }
    void TearDown() override
    {
        RunnerModules_Remove();
        InterfaceTest::TearDown();
    }
    BuiltinGroup Group() const { return static_cast<BuiltinGroup>(GetParam()); }
};

// Registers every installed group as a run of the runner does.
void RegisterAllGroups(bool format2)
{
    // The table is emptied first because one test registers twice, once per format. The format
    // flag must be set before the groups register, since the lists hold names that belong to one
    // format only.
    Code_Function_Free();
    Format2Game = format2;
    RegisterCameraGroup();
    InitKZLFunctions();
}

TEST_P(BuiltinNameListTest, ListIsWellFormed)
{
    std::vector<ListedBuiltin> list;
    std::string error;
    // Fatal, because a malformed line leaves the list filled only up to that line, and the checks
    // below would pass on the part that was read.
    ASSERT_TRUE(ReadBuiltinNameList(Group(), &list, &error)) << error;
    for (const ListedBuiltin& entry : list) {
        EXPECT_LE(entry.name.size(), static_cast<size_t>(kBuiltinNameCapacity)) << entry.name;
        // The cast keeps a char with a negative value out of std::isalnum, where it would be
        // undefined behaviour.
        for (char c : entry.name)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$') << entry.name;
    }
    // A list file holding only comments reads without error and skips the loop above, so emptiness
    // needs its own check. Only the HighScore group may be empty.
    if (Group() != BuiltinGroup::HighScore) {
        EXPECT_FALSE(list.empty()) << BuiltinGroup_Name(Group());
    }
}

TEST_P(BuiltinNameListTest, RegisteredNamesMatchTheList)
{
    std::vector<ListedBuiltin> list;
    std::string error;
    ASSERT_TRUE(ReadBuiltinNameList(Group(), &list, &error)) << error;
    for (bool format2 : {false, true}) {
        RegisterAllGroups(format2);
        const std::vector<std::string> registered = RegisteredBuiltinNames(Group());
        // NativeCallsDisabled is passed as the steam argument: while it is true, names marked
        // [nosteam] are not expected.
        const std::vector<std::string> expected = ExpectedBuiltinNames(list, format2, NativeCallsDisabled);
        EXPECT_EQ(CompareBuiltinNames(registered, expected), "")
            << BuiltinGroup_Name(Group()) << (format2 ? " (second format)" : " (first format)");
        for (const ListedBuiltin& entry : list) {
            if (!entry.later)
                continue;
            // Expected names leave out [later] entries, so the comparison above already fails on
            // such a name; this check says why.
            EXPECT_EQ(std::count(registered.begin(), registered.end(), entry.name), 0)
                << entry.name << " is registered although its family is marked [later]";
        }
    }
}

// Range leaves out its end, so the parameters are 0 to kBuiltinGroupCount - 1. The group's name
// becomes the test's suffix, so it must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Groups, BuiltinNameListTest, testing::Range(0, kBuiltinGroupCount),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(BuiltinGroup_Name(static_cast<BuiltinGroup>(info.param)));
                         });

// The comparison itself, on a stand-in group: an exact match, a missing name, an
// extra name and two names swapped are told apart.
TEST(BuiltinNameListCompare, FindsMissingExtraAndReorderedNames)
{
    const std::vector<std::string> listed = {"a", "b", "c"};
    EXPECT_EQ(CompareBuiltinNames({"a", "b", "c"}, listed), "");
    // Two of three names match, so they part at index 2, where the registered side has already
    // ended.
    EXPECT_NE(CompareBuiltinNames({"a", "b"}, listed).find("first difference at 2"), std::string::npos);
    const std::string extra = CompareBuiltinNames({"a", "b", "c", "d"}, listed);
    EXPECT_NE(extra.find("not in the list: d"), std::string::npos) << extra;
    // Swapped names part at index 1, and no "not in the list" line follows because both names are
    // listed.
    EXPECT_NE(CompareBuiltinNames({"a", "c", "b"}, listed).find("registered 'c', listed 'b'"), std::string::npos);
}

TEST(BuiltinNameListCompare, ConditionsSelectTheNamesOfAConfiguration)
{
    const std::vector<ListedBuiltin> list = {{"d3d_start", "format1"},
                                             {"gpu_get_blendenable", "format2"},
                                             {"external_call", "nosteam"},
                                             {"always", ""},
                                             {"not_yet", "", true},
                                             {"d3d_not_yet", "format1", true}};
    // d3d_not_yet fits this format but is still dropped, since [later] outweighs the condition.
    EXPECT_EQ(ExpectedBuiltinNames(list, false, false),
              (std::vector<std::string>{"d3d_start", "external_call", "always"}));
    EXPECT_EQ(ExpectedBuiltinNames(list, true, true), (std::vector<std::string>{"gpu_get_blendenable", "always"}));
}

} // namespace
