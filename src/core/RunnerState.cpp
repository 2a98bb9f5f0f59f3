// Reset and release of the runner's game-state globals.
#include "RunnerState.h"

#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "ObjectTable.h"
#include "RefString.h"

#include <cstring>

// Keeps the state of the running game in one global, sets it to its start values and releases what
// it owns. Reset swaps the captions through ReplaceOwnedText, which frees the former copies, so it
// can run repeatedly. It leaves the current room, the path texts and PendingRoomChange alone.
constinit RunnerState Runner;
int32_t PendingRoomChange = kRoomChangeNone;

namespace {

void ResetApplicationSurface()
{
    Runner.applicationSurfaceId = kApplicationSurfaceUnset;
    Runner.applicationSurfaceWidth = -1;
    Runner.applicationSurfaceHeight = -1;
    Runner.applicationSurfaceDrawEnabled = true;
    Runner.pendingResizeWidth = -1;
    Runner.pendingResizeHeight = -1;
}

} // namespace

void Runner_ResetState()
{
    ReplaceOwnedText(Runner.captionScore, "Score: '");
    ReplaceOwnedText(Runner.captionLives, "Lives: ");
    ReplaceOwnedText(Runner.captionHealth, "Health: ");
    Runner.running = false;
    Runner.score = 0;
    Runner.lives = -1;
    Runner.health = 100.0;
    Runner.showScore = true;
    Runner.showScoreSet = false;
    Runner.showLives = false;
    Runner.showHealth = false;
    Runner.transitionKind = 0;
    Runner.drawEventsEnabled = true;
    Runner.cursorSprite = -1;
    Runner.asyncLoadMap = -1;
    Runner.eventDataMap = -1;
    Runner.actionRelative = false;
    Runner.deltaTime = 0;
    Runner.fontTexturePageSize = 1024;
    ResetApplicationSurface();
}

void Runner_Cleanup()
{
    // A null source makes ReplaceOwnedText free the old text and leave the slot null, so a later
    // reset or cleanup finds no stale pointer.
    ReplaceOwnedText(Runner.captionScore, nullptr);
    ReplaceOwnedText(Runner.captionLives, nullptr);
    ReplaceOwnedText(Runner.captionHealth, nullptr);
    ReplaceOwnedText(Runner.gameFilePath, nullptr);
    ReplaceOwnedText(Runner.gameDirectory, nullptr);
    ResetApplicationSurface();
    // The object may already be gone; clearing the pointer afterwards keeps a second cleanup from
    // freeing it again.
    if (g_GlobalObject) {
        FreeObject(g_GlobalObject, false);
        g_GlobalObject = nullptr;
    }
    ObjectFreeList_Destroy();
}

void Room_SetCurrent(CRoom* room)
{
    Runner.currentRoom = room;
}

char* WideToNarrow(const char16_t* text)
{
    if (!text)
        return nullptr;
    size_t length = 0;
    while (text[length])
        ++length;
    auto* narrow = static_cast<char*>(MEM_ALLOC(length + 1));
    // Drops the high byte of each unit: 0x0141 becomes 0x41, the letter A. A surrogate pair gives
    // two unrelated bytes.
    for (size_t i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(text[i] & 0xFF);
    narrow[length] = '\0';
    return narrow;
}
