// Helpers of the gamepack tests: the tool run with its output captured, a scratch
// folder per test, the packed fixtures and the dump's sections as fields.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the tool under test as a child process and turns what it leaves behind into strings and
// maps that a test can compare. The fixture creates a scratch folder before a test body and
// removes it afterwards, and the captured output and the game folder both live inside it. A
// typical test writes or picks a manifest, passes its path to the tool, then cuts the captured
// output into named fields. The environment declared here is handed on to the child unchanged.
extern char** environ;


struct ToolRun {
    // Stays -1 when the process could not be started, a value no exit status or signal produces.
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a test needing the difference must
    // check existence first.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class GamepackTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "gamepackXXXXXX";
        // Replaces the trailing X characters in place, so the pattern holds the real folder name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("rm", "rm", "-rf", m_dir.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails; without it the child would carry on as a second copy
            // of the test program.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // The tool with its output captured in files (no shell, no pipes to drain).
    ToolRun Gamepack(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        // The list must end in a null pointer. The pointers lead into the argument strings, which
        // must stay unchanged until the spawn.
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ToolRun run;
        if (posix_spawn(&pid, TOOL_PATH, &actions, nullptr, pointers.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A tool killed by signal 6 gives 134, so a crash stays distinct from small exit
            // codes.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.out = ReadText(Path("stdout"));
        run.err = ReadText(Path("stderr"));
        return run;
    }

    // A game folder holding one manifest text.
    std::string GameFolder(const std::string& manifest)
    {
        const std::string folder = Path("game");
        mkdir(folder.c_str(), 0700);
        WriteText(folder + "/game.json", manifest);
        return folder;
    }

private:
    std::string m_dir;
};

inline std::string Fixture(const std::string& name)
{
    return std::string(ENGINE_FIXTURES) + "/" + name + "/game.json";
}

inline std::string Built(const std::string& name)
{
    return std::string(ENGINE_BUILT_FIXTURES) + "/" + name + ".win";
}

// "  name: value" lines of the dump's first section that starts with prefix.
inline std::map<std::string, std::string> Section(const std::string& dump, const std::string& prefix)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(dump);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind("  ", 0) != 0) {
            if (inside)
                break;
            inside = line.rfind(prefix, 0) == 0;
            continue;
        }
        const size_t colon = line.find(": ");
        // For "  size: 12" the colon is at 6, giving the name "size" and the value "12". A
        // repeated name keeps its last value.
        if (inside && colon != std::string::npos)
            fields[line.substr(2, colon - 2)] = line.substr(colon + 2);
    }
    return fields;
}
