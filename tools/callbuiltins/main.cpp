// callbuiltins: runs built-in functions by name from a JSON list of calls and
// prints each result as one JSON line, for tests and checks from outside.
#include "CallRunner.h"
#include "ScriptMode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void Usage()
{
    std::fprintf(stderr, "usage: callbuiltins [-script [-uncaught]] [-bundle DIR] [-save DIR] [-game FILE [-noaudio]] [-nodirectinput] [-dialogs] [-reports] [FILE]\n");
}

std::string DefaultSaveArea()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && *data)
        base = data;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.local/share";
    else
        base = ".";
    return base + "/callbuiltins/";
}

// The engine's consoles print to standard output: results go to the original
// standard output, everything else to standard error.
FILE* ResultStream()
{
    std::fflush(stdout);
    const int resultFd = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return fdopen(resultFd, "w");
}

// Lines are read as they come, so that a driver can talk to the tool line by line.
int RunScriptFile(const std::string& file, const CallRunnerOptions& options)
{
    std::ifstream in;
    if (!file.empty() && file != "-") {
        in.open(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "callbuiltins: cannot read %s\n", file.c_str());
            return 2;
        }
    }
    FILE* results = ResultStream();
    if (!results)
        return 2;
    const int code = RunScript(in.is_open() ? static_cast<std::istream&>(in) : std::cin, options, results);
    std::fclose(results);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    CallRunnerOptions options;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "-bundle" || word == "-save" || word == "-game") && i + 1 < argc) {
            (word == "-bundle" ? options.bundle : word == "-save" ? options.save : options.game) = argv[++i];
        } else if (word == "-noaudio") {
            options.noAudio = true;
        } else if (word == "-nodirectinput") {
            options.noDirectInput = true;
        } else if (word == "-script") {
            options.script = true;
        } else if (word == "-uncaught") {
            options.uncaught = true;
        } else if (word == "-dialogs") {
            options.dialogs = true;
        } else if (word == "-reports") {
            options.reports = true;
        } else if (!word.empty() && word[0] == '-' && word != "-") {
            Usage();
            return 2;
        } else {
            file = word;
        }
    }
    if (options.save.empty())
        options.save = DefaultSaveArea();
    if (options.uncaught && !options.script) {
        Usage();
        return 2;
    }

    if (options.script)
        return RunScriptFile(file, options);

    std::string input;
    if (file.empty() || file == "-") {
        std::stringstream text;
        text << std::cin.rdbuf();
        input = text.str();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "callbuiltins: cannot read %s\n", file.c_str());
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        input = text.str();
    }

    // The engine's consoles print to standard output: move them to standard error
    // and keep the original standard output for the result lines.
    std::fflush(stdout);
    const int resultFd = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    FILE* results = fdopen(resultFd, "w");
    if (!results)
        return 2;
    const int code = RunCalls(input, options, results);
    std::fclose(results);
    return code;
}
