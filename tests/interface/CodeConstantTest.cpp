// The named constants: the built-in list against its checked-in copy, definition
// from text with its message, case-insensitive finding, and the asset lookup's
// order of registries before constants.
#include "AssetLookup.h"
#include "CodeConstant.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Fills the global constant table from built-ins, text definitions or single values, then reads it
// by index, by case-insensitive find and by the exact-match asset lookup. Entries are appended in
// order, and where a name occurs twice the find returns the later one. The asset lookup asks the
// installed finders first and writes -1 to its output on a miss. The table, the finders, the
// platform group and the message handler are global, so the fixture resets them around each test.
// Messages raised on the way are collected here.
std::vector<std::string> g_messages;

void RecordMessage(const char* text, const char*)
{
    g_messages.push_back(text);
}

class CodeConstantTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests check exact counts and indices, so entries left by an earlier test would shift
        // them.
        Code_Constant_Free();
        AssetLookup_Reset();
        g_messages.clear();
        RunnerHeadless = false;
        SetMessageBoxHandler(&RecordMessage);
    }
    void TearDown() override
    {
        Code_Constant_Free();
        // A platform group left installed would add its entries to the next AddBuiltins call and
        // break the count of 513.
        Code_Constant_SetPlatformGroup(nullptr);
        AssetLookup_Reset();
        SetMessageBoxHandler(nullptr);
    }
};

// A function that returns a value cannot use ASSERT, so a null is reported with EXPECT and then
// answered with NAN. NAN equals nothing, so the caller's equality check fails too, and the null is
// never dereferenced.
double NumberOf(const ScriptValue* value)
{
    EXPECT_NE(value, nullptr);
    if (!value)
        return NAN;
    EXPECT_EQ(ValueKindOf(value), VALUE_NUMBER);
    return value->real;
}

TEST_F(CodeConstantTest, BuiltinsMatchTheCheckedInListInOrder)
{
    Code_Constant_AddBuiltins();
    std::ifstream list(std::string(ENGINE_INTERFACE_TESTS) + "/builtin_constants.tsv");
    ASSERT_TRUE(list.good());
    std::string line;
    int32_t index = 0;
    while (std::getline(list, line)) {
        const size_t tab = line.find('\t');
        // Without a tab, tab + 1 would wrap round to 0 and strtod would parse the name, so the
        // test stops here.
        ASSERT_NE(tab, std::string::npos) << line;
        SCOPED_TRACE(line);
        // Stops before reading past the table when the list has more lines than there are
        // constants.
        ASSERT_LT(index, Code_Constant_Count());
        EXPECT_EQ(Code_Constant_Name(index), line.substr(0, tab));
        // The comparison is exact, so the list must carry enough digits for each value to read
        // back as the same double.
        EXPECT_EQ(NumberOf(Code_Constant_Value(index)), std::strtod(line.c_str() + tab + 1, nullptr));
        ++index;
    }
    EXPECT_EQ(index, 513);
    // Together with the bound inside the loop this catches a difference either way: here the table
    // may not hold entries that the list lacks.
    EXPECT_EQ(Code_Constant_Count(), index);
}

TEST_F(CodeConstantTest, SpotValuesAndCaseInsensitiveFinding)
{
    Code_Constant_AddBuiltins();
    EXPECT_EQ(NumberOf(Code_Constant_Find("vk_left")), 37);
    EXPECT_EQ(NumberOf(Code_Constant_Find("c_orange")), 4235519);
    // pi is the single-precision value widened, not the double one.
    EXPECT_EQ(NumberOf(Code_Constant_Find("pi")), 3.1415927410125732);
    EXPECT_EQ(NumberOf(Code_Constant_Find("pi")), static_cast<double>(static_cast<float>(M_PI)));
    EXPECT_NE(NumberOf(Code_Constant_Find("pi")), M_PI);
    EXPECT_EQ(NumberOf(Code_Constant_Find("phy_joint_angle")), 8);
    EXPECT_EQ(NumberOf(Code_Constant_Find("ev_cleanup")), NumberOf(Code_Constant_Find("ev_clean_up")));

    // The input configuration's upper-case names find the built-ins; the asset
    // lookup compares exactly.
    EXPECT_EQ(NumberOf(Code_Constant_Find("VK_LEFT")), 37);
    EXPECT_EQ(NumberOf(Code_Constant_Find("Mb_Right")), 2);
    ScriptValue out;
    SetUndefined(&out);
    EXPECT_FALSE(Code_Constant_AssetIndex("VK_LEFT", &out));
    // A miss overwrites the output with the number -1; it does not leave it undefined.
    EXPECT_EQ(NumberOf(&out), -1);
    EXPECT_TRUE(Code_Constant_AssetIndex("vk_left", &out));
    EXPECT_EQ(NumberOf(&out), 37);
    EXPECT_EQ(Code_Constant_Find("no_such_constant"), nullptr);
    EXPECT_EQ(Code_Constant_Find(nullptr), nullptr);

    // The audio constants are registered twice: lookups find the second entry.
    std::vector<int32_t> entries;
    for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
        if (std::strcmp(Code_Constant_Name(i), "audio_3d") == 0)
            entries.push_back(i);
    }
    ASSERT_EQ(entries.size(), 2u);
    // Compares addresses rather than numbers, because two entries with equal values could not
    // otherwise be told apart.
    EXPECT_EQ(Code_Constant_Find("AUDIO_3D"), Code_Constant_Value(entries[1]));
}

TEST_F(CodeConstantTest, DefineTrimsChecksAndReportsInvalidNames)
{
    struct Case {
        const char* text;
        const char* defined; // null: refused
    };
    // Trimming comes before the check, so the blanks around vk_left are harmless while the one
    // inside "a b" is refused. The same two high bytes are cut at the ends of a name but make it
    // invalid in the middle. The literal before "fe" is split because f and e are hex digits and
    // would be read as part of the escape.
    const Case cases[] = {
        {"  vk_left \t", "vk_left"},
        {"x", "x"},
        {"_", "_"},
        {"_a1_B2", "_a1_B2"},
        {"9lives", nullptr},
        {"max-speed", nullptr},
        {"a b", nullptr},
        {"", nullptr},
        {" \t\r\n", nullptr},
        {"ca\xC3\xA9" "fe", nullptr},
        // Bytes from 0x80 up count as blanks at the ends.
        {"\xC3\xA9name\xC3\xA9", "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_messages.clear();
        // Definitions append, so the old count is also the index of the new entry.
        const int32_t before = Code_Constant_Count();
        EXPECT_EQ(Code_Constant_Define(c.text), c.defined != nullptr);
        if (c.defined) {
            ASSERT_EQ(Code_Constant_Count(), before + 1);
            EXPECT_STREQ(Code_Constant_Name(before), c.defined);
            EXPECT_EQ(NumberOf(Code_Constant_Value(before)), 0);
            EXPECT_TRUE(g_messages.empty());
        } else {
            EXPECT_EQ(Code_Constant_Count(), before);
            ASSERT_EQ(g_messages.size(), 1u);
        }
    }
    g_messages.clear();
    Code_Constant_Define(" 9lives ");
    Code_Constant_Define("   ");
    // The message carries the trimmed name followed by two spaces. For the all-blank text the name
    // is empty, which leaves three spaces in a row.
    const std::vector<std::string> expected = {"Constant name 9lives  is not valid.", "Constant name   is not valid."};
    EXPECT_EQ(g_messages, expected);
}

TEST_F(CodeConstantTest, PrepareStopsAtTheFirstInvalidName)
{
    const char* names[] = {"LEVELS", " SEEDS ", "2fast", "NEVER"};
    EXPECT_FALSE(Code_Constant_Prepare(names, 4));
    // The names before the bad one stay defined; nothing is rolled back.
    EXPECT_EQ(Code_Constant_Count(), 2);
    EXPECT_STREQ(Code_Constant_Name(1), "SEEDS");
    EXPECT_EQ(Code_Constant_Find("NEVER"), nullptr);
    EXPECT_EQ(g_messages, std::vector<std::string>{"Constant name 2fast  is not valid."});
    // Both names are already in the table, and defining them again is not an error.
    EXPECT_TRUE(Code_Constant_Prepare(names, 2));
    EXPECT_TRUE(Code_Constant_Prepare(nullptr, 0));
}

TEST_F(CodeConstantTest, LaterDefinitionsWinAndValuesAreShared)
{
    Code_Constant_AddReal("score_max", 1);
    Code_Constant_AddReal("score_max", 2);
    EXPECT_EQ(NumberOf(Code_Constant_Find("SCORE_MAX")), 2);

    ScriptValue text;
    MakeStringValue(&text, "hello");
    Code_Constant_Add("greeting", &text);
    // One reference belongs to text and one to the table.
    EXPECT_EQ(text.str->refCount.load(), 2);
    ScriptValue out;
    MakeStringValue(&out, "released by the lookup");
    // The lookup lets go of the string already in out and then shares the constant's, which raises
    // the count to 3.
    EXPECT_TRUE(Code_Constant_AssetIndex("greeting", &out));
    EXPECT_STREQ(ValueStringText(&out), "hello");
    EXPECT_EQ(text.str->refCount.load(), 3);
    EXPECT_TRUE(Code_Constant_AssetIndex("score_max", &out));
    EXPECT_EQ(NumberOf(&out), 2);
    // Writing a number over out gave up its share, leaving text and the table. Freeing the table
    // then brings the count to 1.
    EXPECT_EQ(text.str->refCount.load(), 2);
    Code_Constant_Free();
    EXPECT_EQ(Code_Constant_Count(), 0);
    EXPECT_EQ(text.str->refCount.load(), 1);
    FreeValuePayload(&text);

    // The table fills again after a free, as for the next game.
    Code_Constant_AddBuiltins();
    Code_Constant_AddBuiltins();
    // Adding does not look for existing names, so a second run appends all 513 again.
    EXPECT_EQ(Code_Constant_Count(), 2 * 513);
}

TEST_F(CodeConstantTest, AssetLookupAsksTheRegistriesInOrderBeforeTheConstants)
{
    // This finder also claims spr_player, with 7, so the expected 3 shows that sprites are asked
    // first.
    AssetLookup_SetFinder(AssetKind::Object, [](const char* name) {
        return std::strcmp(name, "spr_player") == 0 ? 7 : std::strcmp(name, "obj_door") == 0 ? 2 : -1;
    });
    AssetLookup_SetFinder(AssetKind::Sprite, [](const char* name) { return std::strcmp(name, "spr_player") == 0 ? 3 : -1; });
    // Index 0 is a valid hit; a miss is -1, so a test for nonzero would lose this shader.
    AssetLookup_SetFinder(AssetKind::Shader, [](const char* name) { return std::strcmp(name, "sh_wave") == 0 ? 0 : -1; });
    Code_Constant_AddReal("obj_door", 99);
    Code_Constant_AddReal("spare", 5);

    struct Case {
        const char* name;
        bool found;
        double value;
    };
    const Case cases[] = {
        {"spr_player", true, 3}, // the sprite before the object of the same name
        {"obj_door", true, 2},   // a registry before a constant
        {"sh_wave", true, 0},
        {"spare", true, 5},
        {"Spare", false, -1},
        {"nothing", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptValue out;
        // Starts from a number that no case expects, so the -1 of a miss must have been written by
        // the lookup.
        SetReal(&out, 42);
        EXPECT_EQ(Code_Constant_AssetIndex(c.name, &out), c.found);
        EXPECT_EQ(NumberOf(&out), c.value);
    }
    // A registry not installed finds nothing.
    AssetLookup_Reset();
    ScriptValue out;
    SetUndefined(&out);
    EXPECT_FALSE(Code_Constant_AssetIndex("spr_player", &out));
    EXPECT_EQ(AssetLookup_Find(AssetKind::Room, "anything"), -1);
}

TEST_F(CodeConstantTest, ThePlatformGroupFollowsTheBuiltins)
{
    // AddBuiltins runs the group after its own 513 entries, so the last built-in has index 512 and
    // the group's constant 513.
    Code_Constant_SetPlatformGroup([] { Code_Constant_AddReal("device_ios_iPad", 3); });
    Code_Constant_AddBuiltins();
    ASSERT_EQ(Code_Constant_Count(), 514);
    EXPECT_STREQ(Code_Constant_Name(512), "buffer_surface_copy");
    EXPECT_STREQ(Code_Constant_Name(513), "device_ios_iPad");
}

} // namespace
