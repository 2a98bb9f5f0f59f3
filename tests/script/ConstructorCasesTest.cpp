// The standard constructors through callbuiltins -script: the reflection, call,
// apply, bind, Boolean and error tables against node's answers
// (cases/constructors.jsonl, written by gen_constructor_cases.py), the rows where
// the runtime keeps rules of its own, and the start-up of two packed games, one
// with the collector flag and one without.
#include "ScriptToolRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace scripttool;

TEST(ConstructorCases, AnswerAsNodeDoes)
{
    ExpectNodesAnswers("constructors");
}

TEST(ConstructorCases, RowsKeepTheRuntimesOwnRules)
{
    ExpectOwnRows("constructor_rows");
}

// The Array methods' table against node, then the rows where the runtime keeps
// its own rules (holes in join, reverse and concat, concat's texts, the negative
// start of indexOf, the messages, the refusals of objects without a store).
TEST(ArrayCases, AnswerAsNodeDoes)
{
    ExpectNodesAnswers("arrays");
}

TEST(ArrayCases, RowsKeepTheRuntimesOwnRules)
{
    ExpectOwnRows("array_rows");
}

// String and RegExp: the methods' table on ASCII and BMP texts and the pattern
// table on ASCII subjects against node, then the rows where the runtime keeps
// its own rules (byte positions, simple Unicode 8.0 case mappings, the trim set,
// byte-wise localeCompare, lastIndex at the last capture's end).
TEST(StringCases, AnswerAsNodeDoes)
{
    ExpectNodesAnswers("strings");
}

TEST(StringCases, RowsKeepTheRuntimesOwnRules)
{
    ExpectOwnRows("string_rows");
}

// The constructor's refusals, which node words differently.
TEST(StringCases, RegExpConstructionErrorsCarryTheirTexts)
{
    const ToolRun run = RunScript({
        R"({"new":[{"g":"RegExp"},"a","gg"]})",
        R"({"new":[{"g":"RegExp"},"a","x"]})",
        R"({"new":[{"g":"RegExp"},{"new":[{"g":"RegExp"},"a","g"]},"i"]})",
        R"({"new":[{"g":"RegExp"},"("]})",
        R"({"new":[{"g":"RegExp"},{"obj":[["toString",{"fn":"throwType"}]]}]})",
        R"({"new":[{"g":"RegExp"},"a",{"obj":[["toString",{"obj":[]}],["valueOf",{"obj":[]}]]}]})",
        R"({"new":[{"g":"String"},{"obj":[["toString",{"obj":[]}],["valueOf",{"obj":[]}]]}]})",
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             R"({"throw":"SyntaxError","msg":"malformed flags in RegExp"})",
                             R"({"throw":"SyntaxError","msg":"malformed flags in RegExp"})",
                             R"({"throw":"TypeError","msg":"flags is not undefined at RegExp construction"})",
                             R"x({"throw":"SyntaxError","msg":"missing )"})x",
                             R"({"throw":"TypeError","msg":"thrown by throwType"})",
                             R"({"throw":"TypeError","msg":"Could not convert flags argument to a string in new RegExp"})",
                             R"({"throw":"TypeError","msg":"Could not convert argument to a string in new String"})",
                         }));
}

std::string Game(const char* name)
{
    return std::string("-game ") + ENGINE_BUILT_FIXTURES + "/" + name + ".win";
}

// Without the collector flag nothing of the runtime runs: no constructors, no
// resource names, and an object literal has no prototype to find toString on.
TEST(RuntimeStartUp, AGameWithoutTheCollectorFlagHasNoPrototypes)
{
    const ToolRun run = RunScript({R"({"g":"Object"})", R"({"g":"Function"})", R"({"g":"resource"})",
                                   R"({"get":[{"obj":[]},"toString"]})", R"({"op":["ToString",{"obj":[]}]})",
                                   R"({"bi":["room_get_name",0]})"},
                                  Game("script_plain"));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"unset":0})", R"({"unset":0})", R"({"unset":0})",
                                                   R"({"unset":0})", R"({"throw":"TypeError","msg":"NoMessage"})",
                                                   R"({"str":"rm_a"})"}));
}

// With the flag a new object's chain is Object.prototype, then null; "resource"
// names every existing resource, the room winning the name it shares with an
// object and the empty script slot giving nothing.
TEST(RuntimeStartUp, ACollectorGameEndsChainsAtObjectPrototypeAndNamesItsResources)
{
    const ToolRun run = RunScript(
        {
            R"({"let":["p",{"call":[{"g":"Object.getPrototypeOf"},null,{"obj":[]}]}]})",
            R"({"op":["===",{"get":[{"v":"p"},"constructor"]},{"g":"Object"}]})",
            R"({"call":[{"g":"Object.getPrototypeOf"},null,{"v":"p"}]})",
            R"({"op":["ToString",{"obj":[]}]})",
            R"({"g":"resource"})",
            R"({"desc":[{"g":"resource"},"shared"]})",
        },
        Game("script_names"));
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), 6u);
    EXPECT_EQ(run.lines[0], R"({"obj":{}})");
    EXPECT_EQ(run.lines[1], R"({"bool":true})");
    EXPECT_EQ(run.lines[2], R"({"null":0})");
    EXPECT_EQ(run.lines[3], R"({"str":"[object Object]"})");
    EXPECT_EQ(Json::parse(run.lines[4]),
              Json::parse(R"({"obj":{"obj_a":{"num":"0"},"path_a":{"num":"0"},"rm_b":{"num":"1"},
                  "scr_a":{"num":"0"},"scr_c":{"num":"2"},"shared":{"num":"0"},"tl_a":{"num":"0"}}})"));
    EXPECT_EQ(Json::parse(run.lines[5]), Json::parse(R"({"obj":{"configurable":{"bool":false},
                  "enumerable":{"bool":true},"value":{"num":"0"},"writable":{"bool":false}}})"));
}

} // namespace
