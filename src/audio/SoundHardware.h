// The legacy sound back end: each loaded sound plays on four library sources in
// turn; fades run per frame; music goes to the media interface by file name.
#pragma once

#include "AL.h"

#include <cstdint>

struct HWSoundRecord {
    ALuint buffer = 0;
    ALuint sources[4] = {};
    int32_t nextSource = 0;
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
};

// The record that stands for the music in SoundHardware::SetVolume.
HWSoundRecord* const kMusicRecord = reinterpret_cast<HWSoundRecord*>(uintptr_t{1});

class SoundHardware {
public:
    void Init();
    void Quit();
    HWSoundRecord* Load(const void* wav, size_t size, const char* bufferName);
    // Stops the record's sources and frees them, its buffer and the record.
    void Unload(HWSoundRecord* record);
    void Play(HWSoundRecord* record, bool loop);
    void Stop(HWSoundRecord* record);
    bool Playing(const HWSoundRecord* record);
    void SetMasterVolume(float volume) { m_masterVolume = volume; }
    float MasterVolume() const { return m_masterVolume; }
    void SetVolume(HWSoundRecord* record, float volume, int32_t milliseconds);
    void PlayMP3(const char* fileName, bool loop);
    void PlayMIDI(const char* fileName, bool loop);
    bool PlayingMP3();
    void StopMusic();
    void Tick();

private:
    float m_masterVolume = 1.0f;
};

// The one SoundHardware (null before SoundSystem_Init and after SoundSystem_Quit).
extern SoundHardware* g_SoundHardware;

// Fade frames for a change over milliseconds at the current frame rate.
int32_t SoundHardware_FadeFrames(int32_t milliseconds);
float SoundHardware_MusicVolume();
