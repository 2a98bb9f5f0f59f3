// The output-device contract of the audio library.
//
// A device is an ALCdevice_struct whose virtual slots a back end overrides; the
// base does nothing in every slot. Playback: alcOpenDevice builds the back end's
// device (AudioDevice_SetPlaybackFactory), calls OpenPlayback("null"), then
// InitPanning, ResetPlayback and StartPlayback on the main thread, checking the
// library error (alGetError) after each; a failing slot reports by setting
// AL_INVALID_VALUE (AL_SetError) and leaving the device fields as they were. Any
// failure destroys that device, writes the fallback line once to the output
// console and the silent device (ALCdevice_null) takes over. alcCloseDevice calls
// StopPlayback, ClosePlayback and the destructor, on the main thread.
//
// Once started, exactly one thread per device (the back end's own, or the OS
// audio callback) pulls sound: for every period of `frames` frames it calls
// MixSources(device, out, frames) then AdvanceSources(device, frames). Each of the
// two takes the context lock "ALC" for its whole run, so every library call on
// other threads is serialised against it. Consequently a back end must never
// close, stop or reopen its OS device while holding "ALC" (closing waits for the
// callback, which waits for "ALC"). OpenPlayback may change format, frequency and
// outChannels to what the OS granted; InitPanning then lays out the speakers.
#pragma once

#include "AL.h"

#include "Thread.h"

#include <atomic>
#include <cstdint>

// Logical channels: the index into every per-source gain array.
enum AudioChannel {
    FrontLeft = 0,
    FrontRight = 1,
    FrontCenter = 2,
    LFE = 3,
    BackLeft = 4,
    BackRight = 5,
    BackCenter = 6,
    SideLeft = 7,
    SideRight = 8,
    MaxChannels = 9,
};

constexpr int kPanningEntries = 512;

class ALCdevice_struct {
public:
    ALCdevice_struct() = default;
    virtual ~ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    virtual void OpenPlayback(const char* /*name*/) {}
    virtual void ClosePlayback() {}
    virtual void ResetPlayback() {}
    virtual void StartPlayback() {}
    virtual void StopPlayback() {}
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void OpenCapture(int /*frequency*/, int /*bufferSamples*/) {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void CaptureSamples(void* /*buffer*/, int /*samples*/) {}
    virtual int AvailableSamples() { return 0; }

    ALenum format = AL_FORMAT_STEREO16;
    int frequency = 48000;
    int updateSize = 1600;
    std::atomic<uint32_t> mask{1};
    int outChannels = 2;
    int speakerMap[MaxChannels] = {};
    float panning[kPanningEntries][MaxChannels] = {};
    Thread thread;
    void* mixBuffer = nullptr;
};

// The silent device: a timed thread mixes periods of updateSize frames in real
// time and discards them, so sources still advance and stop on time.
class ALCdevice_null final : public ALCdevice_struct {
public:
    ~ALCdevice_null() override;
    void StartPlayback() override;
    void StopPlayback() override;

private:
    static uint32_t Run(Thread* self);
};

// The playback back end alcOpenDevice tries first; null leaves only the silent
// device. Set by the program before sound starts.
using PlaybackDeviceFactory = ALCdevice_struct* (*)();
void AudioDevice_SetPlaybackFactory(PlaybackDeviceFactory factory);
// The capture back end: opens a device by name; lists the device names.
using CaptureDeviceFactory = ALCdevice_struct* (*)(const char* name);
using CaptureListFunction = const char* (*)();
void AudioDevice_SetCaptureFactory(CaptureDeviceFactory factory, CaptureListFunction list);

// Records an error code in the current context and the process-wide word.
void AL_SetError(ALenum error);

// Speaker layout and panning table of the device's format.
void InitPanning(ALCdevice_struct* device);
float LutPosToAngle(int entry);
// Applies a "name=degrees, ..." layout text to a speaker list (angles in radians).
void ApplyLayoutConfig(const char* key, const char* layout, float* angles, int* channels, int count);
float StereoUpmixGain(int outChannels, int sourceChannel, int outPosition);

// One mixing period; the device's thread is the only caller.
void MixSources(ALCdevice_struct* device, void* out, int frames);
void AdvanceSources(ALCdevice_struct* device, int frames);
