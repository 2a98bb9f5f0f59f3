/*
 * Checks the global Runner state: reset puts every tested field to its start value, and cleanup
 * releases the strings and clears their pointers. The test dirties the fields, resets, checks and
 * cleans up, in that order. It also covers setting the current room and narrowing UTF-16 text into
 * a buffer the caller frees.
 */
#include "MemoryManager.h"
#include "RunnerState.h"

#include <gtest/gtest.h>

namespace {

TEST(RunnerState, ResetSetsTheStartValuesAndCleanupReleases)
{
    // The second round starts from a state that was already cleaned up, so reset must be able to
    // build the captions again after their release.
    for (int round = 0; round < 2; ++round) {
        Runner.score = 40;
        Runner.lives = 3;
        Runner.health = 5;
        Runner.showLives = true;
        Runner.cursorSprite = 7;
        Runner.running = true;
        Runner.applicationSurfaceId = 3;
        Runner.pendingResizeWidth = 640;
        Runner_ResetState();
        EXPECT_STREQ(Runner.captionScore, "Score: '");
        EXPECT_STREQ(Runner.captionLives, "Lives: ");
        EXPECT_STREQ(Runner.captionHealth, "Health: ");
        EXPECT_FALSE(Runner.running);
        EXPECT_EQ(Runner.score, 0);
        EXPECT_EQ(Runner.lives, -1);
        EXPECT_EQ(Runner.health, 100.0);
        EXPECT_TRUE(Runner.showScore);
        EXPECT_FALSE(Runner.showLives);
        EXPECT_FALSE(Runner.showHealth);
        EXPECT_EQ(Runner.transitionKind, 0);
        EXPECT_TRUE(Runner.drawEventsEnabled);
        EXPECT_EQ(Runner.cursorSprite, -1);
        // Compared as unsigned because the marker has its top bit set and is negative when read as
        // a signed 32-bit id.
        EXPECT_EQ(static_cast<uint32_t>(Runner.applicationSurfaceId), 0xFEEEDEADu);
        EXPECT_EQ(Runner.applicationSurfaceWidth, -1);
        EXPECT_EQ(Runner.applicationSurfaceHeight, -1);
        EXPECT_TRUE(Runner.applicationSurfaceDrawEnabled);
        EXPECT_EQ(Runner.pendingResizeWidth, -1);
        EXPECT_EQ(Runner.pendingResizeHeight, -1);

        // Allocated by the memory manager because Runner_Cleanup takes the path over and releases
        // it.
        Runner.gameFilePath = static_cast<char*>(MEM_ALLOC_CLEAR(32));
        Runner.applicationSurfaceWidth = 960;
        Runner_Cleanup();
        EXPECT_EQ(Runner.captionScore, nullptr);
        EXPECT_EQ(Runner.captionHealth, nullptr);
        EXPECT_EQ(Runner.gameFilePath, nullptr);
        EXPECT_EQ(Runner.applicationSurfaceWidth, -1);
    }
}

TEST(RunnerState, RoomSetCurrentAndWideToNarrow)
{
    // A made-up address that is stored and compared but must not be read through; it is taken out
    // again below because Runner is global.
    auto* room = reinterpret_cast<CRoom*>(0x1000);
    Room_SetCurrent(room);
    EXPECT_EQ(Runner.currentRoom, room);
    Room_SetCurrent(nullptr);

    char* narrow = WideToNarrow(u"Save\u00E9\u0141.sav");
    // U+0141 keeps its low byte 0x41 and so turns into a plain A, while U+00E9 becomes the single
    // byte E9.
    EXPECT_STREQ(narrow, "Save\xE9\x41.sav"); // low bytes only, no conversion
    MEM_FREE(narrow);
    EXPECT_EQ(WideToNarrow(nullptr), nullptr);
}

} // namespace
