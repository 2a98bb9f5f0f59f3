// The general header's values: the game load fills them once per game, and every
// layer (collector, script runtime, built-in variables, window) reads them.
#pragma once

#include <cstdint>

constexpr int32_t kDefaultWindowWidth = 640;
constexpr int32_t kDefaultWindowHeight = 480;
constexpr const char* kDefaultDisplayName = "Made with Kelzar: Omnira";

struct GameHeaderValues {
    uint8_t debuggerDisabled = 0; // non-zero: no debugger link and no debug messages
    uint8_t version = 0;
    // Own memory-manager copies; null when the header names none (the display
    // name holds the default text until a header sets one).
    char* configName = nullptr;
    char* projectName = nullptr;
    char* displayName = nullptr;
    int32_t gameId = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t windowWidth = kDefaultWindowWidth;
    int32_t windowHeight = kDefaultWindowHeight;
    uint32_t windowFlags = 0;
    bool collectorEnabled = false;
    uint64_t featureMask = ~uint64_t{0};
    // The game's own frame rate, when the header carries one, and the file offset
    // of the f32 it came from.
    bool hasFrameRate = false;
    double frameRate = 0.0;
    uint32_t frameRateOffset = 0;
};

extern GameHeaderValues GameHeader;

// The platform application id handed to the Steam start-up.
extern uint32_t SteamAppId;
// 800 once the pre-pass has read a general header, 700 when the main loop meets an
// older header tag, 0 before any header.
extern int32_t HeaderFormatMark;
// The code chunks use the newer record layouts (format version 15 or more).
extern bool NewCodeLayout;

// Back to the values of a game without a header: frees the texts, restores the
// default display name, clears the derived flags (Format2Game included).
void GameHeader_Reset();
// Frees the texts; the values keep their defaults after a reset.
void GameHeader_Free();
// Replaces one of the header's texts with a copy (null clears it).
void GameHeader_SetText(char*& slot, const char* text);
