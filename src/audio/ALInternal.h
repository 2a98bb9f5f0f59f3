// The records behind the library's ids: the context with its listener, sources and
// buffers. Only the library and the mixer see them; all of it is read and written
// under the context's "ALC" lock.
#pragma once

#include "ALCdevice.h"

#include "Mutex.h"

#include <atomic>
#include <cstdint>

struct ALsource;

struct ALbuffer {
    ALbuffer* next = nullptr;
    ALbuffer* prev = nullptr;
    // Links of the queue of `queuedOn` (null when the buffer is in no queue).
    ALbuffer* queueNext = nullptr;
    ALbuffer* queuePrev = nullptr;
    ALsource* queuedOn = nullptr;
    const uint8_t* data = nullptr;
    uint32_t flags = 0; // bit 0: the buffer owns data
    int32_t size = 0;
    ALenum format = 0;
    int32_t frequency = 0;
    int32_t frameSize = 0;
    int32_t frameCount = 0;
    int32_t loopStart = 0;
    ALuint id = 0;
    char* name = nullptr;
};

struct ALsource {
    ALsource* next = nullptr;
    ALsource* prev = nullptr;
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    int32_t queued = 0;
    int32_t processed = 0;
    uint32_t mask = 1;
    ALuint id = 0;
    ALenum state = AL_INITIAL;
    uint8_t update = 0;
    uint8_t unpanned = 0;
    float prevGains[MaxChannels] = {};
    float prevPitch = 1.0f;
    int64_t playRequestTime = 0;
    int32_t passFrames = 0;
    float passPitch = 1.0f;
    float appliedGain = 1.0f;
    float targetGain = 1.0f;
    float pitch = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInner = 360.0f;
    float coneOuter = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloff = 1.0f;
    float dopplerFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    uint8_t relative = 0;
    uint8_t looping = 0;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    int32_t samplePos = 0;
    int32_t fraction = 0;
    ALbuffer* current = nullptr;
    ALenum sourceType = AL_UNDETERMINED;
};

struct ALlistener {
    float position[3] = {};
    float velocity[3] = {};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float at[3] = {0.0f, 0.0f, -1.0f};
    float gain = 1.0f;
};

struct ALCcontext {
    explicit ALCcontext(ALCdevice_struct* d) : device(d) {}

    std::atomic<ALenum> error{AL_NO_ERROR};
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    ALlistener listener;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t playMask = 1;
    Mutex lock{"ALC"};
    ALsource* sourceHead = nullptr;
    ALsource* sourceTail = nullptr;
    ALuint nextSourceId = 1;
    ALsource* freeSources = nullptr; // linked through `next`
    ALbuffer* bufferHead = nullptr;
    ALbuffer* bufferTail = nullptr;
    ALuint nextBufferId = 1;
    ALCdevice_struct* device;
};

// The current context (set on the main thread, read by every thread).
ALCcontext* AL_CurrentContext();

ALsource* AL_FindSource(ALCcontext* context, ALuint id);
ALbuffer* AL_FindBuffer(ALCcontext* context, ALuint id);
// The buffer a source plays after `buffer`: the next in its queue, if it is queued there.
ALbuffer* AL_NextQueued(const ALsource* source, const ALbuffer* buffer);

// Gains per output position and the pitch factor of one source.
struct SourceParams {
    float gains[MaxChannels];
    float pitch;
};
void UpdateSourceParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                        float gain, SourceParams* out);
// The distance attenuation of one model (1.0 where the model's rule does not apply).
float DistanceAttenuation(ALenum model, float distance, float reference, float maxDistance, float rolloff);

// Frees every source (live and deleted) and buffer of a context that no device mixes any more.
void AL_FreeContextRecords(ALCcontext* context);

// Frees the mixer's work buffers (after the last device has stopped).
void Mixer_FreeBuffers();
