// The audio engine's module state (main thread only).
#pragma once

#include "AL.h"

#include <cstdint>
#include <vector>

// Keeps the engine's voices, sounds, sources and defaults in one global struct, which the voice
// and buffer-sound code read and change directly.
class SoundHardware;
struct CAudioSound;
struct CAudioVoice;

struct AudioEngineState {
    bool engineOn = false;
    SoundHardware* hardware = nullptr;
    std::vector<ALuint> sources;
    int32_t voiceLimit = 127;
    std::vector<CAudioVoice*> voices;
    std::vector<CAudioSound*> sounds;
    std::vector<char*> names;
    // Taken and incremented at each start, so a reused voice stops matching its old id.
    int32_t nextVoiceId = 400001; // never reset
    uint32_t defaultListenerMask = 1;
    int32_t falloffModel = 0;
};

extern AudioEngineState AudioState;
