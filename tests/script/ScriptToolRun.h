// Runs callbuiltins -script over expression lines, and the two checks the case
// files share: line for line against node's answers, and the runtime's own rows
// where node answers otherwise.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace scripttool {

using Json = nlohmann::json;

// Ends in a slash because the checks append the bare case name to it: "x" gives cases/x.jsonl and
// cases/x.node.jsonl.
inline const std::string kCases = std::string(ENGINE_SOURCE_DIR) + "/tests/script/cases/";

// Lines of nothing but blanks are dropped, so a stray empty line in a case file or an answer file
// does not shift the pairs, which are matched by index. A file that cannot be opened records a
// failure and gives an empty list.
inline std::vector<std::string> ReadLines(const std::string& path)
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
    // Stays -1 unless the command ended by a normal exit.
    int code = -1;
    std::string errors; // standard error
};

// The tool on SDL's dummy drivers: no window, no sound device.
inline ToolRun RunScript(const std::vector<std::string>& input, const std::string& switches = "")
{
    char path[] = "/tmp/script_linesXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string text;
    for (const std::string& line : input)
        text += line + "\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // This file is made only to reserve a unique name; the shell's 2> redirection fills it. With
    // standard error in a file, one pipe is all there is to drain.
    char errorPath[] = "/tmp/script_errorsXXXXXX";
    const int errorFd = mkstemp(errorPath);
    EXPECT_GE(errorFd, 0);
    close(errorFd);
    const std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ") + TOOL_PATH + " -script " +
                                switches + " " + path + " 2>" + errorPath;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose, so a tool with much to print never stalls on a
    // full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // Waits for the command to end; only then is the input file no longer needed and the error
    // text complete.
    const int status = pclose(pipe);
    unlink(path);
    std::ifstream errors(errorPath);
    const std::string errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    unlink(errorPath);
    ToolRun run;
    run.errors = errorText;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    // A line counts only once its newline has come: "a\nb" gives just "a". A tool that stops in
    // the middle of a line therefore comes up one short in the callers' size checks.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(out.substr(start, end - start));
    return run;
}

// A case file run through the tool answers line for line as node did.
inline void ExpectNodesAnswers(const std::string& name)
{
    const std::vector<std::string> cases = ReadLines(kCases + name + ".jsonl");
    const std::vector<std::string> oracle = ReadLines(kCases + name + ".node.jsonl");
    ASSERT_EQ(cases.size(), oracle.size()) << "re-run the oracle: node tests/script/script_oracle.js";
    const ToolRun run = RunScript(cases);
    EXPECT_EQ(run.code, 0);
    // Fatal, because the loop below indexes all three lists by the same i.
    ASSERT_EQ(run.lines.size(), cases.size());
    int differences = 0;
    // Stops after 20 differing lines, so one broad change does not flood the log.
    for (size_t i = 0; i < cases.size() && differences < 20; ++i) {
        EXPECT_EQ(run.lines[i], oracle[i]) << "line " << i + 1 << ": " << cases[i].substr(0, 300);
        differences += run.lines[i] != oracle[i];
    }
}

// Each row: the expression and the runtime's answer, which node's differs from.
inline void ExpectOwnRows(const std::string& name)
{
    const std::vector<std::string> rows = ReadLines(kCases + name + ".jsonl");
    const std::vector<std::string> node = ReadLines(kCases + name + ".node.jsonl");
    ASSERT_EQ(rows.size(), node.size()) << "re-run the oracle with --part";
    std::vector<Json> parsed;
    std::vector<std::string> input;
    for (const std::string& row : rows) {
        parsed.push_back(Json::parse(row));
        // dump() keeps the JSON quoting and writes no raw newline, so each row stays one input
        // line and the answers can be matched by index.
        input.push_back(parsed.back()["e"].dump());
    }
    const ToolRun run = RunScript(input);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string why = parsed[i]["why"].get<std::string>();
        // Compared as parsed JSON, so spacing and key order do not matter here, while
        // ExpectNodesAnswers compares the raw text.
        EXPECT_EQ(Json::parse(run.lines[i]), parsed[i]["part"]) << why;
        EXPECT_NE(Json::parse(node[i]), parsed[i]["part"]) << "node agrees, so this is no row of its own: " << why;
    }
}

} // namespace scripttool
