// The program's main road: the entry with its restart loop, the module start, the
// runner start with its log lines, the game preparation, the service stop, the
// finaliser list and the game change. Each sequence is one table of named steps;
// a step whose owner is not built yet is a named empty slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the program (app/) supplies: each folder's install and removal, and the
// platform back ends.
struct ProgramHooks {
    void (*installModules)() = nullptr;
    void (*removeModules)() = nullptr;
    void (*selectBackends)() = nullptr;
    void (*freeBackends)() = nullptr;
};

struct RunnerStep {
    const char* name;   // the step's name; for the runner start also its log line
    bool (*run)();      // null: an empty slot whose owner comes later
};

// The three tables, for the program and for the tests that compare them.
const std::vector<RunnerStep>& InitRunnerModules_Steps();
const std::vector<RunnerStep>& StartRunner_Steps();
const std::vector<RunnerStep>& ShutdownRunner_Steps();

// Runs the program over its arguments (the program's own path first) and answers
// the exit code.
int WinMain(const std::vector<std::string>& arguments, const ProgramHooks& hooks);

// The same road in two halves for test scenes that start and step the game
// themselves: Start runs a run up to the prepared game (false when loading or
// preparing failed) without Run_Start; Stop stops the services, runs the
// finalisers and frees the program, and must follow.
bool RunnerMain_Start(const std::vector<std::string>& arguments, const ProgramHooks& hooks);
void RunnerMain_Stop();

bool InitRunnerModules();
void StartRunner();
bool PrepareGame();
void StopRunnerServices();
void ShutdownRunner();

// A request that another game follow this one (qzg_player_run files it).
struct GameChangeRequest {
    bool pending = false;
    std::string game;
    std::string returnTo;    // empty: none
    std::string savePrefix;
    std::string saveRedirect; // the launcher's save area, which the next game may still write to
};
extern GameChangeRequest PendingGameChange;

// Decides whether the program runs again: the next run's arguments become a token
// list (the game names are never re-tokenised). False when the program ends.
bool PrepareGameChange(std::vector<std::string>* nextArguments);

// True once the first run has ended (qzg_player_restarted).
extern bool RunnerRestarted;

