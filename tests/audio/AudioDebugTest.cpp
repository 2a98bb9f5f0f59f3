// The audio panel's rows: sources in creation order, those never played left out,
// each row's colour by its state, and the engine's buffer only for a source one of
// its active voices plays through.
#include "AudioDebug.h"

#include "AudioState.h"
#include "AudioTestSupport.h"
#include "CAudioSound.h"

namespace {

const int16_t kQuiet[64] = {};

class AudioDebugRows : public AudioContextTest {};

TEST_F(AudioDebugRows, NothingPlayedGivesNoRowsOnlyTheHeadings)
{
    Source();
    Source();
    std::vector<AudioSourceRow> rows;
    EXPECT_TRUE(AudioDebug_SourceRows(&rows));
    EXPECT_TRUE(rows.empty());
}

TEST_F(AudioDebugRows, RowsFollowTheSourceStatesInCreationOrder)
{
    const ALuint playing = Source();
    const ALuint never = Source();
    const ALuint paused = Source();
    const ALuint stopped = Source();
    (void)never;
    const ALuint buffer = Buffer(AL_FORMAT_MONO16, kQuiet, sizeof kQuiet, 48000);
    const ALuint second = Buffer(AL_FORMAT_MONO16, kQuiet, sizeof kQuiet, 48000);
    alSourceQueueBuffers(playing, 1, &buffer);
    alSourceQueueBuffers(playing, 1, &second);
    alSourcei(paused, AL_BUFFER, static_cast<ALint>(buffer));
    for (ALuint s : {playing, paused, stopped})
        alSourcePlay(s);
    alSourcePause(paused);
    alSourceStop(stopped);

    // The playing source is the engine's: an active voice on source index id - 1.
    CAudioVoice voice;
    voice.active = true;
    voice.sourceIndex = static_cast<int32_t>(playing) - 1;
    AudioState.voices.push_back(&voice);
    std::vector<AudioSourceRow> rows;
    ASSERT_TRUE(AudioDebug_SourceRows(&rows));
    AudioState.voices.pop_back();

    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, playing);
    EXPECT_EQ(rows[1].id, paused);
    EXPECT_EQ(rows[2].id, stopped);
    EXPECT_EQ(AudioDebug_RowColour(rows[0].state), 0xFFFFFFFFu);
    EXPECT_EQ(AudioDebug_RowColour(rows[1].state), 0xFF00FFFFu);
    EXPECT_EQ(AudioDebug_RowColour(rows[2].state), 0xFF0000FFu);
    EXPECT_EQ(rows[0].currentBuffer, static_cast<int32_t>(buffer));
    EXPECT_EQ(rows[0].queue, (std::vector<uint32_t>{buffer, second}));
    EXPECT_EQ(rows[0].currentInQueue, 0);
    EXPECT_EQ(rows[0].queued, 2);
    EXPECT_EQ(rows[0].gain65536, 65536);
    // Not the engine's: no buffer shown.
    EXPECT_EQ(rows[1].currentBuffer, -1);
    EXPECT_EQ(rows[1].bufferName, "none");
}

TEST(AudioDebugNoContext, NoContextNoRows)
{
    std::vector<AudioSourceRow> rows(1);
    EXPECT_FALSE(AudioDebug_SourceRows(&rows));
    EXPECT_TRUE(rows.empty());
}

} // namespace
