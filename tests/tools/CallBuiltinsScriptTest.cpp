// callbuiltins -script against its node oracle (tests/script/script_oracle.js):
// the case file's answers equal the oracle's checked-in ones line for line; the
// rows where the runtime keeps its own rules give those rules' answers, which
// node does not; run-time errors are caught per line, or end the run with
// -uncaught.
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

struct ScriptRun {
    std::vector<std::string> lines;
    int code = -1;
};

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

ScriptRun RunScript(const std::vector<std::string>& input, const std::string& switches = "")
{
    char path[] = "/tmp/callbuiltins_scriptXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string text;
    for (const std::string& line : input)
        text += line + "\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string command = std::string(TOOL_PATH) + " -script " + switches + " " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    unlink(path);
    ScriptRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(out.substr(start, end - start));
    return run;
}

// objects.jsonl: properties, descriptors, the put, the walk, calls; compare.jsonl
// (gen_compare_cases.js): conversions and ==, === and < over a corpus of values.
class CaseFile : public testing::TestWithParam<const char*> {};

TEST_P(CaseFile, AnswersAsTheNodeOracleDoes)
{
    const std::string name = GetParam();
    const std::vector<std::string> cases = ReadLines(kCases + name + ".jsonl");
    const std::vector<std::string> oracle = ReadLines(kCases + name + ".node.jsonl");
    ASSERT_EQ(cases.size(), oracle.size()) << "re-run the oracle: node tests/script/script_oracle.js";
    const ScriptRun run = RunScript(cases);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), cases.size());
    int differences = 0;
    for (size_t i = 0; i < cases.size() && differences < 20; ++i) {
        EXPECT_EQ(run.lines[i], oracle[i]) << name << " line " << i + 1 << ": " << cases[i];
        differences += run.lines[i] != oracle[i];
    }
}

INSTANTIATE_TEST_SUITE_P(CallBuiltinsScript, CaseFile, testing::Values("objects", "compare"));

// Each row: the expression, the answer the runtime's own rules give, and node's
// answer, which differs (only a follow-up row may agree).
TEST(CallBuiltinsScript, PartRowsKeepTheRuntimesOwnRules)
{
    const std::vector<std::string> rows = ReadLines(kCases + "part_rows.jsonl");
    const std::vector<std::string> node = ReadLines(kCases + "part_rows.node.jsonl");
    ASSERT_EQ(rows.size(), node.size()) << "re-run the oracle with --part";
    std::vector<Json> parsed;
    std::vector<std::string> input;
    for (const std::string& row : rows) {
        parsed.push_back(Json::parse(row));
        input.push_back(parsed.back()["e"].dump());
    }
    const ScriptRun run = RunScript(input);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string why = parsed[i]["why"].get<std::string>();
        EXPECT_EQ(Json::parse(run.lines[i]), parsed[i]["part"]) << why;
        if (!parsed[i].value("sameAsNode", false)) {
            EXPECT_NE(Json::parse(node[i]), parsed[i]["part"]) << "node agrees, so this is no row of its own: " << why;
        }
    }
}

// A run-time error is caught per line ({"rterror":1}) and the run goes on; with
// -uncaught it ends the process with 1 as in the runner, after the lines before it.
TEST(CallBuiltinsScript, RunTimeErrorsAreCaughtUnlessUncaught)
{
    const std::vector<std::string> input = {
        R"({"let":["o",{"obj":[]}]})",
        R"({"define":[{"v":"o"},"x",{"obj":[["get",{"fn":"k42"}]]}]})",
        R"({"define":[{"v":"o"},"x",{"obj":[["get",{"fn":"kStr"}]]}]})",
        R"({"get":[{"v":"o"},"x"]})",
    };
    const ScriptRun caught = RunScript(input);
    EXPECT_EQ(caught.code, 0);
    EXPECT_EQ(caught.lines, (std::vector<std::string>{R"({"obj":{}})", R"({"bool":true})", R"({"rterror":1})",
                                                      R"({"str":"7"})"}));
    const ScriptRun uncaught = RunScript(input, "-uncaught");
    EXPECT_EQ(uncaught.code, 1);
    EXPECT_EQ(uncaught.lines, (std::vector<std::string>{R"({"obj":{}})", R"({"bool":true})"}));
}

// Built-ins by name, frames, blank lines, text that is no JSON; a variable keeps
// its value across lines and a later let replaces it.
TEST(CallBuiltinsScript, BuiltinsFramesAndBadLines)
{
    const ScriptRun run = RunScript({
        R"({"bi":["string_upper","abc"]})",
        R"({"bi":["string_length",{"bi":["string_repeat","ab",3]}]})",
        R"({"bi":["no_such_builtin"]})",
        "",
        R"({"frames":2})",
        "not json",
        R"({"let":["n",1]})",
        R"({"let":["n",{"call":[{"fn":"add"},null,{"v":"n"},1]}]})",
        R"({"v":"n"})",
        R"({"i32":3000000000})",
        R"({"obj":[["a"]]})",
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             R"({"str":"ABC"})",
                             R"({"num":"6"})",
                             R"({"bad":"no built-in function no_such_builtin"})",
                             R"({"frames":2})",
                             R"({"bad":"not JSON"})",
                             R"({"num":"1"})",
                             R"({"num":"2"})",
                             R"({"num":"2"})",
                             R"({"bad":"i32 needs a 32-bit integer"})",
                             R"({"bad":"obj needs a list of [name, e] pairs"})",
                         }));
}

// json_encode writes a script object's own enumerable properties: no hidden one,
// no inherited one.
TEST(CallBuiltinsScript, JsonEncodeWalksOwnEnumerableProperties)
{
    const ScriptRun run = RunScript({
        R"({"let":["o",{"proto":[{"obj":[["shown",1]]},{"obj":[["inherited",2]]}]}]})",
        R"({"define":[{"v":"o"},"hidden",{"obj":[["value",3],["writable",true]]}]})",
        R"({"let":["m",{"bi":["ds_map_create"]}]})",
        R"({"bi":["ds_map_add",{"v":"m"},"o",{"v":"o"}]})",
        R"({"bi":["json_encode",{"v":"m"}]})",
    });
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[4], R"({"str":"{ \"o\": { \"shown\": 1.0 } }"})");
}

// With a game file the game's own start-up runs first; the forms work as without.
TEST(CallBuiltinsScript, RunsOverALoadedGame)
{
    const ScriptRun run = RunScript({R"({"bi":["room_get_name",0]})", R"({"get":[{"obj":[["a",1]]},"a"]})"},
                                  std::string("-game ") + SPRINDLE_DATA_PATH + " -noaudio");
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0].rfind(R"({"str":")", 0), 0u) << run.lines[0];
    EXPECT_NE(run.lines[0], R"({"str":"<undefined>"})");
    EXPECT_EQ(run.lines[1], R"({"num":"1"})");
}

// The tool answers each line before it reads the next, so a driver can talk to it.
TEST(CallBuiltinsScript, AnswersLineByLine)
{
    int toTool[2];
    int fromTool[2];
    ASSERT_EQ(pipe(toTool), 0);
    ASSERT_EQ(pipe(fromTool), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(toTool[0], STDIN_FILENO);
        dup2(fromTool[1], STDOUT_FILENO);
        close(toTool[1]);
        close(fromTool[0]);
        if (!freopen("/dev/null", "w", stderr))
            _exit(126);
        execl(TOOL_PATH, TOOL_PATH, "-script", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toTool[0]);
    close(fromTool[1]);
    FILE* out = fdopen(toTool[1], "w");
    FILE* in = fdopen(fromTool[0], "r");
    char line[256];
    for (int i = 1; i <= 3; ++i) {
        std::fprintf(out, "{\"call\":[{\"fn\":\"twice\"},null,%d]}\n", i);
        std::fflush(out);
        ASSERT_TRUE(std::fgets(line, sizeof line, in));
        EXPECT_EQ(std::string(line), "{\"num\":\"" + std::to_string(2 * i) + "\"}\n");
    }
    std::fclose(out);
    EXPECT_EQ(std::fgets(line, sizeof line, in), nullptr);
    std::fclose(in);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
