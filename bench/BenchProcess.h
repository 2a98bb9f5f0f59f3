// Child processes for the benchmarks that time whole programs: spawning with the
// output captured, waiting with the child's resource use, packing a game.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// A setting of llvmpipe's rasterizer (its thread count, debug and performance switches,
// its code generator's): programs compared with each other run as a player's would, so
// none of these reaches them.
inline bool Bench_IsRasterizerSetting(const char* entry)
{
    return std::strncmp(entry, "LP_", 3) == 0 || std::strncmp(entry, "GALLIVM_", 8) == 0;
}

// The parent's environment without the rasterizer's settings.
inline std::vector<std::string> Bench_PlayerEnvironment()
{
    std::vector<std::string> kept;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!Bench_IsRasterizerSetting(*entry))
            kept.emplace_back(*entry);
    return kept;
}

// Starts args[0] with the parent's environment less the rasterizer's settings; out (if
// >= 0) becomes its standard output and is closed here. Returns the pid, or -1.
inline int Bench_Spawn(std::vector<std::string> args, int out)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = Bench_PlayerEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0)
        close(out);
    return failed ? -1 : pid;
}

// The exit code, or -1 when the child was ended by a signal.
inline int Bench_Wait(int pid, rusage* usage)
{
    int status = 0;
    wait4(pid, &status, 0, usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs args and returns everything it wrote to its standard output; code gets its
// exit code.
inline std::string Bench_Capture(const std::vector<std::string>& args, int* code)
{
    int ends[2];
    *code = -1;
    if (pipe(ends) != 0)
        return {};
    const int pid = Bench_Spawn(args, ends[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; pid > 0 && (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    if (pid > 0) {
        rusage usage{};
        *code = Bench_Wait(pid, &usage);
    }
    return seen;
}

// Writes manifest as folder/game.json and packs it into file with gamepack.
inline bool Bench_Pack(const char* gamepack, const std::filesystem::path& folder, const std::string& manifest,
                       const std::filesystem::path& file)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "game.json") << manifest;
    rusage usage{};
    const int pid = Bench_Spawn({gamepack, "build", folder.string(), "-o", file.string()}, -1);
    const int code = pid > 0 ? Bench_Wait(pid, &usage) : -1;
    if (code != 0)
        std::fprintf(stderr, "gamepack failed (%d) on %s\n", code, folder.c_str());
    return code == 0;
}
