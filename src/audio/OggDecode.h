// Whole-sound Ogg Vorbis decoding for decompress-on-load sounds, and the reader
// of a compressed sound's length, rate, channels and sample count.
#pragma once

#include "AL.h"

struct CAudioSound;

// A new library buffer of the sound's decoded samples (the caller makes it own
// them), or 0. Streams of more than two channels are refused.
ALuint DecompressOgg(CAudioSound* sound);
// Fills the sound's length, rate, channel count and sample count; false when
// the stream cannot be opened.
bool Audio_ReadOggInfo(CAudioSound* sound);
float Audio_OggLength(CAudioSound* sound);
