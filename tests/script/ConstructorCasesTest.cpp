// The standard constructors through callbuiltins -script: the reflection, call,
// apply, bind, Boolean and error tables against node's answers
// (cases/constructors.jsonl, written by gen_constructor_cases.py), the rows where
// the runtime keeps rules of its own, and the start-up of two packed games, one
// with the collector flag and one without.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::json;

const std::string kCases = std::string(ENGINE_SOURCE_DIR) + "/tests/script/cases/";

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(line);
    return lines;
}

struct ToolRun {
    std::vector<std::string> lines;
    int code = -1;
};

// The tool on SDL's dummy drivers: no window, no sound device.
ToolRun RunScript(const std::vector<std::string>& input, const std::string& switches = "")
{
    char path[] = "/tmp/constructor_casesXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string text;
    for (const std::string& line : input)
        text += line + "\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ") + TOOL_PATH + " -script " +
                                switches + " " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    unlink(path);
    ToolRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(out.substr(start, end - start));
    return run;
}

// A case file run through the tool answers line for line as node did.
void ExpectNodesAnswers(const std::string& name)
{
    const std::vector<std::string> cases = ReadLines(kCases + name + ".jsonl");
    const std::vector<std::string> oracle = ReadLines(kCases + name + ".node.jsonl");
    ASSERT_EQ(cases.size(), oracle.size()) << "re-run the oracle: node tests/script/script_oracle.js";
    const ToolRun run = RunScript(cases);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), cases.size());
    int differences = 0;
    for (size_t i = 0; i < cases.size() && differences < 20; ++i) {
        EXPECT_EQ(run.lines[i], oracle[i]) << "line " << i + 1 << ": " << cases[i].substr(0, 300);
        differences += run.lines[i] != oracle[i];
    }
}

// Each row: the expression and the runtime's answer, which node's differs from.
void ExpectOwnRows(const std::string& name)
{
    const std::vector<std::string> rows = ReadLines(kCases + name + ".jsonl");
    const std::vector<std::string> node = ReadLines(kCases + name + ".node.jsonl");
    ASSERT_EQ(rows.size(), node.size()) << "re-run the oracle with --part";
    std::vector<Json> parsed;
    std::vector<std::string> input;
    for (const std::string& row : rows) {
        parsed.push_back(Json::parse(row));
        input.push_back(parsed.back()["e"].dump());
    }
    const ToolRun run = RunScript(input);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string why = parsed[i]["why"].get<std::string>();
        EXPECT_EQ(Json::parse(run.lines[i]), parsed[i]["part"]) << why;
        EXPECT_NE(Json::parse(node[i]), parsed[i]["part"]) << "node agrees, so this is no row of its own: " << why;
    }
}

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
