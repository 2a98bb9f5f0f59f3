// The global functions, typeof, instanceof and JSON through callbuiltins -script:
// the table against node's answers (cases/globals.jsonl, written by
// gen_global_cases.py), the rows where the runtime keeps rules of its own, the
// built-ins object, json_encode beside JSON.stringify, and the report of a
// thrown value that nothing catches.
#include "ScriptToolRun.h"

#include <gmock/gmock.h>

namespace {

using namespace scripttool;

TEST(GlobalCases, AnswerAsNodeDoes)
{
    ExpectNodesAnswers("globals");
}

TEST(GlobalCases, RowsKeepTheRuntimesOwnRules)
{
    ExpectOwnRows("global_rows");
}

// kz holds the built-in functions (the compiler-support ones too), the named
// constants but "global", and the global built-in variables, read through their
// getters; per-instance variables stay on the instances. It is global's and the
// global object is its own "global".
TEST(BuiltinsObject, HoldsTheEngineBuiltinsConstantsAndGlobalVariables)
{
    const ToolRun run = RunScript({
        R"({"call":[{"g":"kz.abs"},null,-3]})",
        R"({"op":["typeof",{"g":"kz.@@typeof@@"}]})",
        R"({"get":[{"g":"kz.abs"},"length"]})",
        R"({"get":[{"g":"kz.choose"},"length"]})",
        R"({"g":"kz.c_red"})",
        R"({"g":"kz.other"})",
        R"({"g":"kz.global"})",
        R"({"g":"kz.fps"})",
        R"({"g":"kz.x"})",
        R"({"get":[{"call":[{"g":"Object.getOwnPropertyDescriptor"},null,{"g":"global"},"kz"]},"enumerable"]})",
        R"({"get":[{"call":[{"g":"Object.getOwnPropertyDescriptor"},null,{"g":"global"},"kz"]},"writable"]})",
        R"({"op":["===",{"g":"global"},{"g":"global.global"}]})",
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             R"({"num":"3"})",
                             R"({"str":"function"})",
                             R"({"num":"1"})",
                             R"({"num":"-1"})",
                             R"({"num":"255"})",
                             R"({"num":"-2"})",
                             R"({"unset":0})",
                             R"({"num":"0"})",
                             R"({"unset":0})",
                             R"({"bool":true})",
                             R"({"bool":false})",
                             R"({"bool":true})",
                         }));
}

// JSON.stringify's six decimals belong to its own tree: json_encode, run after
// it in the same process, keeps json-c's own number form.
TEST(JsonText, JsonEncodeKeepsItsNumberForm)
{
    const ToolRun run = RunScript({
        R"({"call":[{"g":"JSON.stringify"},null,{"obj":[["b",3]]}]})",
        R"({"seq":[{"let":["m",{"bi":["ds_map_create"]}]},{"bi":["ds_map_add",{"v":"m"},"b",3]},{"bi":["json_encode",{"v":"m"}]}]})",
        R"({"seq":[{"bi":["ds_map_replace",{"v":"m"},"b",0.5]},{"bi":["json_encode",{"v":"m"}]}]})",
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"str":"{ \"b\": 3.000000 }"})", R"({"str":"{ \"b\": 3.0 }"})",
                                                   R"({"str":"{ \"b\": 0.5 }"})"}));
}

// Sharing may repeat a part, but only so far: an array that holds another twice,
// nineteen levels deep, would write 2^20 numbers and is refused; ten levels are written.
TEST(JsonText, StringifyRefusesSharingThatRepeatsTooMuch)
{
    std::vector<std::string> input = {R"({"let":["a0",[1,1]]})"};
    for (int k = 1; k < 20; ++k) {
        const std::string previous = "{\"v\":\"a" + std::to_string(k - 1) + "\"}";
        // Wrapped in a seq answering 0, so that the deep value is not printed.
        input.push_back("{\"seq\":[{\"let\":[\"a" + std::to_string(k) + "\",[" + previous + "," + previous +
                        "]]},0]}");
    }
    input.push_back(R"({"call":[{"g":"JSON.stringify"},null,{"v":"a19"}]})");
    input.push_back(R"({"call":[{"g":"JSON.stringify"},null,{"v":"a10"}]})");
    const ToolRun run = RunScript(input);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), input.size());
    EXPECT_EQ(run.lines[20], R"({"throw":"RangeError","msg":"JSON.stringify - the value repeats too much shared data"})");
    const Json text = Json::parse(run.lines[21]);
    ASSERT_TRUE(text.contains("str"));
    const std::string written = text["str"].get<std::string>();
    size_t numbers = 0;
    for (size_t at = written.find("1.000000"); at != std::string::npos; at = written.find("1.000000", at + 1))
        ++numbers;
    EXPECT_EQ(numbers, 2048u);
}

// A thrown value that no handler takes ends the run through the error report,
// as in the runner: "@@throw@@" called by the built-in table as compiled code calls it.
TEST(UncaughtThrow, EndsTheRunWithTheReport)
{
    const ToolRun run = RunScript({R"({"bi":["@@throw@@","abc"]})", R"({"num":"NaN"})"}, "-uncaught");
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_THAT(run.errors, testing::HasSubstr("Unable to find a handler for exception abc"));
    EXPECT_THAT(run.errors, testing::HasSubstr("NO CALLSTACK"));
}

// An error object nothing catches is named in the report by its name and message.
TEST(UncaughtThrow, ErrorsAreReportedByTheirNameAndMessage)
{
    const struct {
        const char* line;
        const char* report;
    } cases[] = {
        {R"({"call":[{"fn":"throwType"},null]})", "Unable to find a handler for exception TypeError: thrown by throwType"},
        {R"({"new":[{"g":"Array"},-1]})", "Unable to find a handler for exception RangeError: NoMessage"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunScript({c.line}, "-uncaught");
        EXPECT_EQ(run.code, 1) << c.line;
        EXPECT_THAT(run.errors, testing::HasSubstr(c.report)) << c.line;
    }
}

} // namespace
