// Compressed and streamed sounds played in pieces: four streaming threads, each
// owning the channels of a quarter of the library's sources (source s belongs to
// thread s mod 4, channel s div 4), and the script-created streams.
#pragma once

#include <cstdint>

struct CAudioSound;
struct CAudioVoice;

class COggAudio {
public:
    static void Init(int threads, int sources);
    // The channel index, or -1 (no file for a streamed sound, no channel for the source).
    static int PlaySound(int source, CAudioSound* sound, bool loop, float offsetSeconds, uint32_t listenerMask,
                         int syncGroup);
    static void Pause(int source);
    static void Resume(int source);
    static void Stop(int source);
    static void SetTrackPos(int source, float seconds);
    static float GetTrackPos(CAudioVoice* voice, CAudioSound* sound);
    static void Tick(CAudioVoice** voices, int count);
    static void Shutdown();

    static int ChannelTotal();
    // Buffers finished on the source's channel since its play began; -1 when its thread does not run.
    static int ProcessedBuffers(int source);
};

// Streams: ids 300000 and up.
int32_t Audio_CreateStream(const char* fileName);
int32_t Audio_DestroyStream(int32_t id);
CAudioSound* Audio_StreamAt(int index);
void Audio_FreeStreams();

// Fills the engine's Ogg and stream hooks; Remove empties them.
void OggAudio_Install();
void OggAudio_Remove();
