// The audio engine's managers that other issues build (Ogg streaming, audio
// groups, buffer sounds and play queues, recorders, sync groups): the engine
// reaches them only through these fields. A null field: no Ogg sound plays,
// only group 0 is loaded, and the other tables stay empty.
#pragma once

#include <cstdint>

struct CAudioSound;
struct CAudioVoice;

struct AudioEngineHooks {
    // COggAudio
    void (*oggInit)(int threads, int sources) = nullptr;
    void (*oggShutdown)() = nullptr;
    void (*oggTick)(CAudioVoice** voices, int count) = nullptr;
    int (*oggPlay)(int source, CAudioSound* sound, bool loop, float start, uint32_t mask, int syncGroup) = nullptr;
    void (*oggStop)(int source) = nullptr;
    void (*oggPause)(int source) = nullptr;
    void (*oggResume)(int source) = nullptr;
    void (*oggSetTrackPos)(int source, float seconds) = nullptr;
    float (*oggGetTrackPos)(CAudioVoice* voice, CAudioSound* sound) = nullptr;
    float (*oggLength)(CAudioSound* sound) = nullptr;
    // Sync groups, destroyed before the sources and the context go.
    void (*syncGroupsFree)() = nullptr;
    uint32_t (*decompressOgg)(CAudioSound* sound) = nullptr;
    // CAudioGroupMan
    bool (*groupIsLoaded)(int group) = nullptr;
    int (*groupCount)() = nullptr;
    void (*groupTick)() = nullptr;
    void (*groupListSounds)() = nullptr;
    void (*groupClear)() = nullptr;
    // Buffer sounds, play queues and streams (tables beside the data-file sounds)
    CAudioSound* (*bufferSound)(int index) = nullptr;
    CAudioSound* (*playQueue)(int index) = nullptr;
    CAudioSound* (*stream)(int index) = nullptr;
    void (*releaseQueueBuffers)(CAudioVoice* voice, int soundId, bool all) = nullptr;
    void (*recordersTick)() = nullptr;
    void (*queuesTick)() = nullptr;
    // The gain fades of the buffer-sound and play-queue tables, in that order.
    void (*fadeTables)(int64_t now) = nullptr;
    void (*stopRecorders)() = nullptr;
    void (*freeTables)() = nullptr;
    // The debug overlay's flag word (audio_debug replaces it).
    void (*setOverlayFlags)(uint32_t flags) = nullptr;
};

extern AudioEngineHooks AudioHooks;
