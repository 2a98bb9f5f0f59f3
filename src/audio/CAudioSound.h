// The audio engine's records: a sound any id can address, and a voice (one
// playing instance of a sound on one library source).
#pragma once

#include "AL.h"

#include <cstdint>

class ImageView;
struct CAudioEmitter;

struct CAudioSound {
    char* name = nullptr;
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* waveData = nullptr; // a 32-bit length, then the bytes
    int32_t bufferIndex = 0;
    int32_t waveIndex = 0;
    ALuint buffer = 0;     // the library buffer; 0 for none
    bool ownsBuffer = false;
    float fadeStart = 0.0f, fadeTarget = 0.0f;
    int64_t fadeStartTime = 0, fadeEndTime = 0;
    bool streamed = false, compressed = false, decompressOnLoad = false, streamDeleted = false;
    const uint8_t* oggData = nullptr;
    uint32_t oggLength = 0;
    char* resolvedPath = nullptr;
    float length = 0.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t sampleCount = 0;
    float startPosition = 0.0f;
    int32_t group = 0;
    // Buffer sounds: the byte buffer the samples came from, and the number the
    // buffer table gave it, so that its hold is let go on it and no later buffer.
    int32_t byteBuffer = -1;
    uint64_t byteBufferSerial = 0;
    // Play queues: the byte-buffer format code (1 or 4) and the channel code (0, 1 or 2).
    bool playQueue = false;
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;

    CAudioSound() = default;
    ~CAudioSound();
    CAudioSound(const CAudioSound&) = delete;
    CAudioSound& operator=(const CAudioSound&) = delete;

    // From a SOND record at offset; false when the record or its texts leave the image.
    bool Read(const ImageView& image, uint32_t offset);
    bool IsOgg() const { return streamed || compressed; }
    // Makes a sound of group `group` playable from its wave data.
    void Prepare(int32_t group);
};

struct CAudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopCountdown = 0;
    bool ogg = false;
    bool stopped = false;
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    int32_t syncGroup = -1;
    uint32_t listenerMask = 1;
    float fadeStart = 0.0f, fadeTarget = 0.0f;
    int64_t fadeStartTime = 0, fadeEndTime = 0;
    CAudioEmitter* emitter = nullptr;
};
