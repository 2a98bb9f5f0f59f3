// The game load at start-up, in the order the runner start calls it:
// RunnerLoadGame (right after the banner), the header pre-pass (ReadHeaderChunks,
// "Get Resolution"), InitGameGraphics ("Init Graphics"), then LoadGameData and
// PrepareGameResources ("Do The Work"). Their own lines go to the start-up
// (progress) console.
#pragma once

#include <cstdint>

class IniFile;

struct GameLoadState {
    bool fromBundle = false;        // read from the game's folder, not the save area
    char* optionsPath = nullptr;    // "options.ini" beside the game file, as found
    char* debugPath = nullptr;      // the ".qzdebug" file, as found
    IniFile* options = nullptr;     // kept for the run (and across a game change)
    uint8_t* image = nullptr;       // the data image: allocated, writable, in place
    int64_t imageSize = 0;
    uint8_t* debugImage = nullptr;
    int64_t debugImageSize = 0;
    char* firstGameFile = nullptr;  // the first game of the process
};

extern GameLoadState GameLoad;

// The largest data file: its references are u32 offsets.
constexpr uint64_t kGameDataSizeLimit = UINT32_MAX;

// The game file to load (-game, or "data.win" beside the program); null or empty
// leaves none. Kept in Runner.gameFilePath.
void GameLoad_SetGameFile(const char* name);

// The file looked for when no game is named (the "data.win" beside the program):
// the not-found message names it when the chooser gives nothing.
void GameLoad_SetDefaultGameFile(const char* path);

// Finds and reads the game file, "options.ini" and the debug file. Without a
// readable game file it shows "Unable to find game!!: %s" (in the box and on
// standard error; a folder is said to be one) and ends the process
// with exit code 1; a run started by another game instead answers false so that
// its start-up stops. True when the data image was read.
bool RunnerLoadGame();

// The working directory: the game file's folder with its last separator, or empty
// when the path has none (or only at its start). Set once.
void InitWorkingDirectory(const char* gameFile);

// The display mode the options ask for (as they stand: at the first start all
// zero), then the graphics device and the resource textures. False when the
// device did not start.
bool InitGameGraphics();
// The main chunk loop over the data image.
bool LoadGameData();
// Extensions, constants, scripts, time lines, objects, rooms, sounds, graphics; a
// failing step shows its message and ends the sequence with false.
bool PrepareGameResources();

// At shutdown (or before another game loads): the paths, time lines, compiled-code
// descriptor, data and debug images, debug tables, options, language table and
// texture pages. The options file and the first game's name stay for the process.
void RunnerFreeGameData();
// At the end of the process: also the options file and the first game's name.
void GameLoad_FreeAll();
