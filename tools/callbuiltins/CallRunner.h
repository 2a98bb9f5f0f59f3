// The call loop of callbuiltins: sets the engine up as the program does, runs each
// call through the built-in table and writes one JSON line per call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct CallRunnerOptions {
    std::string bundle; // the program area and working directory; empty: the current directory
    std::string save;   // the save-area prefix
    std::string game;   // -game: a data file loaded and prepared as the runner does
    bool noAudio = false;
    bool noDirectInput = false; // -nodirectinput: the four standard pad slots only
    bool script = false;   // -script: the script runtime started as a collector game starts it
    bool uncaught = false; // -uncaught: a run-time error ends the process as in the runner
    bool dialogs = false;  // -dialogs: not headless: file choosers start, other dialogs write to standard error
    bool reports = false;  // -reports: a call's line carries the last error report the call made
};

// 0 when the input was a JSON list of calls, 2 when it was not, 1 when the game
// file could not be loaded.
int RunCalls(const std::string& input, const CallRunnerOptions& options, FILE* results);

// The engine as the tool runs it (a game loaded with -game), and its shutdown.
bool CallRunner_Start(const CallRunnerOptions& options);
void CallRunner_Stop(const CallRunnerOptions& options);
// Runs frames of the services that need no room, printing the events delivered.
void CallRunner_RunFrames(int64_t frames, FILE* out);
// The first run-time error raised since the last call, taken.
std::optional<std::string> CallRunner_TakeRaised();
