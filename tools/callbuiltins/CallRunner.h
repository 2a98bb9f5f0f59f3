// The call loop of callbuiltins: sets the engine up as the program does, runs each
// call through the built-in table and writes one JSON line per call.
#pragma once

#include <cstdio>
#include <string>

struct CallRunnerOptions {
    std::string bundle; // the program area and working directory; empty: the current directory
    std::string save;   // the save-area prefix
    std::string game;   // -game: a data file loaded and prepared as the runner does
    bool noAudio = false;
    bool noDirectInput = false; // -nodirectinput: the four standard pad slots only
};

// 0 when the input was a JSON list of calls, 2 when it was not, 1 when the game
// file could not be loaded.
int RunCalls(const std::string& input, const CallRunnerOptions& options, FILE* results);
