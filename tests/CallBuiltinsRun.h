// Runs tools/callbuiltins on a list of calls (JSON text) and splits what it
// prints: each {"call": ...} line is a result, everything else the console.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

struct ToolOutput {
    std::vector<std::string> results; // the {"call": ...} lines
    std::string console;              // everything else
};

// prefix: environment settings or nothing; switches: e.g. "-game FILE".
inline ToolOutput RunCallBuiltins(const char* tool, const std::string& calls, const std::string& switches = "",
                                  const std::string& prefix = "")
{
    char path[] = "/tmp/callbuiltins_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, calls.data(), calls.size()), static_cast<ssize_t>(calls.size()));
    close(fd);
    const std::string command = prefix + " " + tool + " " + switches + " " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe)
        pclose(pipe);
    unlink(path);
    // Every run ends with this report of the Steam shutdown: it says nothing of the calls.
    static const std::string kSteamShutdownLine = "Not shutting down steam as it is not initialised";
    ToolOutput run;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        const size_t call = line.find("{\"call\":");
        if (call != std::string::npos) {
            run.console += line.substr(0, call);
            run.results.push_back(line.substr(call));
        } else if (line != kSteamShutdownLine) {
            run.console += line + "\n";
        }
        start = end + 1;
    }
    return run;
}
