// The audio output device on SDL2: SDL's callback thread is the playback thread.
#pragma once

class ALCdevice_struct;

// A new SDL playback device for alcOpenDevice (AudioDevice_SetPlaybackFactory).
ALCdevice_struct* SDLAudioDevice_Create();
// The device format for what SDL granted (SDL_AudioFormat, channel count).
int SDLAudioDevice_FormatFor(unsigned sdlFormat, int channels);
// SDL's audio subsystem, started and stopped by the program around the sound
// system (a failed start leaves the silent device).
bool SDLAudio_Start();
void SDLAudio_Stop();
