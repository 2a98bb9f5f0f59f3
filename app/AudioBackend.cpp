#include "AudioBackend.h"

#include "ALCdevice.h"
#include "SDLAudioDevice.h"
#include "SoundServices.h"

void AudioBackend_Select()
{
    if (g_NoAudio)
        return;
    SDLAudio_Start();
    AudioDevice_SetPlaybackFactory(&SDLAudioDevice_Create);
}

void AudioBackend_Free()
{
    AudioDevice_SetPlaybackFactory(nullptr);
    SDLAudio_Stop();
}
