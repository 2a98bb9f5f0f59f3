// The built-in function table: registration, growth, the by-name search order
// over scripts, extension functions and built-ins, replacement and freeing.
#include "InterfaceTestSupport.h"

#include <cstring>
#include <string>

namespace {

// Uses two empty functions with the built-in signature, told apart by address, to see which
// implementation a record holds. Records are appended and identified by index, and a find by name
// returns the first match among them. Before the table, the find asks the script and extension
// hooks, whose hits come back as ids offset into ranges of their own. The tests expect to start
// with an empty table, since they check indices from 0.
void BuiltinA(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}
void BuiltinB(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// With its terminator this name needs 65 bytes, so a 64-byte field would be one byte too small.
constexpr const char* kLongestName = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";

class CodeFunctionTest : public InterfaceTest {};

TEST_F(CodeFunctionTest, RecordsKeepNameFunctionAndArgumentCount)
{
    Code_Function_Add("abs", &BuiltinA, 1);
    // The count -1 must come back exactly as registered, not clamped or turned into an unsigned
    // number.
    Code_Function_Add("choose", &BuiltinB, -1);
    ASSERT_EQ(Code_Function_Count(), 2);
    const BuiltinFunctionEntry& choose = Code_Function_Entry(1);
    EXPECT_STREQ(choose.name, "choose");
    EXPECT_EQ(choose.function, &BuiltinB);
    EXPECT_EQ(choose.argumentCount, -1);
    EXPECT_EQ(choose.reserved, -1);

    const char* name = nullptr;
    BuiltinFunction function = nullptr;
    int32_t count = 99;
    Code_Function_GetInfo(0, &name, &function, &count);
    EXPECT_STREQ(name, "abs");
    EXPECT_EQ(name, Code_Function_Entry(0).name) << "the name is the record's own text";
    EXPECT_EQ(function, &BuiltinA);
    EXPECT_EQ(count, 1);
}

TEST_F(CodeFunctionTest, GetInfoOutsideTheTableLeavesOutputsUntouched)
{
    Code_Function_Add("abs", &BuiltinA, 1);
    // With one record in the table, 1 is the first index past the end; -1 and 500 lie further out
    // on either side.
    for (int32_t index : {-1, 1, 500}) {
        const char* name = "untouched";
        BuiltinFunction function = &BuiltinB;
        int32_t count = 42;
        Code_Function_GetInfo(index, &name, &function, &count);
        EXPECT_STREQ(name, "untouched") << index;
        EXPECT_EQ(function, &BuiltinB) << index;
        EXPECT_EQ(count, 42) << index;
    }
}

TEST_F(CodeFunctionTest, SixtyFourCharacterNameIsStoredAndFoundWhole)
{
    // Checks the premise of the test: if the constant were edited to another length, the checks
    // below would no longer cover the limit.
    ASSERT_EQ(std::strlen(kLongestName), 64u);
    Code_Function_Add("before", &BuiltinA, 0);
    Code_Function_Add(kLongestName, &BuiltinB, 3);
    // A record on each side lets the test see that the long name is found at its own index, 1,
    // between its neighbours.
    Code_Function_Add("after", &BuiltinA, 0);
    int32_t id = -5;
    ASSERT_TRUE(Code_Function_Find(kLongestName, &id));
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(Code_Function_Entry(1).name, kLongestName);
    EXPECT_EQ(Code_Function_Entry(1).function, &BuiltinB) << "the name must not spill into the implementation";
    EXPECT_EQ(Code_Function_Entry(1).argumentCount, 3);
    // The first 63 characters alone must not match, so the comparison has to include the last
    // character.
    const std::string shorter(kLongestName, 63);
    EXPECT_FALSE(Code_Function_Find(shorter.c_str(), &id));
}

TEST_F(CodeFunctionTest, CapacityGrowsByFiveHundredKeepingIndices)
{
    // Nothing is allocated until the first registration. Capacity then goes to 500 and, with the
    // 501st record, to 1000.
    EXPECT_EQ(Code_Function_Capacity(), 0);
    for (int32_t i = 0; i < 500; ++i)
        Code_Function_Add(("f" + std::to_string(i)).c_str(), &BuiltinA, i);
    EXPECT_EQ(Code_Function_Capacity(), 500);
    Code_Function_Add("f500", &BuiltinB, 500);
    EXPECT_EQ(Code_Function_Capacity(), 1000);
    EXPECT_EQ(Code_Function_Count(), 501);
    // Samples both ends and both sides of the growth at 500. The argument count equals the index,
    // so a record that was moved or damaged by the growth would show.
    for (int32_t i : {0, 1, 250, 499, 500}) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(("f" + std::to_string(i)).c_str(), &id));
        EXPECT_EQ(id, i);
        EXPECT_EQ(Code_Function_Entry(i).argumentCount, i);
    }
}

TEST_F(CodeFunctionTest, DuplicateNameResolvesToTheFirstRecordAndReplaceChangesOnlyThat)
{
    // Puts the first ds_grid_set at index 1, so the expected id differs from a plain 0.
    Code_Function_Add("other", &BuiltinA, 0);
    Code_Function_Add("ds_grid_set", &BuiltinA, 4);
    Code_Function_Add("ds_grid_set", &BuiltinA, 4);
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("ds_grid_set", &id));
    EXPECT_EQ(id, 1);

    Code_Function_Replace("ds_grid_set", &BuiltinB);
    EXPECT_EQ(Code_Function_Entry(1).function, &BuiltinB);
    // Replacing swaps the function pointer alone; the argument count stays 4, and the second
    // record of that name keeps its old function.
    EXPECT_EQ(Code_Function_Entry(1).argumentCount, 4);
    EXPECT_EQ(Code_Function_Entry(2).function, &BuiltinA);
    // An unknown name changes nothing and adds no record.
    Code_Function_Replace("no_such_builtin", &BuiltinB);
    EXPECT_EQ(Code_Function_Entry(0).function, &BuiltinA);
}

TEST_F(CodeFunctionTest, SearchIsExactAndCaseSensitive)
{
    Code_Function_Add("draw_text", &BuiltinA, 3);
    int32_t id = 7;
    EXPECT_FALSE(Code_Function_Find("Draw_text", &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(Code_Function_Find("draw_tex", &id));
    EXPECT_FALSE(Code_Function_Find("draw_text_", &id));
    // Set again before each call, because the earlier misses already left -1 here and would hide a
    // call that does not write.
    id = 7;
    EXPECT_FALSE(Code_Function_Find(nullptr, &id));
    EXPECT_EQ(id, -1);
    id = 7;
    EXPECT_FALSE(Code_Function_Find("", &id));
    EXPECT_EQ(id, -1);
}

// Scripts hide extension functions, which hide built-ins.
TEST_F(CodeFunctionTest, ScriptsThenExtensionFunctionsThenBuiltins)
{
    Code_Function_Add("move_player", &BuiltinA, 0);
    Code_Function_Add("ext_call", &BuiltinA, 0);
    Code_Function_Add("plain", &BuiltinA, 0);
    // Script index 8 comes back as 100000 + 8, and extension index 3 below as 500000 + 3. A
    // built-in keeps its plain table index, so plain is 2.
    InterfaceHooks.findScript = [](const char* name) -> int32_t {
        return std::strcmp(name, "move_player") == 0 ? 8 : -1;
    };
    // Claims move_player as well, so that name exists in all three places and shows that the
    // script wins.
    InterfaceHooks.findExtensionFunction = [](const char* name) -> int32_t {
        return std::strcmp(name, "move_player") == 0 || std::strcmp(name, "ext_call") == 0 ? 3 : -1;
    };
    const struct {
        const char* name;
        bool found;
        int32_t id;
    } cases[] = {
        {"move_player", true, 100008},
        {"ext_call", true, 500003},
        {"plain", true, 2},
        {"missing", false, -1},
    };
    for (const auto& c : cases) {
        int32_t id = 12345;
        EXPECT_EQ(Code_Function_Find(c.name, &id), c.found) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}

TEST_F(CodeFunctionTest, FreeEmptiesTheTableButScriptsAreStillFound)
{
    Code_Function_Add("abs", &BuiltinA, 1);
    // Index 5 becomes id 100005. Scripts are found through the hook, so freeing the built-in table
    // does not affect them.
    InterfaceHooks.findScript = [](const char* name) -> int32_t { return std::strcmp(name, "seconds") == 0 ? 5 : -1; };
    Code_Function_Free();
    EXPECT_EQ(Code_Function_Count(), 0);
    EXPECT_EQ(Code_Function_Capacity(), 0);
    int32_t id = 0;
    EXPECT_FALSE(Code_Function_Find("abs", &id));
    EXPECT_TRUE(Code_Function_Find("seconds", &id));
    EXPECT_EQ(id, 100005);
    // Registration starts again from index 0 (a restart for another game).
    Code_Function_Add("abs", &BuiltinB, 1);
    EXPECT_TRUE(Code_Function_Find("abs", &id));
    EXPECT_EQ(id, 0);
}

} // namespace
