// The built-in variable table: ids in registration order, the 500-entry limit,
// names of ids outside the table, the first-global index, the groups' order and
// a second run.
#include "InterfaceTestSupport.h"

#include <string>

namespace {

// Registers entries with no-op accessors and reads them back by name and by id, so a shift in
// numbering shows in both directions. Most tests fill the table directly, while the group tests
// install callbacks first and let InitBuiltinVariables run them. Ids depend purely on the order of
// registration, which is why the order of calls matters throughout. The message box handler
// reports through the two variables here, which SetUp clears before each test.
std::string BoxText;
int BoxCount = 0;

class BuiltinVariablesTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        BoxText.clear();
        BoxCount = 0;
        // A lambda without captures can only report through namespace-level variables. The text is
        // copied into a std::string so that it can be compared after the call has returned.
        SetMessageBoxHandler([](const char* text, const char*) {
            BoxText = text;
            ++BoxCount;
        });
    }
    void TearDown() override
    {
        // The handler is global, so leaving it set would send later tests' messages into these
        // variables.
        SetMessageBoxHandler(nullptr);
        InterfaceTest::TearDown();
    }

    // Gives x id 0, image_index 1, room_first 2 and room 3. The null setter makes room_first the
    // one read-only entry.
    static void RegisterSet()
    {
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", &NoOpGetter, &NoOpSetter);
        AddBuiltinVariable("image_index", &NoOpGetter, &NoOpSetter);
        // The mark depends on its place: two entries are in the table here, so the first global is
        // 2, the id room_first takes next.
        BuiltinVariable_MarkFirstGlobal();
        AddBuiltinVariable("room_first", &NoOpGetter, nullptr);
        AddBuiltinVariable("room", &NoOpGetter, &NoOpSetter);
    }
};

TEST_F(BuiltinVariablesTest, IdsFollowRegistrationAndReadOnlyEntriesCannotBeSet)
{
    RegisterSet();
    EXPECT_EQ(BuiltinVariable_Count(), 4);
    EXPECT_EQ(FindBuiltinVariable("x"), 0);
    EXPECT_EQ(FindBuiltinVariable("room"), 3);
    EXPECT_EQ(FindBuiltinVariable("ROOM"), -1);
    EXPECT_EQ(FindBuiltinVariable(nullptr), -1);
    EXPECT_EQ(BuiltinVariable_FirstGlobal(), 2);
    const BuiltinVariableEntry* first = BuiltinVariable_Entry(2);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "room_first");
    EXPECT_EQ(first->getter, &NoOpGetter);
    EXPECT_EQ(first->setter, nullptr);
    EXPECT_FALSE(first->canSet);
    EXPECT_TRUE(BuiltinVariable_Entry(3)->canSet);
    // The last valid id is 3, so 4 is the first one past the end and yields null.
    EXPECT_EQ(BuiltinVariable_Entry(4), nullptr);
}

TEST_F(BuiltinVariablesTest, NamesOfIdsOutsideTheTable)
{
    RegisterSet();
    EXPECT_STREQ(BuiltinVariableName(1), "image_index");
    // The name call answers with a fixed text rather than null, on both sides of the valid range 0
    // to 3.
    EXPECT_STREQ(BuiltinVariableName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(BuiltinVariableName(4), "<unknown built-in variable>");
}

TEST_F(BuiltinVariablesTest, TheFiveHundredAndFirstIsRefusedWithAMessage)
{
    BuiltinVariable_InitTable();
    // Each name is a temporary string that is gone after its call, so finding v499 later works
    // only because the table keeps its own copy.
    for (int i = 0; i < kBuiltinVariableCapacity; ++i)
        AddBuiltinVariable(("v" + std::to_string(i)).c_str(), &NoOpGetter, nullptr);
    EXPECT_EQ(BoxCount, 0);
    AddBuiltinVariable("one_too_many", &NoOpGetter, nullptr);
    EXPECT_EQ(BoxCount, 1);
    EXPECT_EQ(BoxText, "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(BuiltinVariable_Count(), kBuiltinVariableCapacity);
    EXPECT_EQ(FindBuiltinVariable("one_too_many"), -1);
    EXPECT_EQ(FindBuiltinVariable("v499"), 499);
}

TEST_F(BuiltinVariablesTest, ASecondRunGivesTheSameIds)
{
    RegisterSet();
    ClearBuiltinVariables();
    EXPECT_EQ(BuiltinVariable_Count(), 0);
    EXPECT_EQ(FindBuiltinVariable("x"), -1);
    RegisterSet();
    EXPECT_EQ(FindBuiltinVariable("x"), 0);
    EXPECT_EQ(FindBuiltinVariable("room_first"), 2);
    EXPECT_EQ(BuiltinVariable_FirstGlobal(), 2);
    // Init without a clear between runs frees the names of the first run.
    RegisterSet();
    EXPECT_EQ(FindBuiltinVariable("room"), 3);
}

TEST_F(BuiltinVariablesTest, GroupsRegisterInOrderAndTheFirstGlobalFollowsTheInstanceGroups)
{
    // The groups are installed in a different order from the one they register in, so the ids
    // below can come only from the table's own group order.
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Platform, [] {
        for (const char* name : {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"})
            AddBuiltinVariable(name, &NoOpGetter, nullptr);
    });
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Room, [] { AddBuiltinVariable("room", &NoOpGetter, &NoOpSetter); });
    BuiltinVariableGroup_Install(BuiltinVariableGroup::InstanceTail, [] { AddBuiltinVariable("layer", &NoOpGetter, &NoOpSetter); });
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Instance, [] {
        AddBuiltinVariable("x", &NoOpGetter, &NoOpSetter);
        AddBuiltinVariable("y", &NoOpGetter, &NoOpSetter);
    });
    EXPECT_TRUE(BuiltinVariableGroup_IsInstalled(BuiltinVariableGroup::Room));
    EXPECT_FALSE(BuiltinVariableGroup_IsInstalled(BuiltinVariableGroup::InstancePhysics));
    InitBuiltinVariables();
    // Two Instance entries, one InstanceTail, one Room and six Platform entries make 10. The first
    // three come before the mark, hence a first global of 3.
    EXPECT_EQ(BuiltinVariable_Count(), 10);
    EXPECT_EQ(FindBuiltinVariable("y"), 1);
    EXPECT_EQ(FindBuiltinVariable("layer"), 2);
    EXPECT_EQ(BuiltinVariable_FirstGlobal(), 3);
    EXPECT_EQ(FindBuiltinVariable("room"), 3);
    EXPECT_EQ(FindBuiltinVariable("os_type"), 4);
    EXPECT_EQ(FindBuiltinVariable("browser_height"), 9);

    // A restart builds the same table again.
    ClearBuiltinVariables();
    // The callbacks are not installed again, so this passes only if clearing the entries leaves
    // the installed groups in place.
    InitBuiltinVariables();
    EXPECT_EQ(BuiltinVariable_Count(), 10);
    EXPECT_EQ(FindBuiltinVariable("browser_height"), 9);
}

TEST_F(BuiltinVariablesTest, GroupsNotBuiltRegisterNothing)
{
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Room, [] { AddBuiltinVariable("room", &NoOpGetter, &NoOpSetter); });
    InitBuiltinVariables();
    EXPECT_EQ(BuiltinVariable_Count(), 1);
    // No instance group is installed, so nothing precedes the mark and the first global is id 0,
    // which room then takes.
    EXPECT_EQ(BuiltinVariable_FirstGlobal(), 0);
    EXPECT_EQ(FindBuiltinVariable("room"), 0);
}

} // namespace
