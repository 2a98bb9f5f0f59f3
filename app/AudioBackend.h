// Picks the audio output back end: SDL2 playback when SDL's audio starts, else
// the library falls back to its silent device by itself.
#pragma once

void AudioBackend_Select();
void AudioBackend_Free();
