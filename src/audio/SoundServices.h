// What the sound system needs of subsystems above or beside it, and the two
// switches that govern all sound: -noaudio and the game's audio-engine option.
// Each owner fills its fields at start-up; a null field makes its step do nothing.
#pragma once

#include <atomic>
#include <cstdint>

struct SoundServices {
    // The frame rate fades are counted in: the game speed when the game runs on
    // the frame timer, else the room's speed. Null: 30.
    int32_t (*frameRate)() = nullptr;
    // Music over the media interface (MP3 and MIDI through their MP3 twins).
    void (*musicPlay)(const char* fileName, bool loop) = nullptr;
    void (*musicStop)() = nullptr;
    bool (*musicIsPlaying)() = nullptr;
    void (*musicSetVolume)(float volume) = nullptr;
    void (*musicCloseAll)() = nullptr;
    // Queues an asynchronous system event (other event 75) whose async_load map
    // holds these string pairs (keys[i] = values[i]).
    void (*postSystemEvent)(const char* const* keys, const char* const* values, int count) = nullptr;
    // Queues an asynchronous event of that other-event subtype whose async_load map
    // holds count entries: keys[i] with the text texts[i], or numbers[i] when that
    // text is null.
    void (*postAsyncEvent)(int subtype, const char* const* keys, const char* const* texts, const double* numbers,
                           int count) = nullptr;
    // The same with a byte buffer attached, destroyed with the map after the event.
    void (*postAsyncBufferEvent)(int subtype, const char* const* keys, const double* numbers, int count,
                                 int32_t buffer) = nullptr;
    // The profiler's engine node around the sound tick (while profiling is on).
    void (*profileBegin)(const char* name) = nullptr;
    void (*profileEnd)() = nullptr;
};

extern SoundServices AudioServices;

// -noaudio: no device is opened and every sound operation does nothing.
extern std::atomic<bool> g_NoAudio;

// The game's option flag 0x4: the audio engine is on and the legacy sound_* built-ins are off.
bool Audio_EngineOn();
