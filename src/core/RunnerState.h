// The runner's game-state globals that the core resets and releases: the old
// score/lives/health display, the application-surface state, the current room.
// Higher layers read and write the fields directly.
#pragma once

#include <cstdint>

class CRoom;

// The application surface has not been made yet.
constexpr int32_t kApplicationSurfaceUnset = static_cast<int32_t>(0xFEEEDEADu);

struct RunnerState {
    CRoom* currentRoom = nullptr;
    bool running = false;
    int32_t transitionKind = 0;
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    int32_t cursorSprite = -1;
    bool showScore = true;
    bool showScoreSet = false;  // a script assigned show_score (the game save keeps it)
    bool showLives = false;
    bool showHealth = false;
    // Owned memory-manager texts.
    char* captionScore = nullptr;
    char* captionLives = nullptr;
    char* captionHealth = nullptr;
    bool drawEventsEnabled = true;
    // Kept by the event dispatch: the maps of the asynchronous event and of the
    // event with data being run, -1 outside them.
    int32_t asyncLoadMap = -1;
    int32_t eventDataMap = -1;
    // Set while the action library runs an action relative.
    bool actionRelative = false;
    // Microseconds between the starts of the last two frames, kept by the main loop.
    int64_t deltaTime = 0;
    // The display's anti-aliasing capability value, as the renderer found it.
    int32_t displayAACapability = 0;
    // The size of the texture pages made for fonts at run time.
    int32_t fontTexturePageSize = 1024;

    int32_t applicationSurfaceId = kApplicationSurfaceUnset;
    int32_t applicationSurfaceWidth = -1;
    int32_t applicationSurfaceHeight = -1;
    bool applicationSurfaceDrawEnabled = true;
    int32_t pendingResizeWidth = -1;
    int32_t pendingResizeHeight = -1;

    // Owned memory-manager texts set by the game load.
    char* gameFilePath = nullptr;
    char* gameDirectory = nullptr;
};

extern RunnerState Runner;

// The pending room change that the frame loop carries out between frames: -1 none,
// a room index, or one of the codes below.
constexpr int32_t kRoomChangeNone = -1;
constexpr int32_t kRoomChangeEndGame = -100;
constexpr int32_t kRoomChangeRestart = -200;
constexpr int32_t kRoomChangeQuit = -400;
extern int32_t PendingRoomChange;

// Sets every field above to its start value; the captions become fresh copies of
// "Score: '", "Lives: " and "Health: ".
void Runner_ResetState();
// At shutdown: frees the captions and the game's path texts, resets the
// application-surface state, frees the global object (when the collector's
// shutdown has not) and destroys the recycled objects. Runner_ResetState may
// follow for another game.
void Runner_Cleanup();
void Room_SetCurrent(CRoom* room);
// A new memory-manager text of the low byte of each UTF-16 unit (no conversion).
char* WideToNarrow(const char16_t* text);
