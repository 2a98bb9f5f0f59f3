// SDL2 playback for the audio library. SDL must already be initialised by the
// shell; a device SDL cannot open reports AL_INVALID_VALUE and alcOpenDevice
// falls back to the silent device.
#include "SDLAudioDevice.h"

#include "ALCdevice.h"

#include <SDL.h>

#include <cstring>

namespace {

// Plays the library's mix through one SDL output device. OpenPlayback asks for the device and
// records what was granted, ResetPlayback lets SDL start calling Callback, and each call mixes and
// advances the sources on SDL's thread. The callback holds a raw pointer to this object, so the
// destructor closes the device before the fields go. The free functions below create the device,
// map SDL's formats to the library's, and start or stop SDL's audio subsystem, which has to be
// running before a device is opened.
class SDLAudioDevice final : public ALCdevice_struct {
public:
    ~SDLAudioDevice() override { ClosePlayback(); }

    void OpenPlayback(const char*) override
    {
        SDL_AudioSpec want{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SDLAudioDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Only the rate may differ from the request; SDL converts format and channels itself. The
        // device opens paused, so the fields below are filled in before the first callback.
        SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id == 0) {
            AL_SetError(AL_INVALID_VALUE);
            return;
        }
        m_device = id;
        m_frameBytes = SDL_AUDIO_BITSIZE(have.format) / 8 * have.channels;
        m_silence = have.silence;
        frequency = have.freq;
        format = SDLAudioDevice_FormatFor(have.format, have.channels);
        outChannels = have.channels;
    }

    void ClosePlayback() override
    {
        // Closing waits for the callback, which takes "ALC": never called with it held.
        if (m_device != 0)
            SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

    void ResetPlayback() override
    {
        if (m_device != 0)
            SDL_PauseAudioDevice(m_device, 0);
    }

    void StopPlayback() override
    {
        if (m_device != 0)
            SDL_PauseAudioDevice(m_device, 1);
    }

private:
    static void Callback(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SDLAudioDevice*>(userdata);
        std::memset(stream, self->m_silence, static_cast<size_t>(length));
        if (self->m_frameBytes <= 0)
            return;
        // Stereo float has 4 * 2 = 8 bytes a frame, so 8192 bytes make 1024 frames; mixing and
        // advancing must use the same count.
        int frames = length / self->m_frameBytes;
        MixSources(self, stream, frames);
        AdvanceSources(self, frames);
    }

    SDL_AudioDeviceID m_device = 0;
    int m_frameBytes = 0;
    Uint8 m_silence = 0;
};

} // namespace

int SDLAudioDevice_FormatFor(unsigned sdlFormat, int channels)
{
    static const int kFloat[] = {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_QUAD32, AL_FORMAT_51CHN32, AL_FORMAT_61CHN32,
                                 AL_FORMAT_71CHN32, AL_FORMAT_MONO_FLOAT32};
    static const int k16[] = {AL_FORMAT_STEREO16, AL_FORMAT_QUAD16, AL_FORMAT_51CHN16, AL_FORMAT_61CHN16,
                              AL_FORMAT_71CHN16, AL_FORMAT_MONO16};
    static const int k8[] = {AL_FORMAT_STEREO8, AL_FORMAT_QUAD8, AL_FORMAT_51CHN8, AL_FORMAT_61CHN8,
                             AL_FORMAT_71CHN8, AL_FORMAT_MONO8};
    // The three tables share this column order: 6 channels give column 2, the 5.1 entry, and a
    // count not listed here falls to column 5, mono.
    int column = channels == 2 ? 0 : channels == 4 ? 1 : channels == 6 ? 2 : channels == 7 ? 3 : channels == 8 ? 4 : 5;
    SDL_AudioFormat f = static_cast<SDL_AudioFormat>(sdlFormat);
    if (SDL_AUDIO_ISFLOAT(f))
        return kFloat[column];
    // The mixer writes signed 16-bit in native order; other integer layouts get floats.
    if (f == AUDIO_S16SYS)
        return k16[column];
    if (f == AUDIO_U8)
        return k8[column];
    return AL_FORMAT_STEREO_FLOAT32;
}

ALCdevice_struct* SDLAudioDevice_Create()
{
    return new SDLAudioDevice;
}

namespace {

bool g_started = false;

} // namespace

bool SDLAudio_Start()
{
    if (!g_started) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // as the window's start-up: Ctrl-C stops the program
        // A failed start leaves the flag false, so a later call tries again and SDLAudio_Stop has
        // nothing to undo.
        g_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return g_started;
}

void SDLAudio_Stop()
{
    if (g_started)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_started = false;
}
