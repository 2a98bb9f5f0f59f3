// The peer a user would pick instead of the runner: LÖVE, playing our own Lua version
// of a case from bench/peers/<case>/. A peer prints its figure on a line of its own,
// "peer <value>", and quits. Without `love` a peer case prints one line and is skipped.
//   <bench> vs-love-<case>: <runner figure> <unit> (ratio <r>)
// r = peer time / runner time (or runner rate / peer rate): above 1 the runner is faster.
#pragma once

#include "BenchProcess.h"
#include "BenchReport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The variable setting names the program; otherwise the first program on PATH of that name.
inline std::string Peer_Program(const char* setting, const char* program)
{
    if (const char* named = std::getenv(setting); named && *named)
        return std::filesystem::exists(named) ? named : std::string();
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// BENCH_LOVE names the program; otherwise the first `love` on PATH.
inline std::string Peer_Love()
{
    return Peer_Program("BENCH_LOVE", "love");
}

inline void Peer_Skip(const char* bench, const char* peerCase, const char* why)
{
    std::printf("%s vs-love-%s: skipped (%s)\n", bench, peerCase, why);
    std::fflush(stdout);
}

// Plays bench/peers/<peerCase> with args; its figure, or a negative number (said on stderr).
inline double Peer_Play(const std::string& love, const char* peerCase, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {love, (std::filesystem::path(BENCH_PEERS_DIR) / peerCase).string()};
    command.insert(command.end(), args.begin(), args.end());
    int code = 0;
    const std::string seen = Bench_Capture(command, &code);
    const size_t at = seen.rfind("peer ");
    if (code != 0 || at == std::string::npos || (at > 0 && seen[at - 1] != '\n')) {
        std::fprintf(stderr, "the peer %s failed (%d):\n%s", peerCase, code, seen.c_str());
        return -1;
    }
    return std::atof(seen.c_str() + at + 5);
}

inline void Peer_Report(const char* bench, const char* peerCase, double runnerFigure, const char* unit, double ratio)
{
    Bench_Report(bench, (std::string("vs-love-") + peerCase).c_str(), runnerFigure, unit, ratio);
}
