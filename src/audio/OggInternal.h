// The Ogg decoder's openers shared by the whole-sound decoder and the streaming
// channels.
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstdint>

struct CAudioSound;

// Read position over a sound's Ogg data in memory.
struct OggMemoryStream {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};

// ov_open_callbacks over the sound's Ogg data; the decoder's result.
int Ogg_OpenMemory(const CAudioSound* sound, OggMemoryStream& stream, OggVorbis_File& file);
// ov_open on a file; *opened is false when the file could not be opened (the
// result is then 0 and the decoder untouched). On a decoder failure the file is closed.
int Ogg_OpenPath(const char* path, OggVorbis_File& file, bool* opened);
// A streamed sound without a resolved path gets its name mapped into the program
// folder when that file exists; false when it still has none.
bool Audio_ResolveStreamPath(CAudioSound* sound, bool report);
