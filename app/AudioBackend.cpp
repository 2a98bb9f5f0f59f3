/*
 * Registers SDL's playback and capture functions with the audio library unless g_NoAudio is set;
 * AudioBackend_Free clears them before SDL's audio stops.
 */
#include "AudioBackend.h"

#include "ALCdevice.h"
#include "SDLAudioDevice.h"
#include "SDLCaptureDevice.h"
#include "SoundServices.h"

void AudioBackend_Select()
{
    if (g_NoAudio)
        return;
    SDLAudio_Start();
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
    AudioDevice_SetCaptureFactory(&SDLCapture_Open, &SDLCapture_DeviceList);
}

void AudioBackend_Free()
{
    AudioDevice_SetPlaybackFactory(nullptr);
    AudioDevice_SetCaptureFactory(nullptr, nullptr);
    SDLAudio_Stop();
}
