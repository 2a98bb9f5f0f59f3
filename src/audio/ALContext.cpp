// Errors, the current context, the listener, device and context calls, and the
// engine's open and close of the one output device.
#include "ALInternal.h"
#include "AudioClock.h"

#include "Console.h"

// Keeps the library's process-wide state and drives a device and its context from opening to
// closing. The listener and distance-model setters fetch the current context, return quietly when
// there is none, and change it under its lock. Errors are stored in two places, and alGetError
// reads and clears the process-wide one, which is how alcOpenDevice learns whether a step worked.
// OpenAudioDevice builds the device, then the context, then makes it current; CloseAudioDevice
// detaches the context first and deletes it after the device is gone. The playback factory has to
// be set before opening, or the silent device is used.
std::atomic<int64_t> g_AudioTickTime{0};
std::atomic<int64_t> g_LastMixTime{0};

namespace {

std::atomic<ALenum> g_lastError{AL_NO_ERROR};
std::atomic<ALCcontext*> g_current{nullptr};
std::atomic<PlaybackDeviceFactory> g_playbackFactory{nullptr};
std::atomic<CaptureDeviceFactory> g_captureFactory{nullptr};
std::atomic<CaptureListFunction> g_captureList{nullptr};

// Not atomic, unlike its neighbours: OpenAudioDevice and CloseAudioDevice are its users and have
// to run on the same thread.
ALCcontext* g_openContext = nullptr;
std::atomic<bool> g_deviceOpen{false};

} // namespace

ALCcontext* AL_CurrentContext()
{
    // Pairs with the release store in alcMakeContextCurrent, so a thread that sees the pointer
    // also sees the constructed context behind it.
    return g_current.load(std::memory_order_acquire);
}

void AL_SetError(ALenum error)
{
    if (ALCcontext* context = AL_CurrentContext())
        context->error.store(error, std::memory_order_relaxed);
    g_lastError.store(error, std::memory_order_relaxed);
}

void AudioDevice_SetPlaybackFactory(PlaybackDeviceFactory factory)
{
    g_playbackFactory.store(factory);
}

void AudioDevice_SetCaptureFactory(CaptureDeviceFactory factory, CaptureListFunction list)
{
    g_captureFactory.store(factory);
    g_captureList.store(list);
}

ALenum alGetError()
{
    // Reading clears the word in the same atomic step, so an error is reported once. The copy in
    // the context stays as it is.
    return g_lastError.exchange(AL_NO_ERROR);
}

void alDistanceModel(ALenum model)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED))
        context->distanceModel = model;
    else
        AL_SetError(AL_INVALID_VALUE);
}

void alListenerf(ALenum param, ALfloat value)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    if (param != AL_GAIN)
        AL_SetError(AL_INVALID_ENUM);
    else if (!(value >= 0.0f))
        AL_SetError(AL_INVALID_VALUE);
    else
        context->listener.gain = value;
}

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    float* target = param == AL_POSITION ? context->listener.position
                    : param == AL_VELOCITY ? context->listener.velocity
                                           : nullptr;
    if (!target) {
        AL_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerfv(ALenum param, const ALfloat* values)
{
    ALCcontext* context = AL_CurrentContext();
    if (!context)
        return;
    MutexHold hold(context->lock);
    if (!values) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
        // The nested setter takes the context lock a second time on this thread, so the mutex has
        // to allow its owner to enter again.
        alListener3f(param, values[0], values[1], values[2]);
        break;
    case AL_GAIN:
        alListenerf(param, values[0]);
        break;
    case AL_ORIENTATION:
        // Expects six floats: values 0 to 2 are the forward vector and 3 to 5 the up vector. They
        // are stored as given, without normalising.
        for (int i = 0; i < 3; ++i) {
            context->listener.at[i] = values[i];
            context->listener.up[i] = values[i + 3];
        }
        break;
    default:
        AL_SetError(AL_INVALID_ENUM);
    }
}

ALCdevice_struct* alcOpenDevice(const char*)
{
    if (PlaybackDeviceFactory factory = g_playbackFactory.load()) {
        if (ALCdevice_struct* device = factory()) {
            (void)alGetError();
            // The error word was emptied just before, so a stale error from an earlier call is not
            // blamed on this device.
            device->OpenPlayback("null");
            bool ok = alGetError() == AL_NO_ERROR;
            if (ok) {
                InitPanning(device);
                ok = alGetError() == AL_NO_ERROR;
            }
            if (ok) {
                device->ResetPlayback();
                ok = alGetError() == AL_NO_ERROR;
            }
            if (ok) {
                device->StartPlayback();
                ok = alGetError() == AL_NO_ERROR;
            }
            if (ok)
                return device;
            // Closing may wait for the OS callback, which takes "ALC": never hold it here.
            device->StopPlayback();
            device->ClosePlayback();
            delete device;
        }
    }
    // Reached when no factory is set, when the factory returns null, or after a failed device has
    // been deleted.
    OutputConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    // ALCdevice_null does not override OpenPlayback or ResetPlayback, so it runs with the default
    // fields: 16-bit stereo, 48000 Hz, 1600 frames a period. No error is checked on this path.
    ALCdevice_struct* device = new ALCdevice_null;
    device->OpenPlayback("null");
    InitPanning(device);
    device->ResetPlayback();
    device->StartPlayback();
    return device;
}

bool alcCloseDevice(ALCdevice_struct* device)
{
    if (!device)
        return true;
    device->StopPlayback();
    device->ClosePlayback();
    delete device;
    return true;
}

ALCcontext* alcCreateContext(ALCdevice_struct* device, const ALint*)
{
    return new ALCcontext(device);
}

void alcDestroyContext(ALCcontext* context)
{
    // Deletes just the context record. Its source and buffer lists are raw pointers without a
    // destructor, so AL_FreeContextRecords has to run first or they leak.
    if (!context)
        return;
    if (g_current.load() == context)
        g_current.store(nullptr);
    delete context;
}

bool alcMakeContextCurrent(ALCcontext* context)
{
    g_current.store(context, std::memory_order_release);
    return true;
}

ALCcontext* alcGetCurrentContext()
{
    return AL_CurrentContext();
}

ALCdevice_struct* alcGetContextsDevice(ALCcontext* context)
{
    return context ? context->device : nullptr;
}

void alcGetIntegerv(ALCdevice_struct* device, ALenum param, ALsizei count, ALint* values)
{
    if (param == ALC_CAPTURE_SAMPLES) {
        // A null device, a null pointer or a count below 1 leaves the caller's memory untouched.
        if (device && values && count >= 1)
            values[0] = device->AvailableSamples();
        return;
    }
    DebugConsole->Output("QZOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
}

const char* alcGetString(ALCdevice_struct* device, ALenum param)
{
    if (param == ALC_DEVICE_SPECIFIER)
        return device ? "QZOpenAL Device" : nullptr;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        if (!device)
        {
            CaptureListFunction list = g_captureList.load();
            // A list of names, each ended by a zero byte, the list by an empty name.
            return list ? list() : "\0";
        }
        DebugConsole->Output("QZOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    DebugConsole->Output("QZOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

ALCdevice_struct* alcCaptureOpenDevice(const char* name)
{
    CaptureDeviceFactory factory = g_captureFactory.load();
    // Returns null without a capture factory; the other capture calls accept a null device and do
    // nothing.
    return factory ? factory(name) : nullptr;
}

void alcCaptureStart(ALCdevice_struct* device)
{
    if (device)
        device->StartCapture();
}

void alcCaptureStop(ALCdevice_struct* device)
{
    if (device)
        device->StopCapture();
}

void alcCaptureSamples(ALCdevice_struct* device, void* buffer, ALsizei samples)
{
    if (device)
        device->CaptureSamples(buffer, samples);
}

// The device is freed here: nothing else owns it once closed.
bool alcCaptureCloseDevice(ALCdevice_struct* device)
{
    if (device) {
        device->StopCapture();
        device->CloseCapture();
        delete device;
    }
    return true;
}

bool OpenAudioDevice(const void* a, const void* b)
{
    // Refuses a second open, and refuses when exactly one of the two pointers is null. Both null
    // or both set pass, and the pointers have no other use here.
    if (g_deviceOpen.load() || ((a == nullptr) != (b == nullptr)))
        return false;
    ALCdevice_struct* device = alcOpenDevice(nullptr);
    // The device has already been started by now, so its thread may run periods before a context
    // becomes current.
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return false;
    }
    if (!alcMakeContextCurrent(context)) {
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    g_openContext = context;
    g_deviceOpen.store(true);
    return true;
}

bool CloseAudioDevice()
{
    // Clearing the current context first makes library calls on other threads return early while
    // the teardown goes on.
    if (!g_deviceOpen.load() || !alcMakeContextCurrent(nullptr))
        return false;
    // Both pointers are picked up before anything is freed, since the device is reachable only
    // through the context.
    ALCcontext* context = g_openContext;
    ALCdevice_struct* device = context->device;
    // The device's thread stops before the records it mixes go away.
    alcCloseDevice(device);
    AL_FreeContextRecords(context);
    alcDestroyContext(context);
    Mixer_FreeBuffers();
    g_openContext = nullptr;
    g_deviceOpen.store(false);
    return true;
}

bool AudioDeviceIsOpen()
{
    return g_deviceOpen.load();
}
